// \brief The start of the supernova envelope from the opacity structure of
// an earlier model in the model file, with its Rosseland and Thomson depths.
#pragma once

#include <filesystem>

#include "core/output_channel.hpp"
#include "ejectamod/blocks.hpp"

namespace ejectamod {

// Reads record 3 of the model file `tmodel` and fills the start structure
// of `in` (R in stellar radii, V in cm/s, RHO, T; outermost point first),
// the zone radii env.RIN (the record's radii, innermost first), the mean
// mass per electron env.MUEIN of the record's points and env.NZ = 41.
// Prints the structure with its Rosseland depth, the Rosseland and Thomson
// depths of the inner radius, and the velocity and temperature where the
// Rosseland depth is 2/3 and the velocity where the Thomson depth is 1.
void start_from_model_file(const std::filesystem::path& tmodel, InputValues& in, Envelope& env,
                           core::OutputChannel& out);

}  // namespace ejectamod
