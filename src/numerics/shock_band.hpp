// \brief The band integral of a thermal shock spectrum over 1.6e6 to 3.2e7
// Kayser, weighted by 1/nu, and an approximate free-free Gaunt factor.
#pragma once

namespace numerics {

// integral from 1.6e6 to 3.2e7 of exp(-X nu) dnu / nu = E_1(1.6e6 X) -
// E_1(3.2e7 X), X = hc/kT in cm, by the power series of E_1 (the upper
// edge's term dropped when 3.2e7 X > 15). Stops with
// "THE SHOCK THEORY SHOULD NOT BE USED !" when 1.6e6 X exceeds 10.
double AINTF(double X);

// 1 for X > 1, otherwise 0.551329 ln(2.35/X).
double GFREEAP(double X);

}  // namespace numerics
