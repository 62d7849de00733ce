// \brief Readers of the line collections of the iron-group forest: the
// oscillator-strength files collected by D. J. Hillier (Butler's, Kurucz's
// and the Opacity Project's f-values on observed energies), the Kurucz gfall extract
// (Kurucz & Bell 1995, CD-ROM 23) and the line lists computed with the
// Flexible Atomic Code (Gu 2008, Can. J. Phys. 86, 675).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "atomic_sources.hpp"

namespace shipped {

// An oscillator-strength file of Hillier's collection: a level table (name
// with configuration, term and J, weight, energy in Kayser) and the
// transitions of its first block (f absorption, indices into the table).
IonSource read_osc_file(const std::filesystem::path& path, const std::string& origin);

// The Kurucz extract: levels (ion, index, g, energy in eV) and lines linked
// to them, per (Z, stage).
std::map<std::pair<int, int>, IonSource> read_kurucz_extract(const std::filesystem::path& levels,
                                                              const std::filesystem::path& lines);

// A line list of the Flexible Atomic Code: its levels are the distinct
// (label, energy, weight) of its lines; a level counts as observed where a
// line flagged O (both energies observed) reaches it.
IonSource read_fac_lines(const std::filesystem::path& path);

// The open shells of a configuration as written by CHIANTI, Stout, Hillier's
// files or FAC ("3d4(5D)4p", "3d4.4p1", "3p63d2", "2s2_2p"): "3d4.4p1",
// "3d2", "2p1"; closed shells and parent terms dropped.
std::string canonical_config(const std::string& config);

}  // namespace shipped
