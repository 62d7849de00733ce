// \brief Row-equilibrated dense solution (INV1), the scaled inverse of the
// rate matrix (INV), and the unpivoted in-place inversion kernel.
#include "numerics/matrix_inverse.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/array.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/rate_solver.hpp"
#include "numerics/scratch.hpp"
#include "numerics/vector_lanes.hpp"
#include "numerics/views.hpp"

namespace numerics {

namespace {

struct InvScratch {};
struct Inv1FiniteRows {};
struct Inv1RowMagnitudes {};
struct MatinvvScratch {};

[[noreturn]] void zero_pivot(const char* routine, int row) {
  core::fatal({fortio::list_line(" ZERO PIVOT IN ROW", row)},
              std::string(routine) + ": ZERO PIVOT, MATRIX NOT INVERTIBLE WITHOUT PIVOTING");
}

// Step 1 of the inversion: Doolittle LU by rows, L unit lower below the
// diagonal, U on and above it.
template <class Dot>
void doolittle_by_rows(const Matrix& a, int N, const char* routine, Dot&& dot) {
  if (a(1, 1) == 0.0) zero_pivot(routine, 1);
  for (int i = 2; i <= N; ++i) {
    for (int j = 1; j <= i - 1; ++j) a(i, j) = (a(i, j) - dot(i, j, j - 1)) / a(j, j);
    for (int m = i; m <= N; ++m) a(i, m) -= dot(i, m, i - 1);
    if (a(i, i) == 0.0) zero_pivot(routine, i);
  }
}

// Steps 2 to 4: L^-1 and U^-1 in place, then A^-1 = U^-1 L^-1 in place.
void invert_factors(const Matrix& a, int N) {
  // Unit lower L^-1, column by column; the columns to the right still hold L.
  for (int j = 1; j <= N - 1; ++j)
    for (int i = j + 1; i <= N; ++i) {
      double s = a(i, j);
      for (int k = j + 1; k <= i - 1; ++k) s += a(i, k) * a(k, j);
      a(i, j) = -s;
    }
  // U^-1 from the last column back; the columns to the left still hold U.
  for (int j = N; j >= 1; --j) {
    a(j, j) = 1.0 / a(j, j);
    for (int i = j - 1; i >= 1; --i) {
      double s = 0.0;
      for (int k = i + 1; k <= j; ++k) s += a(i, k) * a(k, j);
      a(i, j) = -s / a(i, i);
    }
  }
  // Product, column by column from the first, rows from the first: every
  // element read is still the factor it was.
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) {
      double s;
      int k0;
      if (i <= j) {
        s = a(i, j);  // times the unit diagonal of L^-1
        k0 = j + 1;
      } else {
        s = 0.0;
        k0 = i;
      }
      for (int k = k0; k <= N; ++k) s += a(i, k) * a(k, j);
      a(i, j) = s;
    }
}

}  // namespace

void INV1(Vector X, Matrix a, Vector B, Vector S, IndexVector IPIV, bool MFLAG, bool LUFLAG) {
  const int N = a.extent(1);
  if (N <= 0) return;
  check_reach(a, N, N);
  // Each row's largest entry (the first of largest magnitude, with its
  // sign) and the row divided by it, both in sweeps down the contiguous
  // columns with the rows in vector lanes: a strided pass along every row
  // reads each cache line once per row. S(i) keeps the entry; T(i) sums 0
  // times each entry of row i, which stays 0 unless the row holds a NaN or
  // an infinity (a NaN is never taken as the largest entry).
  double* const s = &S(1);
  double* const t = detail::scratch<Inv1FiniteRows, double>(N);
  double* const m = detail::scratch<Inv1RowMagnitudes, double>(N);
  const double* const c1 = &a(1, 1);
  vector_lanes([&]() CORVANE_LANES {
#pragma omp simd
    for (int i = 0; i < N; ++i) {
      s[i] = c1[i];
      m[i] = std::abs(c1[i]);
      t[i] = c1[i] * 0.0;
    }
    for (int j = 2; j <= N; ++j) {
      const double* const col = &a(1, j);
#pragma omp simd
      for (int i = 0; i < N; ++i) {
        const double v = col[i], av = std::abs(v);
        const bool larger = av > m[i];
        s[i] = larger ? v : s[i];
        m[i] = larger ? av : m[i];
        t[i] += v * 0.0;
      }
    }
  });
  for (int i = 1; i <= N; ++i)
    if (S(i) == 0.0 || t[i - 1] != 0.0)
      core::fatal({fortio::list_line(" ROW", i, " OF THE MATRIX IS ZERO OR NOT FINITE")},
                  "INV1: SINGULAR MATRIX");
  // Every entry times its row's reciprocal maximum, the product that a
  // scaling of the row alone forms.
  for (int i = 0; i < N; ++i) t[i] = 1.0 / s[i];
  vector_lanes([&]() CORVANE_LANES {
    for (int j = 1; j <= N; ++j) {
      double* const col = &a(1, j);
#pragma omp simd
      for (int i = 0; i < N; ++i) col[i] *= t[i];
    }
  });
  for (int i = 1; i <= N; ++i) {
    IPIV(i) = i;
    B(i) /= S(i);
  }
  if (LUFLAG) {
    const int INFO = FNLUD(a, IPIV, false);
    if (INFO > 0)
      core::fatal({fortio::list_line("HERE IS THE RESULT OF INV1: INFO=", INFO,
                                                         " PIVOTING IS POSSIBLE-SEE LUDFIT")},
                  "2 WANKING AROUND WILL NOT HELP");
    FNLUDS(a, IPIV, B, X, false);
    for (int i = 1; i <= N; ++i) X(i) = B(i);
  } else {
    MINV(a, MFLAG);
    MVV(X, a, B);
  }
}

