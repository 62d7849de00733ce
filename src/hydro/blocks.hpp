// \brief The global data of the wind program, one struct per group of
// quantities: input and stellar parameters, derived constants, force
// multipliers, run control, model-file arrays, interval grid, critical point
// and its trials, hydrodynamic grid, wind structure, continuum tables, the
// finite-cone table, the line-force reduction table and what the evaluations
// keep between calls.
#pragma once

#include <string>

#include "core/array.hpp"
#include "core/capacities.hpp"
#include "core/elements.hpp"
#include "numerics/table_search.hpp"

namespace hydro {

// The capacities and the atomic masses that the suite shares.
using core::ATMASS;  // rounded atomic masses H..Zn
using core::ND1MAX;  // points of the hydrodynamic grid
using core::NDMAX;   // depth points of the model file
using core::NELEM;   // elements H..Zn
using core::NINT;    // force-multiplier interval points

inline constexpr int NFMINT = 6;    // force-multiplier intervals
inline constexpr int NPASSMAX = 6;  // slots of the mass-loss history
inline constexpr int NTRIALMAX = 6; // outer trials of the critical point
inline constexpr int NRED = 12;     // entries of the line-force reduction table

// Physical constants of the wind program (cgs).
inline constexpr double SUNM = 1.989e33;   // solar mass
inline constexpr double AMH = 1.673e-24;   // hydrogen mass
inline constexpr double BOLTZ = 1.381e-16; // Boltzmann constant
inline constexpr double PI = 3.141592654;

// The items of standard input that only the main routine and the output
// use: outer radius, object type, model title and run option, each text
// held at its fixed length.
struct RunInput {
  double RMAX = 0.0;
  std::string OBJTYPE = "   ";      // 3 characters
  std::string MODNAME = "          ";  // 10 characters
  std::string RUNOPT = "  ";        // 2 characters
};

// Input and stellar parameters.
struct StarParams {
  double TEFF = 0.0;    // effective temperature, K
  double LOGG = 0.0;    // log10 surface gravity, as read
  double RSTAR = 0.0;   // stellar radius, solar radii
  double RPHOT = 0.0;   // stellar radius, cm
  double GRAV = 0.0;    // surface gravity, cm s^-2
  double VROT = 0.0;    // (v_rot RPHOT)^2 after the set-up, cm^4 s^-2
  double XLUM = 0.0;    // luminosity, solar units
  double YHE = 0.0;     // N(He)/N(H)
  double HEELEC = 2.0;  // electrons per helium atom
  double UINNER = 0.0;  // u of the inner radius handed to the wind solution
  double STMASS = 0.0;  // stellar mass, solar masses
  double AMEAN = 0.0;   // mean atomic mass per hydrogen atom, units of AMH
  double UE = 0.0;      // mean molecular weight
  core::Array1<double> ELABU{NELEM};  // abundances N(el)/N(H)
};

// Quantities derived once before the mass-loss iteration.
struct DerivedParams {
  double VTHERM = 0.0;   // thermal speed of hydrogen, cm/s
  double SIGEREF = 0.0;  // electron-scattering opacity for n_e/n_H = 1.2
  double SIGE = 0.0;     // electron-scattering opacity
  double GAMFAC = 0.0;   // L/(4 pi c G M), g cm^-2
  double GAMMA0 = 0.0;   // SIGEREF L/(4 pi G c M)
  double GAMMA = 0.0;    // Thomson Eddington factor
  double GM = 0.0;       // G M, reduced by (1 - GAMMA) with option NO
  double VESC = 0.0;     // effective escape velocity, km/s
  double ASOUND2 = 0.0;  // isothermal sound speed squared
  double DENFAC = 0.0;   // electrons (NO) or hydrogen atoms per gram / 1e11
  double CAKCON = 0.0;   // factors of the analytic mass-loss rate
  double CAKFAC = 0.0;
  double GLFAC = 0.0;    // line-force factor
  double AMDOT = 0.0;    // analytic mass-loss rate, 1e-6 solar masses per year
};

// Force-multiplier parameters.
struct FmParams {
  double CK = 0.0, ALPHA = 0.0, DELTA = 0.0;  // mean k, alpha, delta
  core::Array1<double> CKI{NFMINT}, ALPHAI{NFMINT}, DELTAI{NFMINT};  // per interval
  core::Array2<double> RPARX{NFMINT, 3};  // further per-interval tables, carried through
  double ALPHAF = 0.0;  // alpha of the finite-cone factor
  int IFMINT = 0;       // 1 with interval-wise parameters
};

// Run options and the state of the mass-loss iteration.
struct RunControl {
  bool OPTCFT = false;  // continuum force from the earlier model
  bool OPTNE = false;   // electron density from the seven interval points
  bool OPTFMI = false;  // interval-wise force-multiplier parameters
  int ITER = 1;
  bool FIRSTIT = true;
  bool OPTLAST = false;
  bool OPTCONV = false;
  int NPASS = 2;
  core::Array1<double> MDOTS{NPASSMAX};  // mass-loss rate of each pass, g/s
  int NP = 0;      // points of the hydrodynamic solution
  int NTRIAL = 0;  // critical-point trials of the pass
};

// The seven-point and 41-point arrays of the model file.
struct ModelPoints {
  core::Array1<double> TD7{NINT}, WNE7{NINT}, R7{NINT}, V7{NINT}, RHO7{NINT};
  core::Array1<double> TD41{NDMAX}, WNE41{NDMAX}, R41{NDMAX}, V41{NDMAX}, RHO41{NDMAX}, T41{NDMAX};
  core::Array1<double> FMLOG41{NDMAX};  // log10 force multipliers of the new model

