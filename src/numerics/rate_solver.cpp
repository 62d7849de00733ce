// \brief The rate-equation solver: blocked Crout LU, its solve, one step of
// iterative improvement, and the driver with scaling and pivoting retry.
#include "numerics/rate_solver.hpp"

#include <cblas.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/scratch.hpp"

namespace numerics {

namespace {

constexpr int kBlock = 64;

struct LudfitScratch {};

// Column sweeps of the row equilibration, written for the vectoriser: the
// arrays never overlap and the loops run over contiguous memory.
[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] void running_abs_max(
    int n, const double* __restrict col, double* __restrict rmax) {
  for (int i = 0; i < n; ++i) {
    const double v = col[i] < 0.0 ? -col[i] : col[i];
    rmax[i] = rmax[i] < v ? v : rmax[i];
  }
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] void scale_by(int n, double* __restrict col,
                                                                             const double* __restrict f) {
  for (int i = 0; i < n; ++i) col[i] *= f[i];
}

}  // namespace

void FNLUD(int N, double* A, int LDA, int* IPIV, int& INFO, bool PIVOT) {
  INFO = 0;
  if (N <= 0) return;
  core::ArrayView<double, 2> a(A, LDA, N);
  // Pivot rows of the current panel, needed to interchange the rows outside it.
  std::array<int, kBlock> prow{};

  for (int J = 1; J <= N; J += kBlock) {
    const int JB = std::min(kBlock, N - J + 1);
    const int JE = J + JB - 1;  // last column of the panel

    // Panel update with the finished columns to the left.
    if (J > 1)
      cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, N - J + 1, JB, J - 1, -1.0, &a(J, 1),
                  LDA, &a(1, J), LDA, 1.0, &a(J, J), LDA);

    for (int jj = J; jj <= JE; ++jj) {
      // Column jj of L (and the diagonal of U) from the panel columns left of it.
      if (jj > J)
        cblas_dgemv(CblasColMajor, CblasNoTrans, N - jj + 1, jj - J, -1.0, &a(jj, J), LDA,
                    &a(J, jj), 1, 1.0, &a(jj, jj), 1);
      if (PIVOT) {
        const int p = jj + static_cast<int>(cblas_idamax(N - jj + 1, &a(jj, jj), 1));
        prow[jj - J] = p;
        std::swap(IPIV[jj - 1], IPIV[p - 1]);
        if (p != jj) cblas_dswap(JB, &a(jj, J), LDA, &a(p, J), LDA);
      }
      if (a(jj, jj) == 0.0) {
        if (INFO == 0) INFO = jj;
        a(jj, jj) = 1.0e-20;
      }
      if (jj < N) cblas_dscal(N - jj, 1.0 / a(jj, jj), &a(jj + 1, jj), 1);
      // Row jj of U inside the panel.
      if (jj > J && jj < JE)
        cblas_dgemv(CblasColMajor, CblasTrans, jj - J, JE - jj, -1.0, &a(J, jj + 1), LDA,
                    &a(jj, J), LDA, 1.0, &a(jj, jj + 1), LDA);
    }

    if (PIVOT) {
      for (int jj = J; jj <= JE; ++jj) {
        const int p = prow[jj - J];
        if (p == jj) continue;
        if (J > 1) cblas_dswap(J - 1, &a(jj, 1), LDA, &a(p, 1), LDA);
        if (JE < N) cblas_dswap(N - JE, &a(jj, JE + 1), LDA, &a(p, JE + 1), LDA);
      }
    }

    // Rows of U to the right of the panel.
    if (JE < N) {
      if (J > 1)
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, JB, N - JE, J - 1, -1.0, &a(J, 1),
                    LDA, &a(1, JE + 1), LDA, 1.0, &a(J, JE + 1), LDA);
      cblas_dtrsm(CblasColMajor, CblasLeft, CblasLower, CblasNoTrans, CblasUnit, JB, N - JE, 1.0,
                  &a(J, J), LDA, &a(J, JE + 1), LDA);
    }
  }
}

void FNLUDS(int N, const double* A, int LDA, const int* IPIV, double* B, double* WORK, bool PIVOT) {
  if (N <= 0) return;
  if (PIVOT) {
    std::copy(B, B + N, WORK);
    for (int i = 1; i <= N; ++i) B[i - 1] = WORK[IPIV[i - 1] - 1];
  }
  cblas_dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasUnit, N, A, LDA, B, 1);
  cblas_dtrsv(CblasColMajor, CblasUpper, CblasNoTrans, CblasNonUnit, N, A, LDA, B, 1);
}

void MPROVE(const double* A, const double* AF, double* Y, double BMEM, double* S, int N, int IPCON,
            int LDA, const int* IPIV, double* D, bool PIVOT) {
  if (N <= 0) return;
  cblas_dgemv(CblasColMajor, CblasNoTrans, N, N, 1.0, A, LDA, Y, 1, 0.0, D, 1);
  D[IPCON - 1] -= BMEM;
  FNLUDS(N, AF, LDA, IPIV, D, S, PIVOT);
  // The correction is applied only when it keeps every component positive;
  // testing before applying leaves Y bit for bit as it was otherwise.
  double ymin = Y[0] - D[0];
  for (int i = 1; i < N; ++i) ymin = std::min(ymin, Y[i] - D[i]);
  if (!(ymin > 0.0)) return;
  for (int i = 0; i < N; ++i) Y[i] -= D[i];
}