void INV(Matrix a, ConstVector X, bool MFLAG) {
  const int N = a.extent(1);
  if (N <= 0) return;
  check_reach(a, N, N);
  core::ArrayView<double, 1> v(detail::scratch<InvScratch, double>(N), N);
  for (int j = 1; j <= N; ++j) {
    if (X(j) == 0.0)
      core::fatal({fortio::list_line(" SCALE FACTOR X(", j, ") IS ZERO")}, "INV: ZERO SCALE FACTOR");
    cblas_dscal(N, X(j), &a(1, j), 1);
  }
  for (int i = 1; i <= N; ++i) v(i) = 0.0;
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) v(i) = std::max(v(i), std::abs(a(i, j)));
  for (int i = 1; i <= N; ++i)
    if (!(v(i) > 0.0))
      core::fatal({fortio::list_line(" ROW", i, " OF THE MATRIX IS ZERO OR NOT FINITE")},
                  "INV: SINGULAR MATRIX");
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) a(i, j) /= v(i);
  MINV(a, MFLAG);
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) a(i, j) = a(i, j) / v(j) * X(i);
}

void MINV(Matrix A, bool FLAG) {
  if (FLAG) core::fatal("MAININP:MINV WAS CALLED-CHECK THAT!");
  MATINV(A);
}

void MATINV(Matrix a) {
  const int N = a.extent(1);
  if (N <= 0) return;
  check_reach(a, N, N);
  doolittle_by_rows(a, N, "MATINV", [&](int i, int m, int kmax) {
    double s = 0.0;
    for (int k = 1; k <= kmax; ++k) s += a(i, k) * a(k, m);
    return s;
  });
  invert_factors(a, N);
}

void MATINVV(Matrix a) {
  const int N = a.extent(1);
  if (N <= 0) return;
  check_reach(a, N, N);
  // Row i of the matrix is strided by the leading dimension: its leading
  // part is gathered into a contiguous vector before every inner product
  // with a column.
  double* row = detail::scratch<MatinvvScratch, double>(N);
  doolittle_by_rows(a, N, "MATINVV", [&](int i, int m, int kmax) {
    for (int k = 1; k <= kmax; ++k) row[k - 1] = a(i, k);
    return kmax > 0 ? cblas_ddot(kmax, row, 1, &a(1, m), 1) : 0.0;
  });
  invert_factors(a, N);
}

void MVV(Vector X, ConstMatrix A, ConstVector B) {
  const int N = A.extent(1);
  const int M = A.extent(2);
  if (N <= 0) return;
  check_reach(X, N);
  if (M <= 0) {
    for (int i = 1; i <= N; ++i) X(i) = 0.0;
    return;
  }
  check_reach(A, N, M);
  check_reach(B, M);
  cblas_dgemv(CblasColMajor, CblasNoTrans, N, M, 1.0, A.data(), leading_dimension(A), B.data(), 1, 0.0, X.data(), 1);
}

}  // namespace numerics
