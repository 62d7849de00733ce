// \brief The rate-equation solver: recursive LU, its solve, one step of
// iterative improvement, and the driver with scaling and pivoting retry.
#include "numerics/rate_solver.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "core/array.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/scratch.hpp"
#include "numerics/vector_lanes.hpp"
#include "numerics/views.hpp"

namespace numerics {

namespace {

struct LudfitScratch {};
struct LudfitKeptSolution {};
struct FnludPivotRows {};
struct FnludLastRows {};
struct LudfitStarts {};

// Widest block of columns factorised column by column: narrower products
// do not repay the packing of their operands.
constexpr int kLeaf = 32;

// Column sweeps of the scaling, run in the vector lanes of
// numerics/vector_lanes.hpp (AVX2 where the processor has it, the same bits
// as SSE2): the arrays never overlap and the loops run over contiguous
// memory.

// Column j times its start value x(j), with the row maxima of the scaled
// column taken in the same sweep.
[[gnu::always_inline]] inline void scale_with_abs_max(int n, double s, double* __restrict col,
                                                      double* __restrict rmax) {
#pragma omp simd
  for (int i = 0; i < n; ++i) {
    const double c = col[i] * s;
    col[i] = c;
    // A NaN entry makes the row maximum NaN and keeps it so, so that the
    // finiteness check of the row maxima sees it.
    const double v = c < 0.0 ? -c : c;
    rmax[i] = ((rmax[i] < v) | (v != v)) ? v : rmax[i];
  }
}

// Column j times the rows' factors, written to the factorisation's copy in
// the same sweep, with the first column holding a non-zero entry of each
// row (start, N + 1 before any; the sweeps go through the columns in order).
[[gnu::always_inline]] inline void scale_with_copy(int n, int j, double* __restrict col, const double* __restrict f,
                                                   double* __restrict copy, int* __restrict start) {
#pragma omp simd
  for (int i = 0; i < n; ++i) {
    const double c = col[i] * f[i];
    col[i] = c;
    copy[i] = c;
    start[i] = ((c != 0.0) & (start[i] > j)) ? j : start[i];
  }
}

// Where the factors can hold non-zeros, from a sparsity profile: column k
// of the lower factor down to row last_row[k - 1], column j of the upper
// factor from row first_row[j - 1]. Null: everywhere (and with pivoting).
struct Envelope {
  const int* last_row = nullptr;
  const int* first_row = nullptr;
};

// Left-looking (Crout) LU of the n <= kLeaf columns from J of the rows J..N,
// interchanges made within these columns only. The rows below the lower
// factor's reach in these columns stay zero in them throughout and are left
// out of every product.
int factor_leaf(Matrix a, int J, int n, bool PIVOT, int* prow, const Envelope& env) {
  const int LDA = leading_dimension(a);
  const int JE = J + n - 1;
  const int R = env.last_row != nullptr ? env.last_row[JE - 1] : a.extent(1);
  int INFO = 0;
  for (int jj = J; jj <= JE; ++jj) {
    // Column jj of L (and the diagonal of U) from the columns left of it.
    if (jj > J && R >= jj)
      cblas_dgemv(CblasColMajor, CblasNoTrans, R - jj + 1, jj - J, -1.0, &a(jj, J), LDA, &a(J, jj), 1, 1.0,
                  &a(jj, jj), 1);
    if (PIVOT) {
      const int p = jj + static_cast<int>(cblas_idamax(R - jj + 1, &a(jj, jj), 1));
      prow[jj - 1] = p;
      if (p != jj) cblas_dswap(n, &a(jj, J), LDA, &a(p, J), LDA);
    }
    // An exactly zero pivot is replaced by a tiny one and the factorisation
    // goes on, so that the caller can still solve and judge the result.
    if (a(jj, jj) == 0.0) {
      if (INFO == 0) INFO = jj;
      a(jj, jj) = 1.0e-20;
    }
    if (jj < R) cblas_dscal(R - jj, 1.0 / a(jj, jj), &a(jj + 1, jj), 1);
    // Row jj of U right of the diagonal, within these columns.
    if (jj > J && jj < JE)
      cblas_dgemv(CblasColMajor, CblasTrans, jj - J, JE - jj, -1.0, &a(J, jj + 1), LDA, &a(jj, J), LDA, 1.0,
                  &a(jj, jj + 1), LDA);
  }
  return INFO;
}

// Recursive LU (as LAPACK's dgetrf2; Gustavson, IBM J. Res. Dev. 41, 737)
// of the n columns from J of the rows
// J..N: the left half is factorised, its interchanges and its unit lower
// factor are applied to the right half (dtrsm), the rest of the right half
// is updated by one product (dgemm) and factorised in turn, and its
// interchanges are carried back to the left half. Nearly all the work lies
// in the products, whose operands stay in cache; a column-by-column panel
// spends it in matrix-vector products instead. prow(j) receives the row
// interchanged with row j (LAPACK's pivot list, absolute rows).
int factor_columns(Matrix a, int J, int n, bool PIVOT, int* prow, const Envelope& env) {
  const int N = a.extent(1);
  const int LDA = leading_dimension(a);
  if (n <= kLeaf) return factor_leaf(a, J, n, PIVOT, prow, env);
  const int n1 = n / 2, n2 = n - n1;
  const int J2 = J + n1;  // first column of the right half
  const int JE = J + n - 1;
  const int INFO1 = factor_columns(a, J, n1, PIVOT, prow, env);
  if (PIVOT)
    for (int j = J; j < J2; ++j)
      if (prow[j - 1] != j) cblas_dswap(n2, &a(j, J2), LDA, &a(prow[j - 1], J2), LDA);
  // Rows of the right half above TS are zero in every column of it and stay
  // so: the solve by the unit lower factor starts at TS. The update below
  // the diagonal block reaches the rows down to RE, the reach of the left
  // half, and takes the left half's columns from KS on, those that reach
  // below it (the reach grows with the column) and whose rows above are not
  // all zero.
  // Columns of the right half that start at or below J2 have no entries in
  // these rows: their part of the upper factor is zero, and the update
  // leaves them as they are. Only the columns CA..CB, from the first to the
  // last starting above J2, take part in the solve and the product (a
  // stage's excited levels couple to no level of an earlier stage but its
  // ground, so the right half's later columns mostly start there).
  int TS = J, RE = N, KS = J, CA = J2, CB = JE;
  if (env.last_row != nullptr) {
    while (CA <= JE && env.first_row[CA - 1] >= J2) ++CA;
    while (CB >= CA && env.first_row[CB - 1] >= J2) --CB;
    TS = CA <= CB ? *std::min_element(env.first_row + (CA - 1), env.first_row + CB) : J2;
    TS = std::max(TS, J);
    RE = env.last_row[J2 - 2];
    KS = J2;
    while (KS > J && env.last_row[KS - 2] >= J2) --KS;
    KS = std::max(KS, TS);
  }
  if (TS < J2) {
    const int NC = CB - CA + 1;
    cblas_dtrsm(CblasColMajor, CblasLeft, CblasLower, CblasNoTrans, CblasUnit, J2 - TS, NC, 1.0, &a(TS, TS), LDA,
                &a(TS, CA), LDA);
    if (RE >= J2 && KS < J2)
      cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, RE - J2 + 1, NC, J2 - KS, -1.0, &a(J2, KS), LDA,
                  &a(KS, CA), LDA, 1.0, &a(J2, CA), LDA);
  }
  const int INFO2 = factor_columns(a, J2, n2, PIVOT, prow, env);
  if (PIVOT)
    for (int j = J2; j <= JE; ++j)
      if (prow[j - 1] != j) cblas_dswap(n1, &a(j, J), LDA, &a(prow[j - 1], J), LDA);
  return INFO1 != 0 ? INFO1 : INFO2;
}

int factor(Matrix a, IndexVector ipiv, bool PIVOT, const Envelope& env) {
  const int N = a.extent(1);
  int* prow = detail::scratch<FnludPivotRows, int>(N);
  const int INFO = factor_columns(a, 1, N, PIVOT, prow, env);
  // The interchanges in the order they were made turn IPIV into the input
  // row that ended in each position.
  if (PIVOT)
    for (int j = 1; j <= N; ++j) std::swap(ipiv(j), ipiv(prow[j - 1]));
  return INFO;
}

// A profile entry must lie in 1..N + 1.
void check_profile(std::span<const int> starts, int N, const char* what) {
  if (starts.size() < static_cast<std::size_t>(N))
    core::fatal("FNLUD: " + std::to_string(starts.size()) + " " + what + " STARTS FOR ORDER " + std::to_string(N));
  for (int i = 1; i <= N; ++i) {
    const int k = starts[static_cast<std::size_t>(i - 1)];
    if (k < 1 || k > N + 1)
      core::fatal("FNLUD: " + std::string(what) + " " + std::to_string(i) + " STARTS AT " + std::to_string(k) +
                  " OF ORDER " + std::to_string(N));
  }
}

}  // namespace

