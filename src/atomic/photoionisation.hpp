// \brief What the bound-free treatments of the grey-temperature and the NLTE
// program share: the exponent of Seaton's cross-section law on its grid of
// half-integers and the effective electron count of the hydrogenic default.
#pragma once

#include "atomic/atomic_blocks.hpp"

namespace atomic {

// Seaton's exponent s limited to 1..5 and put on the nearest multiple of
// 0.5, the grid on which the frequency-moment tables exist.
double seaton_exponent(double s);

// The number of equivalent electrons of level L of ion I with principal
// quantum number N (the factor of the hydrogenic threshold cross section).
int NELF(int L, int I, int N, const BASICDAT& basic);

}  // namespace atomic
