// \brief The free-free Gaunt factor: rational fit and Hummer's Chebyshev fit.
#include "atomic/free_free_gaunt.hpp"

#include <algorithm>
#include <cmath>

#include "atomic/hummer_gaunt_table.hpp"

namespace atomic {

// Evaluates the Gaunt factor in two ways: GFREE gives it directly, while GFFINIT sums the
// temperature terms once per charge and temperature, leaving a short series in frequency.
double GFREE(double NU, double T, double Z) {
  const double B = std::max(5040.4 * Z * Z / T, 0.04);
  const double A = NU / 2.997929e14 / (Z * Z);
  if (A > 1.0)
    return (0.0039999187 - 0.000078622889 / B) / B + 1.070192 +
           ((0.064628601 - 0.00061953813 / B) / B + 0.26061249 +
            ((0.011852264 / B + 0.34169006) / A - ((0.000013983474 / B + 0.037542343) / B + 0.57917786)) / A) /
               A;
  return 0.0298 / B + 1.0823 + (0.0112 / B + 0.0067) / std::max(A, 0.2);
}

GauntFit GFFINIT(double Z, double T) {
  GauntFit f;
  const double A = 5.1983649 - std::log10(T);
  const double x = 0.66666667 * (2.0 * std::log10(Z) + A);
  // The fit holds for x from -2 to 2; outside, the default Y0 = 100 goes back as the mark that
  // inside_fit tests. For Z = 1 and T = 10000, A is 1.198 and x is 0.799.
  if (std::abs(x) > 2.0) return f;
  f.Y0 = 0.72727273 * A + 0.90909091;
  // Clenshaw's recurrence over the temperature terms of each frequency term.
  for (int i = 0; i < 8; ++i) {
    double c1 = 0.0, c2 = 0.0, c3 = 0.0;
    for (int j = 10; j >= 0; --j) {
      c3 = c2;
      c2 = c1;
      c1 = x * c2 - c3 + GFFTAB[i][j];
    }
    f.GCOEF[i] = 0.25 * (c1 - c3);
  }
  return f;
}

double hummer_frequency_term(double NU) { return 0.72727273 * std::log10(3.0397e-16 * NU); }

double hummer_frequency_variable(double NU, double Y0) { return hummer_frequency_term(NU) + Y0; }

}  // namespace atomic
