// \brief Shock band integral from the power series of the exponential
// integral.
#include "numerics/shock_band.hpp"

#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace numerics {

namespace {

constexpr double kEuler = 0.5772156649;

// ln y + sum over n = 1..N of (-y)^n / (n n!) = -gamma - E_1(y), with the
// number of terms chosen for the size of y.
double series(double y) {
  const double f = std::trunc(y + 1.0);
  const double g = f < 5.0 ? 1.0 : 4.0;
  const double r = f / g + 1.0;
  const double u = 7.6 - 1.5 * std::log10(f) + 0.4343 * f;
  const double v = std::log10(r);
  const int N = static_cast<int>(u / v + f * r);
  double term = -y;
  double sum = term;
  for (int n = 2; n <= N; ++n) {
    term = term * (-y) * (n - 1) / (static_cast<double>(n) * n);
    sum += term;
  }
  return std::log(y) + sum;
}

}  // namespace

double AINTF(double X) {
  const double y1 = 1.6e6 * X;
  const double y2 = 3.2e7 * X;
  if (y1 > 10.0) core::fatal("THE SHOCK THEORY SHOULD NOT BE USED !");
  if (!(X > 0.0))
    core::fatal({fortio::list_line(" AINTF: X=", X)},
                "AINTF: SHOCK PARAMETER NOT POSITIVE");
  const double F2 = y2 > 15.0 ? -kEuler : series(y2);
  const double F1 = series(y1);
  return F2 - F1;
}

double GFREEAP(double X) { return X > 1.0 ? 1.0 : 0.551329 * std::log(2.35 / X); }

}  // namespace numerics
