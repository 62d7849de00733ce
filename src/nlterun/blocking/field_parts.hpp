// \brief The continuum field at a depth point as two linear laws a + b mu,
// one on the directions of the stellar core and one on the rest of the sky,
// made an intensity where the transfer's split of its moments is not one.
#pragma once

#include <array>
#include <cmath>

#include "nlterun/input/structure.hpp"

namespace nlte {

// The field at depth point L as c1..c4 = a(core), a(sky), b(core), b(sky)
// of the two laws a + b mu (the core's directions mu* <= mu <= 1, the
// sky's -1 <= mu <= mu*). The transfer splits its field into them from the
// moments J, H, K and N, dividing moment differences by (1 - mu*^2)^3;
// once the core is small on the sky the quadrature's errors swamp the
// split, and the two laws come out large, of opposite sign and negative at
// one end of their range. The laws are returned as given where they are an
// intensity (not negative anywhere on their directions); otherwise as the
// constant core and isotropic sky with the same J and H, which the laws
// give back exactly (a core alone where even that sky would be negative).
// Inline: the lines' overlap takes it for every frequency of the sweep at
// every depth point.
inline std::array<double, 4> physical_parts(const std::array<double, 4>& c, const HYDGRID& hyd, int L) {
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
