// \brief The rate-equation solver: blocked Crout LU, its solve, one step of
// iterative improvement, and the driver with scaling and pivoting retry.
#include "numerics/rate_solver.hpp"

#include <cblas.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "core/array.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/scratch.hpp"
#include "numerics/views.hpp"

namespace numerics {

namespace {

constexpr int kBlock = 64;

struct LudfitScratch {};
struct LudfitKeptSolution {};

// Column sweeps of the row equilibration, written for the vectoriser: the
// arrays never overlap and the loops run over contiguous memory.
[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] void running_abs_max(
    int n, const double* __restrict col, double* __restrict rmax) {
  for (int i = 0; i < n; ++i) {
    // A NaN entry makes the row maximum NaN and keeps it so, so that the
    // finiteness check of the row maxima sees it.
    const double v = col[i] < 0.0 ? -col[i] : col[i];
    rmax[i] = (rmax[i] < v || v != v) ? v : rmax[i];
  }
}

[[gnu::optimize("tree-vectorize", "vect-cost-model=dynamic")]] void scale_by(int n, double* __restrict col,
                                                                             const double* __restrict f) {
  for (int i = 0; i < n; ++i) col[i] *= f[i];
}

}  // namespace

int FNLUD(Matrix a, IndexVector ipiv, bool PIVOT) {
  const int N = a.extent(1);
  if (N <= 0) return 0;
  check_reach(a, N, N);
  if (PIVOT) check_reach(ipiv, N);
  const int LDA = leading_dimension(a);
  int INFO = 0;
  // Pivot rows of the current panel, needed to interchange the rows outside it.
  std::array<int, kBlock> prow{};

  for (int J = 1; J <= N; J += kBlock) {
    const int JB = std::min(kBlock, N - J + 1);
    const int JE = J + JB - 1;  // last column of the panel

    // Panel update with the finished columns to the left.
    if (J > 1)
      cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, N - J + 1, JB, J - 1, -1.0, &a(J, 1), LDA, &a(1, J),
                  LDA, 1.0, &a(J, J), LDA);

    for (int jj = J; jj <= JE; ++jj) {
      // Column jj of L (and the diagonal of U) from the panel columns left of it.
      if (jj > J)
        cblas_dgemv(CblasColMajor, CblasNoTrans, N - jj + 1, jj - J, -1.0, &a(jj, J), LDA, &a(J, jj), 1, 1.0,
                    &a(jj, jj), 1);
      if (PIVOT) {
        const int p = jj + static_cast<int>(cblas_idamax(N - jj + 1, &a(jj, jj), 1));
        prow[jj - J] = p;
        std::swap(ipiv(jj), ipiv(p));
        if (p != jj) cblas_dswap(JB, &a(jj, J), LDA, &a(p, J), LDA);
      }
      if (a(jj, jj) == 0.0) {
        if (INFO == 0) INFO = jj;
        a(jj, jj) = 1.0e-20;
      }
      if (jj < N) cblas_dscal(N - jj, 1.0 / a(jj, jj), &a(jj + 1, jj), 1);
      // Row jj of U inside the panel.
      if (jj > J && jj < JE)
        cblas_dgemv(CblasColMajor, CblasTrans, jj - J, JE - jj, -1.0, &a(J, jj + 1), LDA, &a(jj, J), LDA, 1.0,
                    &a(jj, jj + 1), LDA);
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
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, JB, N - JE, J - 1, -1.0, &a(J, 1), LDA,
                    &a(1, JE + 1), LDA, 1.0, &a(J, JE + 1), LDA);
      cblas_dtrsm(CblasColMajor, CblasLeft, CblasLower, CblasNoTrans, CblasUnit, JB, N - JE, 1.0, &a(J, J), LDA,
                  &a(J, JE + 1), LDA);
    }
  }
  return INFO;
}

void FNLUDS(ConstMatrix a, ConstIndexVector ipiv, Vector b, Vector work, bool PIVOT) {
  const int N = a.extent(1);
  if (N <= 0) return;
  check_reach(a, N, N);
  check_reach(b, N);
  if (PIVOT) {
    check_reach(work, N);
    for (int i = 1; i <= N; ++i) work(i) = b(i);
    for (int i = 1; i <= N; ++i) b(i) = work(ipiv(i));
  }
  const int LDA = leading_dimension(a);
  cblas_dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasUnit, N, a.data(), LDA, b.data(), 1);
  cblas_dtrsv(CblasColMajor, CblasUpper, CblasNoTrans, CblasNonUnit, N, a.data(), LDA, b.data(), 1);
}

