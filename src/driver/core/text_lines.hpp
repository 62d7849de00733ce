// \brief Small text helpers of the driver's file handling: trailing blanks,
// line kinds, moving a finished copy over its original.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace driver {

std::string rtrim(std::string_view s);
inline bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// The lines of a text file without their line ends ("\n" or "\r\n"); false
// when the file cannot be read.
bool read_lines(const std::filesystem::path& file, std::vector<std::string>& lines);

// Writes the lines, each ended by "\n", under a temporary name beside
// `file` and renames it over `file`, so that a failed write never loses
// the file that was there. False on failure (the old file stays).
bool write_lines_over(const std::filesystem::path& file, const std::vector<std::string>& lines);

}  // namespace driver
