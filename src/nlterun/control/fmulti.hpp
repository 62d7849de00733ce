// \brief The main program of the NLTE program (FMULTI): input and set-up,
// then the NLTE iteration.
#pragma once

#include <optional>
#include <string>

#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"
#include "nlterun/control/state.hpp"

namespace nlte {

// Runs the program on standard input `in` in the model's data folder. The
// iteration is not built yet: after the set-up the run stops saying so,
// with status 1 and nothing written to the model file.
void FMULTI(fortio::TextInput& in, const std::optional<std::string>& ABDIR, const InputFiles& files, State& s,
            core::OutputChannel& out);

}  // namespace nlte
