// \brief Aitken's iterated linear interpolation: the value at one abscissa of
// the polynomial through tabulated pairs, used by the wind's critical-point
// trials and by the supernova start model's search for its inner radius.
#pragma once

namespace hydro {

// The value at x0 of the polynomial of degree N-1 through the N pairs
// (XA(i), YA(i)); N = 1 gives YA(1), N = 2 the straight line. Of pairs with
// equal abscissae only the last one enters.
double AITKEN(const double* XA, const double* YA, int N, double x0);

}  // namespace hydro
