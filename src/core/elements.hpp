// \brief The 30 elements hydrogen to zinc in their fixed order; element K has
// atomic number K.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/capacities.hpp"

namespace core {

// Two characters per element, right-aligned: " H", "He", ..., "Zn".
inline constexpr std::string_view ELEMENT_TABLE =
    " HHeLiBe B C N O FNeNaMgAlSi P SClAr KCaScTi VCrMnFeCoNiCuZn";

// Rounded atomic masses (amu) of hydrogen to zinc, in element order, for the
// mean molecular weight of the wind and of the line-force fit.
inline constexpr std::array<double, NELEM> ATMASS = {
    1.0,  4.0,  7.0,  9.0,  10.8, 12.0, 14.0, 16.0, 19.0, 20.2, 23.0, 24.3, 27.0, 28.0, 31.0,
    32.0, 35.5, 40.0, 39.1, 40.0, 45.0, 48.0, 51.0, 52.0, 55.0, 55.8, 58.9, 58.7, 63.5, 65.4};

// Two-character symbol of element k (1..30), blank-padded on the left.
std::string_view element_symbol2(int k);
// Symbol without padding ("H", "He").
std::string_view element_symbol(int k);
// The element in a message: "element 6 (C)".
std::string element_text(int k);
// Element number of a symbol (case-insensitive, blanks ignored); 0 if unknown.
int element_number(std::string_view symbol);

}  // namespace core
