// \brief Least squares by singular-value decomposition: the decomposition
// (LAPACK), back-substitution with the factors, and the fit that edits out
// negligible singular values.
#pragma once

#include <iostream>

namespace numerics {

// A = U diag(W) V^T for the M x N matrix A (leading dimension MP); U
// overwrites A (its first N columns; columns beyond M are zero when M < N),
// V (NP, N). WORK (N) is not needed by the LAPACK decomposition and may be
// null. A decomposition that does not converge prints
// " ERROR: SVD. NO CONVERGENCE IN 30 ITERATIONS" and the results are kept.
void SVDCMP(double* A, int M, int MP, int N, int NP, double* W, double* V, double* WORK,
            std::ostream& out = std::cout);

// x = V diag(1/W) U^T b, terms with W(j) = 0 left out. WORK (N) is scratch.
void SVBKSB(const double* U, const double* W, const double* V, int M, int MP, int N, int NP,
            const double* B, double* X, double* WORK);

// Least-squares solution of the M x N system A x = b (leading dimensions M
// and N): decomposition, singular values below 1.0e-14 times the largest set
// to 0, back-substitution. A returns U, W the edited singular values, V the
// right singular vectors; WORK (N) is scratch.
void SVDFIT(double* A, double* W, double* V, const double* B, double* X, int M, int N, double* WORK,
            std::ostream& out = std::cout);

}  // namespace numerics