void LUDFIT(double* A, double* AF, double* B, double* X, double* R, int N, int& IPCON, int KALT,
            int LDA, double* WORK, int* IPIV, int K, int NIT, int NT, bool PRINT,
            std::ostream& out) {
  if (N <= 0) return;
  core::ArrayView<double, 2> a(A, LDA, N);
  core::ArrayView<double, 2> af(AF, LDA, N);
  core::ArrayView<double, 1> b(B, LDA);
  core::ArrayView<double, 1> x(X, N);
  core::ArrayView<double, 1> r(R, N);
  core::ArrayView<int, 1> ipiv(IPIV, N);
  core::ArrayView<double, 1> w(detail::scratch<LudfitScratch, double>(N), N);

  // The column scaling divides by the start vector.
  for (int j = 1; j <= N; ++j) {
    if (x(j) == 0.0 || !std::isfinite(x(j)))
      core::fatal({fortio::list_line(" LUDFIT: K=", K, " NT=", NT, " NIT=", NIT, " LLT=", N),
                   fortio::list_line(" START VECTOR X(", j, ")=", x(j))},
                  "LUDFIT: START VECTOR NOT NON-ZERO AND FINITE");
  }

  bool pivot = false;

  // W: the start vector relative to its largest element, so that the
  // conservation row reads sum W(j) y(j) = total / XMAX.
  std::copy(X, X + N, w.data());
  const int imax = 1 + static_cast<int>(cblas_idamax(N, w.data(), 1));
  const double XMAX = w(imax);
  cblas_dscal(N, 1.0 / XMAX, w.data(), 1);

  // Column scaling: the variables become y(j) = x(j)/X(j), all of order one.
  for (int j = 1; j <= N; ++j) cblas_dscal(N, x(j), &a(1, j), 1);

  // Row equilibration by the row maxima; the columns are contiguous, so the
  // sweeps run down them. The reciprocal of the row maximum (in WORK, free
  // until the improvement step) turns the divisions into products.
  std::fill(R, R + N, 0.0);
  for (int j = 1; j <= N; ++j) running_abs_max(N, &a(1, j), R);
  for (int i = 1; i <= N; ++i) {
    // The conservation row is replaced, so its content does not matter.
    if (!(r(i) > 0.0 && std::isfinite(r(i))) && i != IPCON)
      core::fatal({fortio::list_line(" LUDFIT: K=", K, " NT=", NT, " NIT=", NIT, " LLT=", N),
                   fortio::list_line(" ROW", i, " OF THE RATE MATRIX IS ZERO OR NOT FINITE")},
                  "LUDFIT: ZERO ROW IN RATE MATRIX");
    WORK[i - 1] = r(i) > 0.0 ? 1.0 / r(i) : 1.0;
  }
  for (int j = 1; j <= N; ++j) scale_by(N, &a(1, j), WORK);

  auto load_factor_copy = [&]() {
    for (int j = 1; j <= N; ++j) std::memcpy(&af(1, j), &a(1, j), sizeof(double) * N);
    for (int j = 1; j <= N; ++j) af(IPCON, j) = w(j);
    for (int i = 1; i <= N; ++i) ipiv(i) = i;
  };

  load_factor_copy();
  r(IPCON) = XMAX;
  for (int i = 1; i <= N; ++i) b(i) /= r(i);
  const double BMEM = b(IPCON);

  int INFO1 = 0;
  int INFO2 = 0;
  FNLUD(N, AF, LDA, IPIV, INFO1, pivot);

  for (;;) {
    // Check the factorisation and refactorise when asked.
    if (INFO1 <= 0) {
      INFO2 = 0;
    } else {
      const bool P = PRINT && INFO1 != 888;
      if (P)
        fortio::write_list(out, "LUDFIT (1): K=", K, "INFO=", INFO1, "NT=", NT, "NIT=", NIT,
                           "IPCON=", IPCON);
      if (pivot && INFO1 != 888) {
        INFO2 = INFO1;
      } else {
        if (P) fortio::write_list(out, "PIVOTING IS TRIED");
        if (INFO1 != 888) pivot = true;
        load_factor_copy();
        std::fill(B, B + N, 0.0);
        b(IPCON) = BMEM;
        FNLUD(N, AF, LDA, IPIV, INFO2, pivot);
        if (INFO2 > 0 && PRINT)
          fortio::write_list(out, "LUDFIT (2): K=", K, "INFO=", INFO2, "NT=", NT, "NIT=", NIT);
      }
    }

    FNLUDS(N, AF, LDA, IPIV, B, R, pivot);

    // Plausibility: no variable may hold the whole total or more.
    double M = b(1) * w(1);
    double ymin = b(1);
    bool finite = true;
    for (int i = 1; i <= N; ++i) {
      M = std::max(M, b(i) * w(i));
      ymin = std::min(ymin, b(i));
      finite = finite && std::isfinite(b(i));
    }
    if (M >= BMEM || !finite)
      core::fatal({fortio::list_line(" LUDFIT:"), fortio::list_line(" K=", K, " NT=", NT, " LLT=", N),
                   fortio::list_line(" B=", std::span<const double>(B, LDA), " BMEM=", BMEM)},
                  "Problems in LUDFIT");

    // A component exactly zero: move the conservation row and solve again.
    if (INFO1 != 888 && INFO1 != 999 && ymin == 0.0) {
      INFO1 = 888;
      IPCON = KALT;
      continue;
    }
    // A negative component of the unpivoted solution: try pivoting.
    if (!pivot && ymin <= 0.0) {
      INFO1 = 999;
      continue;
    }
    break;
  }

  for (int j = 1; j <= N; ++j) a(IPCON, j) = w(j);
  if (INFO2 <= 0) MPROVE(A, AF, B, BMEM, R, N, IPCON, LDA, IPIV, WORK, pivot);
  for (int i = 1; i <= N; ++i) x(i) = b(i) * x(i);
}

}  // namespace numerics
