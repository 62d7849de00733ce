// \brief The block reader of the binary line list.
#include "atomic/line_list.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "atomic/data_files.hpp"
#include "core/fatal.hpp"
#include "fortio/binary.hpp"
#include "fortio/format.hpp"

namespace atomic {

// Reads three sequential files in step, so that the same record number in each describes the same
// block of lines. A pass is NL3OPEN, then NL3READ with IX rising from 1, then NL3CLOS; IX selects
// the block length, while the position in the files follows from the number of reads made. The
// object holds fluxtab by reference, so that block must outlive it and have its counts set before
// NL3READ or stamp. stamp looks at the files by path and does not disturb a pass.
LineList::LineList(std::string ABDIR, const FLUXTAB& fluxtab)
    : ABDIR_(std::move(ABDIR)), fluxtab_(fluxtab) {}

void LineList::NL3OPEN(bool& LAST) {
  const char* names[3] = {"nl3i", "nl3a", "nl3g"};
  fortio::SequentialFile* units[3] = {&unit1_, &unit2_, &unit3_};
  for (int u = 0; u < 3; ++u) {
    const std::string path = data_path(ABDIR_, std::string(LINELIST_DIR) + names[u]);
    const fortio::IoStatus s = units[u]->open(path, fortio::SequentialFile::Mode::Read);
    if (!s.ok()) {
      core::fatal({"NL3OPEN: " + s.message,
                   "EXPECTED: binary line list, one record per block of 50000 lines"},
                  "NL3OPEN: MISSING INPUT FILE");
    }
  }
  LAST = false;
}

void LineList::NL3READ(std::span<float> WLBLK, std::span<float> GF, std::span<std::int32_t> ID,
                       int& N, int IX, bool& LAST) {
  // With NBLK = 3 and NLAST = 120, IX 1 to 3 ask for 50000 lines and IX 4 asks for 120 and ends
  // the pass.
  const bool full = IX <= fluxtab_.NBLK;
  const int n = full ? NBLKLEN : fluxtab_.NLAST;
  // Checked before any record is consumed, because first(n) below requires spans of at least n
  // elements.
  if (WLBLK.size() < static_cast<std::size_t>(n) || GF.size() < static_cast<std::size_t>(n) ||
      ID.size() < static_cast<std::size_t>(n)) {
    core::fatal({fortio::list_line(" N=", n, " IX=", IX)},
                "NL3READ: BLOCK ARRAYS TOO SMALL");
  }
  fortio::Bytes record;
  fortio::IoStatus status;
  // Reads one record of each file; a record shorter than the block asks for
  // is an error, a longer one is read in part, as an unformatted READ does.
  auto read_block = [&](fortio::SequentialFile& unit, auto&& get) {
    // The first failure sticks: the remaining files are not read, and the message printed is that
    // of the file that failed.
    if (!status.ok()) return;
    status = unit.read(record);
    if (!status.ok()) return;
    fortio::RecordReader r(record, unit.name(), unit.record_number());
    status = get(r);
  };
  read_block(unit1_, [&](fortio::RecordReader& r) { return r.get_int32s(ID.first(n), "ID"); });
  read_block(unit2_, [&](fortio::RecordReader& r) { return r.get_floats(WLBLK.first(n), "WAVE"); });
  read_block(unit3_, [&](fortio::RecordReader& r) { return r.get_floats(GF.first(n), "GF"); });
  if (!status.ok()) {
    // JJ is the block length plus one, 50001 for a full block, and not the position of a bad
    // value.
    core::fatal({fortio::list_line(" IOS(8) = ", status.code),
                 fortio::list_line(" JJ = ", n + 1),
                 fortio::list_line(" IX = ", IX), status.message},
                " CHECK nl3file!");
  }
  N = n;
  // LAST is set but not cleared here; NL3OPEN resets it for the next pass.
  if (!full) LAST = true;
}

std::string LineList::stamp() const {
  std::string s = ABDIR_;
  // The zero byte separates the directory from the raw 8-byte integers that follow. Those are two
  // counts and two values per file, 64 bytes in all, so the stamp is for comparing and not for
  // printing.
  s.push_back('\0');
  auto put = [&](std::int64_t v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(fluxtab_.NBLK);
  put(fluxtab_.NLAST);
  for (const char* name : {"nl3i", "nl3a", "nl3g"}) {
    const std::filesystem::path path = data_path(ABDIR_, std::string(LINELIST_DIR) + name);
    std::error_code e1, e2;
    const auto size = std::filesystem::file_size(path, e1);
    const auto time = std::filesystem::last_write_time(path, e2);
    if (e1 || e2) {
      // Two marks stand in for size and time, so the values of the files after this one keep their
      // place.
      put(-1);
      put(-1);
      continue;
    }
    put(static_cast<std::int64_t>(size));
    put(static_cast<std::int64_t>(time.time_since_epoch().count()));
  }
  return s;
}

void LineList::NL3CLOS() {
  for (fortio::SequentialFile* unit : {&unit1_, &unit2_, &unit3_}) {
    const fortio::IoStatus s = unit->close();
    if (!s.ok()) core::fatal({"NL3CLOS: " + s.message}, "NL3CLOS: CANNOT CLOSE INPUT FILE");
  }
}

}  // namespace atomic
