// \brief What the bound-free treatments of the grey-temperature and the NLTE
// program share: the exponent of Seaton's cross-section law on its grid of
// half-integers, the effective electron count of the hydrogenic default, and
// the edge of a level towards the ground level of the next ion.
#pragma once

#include "atomic/atomic_blocks.hpp"

namespace atomic {

// Seaton's exponent s limited to 1..5 and put on the nearest multiple of
// 0.5, the grid on which the frequency-moment tables exist.
double seaton_exponent(double s);

// The number of equivalent electrons of level L of ion I with principal
// quantum number N (the factor of the hydrogenic threshold cross section).
int NELF(int L, int I, int N, const BASICDAT& basic);

// The edge of a level (energy E above its ground level, weight g) of ion I
// towards the ground level of the next ion (energy E1, weight g1): its
// ionisation frequency IONPOT - E + E1 (Kayser) and g SAHA/g1, the factor of
// the LTE population ratio to that ground level. A next ion without a
// positive ground weight stops naming ion I.
struct GroundEdge {
  double frequency = 0.0;
  double saha_weight = 0.0;
};
GroundEdge ground_edge(int I, double IONPOT, double E, double E1, double g, double g1, double SAHA);

}  // namespace atomic
