// \brief The photoionisation file "atompho" (SUB11) and the level
// designations "atomlev" (SUB12): each read whole on its first call into the
// per-slot tables, then copied per ion into the current-ion lists.
#pragma once

#include <span>
#include <string>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"

namespace atomic {

// Reads "atompho" from its start into the slot tables: every ion with
// photoionisation data has its header checked ("CHECK PHOTO DATA"); the
// entries of an ion without a slot (IONSLOT 0) are passed over, the others
// stored under its slot (level, cross section in Mb, beta, s into PHOSLOT,
// the upper level into KUPS).
void read_atompho(fortio::TextInput& unit11, const core::Array1<int>& NPHI, const core::Array1<int>& IONSLOT,
                  PHOSLOT& phoslot, core::Array2<int>& KUPS);

// Reads "atomlev" from its start into the slot tables, the headers checked
// ("CHECK DESIG. DATA") and the entries of ions without a slot passed over.
void read_atomlev(fortio::TextInput& unit12, const core::Array1<int>& NDS, const core::Array1<int>& IONSLOT,
                  PHOSLOT& phoslot);

// The two readers keep state between calls: each reads its whole file on its
// first call only (rewinding the unit first) into PHOSLOT (SUB11 also into
// KUPS) and serves every later call from there. That state is this object's:
// the program that reads the files owns one PhotoFiles for the run, together
// with the tables it passes to every call.
class PhotoFiles {
 public:
  // For catalogue ion i (its slot from IONSLOT): the first call reads
  // "atompho" (unit 11) into PHOSLOT and KUPS(106,75), fills IPHPOS(51..158),
  // prints "SUB11" and the process's CPU time to `out`. Every call copies the
  // NPH entries of the ion's slot into LPH, SIG0 (cm^2), BETPH, SPH and
  // counts the transitions per level into column s of MERKL(51,75).
  void SUB11(int i, int NPH, std::span<int> LPH, std::span<double> SIG0, std::span<double> BETPH,
             std::span<double> SPH, core::Array2<int>& KUPS, core::Array1<int>& IPHPOS,
             core::Array2<int>& MERKL, const core::Array1<int>& NPHI,
             const core::Array1<int>& IONSLOT, PHOSLOT& phoslot, fortio::TextInput& unit11,
             core::OutputChannel& out);

  // For catalogue ion i: the first call reads "atomlev" (unit 12) into
  // PHOSLOT, prints "SUB12" and the process's CPU time to `out`. Every call
  // copies the NDES entries of the ion's slot into LDES and CDES.
  void SUB12(int i, int NDES, std::span<int> LDES, std::span<std::string> CDES,
             const core::Array1<int>& NDS, const core::Array1<int>& IONSLOT, PHOSLOT& phoslot,
             fortio::TextInput& unit12, core::OutputChannel& out);

 private:
  bool first11_ = true;  // "atompho" not read yet
  bool first12_ = true;  // "atomlev" not read yet
};

}  // namespace atomic
