// \brief The continuum radiation field of one frequency in spherical
// geometry (CONT1): Feautrier solution on the impact-parameter rays with
// electron scattering in the source function, closed by the moment
// equation; a first pass with the continuum opacity and a second with the
// sampled line opacity added; J, H, K, N on the radial grid and the
// frequency's row of the radiation field.
#pragma once

#include <array>
#include <optional>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nltedata/field_laws.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/structure.hpp"
#include "nlterun/transfer/moment_equation.hpp"
#include "nlterun/transfer/ray_weights.hpp"

namespace nlte {

// The two opacity sets of the frequency on the radial grid: the continuum
// and the continuum with the sampled lines (the same outside the sampling
// range).
struct TransferSets {
  TransferMedium continuum, blocked;
};

// What CONT1 reads of the sweep at frequency K.
struct TransferFrequency {
  int K = 0;
  double WAVEL = 0.0;  // wavelength in Angstrom, for the message
  int NITC = 1, NIT = 1, LASTIT = 0;
  int NITX1 = 4, NITX2 = 10, NITX3 = 20;  // iterations of the run control
  bool NEWGRID = false;  // the frequency grid is new in this iteration
  bool WINBL = false;    // K lies in the window of the external blocking: no second pass
  bool THINOFF = false;  // the core boundary is thick: no thin shortcut
  bool SNWIN = false;    // the supernova blocking window is open
  bool LOCDATA = false;  // guard of the explicit-inverse path of the dense solution
  bool* KFLAG = nullptr;  // when set: record K as the sweep's first frequency, then clear
  double TAUSCL = 15.0;  // core diffusion opacity of the second pass in the supernova window
  double SR = 1.0;       // stellar radius (cm)
};

// The run's options that the transfer reads.
struct TransferOptions {
  bool OPTTHIN = false;  // J = W XIB unless the core boundary is thick
  bool OPTSELF = true;   // the line-force tables and the depth-point source function
  bool OPTNEB = false;   // nebular geometry: the central ray stands for a small star
  bool OPTLUD = true;    // LU solution of the dense system, else the explicit inverse
  double RRATIO = 0.0;   // stellar over nebular inner radius
};

// The NLTE depth points on the radial grid and what the transfer reads of
// them: IXINT(L) the grid point of depth L (L = 1 innermost), the dilution
// factor, the dilution moments, the frequency's opacity columns and the
// frequency grid.
struct TransferDepths {
  int NTZ = 0;
  const core::Array1<int>& IXINT;
  const core::Array1<double>& WDIL;
  const HYDGRID& hydgrid;
  const FrequencyColumns& cols;
  const FREQGRID& freqgrid;
};

// The depth-by-frequency tables (depth L, frequency K) that CONT1 fills at
// its frequency: the continuum opacity per cm, the continuum source
// function, and with OPTSELF the four line-force tables XLF4..XLF7. A null
// table is not written.
struct TransferTables {
  core::Array2<double>* OPAFS = nullptr;
  core::Array2<double>* SFNS = nullptr;
  std::array<core::Array2<double>*, 4> XLF{};
};

// The moments of the frequency on the radial grid and the intensity
// entering the central ray at the core.
struct TransferMoments {
  core::Array1<double> XJI{NDMAX}, XHI{NDMAX}, XKI{NDMAX}, XNI{NDMAX};
  double XICORE = 0.0;
  // Back to the zero field of a new record (the thin envelope sets only J
  // at the depth points).
  void clear();
};

// Optical depth from the outer point r1 to infinity along the ray of
// impact parameter p (z = sqrt(r1^2 - p^2)) through an envelope of opacity
// chi_out (r1/r)^2 (s + (1 - s)(r1/r)^2): electron scattering falling as
// r^-2, the thermal part as r^-4.
double envelope_depth(double chi_out, double s, double r1, double p, double z);
// The same with the ray's angle pi/2 - atan(z/p), which depends on the grid
// alone, given (unused when p = 0).
double envelope_depth(double chi_out, double s, double r1, double p, double z, double angle);
// The angle that envelope_depth takes along the ray of impact parameter p.
double envelope_angle(double p, double z);

// The continuum field of a nebula as the line-force tables hold it:
// nebula_field_laws (nltedata/field_laws.hpp).

// The scratch of one frequency: ray coefficients, their elimination, the
// ray solution and the moment equation's work. One per item of a parallel
// frequency loop; sized for NP impact parameters and NDMAX points.
struct TransferWork {
  explicit TransferWork(int NP);
  int NP;
  core::Array2<double> A, B, C;     // ray rows (ray, point)
  core::Array2<double> AS, BS, CS;  // the same per unit J weight; the elimination overwrites BS, CS
  core::Array2<double> DTAU;        // optical-depth step of each ray below point l
  core::Array2<double> DU;          // the rays' derivatives du/dtau on the interval below point l
  core::Array2<double> UFEAU, PIV;  // ray solution and its reciprocal pivots
  core::Array2<double> WBACK, WFAC, WPROD;
  core::Array2<double> WU0, WG, M;  // (NP, NP) square arrays of the elimination
  core::Array1<double> RV, T1, T2, R1, R2, TOUT, EOUT;
  core::Array1<double> XJR, XJOLD, XRHI, HR, NR, HRP, S;
  core::Array1<double> LNY;    // logarithms of interface values, for their power law in r
  core::Array1<double> XJDIR;  // J of the direct solution of the first pass
  core::Array1<double> ICEN;   // nebula: outward intensity of the central ray at each point
  core::Array1<int> IPIV;
  MomentWork moment;
};

// What the ray rows take of the grid alone, the same at every frequency:
// along ray j the path DZ(j, l) = z(l) - z(l+1) from point l to the next,
// SPAN(j, l) = z(l-1) - z(l+1) across point l, and the mean-intensity
// weights WJT(j, l) = WJ(l, j) and WKT(j, l) = WK(l, j) with the ray as the
// contiguous index, likewise the flux weights WHT(j, row) = WH(row, j) and
// WNT(j, row) = WN(row, j) (rows 1..ND+1); ANGLE(j) the ray's angle of the
// envelope beyond the outer point (envelope_angle).
struct RayGeometry {
  core::Array2<double> DZ, SPAN, WJT, WKT;  // (ray, point)
  core::Array2<double> WHT, WNT;            // (ray, row)
  core::Array1<double> ANGLE;               // (ray)
};

// CONT1 keeps the quadrature of the ray grid and its geometry, built at
// its first call (the grid must not change afterwards). The first call
// writes them: make it, or call prepare(), before frequencies run in
// parallel.
class SphericalTransfer {
 public:
  // Builds the weights (WEIGH11, or WEIGHPN with OPTNEB) and the ray
  // geometry unless built.
  void prepare(const RayGrid& grid, const TransferOptions& opt);
  bool prepared() const { return weights_.has_value(); }
  const RayWeights& weights() const { return *weights_; }

  // The field of frequency f.K: the moments on the grid into `mom`, the
  // row K of XJ, XJ2, XH, XHOUT of `radfld` (and KFIRST, FRQFIRST when
  // *f.KFLAG), column K of the tables. Prints the accuracy reached when a
  // tested iteration does not converge. Stops when J is not finite.
  void CONT1(const RayGrid& grid, const TransferSets& sets, const InnerBoundary& ib, const TransferFrequency& f,
             const TransferOptions& opt, const TransferDepths& depths, TransferWork& work, TransferMoments& mom,
             RADFLD& radfld, const TransferTables& tables, core::OutputChannel& out);

 private:
  std::optional<RayWeights> weights_;
  RayGeometry geometry_;
};

}  // namespace nlte
