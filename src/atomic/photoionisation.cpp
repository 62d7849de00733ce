// \brief Seaton's exponent on its half-integer grid, the equivalent
// electrons of a level, and a level's edge to the next ground level.
#include "atomic/photoionisation.hpp"

#include <algorithm>
#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace atomic {

double seaton_exponent(double s) { return static_cast<double>(std::lround(2.0 * std::clamp(s, 1.0, 5.0))) / 2.0; }

int NELF(int L, int I, int N, const BASICDAT& basic) {
  const int v = basic.INOEL(I);
  if (v > 99) return N != 3 ? v / 100 : basic.NOEL(I);
  return L <= v ? basic.NOEL(I) : 1;
}

GroundEdge ground_edge(int I, double IONPOT, double E, double E1, double g, double g1, double SAHA) {
  if (!(g1 > 0.0))
    core::fatal({fortio::list_line(" RCJIFUN: ION N=", I, " GROUND WEIGHT OF THE NEXT ION=", g1)},
                "RCJIFUN: NEXT ION WITHOUT A GROUND-LEVEL WEIGHT");
  return {IONPOT - E + E1, g * SAHA / g1};
}

}  // namespace atomic
