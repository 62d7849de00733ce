// \brief The main program of the NLTE program (FMULTI): input and set-up,
// the LTE start ionisation, the blocking passes, the line force, the end
// of the run; or, for a restart, the occupation numbers of an earlier run.
#pragma once

#include <optional>
#include <string>

#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"
#include "nlterun/control/state.hpp"
#include "nlterun/control/subsystems.hpp"

namespace nlte {

// Runs the program on standard input `in`; the model file and the input
// files are `files`, the restart and result files go beside the model
// file. Ends with the stop "NORMAL" (status 0); the subsystems stop the run
// with their messages.
[[noreturn]] void FMULTI(fortio::TextInput& in, const std::optional<std::string>& ABDIR, const InputFiles& files,
                         State& s, const Subsystems& sub, core::OutputChannel& out);

}  // namespace nlte
