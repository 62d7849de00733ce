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

namespace numerics {

namespace detail {
// Stops the program: a zero pivot of the elimination at the given depth.
[[noreturn]] void zero_pivot(const char* routine, int depth);
}  // namespace detail

// Solves DL(i) x(i-1) + D(i) x(i) + DU(i) x(i+1) = BX(i), i = 1..N, without
// pivoting: D is overwritten, BX returns x, DL and DU are unchanged.
void SGTSV1(int N, const double* DL, double* D, const double* DU, double* BX);

// Solves every ray system for the given X. A, B, C (LDC, ND) unchanged;
// U (LDU, ND) returns u(j,l); H (LDC, ND) receives the reciprocal pivots.
void SGTSV3(int ND, int NRAY, int NEND, int LDU, int LDC, const int* NJ, const double* A,
            const double* B, const double* C, double* U, double* H, const double* T1,
            const double* T2, const double* X, const double* S0, const double* S1,
            const double* R1, const double* R2);

// Eliminates the ray variables: returns M (LDM, NW) and r (NW) with
// M X = r in rows and columns 1..ND (M = I + sum_j T_j^-1 V_j,
// r = sum_j T_j^-1 b_j); r is zero beyond ND. NW = NRAY + 1 >= ND and
// NEND = NW + 1. B and C (LDR, ND) are overwritten by the reciprocal pivots
// and the back-substitution multipliers. Work arrays: WBACK, WFAC, WPROD
// (LDR, ND): backward products of the multipliers, elimination factors (its
// first column is scratch) and their running products; WU0, WG (LDM, NW):
// the X-free ray solutions and the first columns of the ray inverses, ray j
// in row NEND - j. Columns deeper than the cut-off (where the elimination
// products underflow) are identity columns.
void SGTSV2N(int ND, int NRAY, int NW, int NEND, int LDM, int LDR, const int* NJ, double* WBACK,
             const double* A, double* B, double* C, double* WFAC, double* WPROD, double* WU0,
             double* WG, double* r, double* M, const double* T1, const double* T2,
             const double* S0, const double* S1, const double* R1, const double* R2);

// The same dense system formed column by column with plain loops and no
// cut-off; A, B, C unchanged. H (LDR, ND) and COL (ND) are work arrays;
// M (LDM, ND) and r (ND) are the results in rows and columns 1..ND.
void SGTSV2F(int ND, int NRAY, int NEND, int LDR, int LDM, const int* NJ, const double* A,
             const double* B, const double* C, double* H, double* COL, double* r, double* M,
             const double* T1, const double* T2, const double* S0, const double* S1,
             const double* R1, const double* R2);

}  // namespace numerics
