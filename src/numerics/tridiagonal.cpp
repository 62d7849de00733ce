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

void tridiagonal_from_both_ends(ConstVector DL, Vector D, ConstVector DU, Vector BX) {
  const int N = D.extent(1);
  if (N <= 0) return;
  // Rows 1..p-1 are eliminated downward (pivot d, right-hand side b), rows
  // N..p+1 upward (pivot e, right-hand side y); row p takes both. Each step
  // of either chain waits on one division (the reciprocal of the last
  // pivot), a product and a difference; the products of the off-diagonals
  // stand outside the chain. One loop carries a step of each, so that the
  // two chains overlap in the processor.
  const int p = (N + 1) / 2;
  const int top = p - 1, bottom = N - p;  // rows in each chain
  double d = D(1), b = BX(1), e = D(N), y = BX(N);
  for (int k = 1; k < bottom; ++k) {
    const int i = N + 1 - k;  // upward: row i gives row i - 1
    if (e == 0.0) detail::zero_pivot("TRIDIAGONAL", i);
    const double s = 1.0 / e;
    D(i) = s;
    BX(i) = y;
    e = D(i - 1) - (DU(i - 1) * DL(i)) * s;
    y = BX(i - 1) - (DU(i - 1) * s) * y;
    if (k < top) {  // downward: row k gives row k + 1
      if (d == 0.0) detail::zero_pivot("TRIDIAGONAL", k);
      const double r = 1.0 / d;
      D(k) = r;
      BX(k) = b;
      d = D(k + 1) - (DL(k + 1) * DU(k)) * r;
      b = BX(k + 1) - (DL(k + 1) * r) * b;
    }
  }
  // Row p takes the chains' last rows p - 1 and p + 1 (top <= bottom, so
  // the loop has run every downward step).
  double gamma = D(p), z = BX(p);
  if (top > 0) {
    if (d == 0.0) detail::zero_pivot("TRIDIAGONAL", p - 1);
    const double r = 1.0 / d;
    D(p - 1) = r;
    BX(p - 1) = b;
    gamma -= (DL(p) * DU(p - 1)) * r;
    z -= (DL(p) * r) * b;
  }
  if (bottom > 0) {
    if (e == 0.0) detail::zero_pivot("TRIDIAGONAL", p + 1);
    const double s = 1.0 / e;
    D(p + 1) = s;
    BX(p + 1) = y;
    gamma -= (DU(p) * DL(p + 1)) * s;
    z -= (DU(p) * s) * y;
  }
  if (gamma == 0.0) detail::zero_pivot("TRIDIAGONAL", p);
  D(p) = 1.0 / gamma;
  const double xp = z * D(p);
  BX(p) = xp;
  // Back-substitution outward from row p, both halves in one loop.
  double xu = xp, xd = xp;
  for (int k = 1; k <= bottom; ++k) {
    xd = (BX(p + k) - DL(p + k) * xd) * D(p + k);
    BX(p + k) = xd;
    if (k <= top) {
      xu = (BX(p - k) - DU(p - k) * xu) * D(p - k);
      BX(p - k) = xu;
    }
  }
}

}  // namespace numerics
