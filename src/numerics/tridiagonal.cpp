// \brief Tridiagonal elimination without pivoting of the moment equation
// (SGTSV1). Kept apart from the ray systems, which use BLAS, so that programs
// needing only this solver do not load the BLAS library.
#include "numerics/tridiagonal.hpp"

#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace numerics {

namespace detail {

void zero_pivot(const char* routine, int depth) {
  core::fatal({fortio::list_record(fortio::out_items(" ZERO PIVOT AT DEPTH", depth))},
              std::string(routine) + ": ZERO PIVOT");
}

}  // namespace detail

void SGTSV1(int N, const double* DL, double* D, const double* DU, double* BX) {
  if (N <= 0) return;
  for (int i = 1; i <= N - 1; ++i) {
    if (D[i - 1] == 0.0) detail::zero_pivot("SGTSV1", i);
    const double m = DL[i] / D[i - 1];
    D[i] -= m * DU[i - 1];
    BX[i] -= m * BX[i - 1];
  }
  if (D[N - 1] == 0.0) detail::zero_pivot("SGTSV1", N);
  BX[N - 1] /= D[N - 1];
  for (int i = N - 1; i >= 1; --i) BX[i - 1] = (BX[i - 1] - DU[i - 1] * BX[i]) / D[i - 1];
}

}  // namespace numerics
