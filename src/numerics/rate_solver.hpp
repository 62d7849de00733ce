// \brief The linear solver of the statistical-equilibrium equations: scaled,
// blocked LU (Crout) with a pivoting retry and one step of iterative
// improvement, on BLAS.
#pragma once

#include <iostream>

namespace numerics {

// Blocked (64 columns) left-looking LU of A(1:N,1:N) in place: U on and above
// the diagonal, the multipliers of the unit lower factor below it. With PIVOT,
// partial pivoting by rows; IPIV (holding 1..N on entry) then returns the
// input row that ended in each position; without PIVOT IPIV is not touched.
// An exactly zero pivot is replaced by 1.0e-20 and INFO returns the first such
// column (0 when there is none).
void FNLUD(int N, double* A, int LDA, int* IPIV, int& INFO, bool PIVOT);

// Overwrites B with the solution of the system factorised by FNLUD. WORK (N)
// is scratch, used only with PIVOT.
void FNLUDS(int N, const double* A, int LDA, const int* IPIV, double* B, double* WORK, bool PIVOT);

// One step of iterative improvement of Y for A*y = BMEM*e(IPCON), AF holding
// the factors of A. D (N) receives the residual and then the correction;
// S (N) is the scratch of the solve. A correction that would make any
// component zero or negative is not applied.
void MPROVE(const double* A, const double* AF, double* Y, double BMEM, double* S, int N, int IPCON,
            int LDA, const int* IPIV, double* D, bool PIVOT);

// Solves the rate equations A*x = b of one element at one depth point; B is
// zero except in the conservation row IPCON, which is replaced by particle
// conservation (sum of x = B(IPCON)). X holds the start vector (all
// components non-zero) on entry and the solution on return. A is destroyed
// (scaled, row IPCON = W); AF (LDA,N), R (N), WORK (N), IPIV (N) are work
// arrays; B (LDA) returns the scaled solution. IPCON is replaced by KALT when
// a zero component forces the conservation row to move. K, NIT and NT are
// printed only. With PRINT the diagnostic lines of a failed factorisation go
// to `out`. Stops with "Problems in LUDFIT" when one variable reaches the
// total (or the solution is not finite).
void LUDFIT(double* A, double* AF, double* B, double* X, double* R, int N, int& IPCON, int KALT,
            int LDA, double* WORK, int* IPIV, int K, int NIT, int NT, bool PRINT,
            std::ostream& out = std::cout);

}  // namespace numerics
