// \brief The field at a depth point of a nebula as two linear laws a + b mu,
// one over the star's disk and one over the rest of the sky, for the
// continuum of the NLTE transfer and the line-blanketed field of the formal
// solution alike.
#pragma once

#include <array>

#include "nltedata/blocks.hpp"

namespace nlte {

// The field at depth point L of a nebula as b(sky), b(core), a(sky),
// a(core) of the two laws a + b mu (core: mu* <= mu <= 1, sky: -1 <= mu <
// mu*), the order of the line-force tables XLF4..XLF7. The star fills a
// solid angle of W ~ 1e-12 of the sky there, far too small for the core to
// be told from the sky by the angular moments: the core is the outward
// intensity Ic of the central ray, constant over the star's disk; the sky
// is the linear law that carries the rest of J and H, made an intensity
// (not negative at mu = -1 or mu*) with its J kept where the rest of H is
// more than a linear law can hold (an outward-peaked sky as a (1 + mu)). A
// field that the star alone outshines has no sky. `hyd` gives W, mu* and
// the disk's moments at depth point L.
std::array<double, 4> nebula_field_laws(double J, double H, double Ic, const HYDGRID& hyd, int L);

}  // namespace nlte
