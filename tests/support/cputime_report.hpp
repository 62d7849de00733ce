// \brief Recognising the report of the CPU stopwatch in a listing, whatever
// the time in it.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

// True when `text` is exactly one report: a row of stars, the line
// "CPU-TIME: " with an F9.1 number of seconds and " SEC", a row of stars,
// each indented by 17 blanks and ended by a line end.
inline bool is_cputime_report(std::string_view text) {
  const std::string stars = std::string(17, ' ') + std::string(30, '*') + "\n";
  const std::string head = std::string(17, ' ') + "CPU-TIME: ";
  const std::string tail = " SEC\n";
  if (text.size() != 2 * stars.size() + head.size() + 9 + tail.size()) return false;
  if (text.substr(0, stars.size()) != stars || text.substr(text.size() - stars.size()) != stars) return false;
  const std::string_view line = text.substr(stars.size(), head.size() + 9 + tail.size());
  if (line.substr(0, head.size()) != head || line.substr(head.size() + 9) != tail) return false;
  // F9.1: blanks, at least one digit, the point, one digit.
  const std::string_view seconds = line.substr(head.size(), 9);
  std::size_t i = 0;
  while (i < 7 && seconds[i] == ' ') ++i;
  if (i == 7) return false;
  for (; i < 7; ++i)
    if (!std::isdigit(static_cast<unsigned char>(seconds[i]))) return false;
  return seconds[7] == '.' && std::isdigit(static_cast<unsigned char>(seconds[8]));
}

}  // namespace testsupport
