// \brief Small text helpers of the driver's file handling.
#include "driver/core/text_lines.hpp"

#include <fstream>
#include <system_error>

#include "core/paths.hpp"

namespace driver {

std::string rtrim(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

bool read_lines(const std::filesystem::path& file, std::vector<std::string>& lines) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  lines.clear();
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(std::move(l));
  }
  return !in.bad();
}

bool write_lines_over(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  const std::filesystem::path temp = core::temporary_beside(file);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << '\n';
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  if (!core::rename_over(temp, file)) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace driver
