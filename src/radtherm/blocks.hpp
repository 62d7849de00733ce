// \brief The state of the grey-temperature program, one struct per group of
// quantities: run control, stellar parameters and constants, element and ion
// tables, the depth structure and the LTE ionisation. Depth point 1 is the
// outer boundary, point 41 the innermost; stage J carries the charge J - 1.
#pragma once

#include <string>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/capacities.hpp"

namespace radtherm {

using atomic::IIN;   // ions of the catalogue
using atomic::KISN;  // stages per element
using atomic::LPHN;  // levels per ion
using core::NDMAX;   // depth points
using core::NELEM;   // elements H..Zn

inline constexpr int NCALC = 9;   // elements whose edges enter the continuum
inline constexpr int NSEL = 75;   // ions the continuum can treat

// Run control: pass counter, convergence stage and the two options of the
// namelist group MODPARAM that take effect.
struct RUNCTL {
  int ITER = 1;
  int ISTAGE = 0;
  double EPSMAX = 0.0;
  bool OPTOUT = false;
  bool OPTABU = false;
  std::string DATADIR = "./";  // prefix of the shipped data files
};

// Stellar parameters as read; RSTAR is in solar radii until the first pass
// of the ionisation converts it to cm.
struct STARPAR {
  double TEFF = 0.0;
  double LOGG = 0.0;
  double RSTAR = 0.0;
  double STMLR = 0.0;  // mass-loss rate in 1e-6 solar masses per year
};

// Physical constants (cgs) and the three that depend on TEFF.
struct CONSTS {
  double CLIGHT = 0.0;
  double RSUN = 0.0;
  double AMH = 0.0;
  double PI4 = 0.0;
  double HCK = 0.0;
  double HCKTEFF = 0.0;  // HCK / TEFF
  double VTH = 0.0;
  double HFLUX = 0.0;
  double HCC2 = 0.0;
  double SAHAREC = 0.0;
};

// Scalars of the start model.
struct STARTMOD {
  double HEELEC = 0.0;   // free electrons per helium atom
  double TMINF = 0.0;    // temperature floor as a fraction of TEFF
  double TAUOUT = 0.0;   // Thomson depth beyond the outer boundary (3/4 of it)
  double RSTARCM = 0.0;  // stellar radius (cm)
  int IONISSC = 0;       // shown in the stage message; always 0
};

// Element and ion tables built at input: per element and stage the ion,
// its level count and ionisation energy; per element the highest stage and
// the abundance; the storage slot of each ion and the continuum elements.
struct ELEMTAB {
  core::Array2<int> IONNO{NELEM, KISN};        // ion of element K in stage J, 0 = none
  core::Array2<int> NLEVIN{NELEM, KISN};       // its level count, 0 = no ion
  core::Array2<double> ENERGY{NELEM, KISN};    // ionisation energy (Kayser)
  core::Array1<int> IONMAX{NELEM};             // highest stage with an ion (1 if none)
  core::Array1<double> EPSEL{NELEM};           // number abundance relative to H
  core::Array1<int> ISLOT{IIN};                // storage slot of each ion
  core::Array1<int> ISLOTOLD{IIN};             // the numbering of the previous pass
  core::Array1<int> NTAB{IIN};                 // tabulated cross sections (none)
  core::Array1<int> ICALC{NCALC};              // continuum elements, most abundant first
};

// The depth structure and the temperature of the current pass.
struct DEPTHMOD {
  core::Array1<double> WNE{NDMAX};   // n_e / W (cm^-3)
  core::Array1<double> R{NDMAX};     // r / R*
  core::Array1<double> V{NDMAX};     // velocity
  core::Array1<double> RHO{NDMAX};   // density (g cm^-3)
  core::Array1<double> T{NDMAX};     // temperature of the pass (K)
  core::Array1<double> TNEW{NDMAX};  // temperature computed by the pass
  core::Array1<double> HCKT{NDMAX};  // HCK / T
  core::Array1<double> XNE{NDMAX};   // start n_e / n_H
  core::Array1<double> XNH0{NDMAX};  // start n_H (cm^-3)
};

// The flux table: the wavelengths of the grid and the two flux columns of
// its model 59.
struct FLUX59 {
  core::Array1<double> WLFLUX{atomic::NFLUXW};
  core::Array1<double> FLUX59A{atomic::NFLUXW};
  core::Array1<double> FLUX59B{atomic::NFLUXW};
};

// Dilution and hydrogen density of the pass.
struct GEOM {
  core::Array1<double> XNH{NDMAX};   // hydrogen number density (cm^-3)
  core::Array1<double> WDIL{NDMAX};  // geometric dilution factor
};

// The LTE ionisation of the pass and the stages the continuum treats.
struct IONIS {
  core::Array2<int> NLEV{NELEM, KISN};           // working copy of NLEVIN
  core::Array3<double> PARTF{NELEM, KISN, NDMAX};  // partition functions
  core::Array2<double> ELEV1{NELEM, KISN};       // energy of level 1
  core::Array2<int> GSTAT1{NELEM, KISN};         // weight of level 1
  core::Array1<int> ITOP{NELEM};                 // highest stage with a Saha factor
  core::Array3<double> FRION{NDMAX, NELEM, KISN};  // stage populations (see GROUND1)
  core::Array2<double> FRTOP{NDMAX, NELEM};      // population above stage ITOP
  core::Array1<double> ELNH{NDMAX};              // electrons per hydrogen nucleus
  core::Array1<double> SUMPR{NELEM};             // total over top-stage population
  core::Array2<int> ILOW{NDMAX, NELEM};          // lowest stage treated
  core::Array2<int> IMAX{NDMAX, NELEM};          // highest stage treated, 0 = none
  int JPOPMX = 0;                                // most populated stage
  int LTEFF = 1;                                 // first point with T >= TEFF
  bool NEWPHO = false;
  bool NEWLEV = false;
};

}  // namespace radtherm
