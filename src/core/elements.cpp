// \brief Lookup in the element table.
#include "core/elements.hpp"

#include <cctype>
#include <stdexcept>
#include <string>

namespace core {

// Converts between element numbers and symbols by slicing the fixed-width table; every lookup goes
// through element_symbol2, so a number outside 1..NELEM throws, whereas an unknown symbol gives 0.
std::string_view element_symbol2(int k) {
  if (k < 1 || k > NELEM) throw std::out_of_range("element number " + std::to_string(k));
  // k = 6 starts at character 10 and yields " C", a view into the static table.
  return ELEMENT_TABLE.substr(2 * (k - 1), 2);
}

std::string_view element_symbol(int k) {
  auto s = element_symbol2(k);
  return s[0] == ' ' ? s.substr(1) : s;
}

std::string element_text(int k) {
  return "element " + std::to_string(k) + " (" + std::string(element_symbol(k)) + ")";
}

int element_number(std::string_view symbol) {
  std::string want;
  for (char c : symbol)
    if (c != ' ') want += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (want.empty() || want.size() > 2) return 0;
  for (int k = 1; k <= NELEM; ++k) {
    std::string have;
    for (char c : element_symbol(k)) have += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Both sides are unpadded lower case here, so " C" and "c" each return 6.
    if (have == want) return k;
  }
  return 0;
}

}  // namespace core
