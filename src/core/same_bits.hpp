// \brief Bitwise equality of two doubles: the key of a value kept while
// its inputs are unchanged (a cached result is bit-identical to a fresh
// one only for inputs identical to the last bit; NaN keys compare equal to
// themselves, -0 and +0 differ).
#pragma once

#include <bit>
#include <cstdint>

namespace core {

inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace core
