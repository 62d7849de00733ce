// \brief The input of the supernova-envelope program: standard input, the
// density table or the model file, the abundance file and the mean mass per
// electron of the zones.
#pragma once

#include "core/output_channel.hpp"
#include "ejectamod/blocks.hpp"
#include "fortio/text_input.hpp"

namespace ejectamod {

// Decodes the three characters of the density law ("PWR", "EXP", " W7",
// "EXT", each also in lower case) into its code; 0 for any other text.
int density_law_code(const std::string& DENSLAW);

// INPUT: reads standard input and, as it asks, the density table or record
// 3 of the model file, then the abundance file; fills `env` and returns the
// values of the start model. Prints the input summary and the mean masses
// per electron.
InputValues INPUT(fortio::TextInput& stdin_, const Environment& environment, const RunFiles& files, Envelope& env,
                  core::OutputChannel& out);

}  // namespace ejectamod
