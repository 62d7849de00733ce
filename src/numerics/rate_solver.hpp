// \brief The linear solver of the statistical-equilibrium equations: scaled,
// recursive LU with a pivoting retry and one step of iterative
// improvement, on BLAS.
#pragma once

#include <span>

#include "core/output_channel.hpp"
#include "numerics/views.hpp"

namespace numerics {

// Recursive LU of the N x N matrix A in place: U on
// and above the diagonal, the multipliers of the unit lower factor below it.
// With PIVOT, partial pivoting by rows; IPIV (N, holding 1..N on entry) then
// returns the input row that ended in each position; without PIVOT IPIV is
// not touched. An exactly zero pivot is replaced by 1.0e-20; returns the
// first such column (INFO), 0 when there is none.
int FNLUD(Matrix A, IndexVector IPIV, bool PIVOT);

// Where the non-zero entries of an N x N matrix begin: row_start(i) is the
// first column holding a non-zero entry of row i, column_start(j) the first
// row holding one of column j (N + 1 for a row or column of zeros; any
// smaller value is also correct, only slower).
struct SparsityProfile {
  std::span<const int> row_start, column_start;
};

// FNLUD of a matrix with the given profile. Elimination without
// interchanges keeps every row's and every column's leading zeros: column k
// of the lower factor ends at the last row starting at or left of k, and
// column j of the upper factor begins at column_start(j). The solves and
// products leave out what lies outside, whose entries would only have zeros
// added, so a matrix of coupled blocks costs a fraction of a dense one. The
// factors are FNLUD's up to rounding. With PIVOT the interchanges move the
// rows, and the profile is not used.
int FNLUD(Matrix A, IndexVector IPIV, bool PIVOT, const SparsityProfile& profile);

// Overwrites B (N) with the solution of the system factorised by FNLUD.
// WORK (N) is scratch, used only with PIVOT.
void FNLUDS(ConstMatrix A, ConstIndexVector IPIV, Vector B, Vector WORK, bool PIVOT);

// One step of iterative improvement of Y for A*y = BMEM*e(IPCON), AF holding
// the factors of A (both N x N). D (N) receives the residual and then the
// correction; S (N) is the scratch of the solve. A correction that would make
// any component zero or negative is not applied.
void MPROVE(ConstMatrix A, ConstMatrix AF, Vector Y, double BMEM, Vector S, int IPCON, ConstIndexVector IPIV,
            Vector D, bool PIVOT);

// Solves the rate equations A*x = b of one element at one depth point, N the
// order of the N x N matrix A; B is zero except in the conservation row
// IPCON, which is replaced by particle conservation (sum of x = B(IPCON)).
// X (N) holds the start vector (all components non-zero) on entry and the
// solution on return. A is destroyed (scaled, row IPCON = W); AF (N x N),
// R (N), WORK (N), IPIV (N) are work arrays; B (its whole length, at least N,
// is printed by the plausibility stop) returns the scaled solution. IPCON is
// replaced by KALT when a zero component forces the conservation row to
// move. K, NIT and NT are printed only. With PRINT the diagnostic lines of a
// failed factorisation go to `out`. Stops with "Problems in LUDFIT" when one
// variable reaches the total (or the solution is not finite).
void LUDFIT(Matrix A, Matrix AF, Vector B, Vector X, Vector R, int& IPCON, int KALT, Vector WORK, IndexVector IPIV,
            int K, int NIT, int NT, bool PRINT, core::OutputChannel& out);

}  // namespace numerics
