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

namespace numerics {

namespace {

double slope(const char* routine, const double* X, const double* Y, int i) {
  const double dx = X[i] - X[i - 1];
  if (dx == 0.0)
    core::fatal({fortio::list_line(" X(", i, ")=X(", i + 1, ")=", X[i - 1])},
                std::string(routine) + ": EQUAL ABSCISSAE");
  return (Y[i] - Y[i - 1]) / dx;
}

// Factors of the tridiagonal matrix -A(i) x(i-1) + B(i) x(i) - C(i) x(i+1):
// pivots p(i) and normalised upper multipliers q(i) = C(i)/p(i).
void tridiagonal_factors(const char* routine, const double* A, const double* B, const double* C,
                         int N, double* p, double* q) {
  for (int i = 1; i <= N; ++i) {
    p[i - 1] = B[i - 1] - (i > 1 ? A[i - 1] * q[i - 2] : 0.0);
    if (p[i - 1] == 0.0)
      core::fatal({fortio::list_line(" ZERO PIVOT AT ROW", i)}, std::string(routine) + ": ZERO PIVOT");
    q[i - 1] = C[i - 1] / p[i - 1];
  }
}

void tridiagonal_inverse(const double* A, const double* p, const double* q, double* Q, int N, int LDQ) {
  core::ArrayView<double, 2> qm(Q, LDQ, N);
  for (int k = 1; k <= N; ++k) {
    // Column k: forward with the unit vector, then back-substitution.
    for (int i = 1; i <= N; ++i) {
      const double d = (i == k ? 1.0 : 0.0) + (i > 1 ? A[i - 1] * qm(i - 1, k) : 0.0);
      qm(i, k) = d / p[i - 1];
    }
    for (int i = N - 1; i >= 1; --i) qm(i, k) += q[i - 1] * qm(i + 1, k);
  }
}

}  // namespace

void LINEAR(const double* X, const double* Y, double* S, int N) {
  for (int i = 1; i <= N - 1; ++i) S[i - 1] = slope("LINEAR", X, Y, i);
}

void LINEAR1(const double* X, const double* Y, double* S, int LAST, int FIRST) {
  for (int i = FIRST; i <= LAST - 1; ++i) S[i - 1] = slope("LINEAR1", X, Y, i);
}

void LUDCMP(double* A, int N, int NP, int* INDX, double& D) {
  core::ArrayView<double, 2> a(A, NP, N);
  std::vector<double> vv(std::max(N, 1));
  D = 1.0;
  for (int i = 1; i <= N; ++i) {
    double big = 0.0;
    for (int j = 1; j <= N; ++j) big = std::max(big, std::abs(a(i, j)));
    if (big == 0.0) core::fatal({fortio::list_line(" ROW", i, " IS ZERO")}, "LUDCMP: SINGULAR MATRIX");
    vv[i - 1] = 1.0 / big;
  }
  for (int j = 1; j <= N; ++j) {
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
      const double dum = vv[i - 1] * std::abs(sum);
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (j != imax) {
      for (int k = 1; k <= N; ++k) std::swap(a(imax, k), a(j, k));
      D = -D;
      vv[imax - 1] = vv[j - 1];
    }
    INDX[j - 1] = imax;
    if (a(j, j) == 0.0) a(j, j) = 1.0e-20;
    if (j != N) {
      const double dum = 1.0 / a(j, j);
      for (int i = j + 1; i <= N; ++i) a(i, j) *= dum;
    }
  }
}

void LUBKSB(const double* A, int N, int NP, const int* INDX, double* B) {
  core::ArrayView<const double, 2> a(A, NP, N);
  int ii = 0;  // first non-zero element of the permuted right-hand side
  for (int i = 1; i <= N; ++i) {
    const int ip = INDX[i - 1];
    double sum = B[ip - 1];
    B[ip - 1] = B[i - 1];
    if (ii != 0) {
      for (int j = ii; j <= i - 1; ++j) sum -= a(i, j) * B[j - 1];
    } else if (sum != 0.0) {
      ii = i;
    }
    B[i - 1] = sum;
  }
  for (int i = N; i >= 1; --i) {
    double sum = B[i - 1];
    for (int j = i + 1; j <= N; ++j) sum -= a(i, j) * B[j - 1];
    B[i - 1] = sum / a(i, i);
  }
}

void DEV(const double* R, const double* Y, const double* YREF, int N, double& DEVMAX, bool PRINT,
         std::ostream& out) {
  static constexpr double kUpper[5] = {2.0, 5.0, 10.0, 50.0, HUGE_VAL};
  static constexpr const char* kLabel[5] = {"  1. < R <   2.  : ", "  2. < R <   5.  : ",
                                            "  5. < R <  10.  : ", " 10. < R <  50.  : ",
                                            " 50. < R < 100.  : "};
  std::array<double, 5> band{};
  DEVMAX = 0.0;
  for (int i = 0; i < N; ++i) {
    const double d = YREF[i] != 0.0 ? std::abs(Y[i] - YREF[i]) / std::abs(YREF[i]) : std::abs(Y[i]);
    DEVMAX = std::max(DEVMAX, d);
    int b = 0;
    while (b < 4 && !(R[i] < kUpper[b])) ++b;
    band[b] = std::max(band[b], d);
  }
  if (!PRINT) return;
  fortio::write_list(out, " MAXIMUM DEVIATION ", DEVMAX);
  for (int b = 0; b < 5; ++b) fortio::write_list(out, kLabel[b], band[b]);
}

void CLRMAT(int N, double* A, int LDA) {
  core::ArrayView<double, 2> a(A, LDA, N);
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) a(i, j) = 0.0;
}

