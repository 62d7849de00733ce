// \brief The state of the grey-temperature program, one struct per group of
// quantities: run control, stellar parameters and constants, element and ion
// tables, the depth structure, the LTE ionisation, and the continuum: its
// bound-free data, edges, frequency grid and mean opacities. Depth point 1 is the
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
inline constexpr int NEDGL = 5;       // lowest levels of a stage that give edges
inline constexpr int NSELMAX = 17;    // stages chosen for the edges per depth point
inline constexpr int NEDGEMAX = NEDGL * NSELMAX;  // bound-free edges of the continuum
inline constexpr int NGRIDMAX = 531;  // frequency points built around the edges
inline constexpr int NFRMAX = 873;    // frequency points with the flux-table tail
inline constexpr int NZFF = 8;        // ionic charges of the free-free Gaunt factors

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

// The photoionisation data ("atompho") and level designations ("atomlev")
// of the selected ions, stored by slot; each store is (re)read whenever the
// slot numbering differs from the one it was read with.
struct PHOTODAT {
  atomic::PHOSLOT slot;                                  // data and designations per slot
  core::Array2<int> IPARS{atomic::NPHMAX, atomic::NSLOT};  // parent level of each datum
  core::Array1<int> PHONUM{IIN};                         // numbering of the photo store
  core::Array1<int> LEVNUM{IIN};                         // numbering of the designation store
  bool PHOREAD = false;
  bool LEVREAD = false;
};

// Bound-free edges of the five lowest levels of every stage of the element
// being processed, filled at the first depth point (level slot, stage).
struct EDGETAB {
  core::Array2<double> FQ1{NEDGL, KISN};    // threshold to the parent's ground level (Kayser)
  core::Array2<double> FQKT{NEDGL, KISN};   // threshold to the actual parent level (Kayser)
  core::Array2<double> SIG0{NEDGL, KISN};   // threshold cross section (cm^2)
  core::Array2<double> ALPHA{NEDGL, KISN};  // fit parameters of the frequency dependence
  core::Array2<double> S{NEDGL, KISN};
  core::Array2<double> GRAT{NEDGL, KISN};   // g(level) SAHAREC / g(parent ground)
};

// The stages chosen for the edges (SELOPA): the entries of the current
// depth point with their edges and, per depth, the populations of their
// five lowest levels and the LTE values of those; the choice made at the
// first depth point holds for the whole pass.
struct SELECT {
  int SELCOUNT = 0;                                // entries made at this depth point
  int NSELECT = 0;                                 // entries made at the first depth point
  core::Array1<int> SELSTAGE{NSELMAX};
  core::Array1<int> SELNLEV{NSELMAX};              // level slots of an entry that have levels
  core::Array2<double> SELFQ{NEDGL, NSELMAX};
  core::Array2<double> SELSIG0{NEDGL, NSELMAX};
  core::Array2<double> SELALPHA{NEDGL, NSELMAX};
  core::Array2<double> SELS{NEDGL, NSELMAX};
  core::Array3<double> POPSEL{NEDGL, NSELMAX, NDMAX};
  core::Array3<double> POPLTE{NEDGL, NSELMAX, NDMAX};
  core::Array1<int> JSEL1{NELEM};                  // first and second choice per element
  core::Array1<int> JSEL2{NELEM};
  core::Array2<double> FQ1SAVE{NEDGL, NSELMAX};
  core::Array2<double> GRATSAVE{NEDGL, NSELMAX};
};

// The ions that give free-free opacity at every depth point: their stage
// and number density.
struct FREEFREE {
  core::Array1<int> NION{NDMAX};
  core::Array2<int> FFION{IIN, NDMAX};
  core::Array2<double> FFPOP{IIN, NDMAX};
};

// The bound-free edges of the continuum in increasing wavenumber.
struct EDGELIST {
  int NEDGE = 0;
  core::Array1<double> EDGE{NEDGEMAX};   // threshold (Kayser)
  core::Array1<double> SIG0{NEDGEMAX};   // threshold cross section (cm^2)
  core::Array1<double> ALPHA{NEDGEMAX};
  core::Array1<double> S{NEDGEMAX};
  core::Array1<int> STAGE{NEDGEMAX};
  core::Array2<double> NPOP{NEDGEMAX, NDMAX};   // population of the level (cm^-3)
  core::Array2<double> NSTAR{NEDGEMAX, NDMAX};  // its LTE population
};

// The continuum frequency grid and its weights, kept from the pass that
// built them, and the edge stages it was built for.
struct FREQGRID {
  int NF = 0;
  core::Array1<double> FR{NFRMAX};   // wavenumber (Kayser), increasing
  core::Array1<int> IPOS{NFRMAX};    // edges at or below the point
  core::Array1<double> WNU{NFRMAX};  // integration weight (Hz)
  int NSTAGES = 0;                   // edges of the stage list
  core::Array1<int> STAGES{NEDGEMAX};
  bool GRIDNEW = false;
  double FR10000 = 0.0;              // grid wavenumbers at 10000 and 2000 Angstrom
  double FR2000 = 0.0;
};

// Chebyshev coefficients of the free-free Gaunt factor per charge and depth
// point, fitted at the temperatures of the first opacity call of the run;
// Y0 = 100 marks a charge and temperature outside the fit.
struct GAUNTFF {
  bool GAUNTSET = false;
  core::Array2<double> Y0{NZFF, NDMAX};
  core::Array3<double> GCOEF{8, NZFF, NDMAX};
};

// The mean opacities of a pass: per cm (ROSSR per stellar radius), per gram
// after the final pass, and the power-law fit of the true absorption.
struct OPACRES {
  core::Array1<double> ROSSR{NDMAX};    // Rosseland mean of the total opacity times R*
  core::Array1<double> OPAROS{NDMAX};   // Rosseland mean of the total opacity
  core::Array1<double> OPATHOM{NDMAX};  // electron scattering
  core::Array1<double> OPAREAL{NDMAX};  // Rosseland mean of the true absorption
  core::Array1<double> OPASUM{NDMAX};   // fit ordinates; OPAREAL + OPATHOM after the final pass
  core::Array1<double> PLANCKM{NDMAX};  // Planck mean of the true absorption (per cm)
  double PLRATIO = 0.0;                 // sigma T^4 / pi over the Planck integral at point 1
  double CORFC = 0.0;                   // nominal over diffusion flux at the inner boundary
  double FITA = 0.0;
  double FITB = 0.0;
};

}  // namespace radtherm