int FNLUD(Matrix a, IndexVector ipiv, bool PIVOT) {
  const int N = a.extent(1);
  if (N <= 0) return 0;
  check_reach(a, N, N);
  if (PIVOT) check_reach(ipiv, N);
  return factor(a, ipiv, PIVOT, Envelope{});
}

int FNLUD(Matrix a, IndexVector ipiv, bool PIVOT, const SparsityProfile& profile) {
  if (PIVOT) return FNLUD(a, ipiv, PIVOT);
  const int N = a.extent(1);
  if (N <= 0) return 0;
  check_reach(a, N, N);
  check_profile(profile.row_start, N, "ROW");
  check_profile(profile.column_start, N, "COLUMN");
  // The lower factor's reach in column k: the last row starting at or
  // left of k.
  int* last_row = detail::scratch<FnludLastRows, int>(N);
  std::fill(last_row, last_row + N, 0);
  for (int i = 1; i <= N; ++i) {
    const int k = profile.row_start[static_cast<std::size_t>(i - 1)];
    if (k <= N) last_row[k - 1] = i;
  }
  for (int k = 2; k <= N; ++k) last_row[k - 1] = std::max(last_row[k - 1], last_row[k - 2]);
  return factor(a, ipiv, false, Envelope{last_row, profile.column_start.data()});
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
  // Row equilibration by the row maxima of the scaled matrix, taken in the
  // same sweeps; the columns are contiguous, so the sweeps run down them.
  // The reciprocal of the row maximum (in WORK, free until the improvement
  // step) turns the divisions into products.
  for (int i = 1; i <= N; ++i) r(i) = 0.0;
  vector_lanes([&]() CORVANE_LANES {
    for (int j = 1; j <= N; ++j) scale_with_abs_max(N, x(j), &a(1, j), r.data());
  });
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
  // The equilibrated matrix, and its copy to be factorised with the
  // conservation row in place of row IPCON. The rate matrix of an element
  // couples a stage's levels to their own stage and the ground levels next
  // to it, so most of it is zeros: where its rows (taken in the same sweep)
  // and columns start tells the factorisation which products it can leave
  // out.
  std::span<int> starts(detail::scratch<LudfitStarts, int>(3 * N), 3 * N);
  std::span<int> row_start = starts.subspan(0, N), factor_row_start = starts.subspan(N, N);
  std::span<int> column_start = starts.subspan(2 * N, N);
  std::fill(row_start.begin(), row_start.end(), N + 1);
  vector_lanes([&]() CORVANE_LANES {
    for (int j = 1; j <= N; ++j) scale_with_copy(N, j, &a(1, j), WORK.data(), &af(1, j), row_start.data());
  });
  auto conservation_row = [&]() {
    for (int j = 1; j <= N; ++j) af(IPCON, j) = w(j);
    for (int i = 1; i <= N; ++i) ipiv(i) = i;
  };
  // The factorisation of AF, whose conservation row is full: no column
  // starts below it.
  auto factorise = [&]() {
    if (pivot) return FNLUD(af, ipiv, true);
    std::copy(row_start.begin(), row_start.end(), factor_row_start.begin());
    factor_row_start[static_cast<std::size_t>(IPCON - 1)] = 1;
    for (int j = 1; j <= N; ++j) {
      const double* col = &af(1, j);
      int i = 0;
      while (i < N && col[i] == 0.0) ++i;
      column_start[static_cast<std::size_t>(j - 1)] = i + 1;
    }
    return FNLUD(af, ipiv, false, SparsityProfile{factor_row_start, column_start});
  };
  auto load_factor_copy = [&]() {
    for (int j = 1; j <= N; ++j) std::memcpy(&af(1, j), &a(1, j), sizeof(double) * N);
    conservation_row();
  };

  conservation_row();
  r(IPCON) = XMAX;
  for (int i = 1; i <= N; ++i) b(i) /= r(i);
  const double BMEM = b(IPCON);

  int INFO1 = factorise();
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
        INFO2 = factorise();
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
