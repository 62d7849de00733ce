// \brief The abundance program: reads the option and its values, prints the
// number ratios and mass fractions and writes the abundance file "ABUNDAN"
// (with the side table "ABUNDAN.dat" for depth-dependent abundances).
#pragma once

#include <filesystem>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"

namespace mixcomp {

inline constexpr const char* DEPTH_FILE = "../abundances.dat";
inline constexpr const char* TABLE_FILE = "ABUNDAN.dat";
inline constexpr int NZMAX = 1000;  // zones of depth-dependent abundances

// The whole run: option from `in` (list-directed), printed output on `out`,
// files in the current directory. A failure stops through core::fatal; an
// earlier "ABUNDAN" is then left as it was.
void CHEMCOMP(fortio::TextInput& in, core::OutputChannel& out);

// Reads the zone count and the mass fractions of each zone from `file`
// (list-directed, one read per zone) and returns the number ratios
// ratios(i, k), i = 1..30, k = 1..NZ. Stops on a missing or unreadable file,
// a zone count outside 1..1000 and a zone that fails its checks.
core::Array2<double> DEPCOMP(const core::Array1<double>& weights, core::OutputChannel& out,
                             const std::filesystem::path& file = DEPTH_FILE);

}  // namespace mixcomp
