// \brief Singular-value decomposition through LAPACK (Householder
// bidiagonalisation and implicit-shift QR), its back-substitution and the
// least-squares fit built on them.
#include "numerics/singular_value.hpp"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace numerics {

void SVDCMP(double* A, int M, int MP, int N, int NP, double* W, double* V, double* /*WORK*/,
            std::ostream& out) {
  if (M <= 0 || N <= 0) return;
  core::ArrayView<double, 2> a(A, MP, N);
  core::ArrayView<double, 2> v(V, NP, N);
  const int k = std::min(M, N);
  std::vector<double> vt(static_cast<std::size_t>(N) * N), s(k), superb(std::max(k - 1, 1));
  std::vector<double> u;
  lapack_int info;
  if (M >= N) {
    info = LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'O', 'A', M, N, A, MP, s.data(), nullptr, 1, vt.data(),
                          N, superb.data());
  } else {
    u.resize(static_cast<std::size_t>(M) * M);
    info = LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'S', 'A', M, N, A, MP, s.data(), u.data(), M, vt.data(),
                          N, superb.data());
  }
  if (info < 0)
    core::fatal({fortio::list_record(fortio::out_items(" DGESVD: INFO=", static_cast<int>(info)))},
                "SVDCMP: BAD ARGUMENT");
  if (info > 0) fortio::write_list(out, " ERROR: SVD. NO CONVERGENCE IN 30 ITERATIONS");
  if (M < N) {
    for (int j = 1; j <= N; ++j)
      for (int i = 1; i <= M; ++i) a(i, j) = j <= M ? u[(i - 1) + static_cast<std::size_t>(j - 1) * M] : 0.0;
  }
  for (int j = 1; j <= N; ++j) {
    W[j - 1] = j <= k ? s[j - 1] : 0.0;
    for (int i = 1; i <= N; ++i) v(i, j) = vt[(j - 1) + static_cast<std::size_t>(i - 1) * N];
  }
}

void SVBKSB(const double* U, const double* W, const double* V, int M, int MP, int N, int NP,
            const double* B, double* X, double* WORK) {
  if (N <= 0) return;
  cblas_dgemv(CblasColMajor, CblasTrans, M, N, 1.0, U, MP, B, 1, 0.0, WORK, 1);
  for (int j = 0; j < N; ++j) WORK[j] = W[j] != 0.0 ? WORK[j] / W[j] : 0.0;
  cblas_dgemv(CblasColMajor, CblasNoTrans, N, N, 1.0, V, NP, WORK, 1, 0.0, X, 1);
}

void SVDFIT(double* A, double* W, double* V, const double* B, double* X, int M, int N, double* WORK,
            std::ostream& out) {
  SVDCMP(A, M, M, N, N, W, V, WORK, out);
  double wmax = 0.0;
  for (int j = 0; j < N; ++j) wmax = std::max(wmax, W[j]);
  const double thresh = 1.0e-14 * wmax;
  for (int j = 0; j < N; ++j)
    if (W[j] < thresh) W[j] = 0.0;
  SVBKSB(A, W, V, M, M, N, N, B, X, WORK);
}

}  // namespace numerics