void INVTRI(const double* A, const double* B, double* C, double* D, int N) {
  if (N <= 0) return;
  // Pivots are formed on the fly; C becomes the normalised multipliers.
  double p = B[0];
  for (int i = 1; i <= N; ++i) {
    if (i > 1) p = B[i - 1] - A[i - 1] * C[i - 2];
    if (p == 0.0) core::fatal({fortio::list_line(" ZERO PIVOT AT ROW", i)}, "INVTRI: ZERO PIVOT");
    C[i - 1] /= p;
    D[i - 1] = (D[i - 1] + (i > 1 ? A[i - 1] * D[i - 2] : 0.0)) / p;
  }
  for (int i = N - 1; i >= 1; --i) D[i - 1] += C[i - 1] * D[i];
}

void INVTRI2(const double* A, const double* B, const double* C, double* Q, int N, int LDQ) {
  if (N <= 0) return;
  std::vector<double> p(N), q(N);
  tridiagonal_factors("INVTRI2", A, B, C, N, p.data(), q.data());
  tridiagonal_inverse(A, p.data(), q.data(), Q, N, LDQ);
}

void INVTRI3(const double* A, const double* B, const double* C, double* Q, int N, int LDQ) {
  constexpr int kMax = 100;
  if (N > kMax) core::fatal("TOO MANY GRID POINTS IN INVTRI3");
  if (N <= 0) return;
  std::array<double, kMax> p{}, q{};
  tridiagonal_factors("INVTRI3", A, B, C, N, p.data(), q.data());
  tridiagonal_inverse(A, p.data(), q.data(), Q, N, LDQ);
}

void MDMV2(double* A, const double* D, int NR, int NC, int LDA) {
  core::ArrayView<double, 2> a(A, LDA, NC);
  for (int j = 1; j <= NC; ++j)
    for (int i = 1; i <= NR; ++i) a(i, j) *= D[i - 1];
}

void MDMV(double* A, const double* D, int N, int LDA) { MDMV2(A, D, N, N, LDA); }

void MVMD(double* A, const double* D, int N, int LDA) {
  core::ArrayView<double, 2> a(A, LDA, N);
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) a(i, j) *= D[j - 1];
}

void MADD(double* A, const double* B, int N, int LDA) {
  core::ArrayView<double, 2> a(A, LDA, N);
  core::ArrayView<const double, 2> b(B, LDA, N);
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) a(i, j) += b(i, j);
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

void EQUAL(double* A, const double* B, int N) { std::copy(B, B + N, A); }

double EXPTM(double X) { return std::abs(X) <= 100.0 ? std::exp(X) : 0.0; }

}  // namespace numerics
