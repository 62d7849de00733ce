// \brief The data of the supernova-envelope program: what its input routine
// reads and fills for the later steps (epoch, radius, density zones and
// their abundances), the run's environment and the files it works on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/array.hpp"
#include "core/capacities.hpp"

namespace ejectamod {

using core::NDMAX;  // depth points of the model
using core::NELEM;  // elements H..Zn

inline constexpr int NZMAX = 1000;   // points of a density table
inline constexpr int NDSTART = 250;  // points of the start model
inline constexpr int NZW7 = 19;      // points of the explosion-model table

// Constants of the envelope (cgs).
inline constexpr double RSUN = 6.96e10;       // solar radius
inline constexpr double MSUN = 1.989e33;      // solar mass
inline constexpr double LSUN = 3.82e33;       // solar luminosity
inline constexpr double XMH = 1.67333e-24;    // mass unit of the mean mass per electron
inline constexpr double SIGTH = 6.655e-25;    // Thomson cross section
inline constexpr double SIGSB = 5.67032e-5;   // Stefan-Boltzmann constant
inline constexpr double PI4 = 12.566370616;   // 4 pi
inline constexpr double DAY = 86400.0;        // seconds per day

// The density laws of the standard input.
enum DensityLaw { POWER_LAW = 1, EXPONENTIAL = 2, W7_TABLE = 3, EXTERNAL_TABLE = 4 };

// The envelope as the input routine leaves it for the later steps: the
// values of standard input, the branch, and the NZ zones of the density
// table (one zone for the analytic laws, the 41 points of the model file in
// that branch) with their abundances and mean masses per electron.
struct Envelope {
  double TEFF = 0.0;   // K
  double EPOCH = 0.0;  // days after explosion (a density file may replace it)
  double RSTAR = 0.0;  // inner radius, solar radii
  int NZ = 0;
  bool OPTABU = false;   // abundances per zone or depth
  bool OPTDENS = false;  // density from an external table
  bool OPTTMOD = false;  // structure from the model file
  bool LPRINT = true;
  std::string EXDIR = "./";  // the driver's folder, where the explosion-model table lies
  core::Array1<double> RIN;    // zone radii, increasing (solar radii; stellar radii after the start model)
  core::Array1<double> VIN;    // zone velocities, km/s
  core::Array1<double> RHOIN;  // zone densities, g/cm^3
  core::Array2<double> ABUIN;  // N(el)/N(H), element index first
  core::Array1<double> MUEIN;  // mean mass per electron, amu
};

// What the input routine hands to the main routine: the density law, the
// structure of the model-file branch (outermost point first), and the
// numbers of the start model.
struct InputValues {
  int NOPTDLAW = 0;
  std::string DENSLAW = "   ";
  core::Array1<double> R{NDMAX}, V{NDMAX}, RHO{NDMAX}, T{NDMAX};  // stellar radii, cm/s, g/cm^3, K
  double TSEC = 0.0;    // epoch, s
  double NPOW = 0.0;    // exponent of the power law
  double RPHOT = 0.0;   // radius of unit Thomson depth of the analytic laws, cm
  double VEXP = 0.0;    // e-folding velocity of the exponential law, cm/s
  double RMAXIN = 0.0;  // outer-radius parameter
  double TAUMAX = 0.0;  // desired Thomson depth of the inner radius
  double LOGL = 0.0;    // log10 L/Lsun desired
};

// The environment of a run: the driver's folder (EXDIR) and the shipped
// data (ABDIR), each absent when the variable is not set.
struct Environment {
  std::optional<std::string> EXDIR;
  std::optional<std::string> ABDIR;
};

// The files of a run in the model's data folder.
struct RunFiles {
  std::filesystem::path folder = ".";
  std::filesystem::path tmodel() const { return folder / "TMODEL"; }
  std::filesystem::path abundan() const { return folder / "ABUNDAN"; }
  std::filesystem::path operator/(const char* name) const { return folder / name; }
};

}  // namespace ejectamod
