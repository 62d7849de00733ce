// \brief Tridiagonal solver of the moment equation, and the ray systems of the
// spherical transfer: elimination of all rays into one dense system for the
// coupling quantity, and the solution of every ray for a given coupling.
//
// Ray geometry: depths l = 1..ND (1 = outer boundary), rays j = 1..NRAY;
// NJ(l) rays (those numbered 1..NJ(l)) reach depth l, NJ(1) = NRAY, NJ not
// increasing. Ray j ends at e(j) = ND when j <= NJ(ND), otherwise at
// e(j) = NEND - j (>= 2). Ray arrays (ray, depth) hold the tridiagonal
// coefficients A (below), B (diagonal), C (above) of each row. Ray j solves
//   B u1 + C u2                 = T1(j) - T2(j) X(1)
//   A u(l-1) + B u(l) + C u(l+1) = -S0(l) - S1(l) X(l)     1 < l < e
//   A u(e-1) + B u(e)            = R1(j) - R2(j) X(e)
// and X(l) is the sum of u(j,l) over the rays reaching l.
#pragma once

#include "numerics/views.hpp"

namespace numerics {

namespace detail {
// Stops the program: a zero pivot of the elimination at the given depth.
[[noreturn]] void zero_pivot(const char* routine, int depth);
}  // namespace detail

// Solves DL(i) x(i-1) + D(i) x(i) + DU(i) x(i+1) = BX(i), i = 1..N (N the
// length of D), without pivoting: D is overwritten, BX returns x, DL and DU
// are unchanged.
void SGTSV1(ConstVector DL, Vector D, ConstVector DU, Vector BX);

// The same system solved by eliminating from both ends towards the middle
// row (N+1)/2 without pivoting (a twisted factorisation): the two halves'
// chains of dependent divisions run side by side, each half as long as
// SGTSV1's, and the back-substitution multiplies by the stored reciprocal
// pivots. D returns the reciprocal pivots, BX returns x, DL and DU are
// unchanged; an exactly zero pivot stops, naming its row. Its rounding
// differs from SGTSV1's.
void tridiagonal_from_both_ends(ConstVector DL, Vector D, ConstVector DU, Vector BX);

// The ray systems of one frequency as the ray solvers read them; NRAY and
// ND are the extents of the coefficient matrices.
struct RayCoefficients {
  int NEND = 0;                          // end rule of the rays that stop short
  ConstIndexVector NJ;                   // rays reaching each depth (ND)
  ConstMatrix A, B, C;                   // below, on and above the diagonal (NRAY x ND)
  ConstVector T1, T2;                    // outer-end terms of each ray (NRAY)
  ConstVector S0, S1;                    // interior source terms of each depth (ND)
  ConstVector R1, R2;                    // inner-end terms of each ray (NRAY)
  int ND() const { return A.extent(2); }
  int NRAY() const { return A.extent(1); }
};

// Solves every ray system for the given X (ND): U (NRAY x ND) returns
// u(j,l); H (NRAY x ND) receives the reciprocal pivots.
void SGTSV3(const RayCoefficients& rays, ConstVector X, Matrix U, Matrix H);
// SGTSV3 in its two halves: the reciprocal pivots H of every ray, which
// depend on the coefficients alone (stops at a zero pivot), and the
// solution U for a given X with those pivots. Solving for several X with
// one factorisation gives what SGTSV3 gives for each, bit for bit.
void SGTSV3_factor(const RayCoefficients& rays, Matrix H);
void SGTSV3_solve(const RayCoefficients& rays, ConstVector X, Matrix U, ConstMatrix H);

// What the elimination of the ray variables (SGTSV2N) writes, with
// NW = NRAY + 1 >= ND the order of the square arrays. The reciprocal pivots
// and the multipliers may take the storage of rays.B and rays.C themselves
// (each coefficient is read before its place is written).
struct RayElimination {
  Matrix pivot;       // (NRAY x ND) reciprocal pivots of every ray
  Matrix multiplier;  // (NRAY x ND) back-substitution multipliers -C/pivot
  Matrix WBACK;       // (NRAY x ND) work: backward products of the multipliers
  Matrix WFAC;        // (NRAY x ND) work: the columns of the coupling product
  Matrix WPROD;       // (NRAY x ND) work: running products of the factors
  Matrix WU0;         // (NW x NW) work: the X-free ray solutions, ray j in row NEND - j; then the
                      // coupling product
  Matrix WG;          // (NW x NW) work: the first columns of the ray inverses, likewise
  Matrix M;           // (NW x NW) the dense system M X = r
  Vector r;           // (NW) its right-hand side, zero beyond ND
};

// Eliminates the ray variables: fills e.M and e.r with M X = r in rows and
// columns 1..ND (M = I + sum_j T_j^-1 V_j, r = sum_j T_j^-1 b_j); requires
// NEND = NW + 1. Columns deeper than the cut-off (where the elimination
// products underflow) are identity columns.
void SGTSV2N(const RayCoefficients& rays, const RayElimination& e);

// The same dense system formed column by column with plain loops and no
// cut-off; the coefficients are unchanged. H (NRAY x ND) and COL (ND) are
// work arrays; M (ND x ND) and r (ND) are the results.
void SGTSV2F(const RayCoefficients& rays, Matrix H, Vector COL, Vector r, Matrix M);

}  // namespace numerics
