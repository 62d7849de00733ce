// \brief The abundance file "ABUNDAN": number ratios N_i/N_H of the 30
// elements in its uniform, zoned and per-depth layouts.
//
// "ABUNDAN" is a sequential unformatted file (each record framed by its
// 4-byte byte count). Every number record holds 30 8-byte reals, the ratios of
// hydrogen to zinc in element order. Layouts:
//   uniform    one record of 30 ratios;
//   zoned      record 1 the zone count NZ (one 4-byte integer, 1..1000),
//              records 2..NZ+1 the ratios of zones 1..NZ;
//   per-depth  41 records of 30 ratios, record 1 the innermost depth point,
//              no count record.
// Readers stop the program (core::fatal) on a missing file, too few
// records, a record of the wrong length, or a ratio that is negative or not
// finite, naming the file, the record and what was expected; a program that
// has lines of its own for a failed read passes them and they come first.
// Writers write a
// temporary file beside the target and rename it over the target only when
// everything was written, so a failed run leaves an earlier file untouched.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/capacities.hpp"
#include "fortio/io_status.hpp"

namespace core::abundan {

inline constexpr const char* DEFAULT_FILE = "ABUNDAN";
using core::NELEM;                  // ratios per record
inline constexpr int NZMAX = 1000;  // zones of the zoned layout
inline constexpr int NDEPTH = core::NDMAX;  // records of the per-depth layout

// Builds the lines printed before the program stops when the file cannot be
// written; it receives the I/O status (its code like IOSTAT, its message
// naming the file and the record). The stop itself carries no text.
using WriteFailureLines = std::function<std::vector<std::string>(const fortio::IoStatus&)>;

// Builds the lines printed first when the file cannot be read (missing,
// ending early, a damaged record or one of the wrong length). It receives the
// I/O status in the manner of IOSTAT: its code negative at an early end of the
// file, positive for an error, and its message the reader's own lines naming
// the file, the record and what was expected (one per text line). The
// reader's lines follow the caller's, and the stop carries no text; without
// a caller's lines the stop text names the file.
using ReadFailureLines = std::function<std::vector<std::string>(const fortio::IoStatus&)>;

// The ratios of the first record, for all depths: ABU(K), K = 1..30. A file
// whose first record is a single 4-byte integer holds the zoned layout and is
// refused with a message saying so.
Array1<double> read_uniform(const std::filesystem::path& path = DEFAULT_FILE, const ReadFailureLines& on_failure = {});

// The per-depth layout: ABU(K, L), K = 1..30, L = 1..ND (records 1..ND).
Array2<double> read_per_depth(const std::filesystem::path& path = DEFAULT_FILE, int ND = NDEPTH,
                              const ReadFailureLines& on_failure = {});

// The zoned layout: ABU(K, J), K = 1..30, J = 1..NZ.
Array2<double> read_zoned(const std::filesystem::path& path = DEFAULT_FILE, const ReadFailureLines& on_failure = {});

// Writers. The ratios must be finite and not negative; anything else stops
// the program before the file is touched.
void write_uniform(const Array1<double>& ABU, const WriteFailureLines& on_failure,
                   const std::filesystem::path& path = DEFAULT_FILE);
// ABU(30, NZ) with 1 <= NZ <= 1000: the count record, then one record per zone.
void write_zoned(const Array2<double>& ABU, const WriteFailureLines& on_failure,
                 const std::filesystem::path& path = DEFAULT_FILE);
// ABU(30, ND): one record per depth point, innermost first.
void write_per_depth(const Array2<double>& ABU, const WriteFailureLines& on_failure,
                     const std::filesystem::path& path = DEFAULT_FILE);

}  // namespace core::abundan
