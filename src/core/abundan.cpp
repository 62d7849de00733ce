// \brief Reading and writing the abundance file "ABUNDAN" in its three
// layouts, with a safe replacement of the file on writing.
#include "core/abundan.hpp"


#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>

#include "core/elements.hpp"
#include "core/fatal.hpp"
#include "core/paths.hpp"
#include "fortio/binary.hpp"
#include "fortio/record_file.hpp"

namespace core::abundan {

namespace {

using fortio::Bytes;
using fortio::IoStatus;
using fortio::SequentialFile;

constexpr std::size_t RATIO_BYTES = NELEM * sizeof(double);  // 240
constexpr std::size_t COUNT_BYTES = sizeof(std::int32_t);

[[noreturn]] void stop_reading(const std::filesystem::path& path, std::vector<std::string> lines) {
  fatal(std::move(lines), "ERROR IN " + path.string());
}

// What a reader of each layout expects, for the messages.
std::string expectation(std::string_view layout, int records) {
  if (layout == "zoned")
    return "expected the zoned layout: the zone count NZ, then NZ records of 30 number ratios";
  if (layout == "per-depth")
    return "expected the per-depth layout: " + std::to_string(records) + " records of 30 number ratios";
  return "expected the uniform layout: one record of 30 number ratios";
}

class Reader {
 public:
  Reader(const std::filesystem::path& path, std::string_view layout, int records,
         const ReadFailureLines& on_failure)
      : path_(path), expected_(expectation(layout, records)), on_failure_(on_failure) {
    const IoStatus s = file_.open(path, SequentialFile::Mode::Read);
    if (!s.ok()) fail(s.code, {s.message, expected_});
  }

  // Stops the program: the caller's lines first when it has its own, then
  // the lines that say what was wrong. `code` is the I/O status (negative at
  // an early end of the file, positive for an error).
  [[noreturn]] void fail(int code, std::vector<std::string> lines) const {
    if (!on_failure_) stop_reading(path_, std::move(lines));
    std::string detail;
    for (const std::string& l : lines) detail += (detail.empty() ? "" : "\n") + l;
    std::vector<std::string> printed = on_failure_(IoStatus{code == IoStatus::OK ? IoStatus::ERROR : code, detail});
    printed.insert(printed.end(), lines.begin(), lines.end());
    fatal(std::move(printed), "");
  }

  const std::string& expected() const { return expected_; }

  // Reads record n (the next one); stops when it is missing, damaged or of
  // another length than `bytes`.
  const Bytes& next(std::size_t bytes, const std::string& what) {
    const long n = file_.record_number() + 1;
    // No layout holds a record longer than 30 ratios; a longer count is
    // damage, refused before it costs memory.
    const IoStatus s = file_.read(record_, RATIO_BYTES);
    if (s.end_of_file())
      fail(s.code, {(n == 1 ? path_.string() + " is empty"
                                   : path_.string() + " ends after record " + std::to_string(n - 1)) +
                               "; record " + std::to_string(n) + " should hold " + what,
                           expected_});
    if (!s.ok()) fail(s.code, {s.message, expected_});
    if (record_.size() != bytes) {
      std::vector<std::string> lines{path_.string() + ": record " + std::to_string(n) + " has " +
                                     std::to_string(record_.size()) + " bytes; it should hold " + what + " (" +
                                     std::to_string(bytes) + " bytes)"};
      if (n == 1 && record_.size() == COUNT_BYTES) {
        std::int32_t NZ = 0;
        fortio::detail::unpack_le(&NZ, record_.data(), 1);
        lines.push_back(path_.string() + " holds the zoned layout (its first record is the zone count NZ = " +
                        std::to_string(NZ) + ")");
      } else if (n == 1 && record_.size() == RATIO_BYTES) {
        lines.push_back(path_.string() + " holds the uniform or the per-depth layout (its first record holds 30 ratios)");
      }
      lines.push_back(expected_);
      fail(IoStatus::ERROR, std::move(lines));
    }
    return record_;
  }

  // The 30 ratios of the next record into column j of ABU.
  void ratios(Array2<double>& ABU, int j) {
    const long n = file_.record_number() + 1;
    const Bytes& rec = next(RATIO_BYTES, "30 number ratios");
    fortio::detail::unpack_le(&ABU(1, j), rec.data(), NELEM);
    for (int k = 1; k <= NELEM; ++k) {
      const double v = ABU(k, j);
      if (!std::isfinite(v) || v < 0.0)
        fatal({path_.string() + ": record " + std::to_string(n) + " gives " + core::element_text(k) + " the ratio " +
               fortio::number_text(v) + "; a number ratio must be finite and not negative"},
              "INVALID ABUNDANCE IN " + path_.string());
    }
  }

  std::int32_t count() {
    const Bytes& rec = next(COUNT_BYTES, "the zone count NZ");
    std::int32_t NZ = 0;
    fortio::detail::unpack_le(&NZ, rec.data(), 1);
    return NZ;
  }

