// \brief The blocks of the formal solution: its control values (FORMCTL),
// the scalars derived from the model (FORMPAR), its constants (FCONST), the
// lower-boundary table and the arrays the blocking mode keeps for the NLTE
// iteration. Depth index 1 is the outermost point here (formal order); the
// NLTE program counts from the innermost point, so formal depth L is NLTE
// depth 42 - L.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/array.hpp"
#include "core/capacities.hpp"
#include "core/elements.hpp"

namespace formal {

using core::NDMAX;  // depth points of the formal solution (41)
using core::NELEM;  // elements hydrogen to zinc

inline constexpr int NFLXMAX = 4375;  // points of the boundary table and of the grid
inline constexpr int NWINMAX = 20;    // spectral windows of the control file
inline constexpr int NBLMAX = 2000;   // points of the blocking grid

// Constants of the formal solution and its line list, in cgs.
namespace FCONST {
inline constexpr double BOLTZ = 1.38062e-16;         // Boltzmann constant
inline constexpr double HK = 4.7994379e-11;          // h/k (s K)
inline constexpr double TWOHC2 = 1.47452808396e-47;  // 2h/c^2
inline constexpr double AMPROT = 1.67265e-24;        // proton mass (g)
inline constexpr double AMHYD = 1.67352e-24;         // hydrogen mass (g)
inline constexpr double CLIGHT = 2.997925e10;        // c (cm/s)
inline constexpr double C4141 = 4.141584e-16;        // kept with the others for the line opacity
inline constexpr double SIGMASB = 5.66956e-5;        // Stefan-Boltzmann constant
inline constexpr double SIGEH = 0.3977246;           // Thomson cross-section per hydrogen mass (cm^2/g)
inline constexpr double PI = 3.1415926536;
inline constexpr double ZERO = 0.0;
inline constexpr double HC2ANG = 3.97297e8;    // 2hc with lambda in Angstrom
inline constexpr double HCKANG = 1.43886e8;    // hc/k in Angstrom K
inline constexpr std::string_view ELEMENT_SYMBOLS = core::ELEMENT_TABLE;  // two characters per element
}  // namespace FCONST

// Control values of one formal-solution call, set anew at every call from
// the mode and the control file.
struct FORMCTL {
  int NFLXIN = 0;           // points of the boundary flux table
  double TEFFF = 0.0;       // effective temperature of the model (K)
  bool OPTNLFLX = false;    // the boundary uses the NLTE fluxes
  std::string BOUNDOPT = "      ";
  bool OPTEXDEP = false;    // lines without upper level: extrapolated departure coefficients
  core::Array1<double> TEMPEXT{NDMAX};  // temperature per formal depth (K)
  core::Array1<double> WINLO{NWINMAX}, WINHI{NWINMAX}, WINRES{NWINMAX};  // windows (Angstrom) and resolution
  int NWIN = 0;
  double STRMIN1 = 0.0, STRMIN2 = 0.0;  // minimum line strengths above and below ASWITCH
  double ASWITCH = 0.0;                 // switch wavelength (Angstrom)
  bool OPTSBNU = false;                 // lines without upper level: S = B_nu(T)
  bool OPTTWOLV = false;                // lines without upper level: two-level approximation
};

// Scalars derived from the model.
struct FORMPAR {
  int NFLXOUT = 0;        // points of the second boundary table
  double VMAX = 0.0;      // terminal velocity (cm/s)
  double GRADMAX = 0.0;   // largest velocity gradient (units of VMAX/R*)
  double TFLOW = 0.0;     // R*/VMAX (s)
  double COVERV = 0.0;    // c/VMAX
  int LGRADMAX = 0;       // formal depth of GRADMAX
  core::Array1<double> VDOP{NELEM};  // reference Doppler velocity per element (cm/s)
};

// The lower-boundary table as the driver fills it (wavelengths in Angstrom,
// descending; intensities per unit frequency), and the two interpolation
// tables built from it: the first (WAVEKUR, EMFLUX) from wavelength and the
// first boundary quantity, the second (WLANG, BFLUX2) converted in place; both
// ascending in cm, as the flux per unit wavelength h = c I_nu / (4 lambda^2).
// WOPAC holds the continuum-opacity wavelengths (Angstrom, ascending).
struct BoundaryTable {
  core::Array1<double> FLXWAV{NFLXMAX};  // table wavelengths (Angstrom), descending
  core::Array1<double> FLXB1{NFLXMAX};   // first boundary quantity
  core::Array1<double> WOPAC{NFLXMAX};   // continuum-opacity wavelengths (Angstrom), ascending
  core::Array1<double> WLANG{NFLXMAX};
  core::Array1<double> BFLUX2{NFLXMAX};
  core::Array1<double> BSLOPE2{NFLXMAX};
  core::Array1<double> WAVEKUR{NFLXMAX};
  core::Array1<double> EMFLUX{NFLXMAX};
  core::Array1<double> EMSLOPE{NFLXMAX};
  double FLXCORR = 1.0;   // flux correction factor
  double TRADMIN = 0.0;   // radiation temperature of the first non-zero point (K)
  double WLFIRST = 0.0;   // its wavelength (Angstrom)
  int IFIRSTB = 0;        // first interval that can serve a lookup
  int ILASTB = 0;         // search start of the next first-table lookup
};

// What the blocking mode keeps for the next NLTE iteration: the blocking grid
// (Kayser), the corrections of J and H (grid point, depth), the continuum
// mean intensity they refer to (grid point, depth) and the four
// blocking-factor tables (depth, grid point). Allocated anew at every call.
struct KeptArrays {
  core::Array2<double> CORRJ, CORRH, CONTJ;
  core::Array2<double> BFC1, BFC2, BFC3, BFC4;
  core::Array1<double> FREQBL;
  // Releases what an earlier call left and allocates every array anew, zeroed.
  void allocate() {
    CORRJ = core::Array2<double>(NBLMAX, NDMAX);
    CORRH = core::Array2<double>(NBLMAX, NDMAX);
    CONTJ = core::Array2<double>(NBLMAX, NDMAX);
    BFC1 = core::Array2<double>(NDMAX, NBLMAX);
    BFC2 = core::Array2<double>(NDMAX, NBLMAX);
    BFC3 = core::Array2<double>(NDMAX, NBLMAX);
    BFC4 = core::Array2<double>(NDMAX, NBLMAX);
    FREQBL = core::Array1<double>(NBLMAX);
  }
};

// The blocks of the formal solution, living for the whole run.
struct FormalBlocks {
  FORMCTL ctl;
  FORMPAR par;
  BoundaryTable boundary;
  KeptArrays kept;
};

}  // namespace formal
