// \brief The main routine of the supernova-envelope program: input, start
// structure, 41-point model and output.
#pragma once

#include "core/output_channel.hpp"
#include "ejectamod/blocks.hpp"
#include "fortio/text_input.hpp"

namespace ejectamod {

// EJECTAMOD: the whole run, reading standard input from `in`, the
// environment's directories from `environment`, and working in the data
// folder of `files`.
void EJECTAMOD(fortio::TextInput& in, const Environment& environment, const RunFiles& files,
               core::OutputChannel& out);

}  // namespace ejectamod
