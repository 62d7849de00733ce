// \brief The run modes of the tool-bar commands and the waiting-queue limit.
#include "driver/core/settings.hpp"

namespace driver {

void choose_run_mode(RunFlags& flags, RunMode mode) {
  switch (mode) {
    case RunMode::hydrodynamics_only:
      flags = {false, false, false, true};
      break;
    case RunMode::pre_iteration:
      flags = {false, false, true, true};
      break;
    case RunMode::complete_model:
      flags = {false, true, true, true};
      break;
    case RunMode::spectral_windows:
      flags.spectral_windows = true;
      break;
  }
}

WaitHours clamp_wait_hours(float hours) {
  if (hours > MAX_WAIT_HOURS) return {MAX_WAIT_HOURS, true};
  return {hours, false};
}

}  // namespace driver
