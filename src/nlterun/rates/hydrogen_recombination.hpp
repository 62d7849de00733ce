// \brief Total recombination coefficients and energy-loss coefficients of
// hydrogen by linear interpolation in log T (Hummer 1994, MNRAS 268, 109),
// used for the nebular case of the rate equations (HUMMVAL).
#pragma once

namespace nlte {

// KIND 1: the case-A total recombination coefficient (cm^3 s^-1), the
// recombination to the ground level plus the case-B total; KIND 2: the sum
// of the two matching energy-loss coefficients; KIND 3: the third
// energy-loss column; all at temperature T (K). T outside 10 K .. 1e7 K or another KIND stops the run.
double HUMMVAL(double T, int KIND);

}  // namespace nlte
