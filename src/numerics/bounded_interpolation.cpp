// \brief The spline and monotone cubic of the wind and supernova programs:
// the toolkit's interpolants under the 500-knot capacity and the end
// conventions their tables rely on.
#include "numerics/bounded_interpolation.hpp"

#include "core/fatal.hpp"
#include "numerics/interpolation.hpp"

namespace numerics::bounded {

void SPLINE(const double* x, const double* y, double* b, double* c, double* d, int n) {
  if (n > NMAX_INTERPOLATION) core::fatal({}, " N IN SPLINE TOO LARGE");
  if (n < 1) return;
  if (n == 1) {
    d[0] = 0.0;
    return;
  }
  // The toolkit continues the last interval into element n; here element n
  // of b and c belongs to the caller and d(n) is the zero end curvature.
  const double bn = b[n - 1];
  const double cn = c[n - 1];
  numerics::SPLINE(x, y, b, c, d, n);
  b[n - 1] = bn;
  c[n - 1] = cn;
  d[n - 1] = 0.0;
}

void MONPCF(const double* X, const double* Y, double* B, double* C, double* D, int N) {
  if (N > NMAX_INTERPOLATION) core::fatal({}, " N IN MONPCF IS TOO LARGE");
  if (N < 1) return;
  const double cn = C[N - 1];
  const double dn = D[N - 1];
  numerics::MONPCF(X, Y, B, C, D, N);
  C[N - 1] = cn;
  D[N - 1] = dn;
}

}  // namespace numerics::bounded
