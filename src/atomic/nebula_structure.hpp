// \brief The nebula structure "STWITHDN": seven sequences of 41 values read
// list-directed, the last of them (the nebular mass) only printed.
#pragma once

#include <string>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "fortio/io_status.hpp"

namespace atomic {

// Reads TD, WNE, the radius and velocity (units of the model file's record
// 2), the density RHO, the temperature T and the nebular mass, 41 values
// each, innermost point first, in one list-directed read; prints to `out`
// "Nebular mass:" and the masses in rows of ten E12.4. A missing or short
// file stops; a malformed value returns its positive status (slot IOS(1)).
fortio::IoStatus read_stwithdn(const std::string& path, core::Array1<double>& TD,
                               core::Array1<double>& WNE, core::Array1<double>& R,
                               core::Array1<double>& V, core::Array1<double>& RHO,
                               core::Array1<double>& T, core::OutputChannel& out);

}  // namespace atomic