void MPROVE(ConstMatrix a, ConstMatrix af, Vector y, double BMEM, Vector s, int IPCON, ConstIndexVector ipiv,
            Vector d, bool PIVOT) {
  const int N = a.extent(1);
  if (N <= 0) return;
  check_reach(a, N, N);
  check_reach(y, N);
  check_reach(d, N);
  cblas_dgemv(CblasColMajor, CblasNoTrans, N, N, 1.0, a.data(), leading_dimension(a), y.data(), 1, 0.0, d.data(), 1);
  d(IPCON) -= BMEM;
  FNLUDS(af, ipiv, d, s, PIVOT);
  // The correction is applied only when it keeps every component positive;
  // testing before applying leaves Y bit for bit as it was otherwise.
  double ymin = y(1) - d(1);
  for (int i = 2; i <= N; ++i) ymin = std::min(ymin, y(i) - d(i));
  if (!(ymin > 0.0)) return;
  for (int i = 1; i <= N; ++i) y(i) -= d(i);
}

void LUDFIT(Matrix a, Matrix af, Vector b, Vector x, Vector r, int& IPCON, int KALT, Vector WORK, IndexVector ipiv,
            int K, int NIT, int NT, bool PRINT, core::OutputChannel& out) {
  const int N = a.extent(1);
  if (N <= 0) return;
  check_reach(a, N, N);
  check_reach(af, N, N);
  check_reach(b, N);
  check_reach(x, N);
  check_reach(r, N);
  check_reach(WORK, N);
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
  for (int j = 1; j <= N; ++j) w(j) = x(j);
  const int imax = 1 + static_cast<int>(cblas_idamax(N, w.data(), 1));
  const double XMAX = w(imax);
  cblas_dscal(N, 1.0 / XMAX, w.data(), 1);

  // Column scaling: the variables become y(j) = x(j)/X(j), all of order one.
  for (int j = 1; j <= N; ++j) cblas_dscal(N, x(j), &a(1, j), 1);

  // Row equilibration by the row maxima; the columns are contiguous, so the
  // sweeps run down them. The reciprocal of the row maximum (in WORK, free
  // until the improvement step) turns the divisions into products.
  for (int i = 1; i <= N; ++i) r(i) = 0.0;
  for (int j = 1; j <= N; ++j) running_abs_max(N, &a(1, j), r.data());
  for (int i = 1; i <= N; ++i) {
    // The conservation row is replaced, so its content does not matter.
    if (!(r(i) > 0.0 && std::isfinite(r(i))) && i != IPCON) {
      // The first column whose scaled entry is not finite (0 for a zero row).
      int jbad = 0;
      for (int j = 1; j <= N && jbad == 0; ++j)
        if (!std::isfinite(a(i, j))) jbad = j;
      core::fatal({fortio::list_line(" LUDFIT: K=", K, " NT=", NT, " NIT=", NIT, " LLT=", N),
                   fortio::list_line(" ROW", i, " OF THE RATE MATRIX IS ZERO OR NOT FINITE"),
                   fortio::list_line(" COLUMN", jbad, " A(I,J)*X(J)=", jbad > 0 ? a(i, jbad) : 0.0,
                                     " X(J)=", jbad > 0 ? x(jbad) : 0.0)},
                  "LUDFIT: ZERO ROW IN RATE MATRIX");
    }
    // A row whose largest entry lies below 1/DBL_MAX (rates of a nearly
    // empty level times tiny populations) would get an infinite reciprocal
    // and turn its zeros into NaN: the row and its right-hand side are first
    // raised by the exact power of two 2^600.
    if (i != IPCON && r(i) > 0.0 && r(i) < 1.0 / std::numeric_limits<double>::max()) {
      constexpr double raise = 0x1p600;
      for (int j = 1; j <= N; ++j) a(i, j) *= raise;
      b(i) *= raise;
      r(i) *= raise;
    }
    WORK(i) = r(i) > 0.0 ? 1.0 / r(i) : 1.0;
  }
  for (int j = 1; j <= N; ++j) scale_by(N, &a(1, j), WORK.data());

  auto load_factor_copy = [&]() {
    for (int j = 1; j <= N; ++j) std::memcpy(&af(1, j), &a(1, j), sizeof(double) * N);
    for (int j = 1; j <= N; ++j) af(IPCON, j) = w(j);
    for (int i = 1; i <= N; ++i) ipiv(i) = i;
  };

  load_factor_copy();
  r(IPCON) = XMAX;
  for (int i = 1; i <= N; ++i) b(i) /= r(i);
  const double BMEM = b(IPCON);

  int INFO1 = FNLUD(af, ipiv, pivot);
  int INFO2 = 0;

  // The solution found before the conservation row moves to KALT, and the
  // row it was found with. In cold gas a start vector taken from LTE holds
  // the upper stages at the smallest normal double: their rates times these
  // start values fall into the denormals, their populations come out
  // exactly zero while every other level is solved to a few parts in 1e5,
  // and the system with the conservation row moved onto such a stage has
  // lost what fixes it, so that its solution, pivoted or not, can exceed
  // the total. A moved system whose solution fails the plausibility test is
  // therefore undone: the solution before the move stands.
  core::ArrayView<double, 1> kept(detail::scratch<LudfitKeptSolution, double>(N), N);
  int IPCON_kept = 0;
  bool restored = false;

  for (;;) {
    // Check the factorisation and refactorise when asked.
    if (INFO1 <= 0) {
      INFO2 = 0;
    } else {
      const bool P = PRINT && INFO1 != 888;
      if (P) out.print_list("LUDFIT (1): K=", K, "INFO=", INFO1, "NT=", NT, "NIT=", NIT, "IPCON=", IPCON);
      if (pivot && INFO1 != 888) {
        INFO2 = INFO1;
      } else {
        if (P) out.print_list("PIVOTING IS TRIED");
        if (INFO1 != 888) pivot = true;
        load_factor_copy();
        for (int i = 1; i <= N; ++i) b(i) = 0.0;
        b(IPCON) = BMEM;
        INFO2 = FNLUD(af, ipiv, pivot);
        if (INFO2 > 0 && PRINT) out.print_list("LUDFIT (2): K=", K, "INFO=", INFO2, "NT=", NT, "NIT=", NIT);
      }
    }

    FNLUDS(af, ipiv, b, r, pivot);

    // Plausibility: no variable may exceed the total. A variable that
    // holds the whole total to rounding (a stage that takes all particles)
    // is a sound solution, so the total is allowed the rounding of a sum
    // of N terms.
    double M = b(1) * w(1);
    double ymin = b(1);
    bool finite = true;
    for (int i = 1; i <= N; ++i) {
      M = std::max(M, b(i) * w(i));
      ymin = std::min(ymin, b(i));
      finite = finite && std::isfinite(b(i));
    }
    // A solution that is not finite from a finite matrix is a breakdown of
    // the unpivoted factorisation (a tiny pivot whose multipliers overflow):
    // the pivoted factorisation is tried, as for a negative component.
    if (!finite && !pivot) {
      INFO1 = 999;
      continue;
    }
    const bool implausible = M > BMEM * (1.0 + 4.0 * N * std::numeric_limits<double>::epsilon()) || !finite;
    if (implausible && IPCON_kept != 0) {
      IPCON = IPCON_kept;
      for (int i = 1; i <= N; ++i) b(i) = kept(i);
      restored = true;
      break;
    }
    if (implausible)
      core::fatal({fortio::list_line(" LUDFIT:"), fortio::list_line(" K=", K, " NT=", NT, " LLT=", N),
                   fortio::list_line(" B=", std::span<const double>(b.span()), " BMEM=", BMEM)},
                  "Problems in LUDFIT");

    // A component exactly zero: move the conservation row and solve again.
    if (INFO1 != 888 && INFO1 != 999 && ymin == 0.0) {
      for (int i = 1; i <= N; ++i) kept(i) = b(i);
      IPCON_kept = IPCON;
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
  // The factors in AF belong to the moved system when its solution was
  // undone; the kept solution, with its zeros, would not be changed by the
  // improvement step anyway (a zero component undoes it).
  if (INFO2 <= 0 && !restored) MPROVE(a, af, b, BMEM, r, IPCON, ipiv, WORK, pivot);
  for (int i = 1; i <= N; ++i) x(i) = b(i) * x(i);
}

}  // namespace numerics
