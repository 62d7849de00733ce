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
  core::fatal({fortio::list_line(" ZERO PIVOT AT DEPTH", depth)},
              std::string(routine) + ": ZERO PIVOT");
}

}  // namespace detail

void SGTSV1(ConstVector DL, Vector D, ConstVector DU, Vector BX) {
  const int N = D.extent(1);
  if (N <= 0) return;
  for (int i = 1; i <= N - 1; ++i) {
    if (D(i) == 0.0) detail::zero_pivot("SGTSV1", i);
    const double m = DL(i + 1) / D(i);
    D(i + 1) -= m * DU(i);
    BX(i + 1) -= m * BX(i);
  }
  if (D(N) == 0.0) detail::zero_pivot("SGTSV1", N);
  BX(N) /= D(N);
  for (int i = N - 1; i >= 1; --i) BX(i) = (BX(i) - DU(i) * BX(i + 1)) / D(i);
}

}  // namespace numerics
