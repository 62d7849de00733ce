// \brief The strength of one line of the list for the reduction: its
// opacity from the NLTE occupation numbers at every depth point (with three
// treatments of an upper level that is not in the model atom), divided by
// the Thomson opacity and the element's Doppler velocity; the strength that
// keeps it, its largest strength, and its contribution to the force
// multiplier at the point of the largest velocity gradient.
#pragma once

#include <functional>

#include "core/array.hpp"
#include "formal/linelist/line_tables.hpp"
#include "formal/model/blocks.hpp"
#include "nltedata/blocks.hpp"

namespace formal {

// Per element, whether its stages are the same at every depth (LCONST) and
// otherwise the lowest and highest stage over the depth points.
struct ElementFlags {
  core::Array1<int> LCONST{NELEM};
  core::Array1<int> IMINK{NELEM};
  core::Array1<int> IMAXK{NELEM};
};

// The model in the formal depth order (1 = outermost point): electron and
// hydrogen densities, the stages treated (depth, element) and the level
// tables.
struct StrengthModel {
  const core::Array1<double>& XNEF;
  const core::Array1<double>& HYDN;
  const core::Array2<int>& ILOW;
  const core::Array2<int>& IMAX;
  const FLINES& flines;
  const FORMCTL& ctl;  // OPTTWOLV, OPTEXDEP, TEMPEXT
  const FORMPAR& par;  // TFLOW, GRADMAX, LGRADMAX, VDOP
  int ND = NDMAX;
};

// The NLTE run in its own depth order (1 = innermost point): occupation
// numbers and departure coefficients (level, element, depth), the mean
// intensity XJ2 (frequency, depth) on the continuum grid FREQ, the sampling
// grid (wavelengths XSAMP, grid indices IXSAMP, origin SAMPX0 and step
// SAMPDX in ln(wavelength) when OPTLOGS, else in wavelength), and the
// per-depth factors: wavelength shift on the sampling grid, Sobolev escape
// angle factor, collision factor, Doppler shift 1 + v/c and Sobolev optical
// depth factor.
struct StrengthField {
  const core::Array3<double>& OCC;
  const core::Array3<double>& DEPCO;
  const core::Array2<double>& XJ2;
  const nlte::FREQGRID& freq;
  const core::Array1<double>& XSAMP;
  const core::Array1<int>& IXSAMP;
  bool OPTLOGS = true;
  int NSAMP = 0;
  double SAMPX0 = 0.0, SAMPDX = 0.0;
  const core::Array1<double>& SAMPSHIFT;
  const core::Array1<double>& ESCANG;
  const core::Array1<double>& COLFAC;
  const core::Array1<double>& DOPSHIFT;
  const core::Array1<double>& TAUFAC;
  int IULFOR = 0;
  bool OPTBLOCK = false;  // mean intensities from the sampling grid
};

// One selected line: wavenumber (Kayser, as stored), gf, element, stage,
// levels (UP = 0: not in the model) and its continuum indices.
struct SelectedLine {
  float WLINE = 0.0f;
  float GF = 0.0f;
  int KEL = 0, ION = 0, LOW = 0, UP = 0;
  int IFRLO = 1, IFRHI = 1;
};

// The measurement: SKEEP the strength that keeps the line (above SMIN) or 0,
// SLMAX its largest strength, FMLINE its force contribution; `dropped` when
// the line's stage is not treated (then nothing else is set).
struct LineStrength {
  bool dropped = false;
  double SKEEP = 0.0, SLMAX = 0.0, FMLINE = 0.0;
};

// The boundary intensity I_nu at a wavelength in Angstrom.
using BoundaryIntensity = std::function<double(double)>;

// Mean intensity at a line of wavelength lambda (Angstrom) and wavenumber nu
// (Kayser) at NLTE depth L: from the sampling grid at the wavelength seen
// by the moving gas (blocking mode), else linear in frequency on the
// continuum grid between the line's indices IFRLO and IFRHI + 1.
double line_mean_intensity(double lambda, double nu, int IFRLO, int IFRHI, int L, const StrengthField& f);

// Upper population of a line whose upper level is not in the model atom:
// a two-level atom between the lower population nl and the mean intensity
// Jbar, with Sobolev escape and collisions, at the temperature T and NLTE
// depth L.
double two_level_upper(double nl, double lambda, double gf, double T, double Jbar, int L, const StrengthField& f);

// Measures `line` against the minimum strength SMIN; TSOB is the flow time
// over the largest velocity gradient.
LineStrength line_strength(const SelectedLine& line, double SMIN, double TSOB, const StrengthModel& model,
                           const ElementFlags& flags, const StrengthField& field, const BoundaryIntensity& XIPHOT);

}  // namespace formal
