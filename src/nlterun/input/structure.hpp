// \brief The blocks of the set-up: stellar constants (STARCON), per-depth
// and per-element factors (DEPCON), stellar parameters (STARPAR), the depth
// structure (DEPTHSTR) and the shock parameters (HYDPAR); the dilution
// moments (HYDGRID), which the formal solution reads too, sit in
// nltedata/blocks.hpp. Depth index 1 is the innermost point; every depth
// array has 41 places, those beyond NTZ stay zero. Depth arrays come first
// in their index so that a depth point's values are its own.
#pragma once

#include "core/array.hpp"
#include "nltedata/blocks.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

// Stellar and physical constants.
struct STARCON {
  double SAHA = 0.0;
  double SIGMA = 0.0;
  double PI4 = 0.0;
  double PI = 0.0;
  double HSTAR = 0.0;    // sigma TEFF^4 / (4 pi)
  double VTH = 0.0;      // thermal speed of hydrogen at TEFF (cm/s)
  double HCKTEFF = 0.0;  // C2 / TEFF
  double TEFF = 0.0;
  core::Array1<int> IELCON{NELEM};  // elements in order of importance
  core::Array1<double> HCKT{NDMAX};  // C2 / T(L)
  core::Array1<double> LLCORE{NDMAX};  // luminosity over core luminosity, from the flux checks
};

// Factors of the rate equations, the sampling, the line force and the
// formal solution, per depth point and element.
struct DEPCON {
  double SOBH = 0.0;
  double VDOPH = 0.0;
  double FMINH = 0.0;
  double FMAXH = 0.0;
  core::Array1<double> DOPP{NDMAX};
  core::Array1<double> SOBFAC{NDMAX};
  core::Array2<double> VGTH{NDMAX, NELEM};
  core::Array1<double> FBLUE{NELEM};
  core::Array1<double> FRED{NELEM};
  core::Array1<double> COLA{NDMAX};
  core::Array1<double> COLB{NDMAX};
  core::Array1<double> HCKT2{NDMAX};
  core::Array1<double> T15{NDMAX};
  core::Array1<double> RKT2{NDMAX};
  core::Array1<double> COLD{NDMAX};
  core::Array1<double> COLC{NDMAX};
  core::Array1<double> ESCN{NDMAX};
  core::Array1<double> DOPM{NDMAX};
};

// Stellar parameters.
struct STARPAR {
  double RSTAR = 0.0;   // solar radii (the inner radius of a nebula in nebula mode)
  double LOGG = 0.0;
  double MDOT = 0.0;    // 1e-6 solar masses per year
  double TALPHA = 0.0;  // temperature-law parameter of the start model
};

// The depth structure: model-file units before the set-up, cgs after it.
struct DEPTHSTR {
  core::Array1<double> SIGSOB{NDMAX};  // d ln v / d ln r - 1
  core::Array1<double> RG{NDMAX};      // radius
  core::Array1<double> VG{NDMAX};      // velocity
  core::Array1<double> HYDN{NDMAX};    // hydrogen number density
  core::Array1<double> EDENH{NDMAX};   // electrons per hydrogen nucleus
  core::Array1<double> MUSTAR{NDMAX};  // cosine of the angle of the core's limb
  core::Array1<double> WDIL{NDMAX};    // dilution factor (1 - MUSTAR)/2
  core::Array1<double> RCRSQ{NDMAX};   // (RC/r)^2
};

// Parameters of the shock-heated wind plasma.
struct HYDPAR {
  double FRAYM = 0.0;
  int NJSCAT = 0;
  double XRL = 0.0;    // X-ray luminosity (erg/s)
  double ALPHA = 0.0;  // hc/(k T) of the shock temperature scale (cm)
  double HLUMF = 0.0;  // (4 pi r_out)^2
  double L0 = 0.0;
  double RMIN = 0.0;   // inner radius of the shock zone (stellar radii)
  double DMIN = 0.0;
  core::Array1<double> D{NDMAX};     // normalised shock-temperature profile
  core::Array1<double> ETAR{NDMAX};  // emission normalisation
  core::Array1<double> TSH{NDMAX};   // shock temperature (K), handed to the shock emission
};

// The outer velocity (cm/s), read by the formal solution.
struct WINDVEL {
  double VINFCM = 0.0;
};

}  // namespace nlte
