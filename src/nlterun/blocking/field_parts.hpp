// \brief The continuum field at a depth point as two linear laws a + b mu,
// one on the directions of the stellar core and one on the rest of the sky,
// made an intensity where the transfer's split of its moments is not one.
#pragma once

#include <array>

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
std::array<double, 4> physical_parts(const std::array<double, 4>& c, const HYDGRID& hyd, int L);

}  // namespace nlte
