// \brief The cubic-interpolation kernels of the wind and supernova-envelope
// programs: the natural cubic spline and the monotone piecewise cubic, each
// limited to 500 knots and keeping the caller's values in the end elements.
#pragma once

namespace numerics::bounded {

inline constexpr int NMAX_INTERPOLATION = 500;

// Natural cubic spline through (x(i), y(i)), i = 1..n, knots strictly
// monotone in either direction: on interval i the spline is
// y(i) + b(i) t + c(i) t^2 + d(i) t^3, t = xi - x(i). After the call d(n) is
// 0 and b(n), c(n) keep the caller's values (the continuum tables keep data
// of their own there). n = 2 gives the straight line; n = 1 writes only
// d(1) = 0. More than 500 knots stop the program with " N IN SPLINE TOO
// LARGE" and leave b, c, d unchanged.
void SPLINE(const double* x, const double* y, double* b, double* c, double* d, int n);

// Monotone piecewise cubic through (X(i), Y(i)), i = 1..N: slopes B(i) at the
// knots limited so that the interpolant is monotone wherever the data are and
// flat at a local extremum; C(i), D(i) for i = 1..N-1 complete the cubic
// Hermite polynomial of each interval. C(N) and D(N) are not written. N = 2
// gives the straight line. More than 500 knots stop the program with
// " N IN MONPCF IS TOO LARGE" and leave B, C, D unchanged.
void MONPCF(const double* X, const double* Y, double* B, double* C, double* D, int N);

}  // namespace numerics::bounded