  ModelPoints() {
    const double td7[NINT] = {0.002, 0.00055, 0.000175, 1.0e-4, 5.7e-5, 5.2e-5, 4.9e-5};
    for (int i = 1; i <= NINT; ++i) TD7(i) = td7[i - 1];
  }
};

// Force-multiplier interval points and the object-type flags.
struct IntervalGrid {
  core::Array1<double> UINT{NINT};  // u = -1/r of the interval points, increasing
  core::Array1<double> WINT{NINT};  // w = v^2/2 of the interval velocities
  bool OPTPN = false;  // planetary-nebula nuclei and the like
  bool OPTOB = false;  // OBG, OBR, OBO
  bool OPTWR = false;  // W/R
};

// Photosphere definition from standard input.
struct PhotosphereParams {
  double TAUPH = 0.0;   // optical depth of the photospheric radius
  bool OPTTAU = false;  // photosphere switch
};

// Values at the current trial critical point, the delta in use and the
// force-multiplier interval of the critical point.
struct CriticalPoint {
  double UC = 0.0, WC = 0.0, WPC = 0.0;
  double DELTACUR = 0.0;  // delta in use by the line-force factor
  int INDC = 0;
  bool FIRSTPC = true;
};

// Trial history of the critical point of one pass: the trial critical points
// SP and the photospheric points PP as u = -1/r during the trials, as radii
// in stellar radii after the report of the pass; the force-multiplier
// interval in force at the end of each trial.
struct TrialHistory {
  core::Array1<double> SP{NTRIALMAX}, PP{NTRIALMAX};
  core::Array1<int> INDEXUC{NTRIALMAX};
};

// The hydrodynamic grid, point 1 outermost after an integration.
struct HydroGrid {
  core::Array1<double> WPH{ND1MAX}, UH{ND1MAX}, WH{ND1MAX}, FCH{ND1MAX}, TH{ND1MAX},
      WNEH{ND1MAX}, NEH{ND1MAX}, TEMPH{ND1MAX}, FMH{ND1MAX}, GEFH{ND1MAX}, OPARH{ND1MAX};
};

// The wind structure of the report: density on the hydrodynamic grid, the
// number of grid points and the index of the photospheric point, and the
// new seven interval points of the interval-wise option.
struct WindStructure {
  core::Array1<double> RHOH{ND1MAX};
  int NPH = 0;
  int IPHOT = 0;
  core::Array1<double> TD7NEW{NINT}, WNE7NEW{NINT}, R7NEW{NINT}, V7NEW{NINT}, RHO7NEW{NINT};
};

// The reduction of the line force with t for object type PCF: t abscissae
// and factors, both falling with the index; cut once to the range below the
// critical point's t.
struct ReductionTable {
  core::Array1<double> TRED{NRED}, FRED{NRED};
  ReductionTable() {
    const double t[NRED] = {0.6, 0.23, 0.093, 0.051, 0.024, 0.016, 0.0091, 0.0075, 0.0049, 0.0032, 0.0022, 0.001};
    const double f[NRED] = {1.0, 0.7, 0.634, 0.59, 0.53, 0.51, 0.48, 0.45, 0.4, 0.39, 0.385, 0.383};
    for (int i = 1; i <= NRED; ++i) {
      TRED(i) = t[i - 1];
      FRED(i) = f[i - 1];
    }
  }
};

// What an integration leaves for the report and the model output: the grid
// index of the critical point, the force-multiplier parameters in use and
// those used per interval, the mass-loss rate of the trial, the factors of t
// and n_e/W, and the force multipliers at the interval points.
struct IntegrationState {
  int ICRIT = 0;  // grid index of the critical point
  double ALPHACUR = 0.0, CKCUR = 0.0;
  core::Array1<double> ALPHAS{NFMINT}, DELTAS{NFMINT}, CKS{NFMINT};
  double XMDOT = 0.0;  // mass-loss rate of the trial, g/s
  double TCON = 0.0;   // t = TCON/w'
  double WNECON = 0.0;
  core::Array1<double> FMLOG7{NINT};
};

// Continuum-force, sound-speed, electron-density and opacity tables of an
// earlier model. The knots are x = -1/(1 - 0.95/r); element n of the
// electron-density coefficients holds the inner parabola (D vertex, B
// curvature, C vertex value); a zero BGF(i) marks an interval without
// tabulated G.
struct ContinuumTables {
  // Seven-point electron density (record 5).
  core::Array1<double> EDEN7{NINT}, REDEN7{NINT}, BED7{NINT}, CED7{NINT}, DED7{NINT};
  // Opacity structure of the earlier model (record 3).
  core::Array1<double> OPAFLUX2{NDMAX}, OPAFLUX3{NDMAX}, OPAROSH{NDMAX}, RG{NDMAX}, VG{NDMAX},
      RHOG{NDMAX}, TEFFG{NDMAX}, EDENH{NDMAX}, HYDN{NDMAX};
  double ROSX1 = 0.0, ROSX2 = 0.0;
  // Coefficients over RG.
  core::Array1<double> VS2G{NDMAX}, BVS{NDMAX}, CVS{NDMAX}, DVS{NDMAX};
  core::Array1<double> BGF{NDMAX}, CGF{NDMAX}, DGF{NDMAX};
  core::Array1<double> BNE{NDMAX}, CNE{NDMAX}, DNE{NDMAX};
  core::Array1<double> BROS{NDMAX}, CROS{NDMAX}, DROS{NDMAX};
  double RGASMU = 0.0;  // BOLTZ/(UE AMH)
  int KCUT = 0;         // depth index of the cut near the photosphere
  int KLCM = 0;         // index from which the earlier model is taken isothermal
};

// Finite-cone factor tabulated over the previous pass's grid, knots in
// decreasing u (knot 1 outermost).
struct FiniteConeTable {
  int NFM = 0;
  core::Array1<double> FMU{ND1MAX}, CNI{ND1MAX}, FMB{ND1MAX}, FMC{ND1MAX}, FMD{ND1MAX};
};

// What the evaluations keep from call to call during a run: the start knots
// of the interval search in the finite-cone table (a full search at the
// critical point sets them, the integration moves them point by point), and
// whether the seven-point electron density has had its Eddington check.
struct EvaluationMemory {
  numerics::IntervalSearch search;
  bool eddington_checked = false;
};

}  // namespace hydro
