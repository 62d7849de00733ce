// \brief The linear solver of the statistical-equilibrium equations: scaled,
// recursive LU with a pivoting retry and one step of iterative
// improvement, on BLAS.
#pragma once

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
