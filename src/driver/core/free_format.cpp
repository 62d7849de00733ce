// \brief Free-format reading and writing of the dialogs' numbers.
#include "driver/core/free_format.hpp"

#include <limits>
#include <vector>

#include "fortio/format.hpp"
#include "fortio/list_read.hpp"

namespace driver {

std::optional<int> read_integer(std::string_view text) {
  // A null value (a lone comma) leaves its item as it was: only a value
  // counts, which the real read below tells apart.
  double probe[1];
  if (!read_reals(text, probe)) return std::nullopt;
  int value = 0;
  if (!fortio::read_list_text(text, "field", value).ok()) return std::nullopt;
  return value;
}

std::optional<double> read_real(std::string_view text) {
  double values[1];
  if (!read_reals(text, values)) return std::nullopt;
  return values[0];
}

bool read_reals(std::string_view text, std::span<double> values) {
  // A value that is left out (",," or a slash) keeps its item unchanged; a
  // NaN marks such items so that they count as unreadable.
  std::vector<fortio::InRef> items;
  for (double& v : values) {
    v = std::numeric_limits<double>::quiet_NaN();
    items.emplace_back(&v);
  }
  if (!fortio::read_list_text_items(text, "field", items).ok()) return false;
  for (double v : values)
    if (v != v) return false;
  return true;
}

std::string integer_text(int value) {
  std::string s = fortio::list_line(value);
  const auto first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

}  // namespace driver
