// \brief The 30 elements hydrogen to zinc in their fixed order; element K has
// atomic number K.
#pragma once

#include <string_view>

namespace core {

inline constexpr int NELEM = 30;

// Two characters per element, right-aligned: " H", "He", ..., "Zn".
inline constexpr std::string_view ELEMENT_TABLE =
    " HHeLiBe B C N O FNeNaMgAlSi P SClAr KCaScTi VCrMnFeCoNiCuZn";

// Two-character symbol of element k (1..30), blank-padded on the left.
std::string_view element_symbol2(int k);
// Symbol without padding ("H", "He").
std::string_view element_symbol(int k);
// Element number of a symbol (case-insensitive, blanks ignored); 0 if unknown.
int element_number(std::string_view symbol);

}  // namespace core
