// \brief The grey-temperature program as a whole (GREYTEMP): input, the
// passes of the temperature iteration with their convergence stages, and
// the result records.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"
#include "radtherm/input.hpp"

namespace radtherm {

inline constexpr int MAX_PASSES = 21;       // passes of the temperature iteration
inline constexpr double EPS_CONVERGED = 5e-4;  // largest relative change of a converged pass

// The convergence stage after pass ITER that ended with the largest
// relative temperature change EPSMAX: 2 (final) after pass 20, one stage
// up after a converged pass, else unchanged.
int next_stage(int ITER, int ISTAGE, double EPSMAX);

// The passes of the iteration: `one_pass` runs the steps of pass
// run.ITER at stage run.ISTAGE and returns its EPSMAX; the pass that runs at
// stage 2, or pass 21, is the last, and its temperature is kept. Between
// passes `take_new_temperature` makes the new temperature the current one.
void run_passes(RUNCTL& run, const std::function<double()>& one_pass,
                const std::function<void()>& take_new_temperature);

// The whole run: MAININP, the passes and MAINOUT. ABDIR is the value of the
// environment variable.
void GREYTEMP(State& s, fortio::TextInput& in, const std::optional<std::string>& ABDIR, const RunFiles& files,
              core::OutputChannel& out);

}  // namespace radtherm
