// \brief Cubic interpolants through tabulated points: the monotone piecewise
// cubic (Steffen's slopes) and the natural interpolating spline.
#pragma once

namespace numerics {

// Coefficients of a monotone piecewise cubic through (X(i), Y(i)),
// i = 1..N, X strictly monotone (either direction): on interval i the
// interpolant is Y(i) + B(i) t + C(i) t^2 + D(i) t^3, t = x - X(i). It is
// monotone wherever the data are, and flat at every local extremum. N = 2
// gives the straight line. Stops when two abscissae are equal.
void MONPCF(const double* X, const double* Y, double* B, double* C, double* D, int N);

// Coefficients of the natural cubic spline (second derivative zero at both
// ends) through the points, in the same form as MONPCF; B(N), C(N), D(N)
// continue the last interval.
void SPLINE(const double* X, const double* Y, double* B, double* C, double* D, int N);

}  // namespace numerics
