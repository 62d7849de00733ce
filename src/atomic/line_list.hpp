// \brief Block access to the binary line list "nl3i" (identifiers), "nl3a"
// (wavelengths, Angstrom) and "nl3g" (gf values): NL3OPEN, NL3READ, NL3CLOS.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "atomic/atomic_blocks.hpp"
#include "fortio/record_file.hpp"

namespace atomic {

// The three parallel files, one record per block of 50000 lines (the last
// record holds NLAST lines), opened on units 1, 2 and 3 of a line-list pass.
class LineList {
 public:
  // The counts of "nl3info" in fluxtab are read at every NL3READ.
  LineList(std::string ABDIR, const FLUXTAB& fluxtab);

  // Opens (or reopens) the three files at their first record; LAST := false.
  // A file that cannot be opened stops, naming it.
  void NL3OPEN(bool& LAST);

  // Block IX: for IX <= NBLK a full block of 50000 lines (N := 50000),
  // otherwise the last NLAST lines (N := NLAST, LAST := true). The arrays
  // must hold at least N values. A block that cannot be read prints
  // " IOS(8) = ", " JJ = ", " IX = " and stops with " CHECK nl3file!".
  void NL3READ(std::span<float> WLBLK, std::span<float> GF, std::span<std::int32_t> ID, int& N,
               int IX, bool& LAST);

  // Closes the three files; a failure stops, naming the file.
  void NL3CLOS();

  // What identifies the list as it stands on disk: the directory, the block
  // counts, and the size and modification time of each of the three files
  // (a file that cannot be examined gives a mark of its own). Equal stamps
  // mean the same lines, so what was taken from them can be kept.
  std::string stamp() const;

 private:
  std::string ABDIR_;
  const FLUXTAB& fluxtab_;
  fortio::SequentialFile unit1_, unit2_, unit3_;
};

}  // namespace atomic
