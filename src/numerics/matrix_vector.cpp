// \brief Secant slopes, Crout LU with implicit scaling, tridiagonal solution
// and inversion, and elementwise matrix and vector helpers.
#include "numerics/matrix_vector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/views.hpp"

namespace numerics {

namespace {

// Provides small numerical kernels that work in the caller's arrays or in local work space and
// keep no state between calls. LUDCMP leaves factors and interchanges that LUBKSB needs together
// and unaltered. The tridiagonal routines share one sign convention, off-diagonals entering with a
// minus, so their substitutions add where a plain elimination would subtract. INVTRI solves for
// one right-hand side in place, while INVTRI2 and INVTRI3 run the same two helpers, factors first
// and then the inverse.
double slope(const char* routine, const double* X, const double* Y, int i) {
  const double dx = X[i] - X[i - 1];
  if (dx == 0.0)
    core::fatal({fortio::list_line(" X(", i, ")=X(", i + 1, ")=", X[i - 1])},
                std::string(routine) + ": EQUAL ABSCISSAE");
  return (Y[i] - Y[i - 1]) / dx;
}

// Factors of the tridiagonal matrix -A(i) x(i-1) + B(i) x(i) - C(i) x(i+1):
// pivots p(i) and normalised upper multipliers q(i) = C(i)/p(i).
void tridiagonal_factors(const char* routine, const ConstVector& A, const ConstVector& B, const ConstVector& C,
                         int N, double* p, double* q) {
  for (int i = 1; i <= N; ++i) {
    // A(1) is never read. C(N) is read, but its multiplier goes unused in the back-substitution.
    p[i - 1] = B(i) - (i > 1 ? A(i) * q[i - 2] : 0.0);
    if (p[i - 1] == 0.0)
      core::fatal({fortio::list_line(" ZERO PIVOT AT ROW", i)}, std::string(routine) + ": ZERO PIVOT");
    q[i - 1] = C(i) / p[i - 1];
  }
}

// Solves for one unit vector per column, using Q itself as work space, so Q must not overlap A.
void tridiagonal_inverse(const ConstVector& A, const double* p, const double* q, const Matrix& Q, int N) {
  for (int k = 1; k <= N; ++k) {
    // Column k: forward with the unit vector, then back-substitution.
    for (int i = 1; i <= N; ++i) {
      const double d = (i == k ? 1.0 : 0.0) + (i > 1 ? A(i) * Q(i - 1, k) : 0.0);
      Q(i, k) = d / p[i - 1];
    }
    for (int i = N - 1; i >= 1; --i) Q(i, k) += q[i - 1] * Q(i + 1, k);
  }
}

}  // namespace

void LINEAR(const double* X, const double* Y, double* S, int N) {
  for (int i = 1; i <= N - 1; ++i) S[i - 1] = slope("LINEAR", X, Y, i);
}

// LAST comes before FIRST in the argument list; both are 1-based, so FIRST = 3 and LAST = 5 fill
// S(3) and S(4).
void LINEAR1(const double* X, const double* Y, double* S, int LAST, int FIRST) {
  for (int i = FIRST; i <= LAST - 1; ++i) S[i - 1] = slope("LINEAR1", X, Y, i);
}

double LUDCMP(Matrix a, IndexVector INDX) {
  const int N = a.extent(1);
  std::vector<double> vv(std::max(N, 1));
  double D = 1.0;
  for (int i = 1; i <= N; ++i) {
    double big = 0.0;
    for (int j = 1; j <= N; ++j) big = std::max(big, std::abs(a(i, j)));
    if (big == 0.0) core::fatal({fortio::list_line(" ROW", i, " IS ZERO")}, "LUDCMP: SINGULAR MATRIX");
    vv[i - 1] = 1.0 / big;
  }
  for (int j = 1; j <= N; ++j) {
    // Upper factor, from the top down: each element needs the finished ones above it in column j.
    for (int i = 1; i < j; ++i) {
      double sum = a(i, j);
      for (int k = 1; k < i; ++k) sum -= a(i, k) * a(k, j);
      a(i, j) = sum;
    }
    double big = 0.0;
    int imax = j;
    for (int i = j; i <= N; ++i) {
      double sum = a(i, j);
      for (int k = 1; k < j; ++k) sum -= a(i, k) * a(k, j);
      a(i, j) = sum;
      // Pivots are compared relative to their row's largest original entry: for rows (1, 2) and
      // (10, 100) the first wins with 0.5 against 0.1. On a tie the later row is taken.
      const double dum = vv[i - 1] * std::abs(sum);
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (j != imax) {
      // Whole rows move, including multipliers already stored on the left, which lets LUBKSB apply
      // the interchanges one at a time as it substitutes.
      for (int k = 1; k <= N; ++k) std::swap(a(imax, k), a(j, k));
      D = -D;
      // Only one direction is needed, since the scale of row j is not used again.
      vv[imax - 1] = vv[j - 1];
    }
    INDX(j) = imax;
    if (a(j, j) == 0.0) a(j, j) = 1.0e-20;
    if (j != N) {
      const double dum = 1.0 / a(j, j);
      for (int i = j + 1; i <= N; ++i) a(i, j) *= dum;
    }
  }
  return D;
}

void LUBKSB(ConstMatrix a, ConstIndexVector INDX, Vector B) {
  const int N = a.extent(1);
  int ii = 0;  // first non-zero element of the permuted right-hand side
  for (int i = 1; i <= N; ++i) {
    // Undoes the interchanges during the forward sweep: with INDX = (2, 2) and B = (5, 7), step 1
    // takes 7 and parks 5 in B(2) for step 2.
    const int ip = INDX(i);
    double sum = B(ip);
    B(ip) = B(i);
    // Elements before ii are zero, so starting the sum there drops nothing.
    if (ii != 0) {
      for (int j = ii; j <= i - 1; ++j) sum -= a(i, j) * B(j);
    } else if (sum != 0.0) {
      ii = i;
    }
    B(i) = sum;
  }
  for (int i = N; i >= 1; --i) {
    double sum = B(i);
    for (int j = i + 1; j <= N; ++j) sum -= a(i, j) * B(j);
    B(i) = sum / a(i, i);
  }
}

void DEV(const double* R, const double* Y, const double* YREF, int N, double& DEVMAX, bool PRINT,
         core::OutputChannel& out) {
  static constexpr double kUpper[5] = {2.0, 5.0, 10.0, 50.0, HUGE_VAL};
  static constexpr const char* kLabel[5] = {"  1. < R <   2.  : ", "  2. < R <   5.  : ",
                                            "  5. < R <  10.  : ", " 10. < R <  50.  : ",
                                            " 50. < R < 100.  : "};
  std::array<double, 5> band{};
  DEVMAX = 0.0;
  for (int i = 0; i < N; ++i) {
    const double d = YREF[i] != 0.0 ? std::abs(Y[i] - YREF[i]) / std::abs(YREF[i]) : std::abs(Y[i]);
    DEVMAX = std::max(DEVMAX, d);
    // The first limit above R picks the band: R = 5 passes 2 and 5 and gets b = 2. The search ends
    // at b = 4, whatever R is.
    int b = 0;
    while (b < 4 && !(R[i] < kUpper[b])) ++b;
    band[b] = std::max(band[b], d);
  }
  if (!PRINT) return;
  out.print_list(" MAXIMUM DEVIATION ", DEVMAX);
  for (int b = 0; b < 5; ++b) out.print_list(kLabel[b], band[b]);
}

void CLRMAT(Matrix A) {
  for (int j = 1; j <= A.extent(2); ++j)
    for (int i = 1; i <= A.extent(1); ++i) A(i, j) = 0.0;
}

void INVTRI(ConstVector A, ConstVector B, Vector C, Vector D) {
  const int N = B.extent(1);
  if (N <= 0) return;
  // Pivots are formed on the fly; C becomes the normalised multipliers.
  double p = B(1);
  for (int i = 1; i <= N; ++i) {
    // C(i - 1) must already be divided by its pivot here. With B = (2, 2), A = C = 1 and D = (1,
    // 1), the pivots are 2 and 1.5, the forward sweep gives D = (0.5, 1), and the back sweep gives
    // (1, 1).
    if (i > 1) p = B(i) - A(i) * C(i - 1);
    if (p == 0.0) core::fatal({fortio::list_line(" ZERO PIVOT AT ROW", i)}, "INVTRI: ZERO PIVOT");
    C(i) /= p;
    D(i) = (D(i) + (i > 1 ? A(i) * D(i - 1) : 0.0)) / p;
  }
  // D(N) is already final, so the sweep starts one row above it.
  for (int i = N - 1; i >= 1; --i) D(i) += C(i) * D(i + 1);
}

void INVTRI2(ConstVector A, ConstVector B, ConstVector C, Matrix Q) {
  const int N = B.extent(1);
  if (N <= 0) return;
  std::vector<double> p(N), q(N);
  tridiagonal_factors("INVTRI2", A, B, C, N, p.data(), q.data());
  tridiagonal_inverse(A, p.data(), q.data(), Q, N);
}

void INVTRI3(ConstVector A, ConstVector B, ConstVector C, Matrix Q) {
  constexpr int kMax = 100;
  const int N = B.extent(1);
  // Must come before the factorisation, which writes N entries into arrays of kMax.
  if (N > kMax) core::fatal("TOO MANY GRID POINTS IN INVTRI3");
  if (N <= 0) return;
  std::array<double, kMax> p{}, q{};
  tridiagonal_factors("INVTRI3", A, B, C, N, p.data(), q.data());
  tridiagonal_inverse(A, p.data(), q.data(), Q, N);
}

// D scales rows here and columns in MVMD, so its length must match the row count.
void MDMV2(Matrix A, ConstVector D) {
  for (int j = 1; j <= A.extent(2); ++j)
    for (int i = 1; i <= A.extent(1); ++i) A(i, j) *= D(i);
}

void MDMV(Matrix A, ConstVector D) { MDMV2(A, D); }

void MVMD(Matrix A, ConstVector D) {
  for (int j = 1; j <= A.extent(2); ++j)
    for (int i = 1; i <= A.extent(1); ++i) A(i, j) *= D(j);
}

void MADD(Matrix A, ConstMatrix B) {
  for (int j = 1; j <= A.extent(2); ++j)
    for (int i = 1; i <= A.extent(1); ++i) A(i, j) += B(i, j);
}

void VADD(double* A, const double* B, int N) {
  for (int i = 0; i < N; ++i) A[i] += B[i];
}

void VSUB(double* A, const double* B, int N) {
  for (int i = 0; i < N; ++i) A[i] -= B[i];
}

void MDV(const double* D, double* V, int N) {
  for (int i = 0; i < N; ++i) V[i] *= D[i];
}

// A must not start inside B(1..N), because the copy runs forward.
void EQUAL(double* A, const double* B, int N) { std::copy(B, B + N, A); }

// The cut is on |X|, so a large positive argument gives 0 too, as does a NaN.
double EXPTM(double X) { return std::abs(X) <= 100.0 ? std::exp(X) : 0.0; }

}  // namespace numerics
