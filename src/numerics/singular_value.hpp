// \brief Least squares by singular-value decomposition: the decomposition
// (LAPACK), back-substitution with the factors, and the fit that edits out
// negligible singular values.
#pragma once

#include "core/output_channel.hpp"
#include "numerics/views.hpp"

namespace numerics {

// A = U diag(W) V^T for the M x N matrix A; U overwrites A (its first N
// columns; columns beyond M are zero when M < N), W (N) the singular values,
// V (N x N) the right singular vectors. A decomposition that does not
// converge prints " ERROR: SVD. NO CONVERGENCE IN 30 ITERATIONS" to `out`
// and the results are kept.
void SVDCMP(Matrix A, Vector W, Matrix V, core::OutputChannel& out);

// x = V diag(1/W) U^T b for the M x N matrix U (B (M), X (N)), terms with
// W(j) = 0 left out. WORK (N) is scratch.
void SVBKSB(ConstMatrix U, ConstVector W, ConstMatrix V, ConstVector B, Vector X, Vector WORK);

// Least-squares solution of the M x N system A x = b: decomposition,
// singular values below 1.0e-14 times the largest set to 0,
// back-substitution. A returns U, W (N) the edited singular values, V (N x N)
// the right singular vectors; WORK (N) is scratch.
void SVDFIT(Matrix A, Vector W, Matrix V, ConstVector B, Vector X, Vector WORK, core::OutputChannel& out);

}  // namespace numerics
