// \brief Seaton's exponent on its half-integer grid and the equivalent
// electrons of a level.
#include "atomic/photoionisation.hpp"

#include <algorithm>
#include <cmath>

namespace atomic {

double seaton_exponent(double s) { return static_cast<double>(std::lround(2.0 * std::clamp(s, 1.0, 5.0))) / 2.0; }

int NELF(int L, int I, int N, const BASICDAT& basic) {
  const int v = basic.INOEL(I);
  if (v > 99) return N != 3 ? v / 100 : basic.NOEL(I);
  return L <= v ? basic.NOEL(I) : 1;
}

}  // namespace atomic
