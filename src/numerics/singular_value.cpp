// \brief Singular-value decomposition through LAPACK (Householder
// bidiagonalisation and implicit-shift QR), its back-substitution and the
// least-squares fit built on them.
#include "numerics/singular_value.hpp"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <vector>

#include "core/array.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace numerics {

// LAPACK's factors are rearranged into the caller's layout here: left vectors in the columns of a,
// V rather than its transpose in v, and N singular values whatever the shape. An empty matrix
// returns with every argument untouched.
void SVDCMP(Matrix a, Vector W, Matrix v, core::OutputChannel& out) {
  const int M = a.extent(1);
  const int N = a.extent(2);
  if (M <= 0 || N <= 0) return;
  check_reach(a, M, N);
  check_reach(W, N);
  check_reach(v, N, N);
  const int k = std::min(M, N);
  // At least one element is kept in superb because k - 1 is zero for a single row or column.
  std::vector<double> vt(static_cast<std::size_t>(N) * N), s(k), superb(std::max(k - 1, 1));
  std::vector<double> u;
  lapack_int info;
  if (M >= N) {
    // Job 'O' writes the left vectors over a itself, so no separate U is needed and u stays empty.
    info = LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'O', 'A', M, N, a.data(), leading_dimension(a), s.data(), nullptr, 1,
                          vt.data(), N, superb.data());
  } else {
    u.resize(static_cast<std::size_t>(M) * M);
    info = LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'S', 'A', M, N, a.data(), leading_dimension(a), s.data(), u.data(), M,
                          vt.data(), N, superb.data());
  }
  if (info < 0)
    core::fatal({fortio::list_line(" DGESVD: INFO=", static_cast<int>(info))},
                "SVDCMP: BAD ARGUMENT");
  // A failure to converge is only reported; the copying below still runs, so the caller receives
  // whatever factors LAPACK left.
  if (info > 0) out.print_list(" ERROR: SVD. NO CONVERGENCE IN 30 ITERATIONS");
  if (M < N) {
    const core::ArrayView<const double, 2> U(u.data(), M, M);
    for (int j = 1; j <= N; ++j)
      for (int i = 1; i <= M; ++i) a(i, j) = j <= M ? U(i, j) : 0.0;
  }
  const core::ArrayView<const double, 2> VT(vt.data(), N, N);
  for (int j = 1; j <= N; ++j) {
    // Columns past k have no singular value from LAPACK. The zero makes SVBKSB leave them out: a 3
    // x 5 matrix gets W(4) = W(5) = 0.
    W(j) = j <= k ? s[j - 1] : 0.0;
    for (int i = 1; i <= N; ++i) v(i, j) = VT(j, i);
  }
}

void SVBKSB(ConstMatrix U, ConstVector W, ConstMatrix V, ConstVector B, Vector X, Vector WORK) {
  const int M = U.extent(1);
  const int N = U.extent(2);
  if (N <= 0) return;
  if (M > 0) {
    check_reach(U, M, N);
    check_reach(B, M);
  }
  check_reach(V, N, N);
  check_reach(X, N);
  check_reach(WORK, N);
  // WORK receives U^T b, one component for each singular value.
  cblas_dgemv(CblasColMajor, CblasTrans, M, N, 1.0, U.data(), leading_dimension(U), B.data(), 1, 0.0, WORK.data(),
              1);
  // The test is for exact zero, so small values must already have been set to 0, as SVDFIT does;
  // otherwise rounding noise is divided by them and swamps x.
  for (int j = 1; j <= N; ++j) WORK(j) = W(j) != 0.0 ? WORK(j) / W(j) : 0.0;
  cblas_dgemv(CblasColMajor, CblasNoTrans, N, N, 1.0, V.data(), leading_dimension(V), WORK.data(), 1, 0.0, X.data(),
              1);
}

// After SVDCMP, A holds U and the original matrix is gone, which is why A is passed on as the
// first factor.
void SVDFIT(Matrix A, Vector W, Matrix V, ConstVector B, Vector X, Vector WORK, core::OutputChannel& out) {
  SVDCMP(A, W, V, out);
  const int N = A.extent(2);
  double wmax = 0.0;
  for (int j = 1; j <= N; ++j) wmax = std::max(wmax, W(j));
  // The cut is relative: with a largest value of 100 it is 1.0e-12, so 1.0e-13 is zeroed and
  // 1.0e-11 stays.
  const double thresh = 1.0e-14 * wmax;
  for (int j = 1; j <= N; ++j)
    if (W(j) < thresh) W(j) = 0.0;
  SVBKSB(A, W, V, B, X, WORK);
}

}  // namespace numerics
