// \brief The transfer equation integrated along the rays of the p-z grid at
// one wavelength point of the formal solution: continuum and line opacity
// and source function along every ray of the expanding atmosphere, the
// observer's-frame integration in adaptive sub-steps, the intensities at
// the ray points, their angle moments per depth and the emergent flux.
// Every wavelength point is independent of the others: it reads the shared
// set-up and writes only its own result and scratch.
#pragma once

#include <vector>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "formal/linelist/frequency_grid.hpp"
#include "formal/model/blocks.hpp"
#include "formal/model/continuum_opacity.hpp"
#include "formal/model/ray_grid.hpp"
#include "formal/spectrum/line_opacity.hpp"

namespace formal {

// The depth of ray point L of a ray meeting N depth points: L on the near
// half, the mirrored depth on the far half (2N - L + 1 on a core ray, whose
// far half repeats the core depth, FLAG set; 2N - L otherwise).
int LFUNC(int L, int N, bool FLAG);

// The inner boundary of the rays that hit the core: the NLTE boundary
// intensity, or with OPTDIFF the diffusion approximation (the Planck
// function at the core temperature plus its gradient over the opacity,
// times FLUXFAC). IBSN, SOPASN and WAVRED are the supernova switches of the
// gradient (IBSN 3: the opacity at least 15 SOPASN; IBSN 1: no gradient
// redward of WAVRED where the opacity ratio is below 0.1, in window mode).
// OPTNEB: a nebula, whose inner radius bounds an empty cavity with the star
// at its centre; only the central ray meets the star (its weights those of
// the star's true solid angle, nebula_weights), the other core rays cross
// the cavity unchanged; the shell's outer radius borders on vacuum, no ray
// brings intensity in there (a star's or wind's rays enter with that of
// the wind continued beyond the outermost radius).
struct InnerBoundary {
  bool OPTDIFF = false;
  double FLUXFAC = 1.0;
  int IBSN = 0;
  double SOPASN = 1.0;
  double WAVRED = 0.0;
  bool OPTNEB = false;
};

// What every wavelength point reads: the rays and weights, the model in
// formal depth order (radii in R*, temperatures), the Doppler-width ratios
// (element, depth), the grid with its continuum intervals, the continuum
// tables, the boundary table (XIPHOT; COVERV of `par`), the line index and
// the line tables, the core half-width XCORE in Doppler widths, and the
// mode (blocking mode: intensities at every ray point, moments at every
// depth; spectral windows: the emergent intensity only).
struct SpectrumSetup {
  const RayGrid& rays;
  const core::Array1<double>& RR;
  const core::Array1<double>& TEMP;
  const core::Array2<double>& DOPRAT;
  const core::Array1<double>& WAVEL;
  const core::Array1<double>& YOPAC;
  const core::Array1<int>& KOPAC;
  const ContinuumTables& cont;
  const BoundaryTable& boundary;
  const FORMCTL& ctl;
  const FORMPAR& par;
  const LineIndex& index;
  const LineOpacityTable& lines;
  double XCORE = 1.0;
  bool OPTBLOCK = true;
  InnerBoundary inner;
};

// The result of one wavelength point and pass. Moments per formal depth
// (window mode: depth 1 only): J, the outward and inward half-fluxes
// H+ and H-, the half second moments K+, K-, the half third moments N+, N-,
// and D, the flux-weighted line opacity (blocking mode). HTOT = H+(1) -
// H-(1), the emergent Eddington flux. On the central ray: the optical depth
// TAUZONE(L) of its interval starting at depth L, the strongest line of that
// interval ZONELINE(L) (line of the list, 0 for none) with its sub-step
// optical depth ZONETAU(L); ITAU1, the point at which the optical depth from
// the observer first exceeds 1 (0 when it never does), and the strongest
// line met up to there, LINETAU1, with its sub-step optical depth OPAMAX;
// IEND, the point where the march of the central ray ended. ICEN: the
// central ray's outward intensity per formal depth (blocking mode).
struct PointResult {
  core::Array1<double> J, HP, HM, KP, KM, NP, NM, D, ICEN;
  double HTOT = 0.0;
  core::Array1<double> TAUZONE, ZONETAU;
  core::Array1<int> ZONELINE;
  int ITAU1 = 0, LINETAU1 = 0, IEND = 0;
  double OPAMAX = 0.0;
  explicit PointResult(int N = NDMAX)
      : J(N), HP(N), HM(N), KP(N), KM(N), NP(N), NM(N), D(N), ICEN(N), TAUZONE(N), ZONETAU(N), ZONELINE(N) {}
  // The moments the blocking factors take: J, H = H+ - H-, K = K+ + K-,
  // N = N+ - N-.
  void line_moments(core::Array1<double>& MJ, core::Array1<double>& MH, core::Array1<double>& MK,
                    core::Array1<double>& MN) const;
};

// The scratch of one wavelength point, allocated once per item (or thread)
// and reused: continuum columns, the acting lines, the ray arrays.
struct RayWork {
  explicit RayWork(int N = NDMAX);
  core::Array1<double> OPACC, SCONT;
  // Per ray point (2N + 1): the transmission exp(-dtau) and the emission
  // of the interval that starts there, the intensity, the line opacity.
  core::Array1<double> TRANI, CONTI, I, CHIL;
  // Acting lines: line of the list, resonance position in units of the
  // terminal velocity, element; Doppler widths per unit velocity (slot,
  // depth: the lines of one depth side by side).
  std::vector<int> line;
  std::vector<double> uline;
  core::Array2<double> XL;
  // The acting lines' opacity, source function and opacity times width
  // ratio (slot, depth), copied from the line tables by slot so that the
  // sub-steps read them side by side instead of one depth column per line.
  core::Array2<double> OPL, SLL, KXL;
  // Line state at the start and end of a sub-step, per slot.
  std::vector<double> x0, xl0, kx0, op0, x1, xl1, kx1, op1;
  // Per slot: erf_value = erf(erf_arg), the last clamped x of the slot's
  // line (NaN, equal to nothing, before the first).
  std::vector<double> erf_value, erf_arg;
  // Per depth: the smallest width ratio of the acting lines, which bounds
  // the velocity reach of every line's Doppler core.
  std::vector<double> xlmin;
  // Every line of a velocity bin is scanned at every sub-step instead of
  // the lines whose core can be near (the same result to the last bit;
  // for tests and measurement).
  bool scan_whole_bin = false;
  // An interval starts from the state its predecessor ended on instead of
  // evaluating it afresh (the same result to the last bit; for tests and
  // measurement).
  bool carry_interval_start = true;
};

// Grid point K in the continuum pass (CONTPASS: no lines, the continuum
// emissivity of that pass) or the line pass. Stops: "DZ LE.0." for an
// interval of the rays that does not advance, "Problems with TZ1",
// "PROBLEMS WITH TAU" (negative opacity outside the outermost radius), and
// those of the boundary intensity and the continuum opacity. An optical
// depth above 1 in one sub-step is reported and the step kept.
void formal_point(int K, bool CONTPASS, const SpectrumSetup& s, RayWork& w, PointResult& r, core::OutputChannel& out);

// One pass over the grid points 1..NFACT through the parallel loop, every
// point with its own scratch; the results in grid order.
std::vector<PointResult> formal_pass(int NFACT, bool CONTPASS, const SpectrumSetup& s, core::OutputChannel& out);

}  // namespace formal