 private:
  const std::filesystem::path& path_;
  std::string expected_;
  const ReadFailureLines& on_failure_;
  SequentialFile file_;
  Bytes record_;
};

// Stops before anything is written when a ratio is negative or not finite,
// or the array does not have 30 ratios per column.
void check_ratios(const Array2<double>& ABU, const std::filesystem::path& path, std::string_view column) {
  if (ABU.extent(1) != NELEM)
    fatal({path.string() + " not written: " + std::to_string(ABU.extent(1)) + " ratios per " + std::string(column) +
           ", expected 30"},
          "ERROR IN " + path.string());
  for (int j = 1; j <= ABU.extent(2); ++j)
    for (int k = 1; k <= NELEM; ++k) {
      const double v = ABU(k, j);
      if (!std::isfinite(v) || v < 0.0)
        fatal({path.string() + " not written: " + core::element_text(k) + " has the ratio " + fortio::number_text(v) + " in " +
               std::string(column) + " " + std::to_string(j) + "; a number ratio must be finite and not negative"},
              "INVALID ABUNDANCE FOR " + path.string());
    }
}

// Writes the records to a temporary file beside the target and renames it
// over the target; on any failure removes the temporary file and stops with
// the caller's lines.
void write_records(const std::filesystem::path& path, const std::vector<fortio::RecordBuilder>& records,
                   const WriteFailureLines& on_failure) {
  const IoStatus s = write_records_whole(path, records);
  if (s.ok()) return;
  fatal(on_failure ? on_failure(s) : std::vector<std::string>{s.message}, "CANNOT WRITE " + path.string());
}

fortio::RecordBuilder ratio_record(const double* ABU) {
  fortio::RecordBuilder b;
  b.put_doubles(std::span<const double>(ABU, NELEM));
  return b;
}

}  // namespace

Array1<double> read_uniform(const std::filesystem::path& path, const ReadFailureLines& on_failure) {
  Reader in(path, "uniform", 1, on_failure);
  Array2<double> ABU(NELEM, 1);
  in.ratios(ABU, 1);
  Array1<double> out(NELEM);
  for (int k = 1; k <= NELEM; ++k) out(k) = ABU(k, 1);
  return out;
}

Array2<double> read_per_depth(const std::filesystem::path& path, int ND, const ReadFailureLines& on_failure) {
  if (ND < 1)
    fatal({"read_per_depth: " + std::to_string(ND) + " depth points requested from " + path.string()},
          "ERROR IN " + path.string());
  Reader in(path, "per-depth", ND, on_failure);
  Array2<double> ABU(NELEM, ND);
  for (int L = 1; L <= ND; ++L) in.ratios(ABU, L);
  return ABU;
}

Array2<double> read_zoned(const std::filesystem::path& path, const ReadFailureLines& on_failure) {
  Reader in(path, "zoned", 1, on_failure);
  const std::int32_t NZ = in.count();
  if (NZ < 1 || NZ > NZMAX)
    in.fail(IoStatus::ERROR, {path.string() + ": the zone count NZ = " + std::to_string(NZ) + " lies outside 1.." +
                                  std::to_string(NZMAX),
                              in.expected()});
  Array2<double> ABU(NELEM, NZ);
  for (int j = 1; j <= NZ; ++j) in.ratios(ABU, j);
  return ABU;
}

void write_uniform(const Array1<double>& ABU, const WriteFailureLines& on_failure, const std::filesystem::path& path) {
  Array2<double> col(NELEM, 1);
  if (ABU.extent(1) != NELEM)
    fatal({path.string() + " not written: " + std::to_string(ABU.extent(1)) + " ratios, expected 30"},
          "ERROR IN " + path.string());
  for (int k = 1; k <= NELEM; ++k) col(k, 1) = ABU(k);
  check_ratios(col, path, "record");
  write_records(path, {ratio_record(&col(1, 1))}, on_failure);
}

void write_zoned(const Array2<double>& ABU, const WriteFailureLines& on_failure, const std::filesystem::path& path) {
  const int NZ = ABU.extent(2);
  if (NZ < 1 || NZ > NZMAX)
    fatal({path.string() + " not written: the zone count NZ = " + std::to_string(NZ) + " lies outside 1.." +
           std::to_string(NZMAX)},
          "ERROR IN " + path.string());
  check_ratios(ABU, path, "zone");
  std::vector<fortio::RecordBuilder> records;
  records.reserve(NZ + 1);
  records.emplace_back().put_int32(NZ);
  for (int j = 1; j <= NZ; ++j) records.push_back(ratio_record(&ABU(1, j)));
  write_records(path, records, on_failure);
}

void write_per_depth(const Array2<double>& ABU, const WriteFailureLines& on_failure,
                     const std::filesystem::path& path) {
  const int ND = ABU.extent(2);
  if (ND < 1)
    fatal({path.string() + " not written: no depth points"}, "ERROR IN " + path.string());
  check_ratios(ABU, path, "depth point");
  std::vector<fortio::RecordBuilder> records;
  records.reserve(ND);
  for (int L = 1; L <= ND; ++L) records.push_back(ratio_record(&ABU(1, L)));
  write_records(path, records, on_failure);
}

}  // namespace core::abundan
