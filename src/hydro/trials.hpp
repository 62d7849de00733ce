// \brief One CAK wind solution: trials of the critical point until the
// photosphere of the integrated wind lies at the stellar radius.
#pragma once

#include "hydro/state.hpp"

namespace hydro {

// Aitken's iterated linear interpolation of YA over XA at x0: the value at x0
// of the polynomial of degree N-1 through the N pairs. Of pairs with equal
// abscissae only the last one enters.
double AITKEN(const double* XA, const double* YA, int N, double x0);

// CAKES: outer trials M = 1.. (3 with the continuum force of the earlier
// model, else 6) from the trial critical points SP(M), each with inner
// trials that move the point outward while the integration misses the
// photospheric depth; from trial 2 on the next point is predicted by
// AITKEN; with OPTCFT the last trial iterates the point until the
// photosphere lies at RPHOT. NP returns the points of the last solution,
// NTRIAL the outer trials made; LTRUE, IDX and UIN go to DIFFEQS. Stops:
// "1I-UKRIT STRANGE!" (90 start-value failures in a row),
// "1S-UKRIT OR TDEPTH-STRANGE!" (20 inner trials without photosphere).
void CAKES(State& s, int& NP, int& NTRIAL, bool LTRUE, int IDX, double UIN);

}  // namespace hydro
