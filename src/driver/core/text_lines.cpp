// \brief Small text helpers of the driver's file handling.
#include "driver/core/text_lines.hpp"

#include <fstream>

#include "core/paths.hpp"

namespace driver {

// Reads a text file into lines and writes lines back as one whole text.
std::string rtrim(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

bool read_lines(const std::filesystem::path& file, std::vector<std::string>& lines) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  // Cleared only after the file has opened, so a missing file leaves the caller's lines alone.
  lines.clear();
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
  }
  // Reaching the end of the file sets eof and fail but not bad, so only a real read error gives
  // false.
  return !in.bad();
}

bool write_lines_over(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) (text += l) += '\n';
  return core::write_text_whole(file, text).ok();
}

}  // namespace driver
