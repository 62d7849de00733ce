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
  // The pivot and the right-hand side of the last row stay in registers for
  // the next: the elimination is one chain of dependent divisions, and a
  // store and reload of each (the views may alias, so the compiler must
  // reload) would lengthen every link of it.
  double d = D(1), bx = BX(1);
  for (int i = 1; i <= N - 1; ++i) {
    if (d == 0.0) detail::zero_pivot("SGTSV1", i);
    const double m = DL(i + 1) / d;
    d = D(i + 1) - m * DU(i);
    bx = BX(i + 1) - m * bx;
    D(i + 1) = d;
    BX(i + 1) = bx;
  }
  if (d == 0.0) detail::zero_pivot("SGTSV1", N);
  double x = bx / d;
  BX(N) = x;
  for (int i = N - 1; i >= 1; --i) {
    x = (BX(i) - DU(i) * x) / D(i);
    BX(i) = x;
  }
}

}  // namespace numerics
