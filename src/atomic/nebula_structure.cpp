// \brief Reader of the nebula structure "STWITHDN".
#include "atomic/nebula_structure.hpp"

#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "atomic/data_files.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"

namespace atomic {

// Reads the whole structure in a single list-directed read through one flat list of references,
// six arrays of the caller's and a local one for the nebular mass. The array sizes are checked
// before the file is opened, since the references go straight into the arrays. The masses are
// printed after a successful read and then dropped.
fortio::IoStatus read_stwithdn(const std::string& path, core::Array1<double>& TD,
                               core::Array1<double>& WNE, core::Array1<double>& R,
                               core::Array1<double>& V, core::Array1<double>& RHO,
                               core::Array1<double>& T, core::OutputChannel& out) {
  constexpr std::string_view expected =
      "seven sequences of 41 values: TD, WNE, radius, velocity, density, temperature, nebular mass";
  for (core::Array1<double>* a : {&TD, &WNE, &R, &V, &RHO, &T}) {
    if (a->size() < static_cast<std::size_t>(NDEPTH)) core::fatal("MAININP: STWITHDN ARRAYS SHORTER THAN 41");
  }
  fortio::TextInput in = open_data_text(path, "MAININP", expected);
  core::Array1<double> mass(NDEPTH);
  std::vector<fortio::InRef> items;
  // The order of this list is the order of the file. Of the 287 items, 1 to 41 are TD, item 42 is
  // WNE(1) and item 247 is mass(1).
  for (core::Array1<double>* a : {&TD, &WNE, &R, &V, &RHO, &T, &mass})
    for (int L = 1; L <= NDEPTH; ++L) items.emplace_back(&(*a)(L));
  const fortio::IoStatus s = fortio::read_list_items(in, items);
  if (s.end_of_file()) stop_bad_data(s, "MAININP", expected);
  if (s.error()) return s;
  out.print_list("Nebular mass:");
  out.print("(10E12.4)", mass);
  return s;
}

}  // namespace atomic
