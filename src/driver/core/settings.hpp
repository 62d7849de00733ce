// \brief The driver's data that lasts from job to job: the kind of model, the
// run-mode flags and counts of the cycle, the basic parameters of the star
// with the wind values shown beside them, and the spectral-window table.
#pragma once

#include <array>
#include <string>

namespace driver {

// Which program builds the structure of the model (the hydrodynamics step).
enum class ModelKind { hot_star, supernova, nebula };

// The components a job runs; the tool-bar commands and the cycle dialog set
// them, the job reads them.
struct RunFlags {
  bool spectral_windows = false;
  bool complete_model = true;
  bool pre_iteration = true;
  bool hydrodynamics = true;
};

// The run modes of the tool-bar commands.
enum class RunMode { hydrodynamics_only, pre_iteration, complete_model, spectral_windows };

// Sets the flags of a tool-bar run command; spectral windows leave the other
// three as they are.
void choose_run_mode(RunFlags& flags, RunMode mode);

// The cycle's counts and the waiting queue.
struct CycleSettings {
  int pre_iteration_count = 5;  // passes of grey temperature and hydrodynamics
  int hot_star_passes = 5;      // count offered for a hot star
  int supernova_passes = 2;     // count offered for a supernova
  int cycle_count = 1;          // shown by the cycle dialog, used by no step
  int cycle_default = 1;
  float wait_hours = 4.0f;      // hours the waiting queue waits
};

// The longest wait the waiting queue accepts: its milliseconds must fit the
// 32-bit timer. A longer wait is clamped; `clamped` says it was.
inline constexpr float MAX_WAIT_HOURS = 596.0f;
struct WaitHours {
  float hours;
  bool clamped;
};
WaitHours clamp_wait_hours(float hours);

// BASICPARS: the basic parameters of a hot star as the basic-parameter
// dialog shows them, the estimate of the wind from them and the values of
// the last solved model. R is in solar radii, YHE = N(He)/N(H), ZSOL =
// Z/Zsolar, masses in solar masses, velocities in km/s, mass-loss rates in
// solar masses per year.
struct BASICPARS {
  double TEFF = 0.0, LOGG = 0.0, RSTAR = 0.0, YHE = 0.0, ZSOL = 0.0;
  double CK = 0.0, ALPHA = 0.0, DELTA = 0.0;  // start force multipliers

  // The estimate (GUESSWIND).
  double VINF_GUESS = 0.0, MDOT_GUESS = 0.0, VINF_VESC_GUESS = 0.0;
  double XMET = 0.85;  // metallicity exponent of the wind-momentum relation
  bool guessed = false;

  // The solved model (READTMODEL).
  double CK_MEAN = 0.0, ALPHA_MEAN = 0.0, DELTA_MEAN = 0.0;
  double MASS = 0.0, LOGL = 0.0, VINF = 0.0, VINF_VESC = 0.0, MDOT = 0.0;
  double LOG_WIND_MOMENTUM = 0.0, LOG_WIND_MOMENTUM_WLR = 0.0, MDOT_WLR = 0.0, LOG_DENSITY = 0.0;

  bool edit_directly = false;  // the dialog's "EDIT/OK": show the input file after it
};

// SPECWIN: the spectral windows of a spectral-window run (Angstrom).
inline constexpr int MAX_WINDOWS = 20;
struct SpectralWindow {
  double left = 0.0, right = 0.0, resolution = 0.0;
  std::string label;
};
struct SPECWIN {
  int count = 2;
  std::array<SpectralWindow, MAX_WINDOWS> window{
      {{4468.0, 4478.0, 0.2, "H--gamma"}, {6520.0, 6600.0, 0.4, "H--alpha"}}};
};

// Two flags of the input-file preparation that survive from one call to the
// next: a file that ends before the line they announce leaves them set.
struct PrepFlags {
  bool option3 = false;           // the abundance option 3 was read
  bool force_multipliers = false; // the next data line is the force-multiplier line
};

// Everything above, as one driver run holds it.
struct DriverState {
  ModelKind kind = ModelKind::hot_star;
  RunFlags flags;
  CycleSettings cycle;
  BASICPARS basic;
  SPECWIN windows;
  PrepFlags prep;
};

}  // namespace driver
