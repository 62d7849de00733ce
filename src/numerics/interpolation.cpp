// \brief Monotone piecewise-cubic coefficients and the natural cubic spline.
#include "numerics/interpolation.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/tridiagonal.hpp"

namespace numerics {

namespace {

// Turns tabulated points into cubic coefficients per interval. Both public routines handle N below
// 2 themselves, then take steps and secants from one helper, which stops on equal neighbours.
// MONPCF derives limited node slopes from adjacent secants, while SPLINE solves a tridiagonal
// system for second derivatives; each then converts its node values into B, C and D.
[[noreturn]] void equal_abscissae(const char* routine, int i, double x) {
  core::fatal({fortio::list_line(" X(", i, ")=X(", i + 1, ")=", x)},
              std::string(routine) + ": EQUAL ABSCISSAE");
}

inline double sg(double v) { return v < 0.0 ? -1.0 : 1.0; }

// Secant slopes and steps; N >= 2.
void secants(const char* routine, const double* X, const double* Y, int N, std::vector<double>& h,
             std::vector<double>& s) {
  // Slot 0 stays unused so that index i is the 1-based interval between X[i - 1] and X[i].
  h.assign(N, 0.0);
  s.assign(N, 0.0);
  for (int i = 1; i <= N - 1; ++i) {
    h[i] = X[i] - X[i - 1];
    if (h[i] == 0.0) equal_abscissae(routine, i, X[i - 1]);
    s[i] = (Y[i] - Y[i - 1]) / h[i];
  }
}

}  // namespace

void MONPCF(const double* X, const double* Y, double* B, double* C, double* D, int N) {
  if (N <= 0) return;
  if (N == 1) {
    B[0] = C[0] = D[0] = 0.0;
    return;
  }
  // h[i], s[i]: step and secant of interval i (1-based).
  std::vector<double> h, s;
  secants("MONPCF", X, Y, N, h, s);
  if (N == 2) {
    B[0] = B[1] = s[1];
    C[0] = C[1] = D[0] = D[1] = 0.0;
    return;
  }
  for (int i = 2; i <= N - 1; ++i) {
    // Slope at point i of the parabola through three points. Steps 1 and 3 with secants 2 and 6
    // give p = 3, and B = 2 min(2, 6, 1.5) = 3; secants of opposite sign cancel to 0.
    const double p = (s[i - 1] * h[i] + s[i] * h[i - 1]) / (h[i - 1] + h[i]);
    B[i - 1] = (sg(s[i - 1]) + sg(s[i])) *
               std::min({std::abs(s[i - 1]), std::abs(s[i]), std::abs(p) / 2.0});
  }
  // Makes the second derivative vanish at both ends; needs the limited interior slopes, so it
  // follows the loop.
  B[0] = (3.0 * s[1] - B[1]) / 2.0;
  B[N - 1] = (3.0 * s[N - 1] - B[N - 2]) / 2.0;
  for (int i = 1; i <= N - 1; ++i) {
    C[i - 1] = (3.0 * s[i] - 2.0 * B[i - 1] - B[i]) / h[i];
    D[i - 1] = (B[i - 1] + B[i] - 2.0 * s[i]) / (h[i] * h[i]);
  }
}

void SPLINE(const double* X, const double* Y, double* B, double* C, double* D, int N) {
  if (N <= 0) return;
  if (N == 1) {
    B[0] = C[0] = D[0] = 0.0;
    return;
  }
  std::vector<double> h, s;
  secants("SPLINE", X, Y, N, h, s);
  // Second derivatives M(1..N), zero at both ends; the interior ones from
  // h(i-1) M(i-1) + 2 (h(i-1) + h(i)) M(i) + h(i) M(i+1) = 6 (s(i) - s(i-1)).
  std::vector<double> M(N + 1, 0.0);
  if (N > 2) {
    const int n = N - 2;
    std::vector<double> dl(n), dd(n), du(n);
    for (int k = 1; k <= n; ++k) {
      const int i = k + 1;
      dl[k - 1] = h[i - 1];
      dd[k - 1] = 2.0 * (h[i - 1] + h[i]);
      du[k - 1] = h[i];
      M[i] = 6.0 * (s[i] - s[i - 1]);
    }
    // M(2..N-1) enters as the right-hand side and is read below as the solution.
    SGTSV1(dl, dd, du, Vector(&M[2], n));
  }
  for (int i = 1; i <= N - 1; ++i) {
    B[i - 1] = s[i] - h[i] * (2.0 * M[i] + M[i + 1]) / 6.0;
    C[i - 1] = M[i] / 2.0;
    D[i - 1] = (M[i + 1] - M[i]) / (6.0 * h[i]);
  }
  B[N - 1] = s[N - 1] + h[N - 1] * (M[N - 1] + 2.0 * M[N]) / 6.0;
  C[N - 1] = M[N] / 2.0;
  D[N - 1] = D[N - 2];
}

}  // namespace numerics
