// \brief The continuum field's core and sky laws made an intensity.
#include "nlterun/blocking/field_parts.hpp"

#include <cmath>

namespace nlte {

std::array<double, 4> physical_parts(const std::array<double, 4>& c, const HYDGRID& hyd, int L) {
  const double W = hyd.dilm(7, L), D5 = hyd.dilm(5, L), D6 = hyd.dilm(6, L), mu = hyd.dilm(15, L);
  const double ac = c[0], as = c[1], bc = c[2], bs = c[3];
  // The moments the two laws carry: the core's excess over the sky's law
  // is Y + X mu on the core's directions (mu* <= mu <= 1).
  const double Y = ac - as, X = bc - bs;
  const double J = as + Y * W + X * D6;
  const double H = (bs + 3.0 * Y * D6 + X * D5) / 3.0;
  // Tolerance of the end-point test: rounding of the laws, relative to J.
  const double tol = 1e-9 * std::abs(J);
  const bool physical = ac + bc >= -tol && ac + bc * mu >= -tol && as - bs >= -tol && as + bs * mu >= -tol;
  if (physical || !(D6 > 0.0)) return c;
  const double excess = H / D6;  // core intensity over the sky's
  double sky = J - W * excess, core = sky + excess;
  if (sky < 0.0) {  // more forward-peaked than a bare core: the core alone carries J
    sky = 0.0;
    core = J / W;
  }
  return {core, sky, 0.0, 0.0};
}

}  // namespace nlte
