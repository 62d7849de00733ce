// \brief Dense solvers through a row-equilibrated LU or an explicit inverse,
// and the in-place inversion kernel they share.
#pragma once

#include "numerics/views.hpp"

namespace numerics {

// Solves A*x = b of order N (A is N x N) after dividing every row by its
// element of largest magnitude (S (N) returns those signed row maxima).
// LUFLAG true: LU without pivoting (FNLUD/FNLUDS), A returns the factors and
// B the solution; a zero pivot stops with "2 WANKING AROUND WILL NOT HELP".
// LUFLAG false: explicit inverse through MINV (guarded by MFLAG), A returns
// the inverse and B the scaled right-hand side. X (N) returns x; IPIV (N) is
// set to 1..N.
void INV1(Vector X, Matrix A, Vector B, Vector S, IndexVector IPIV, bool MFLAG, bool LUFLAG);

// Replaces the N x N matrix A by its inverse, inverting the column-scaled
// (by X (N)) and row-equilibrated matrix and undoing both scalings.
void INV(Matrix A, ConstVector X, bool MFLAG);

// Guarded gate to MATINV: stops with "MAININP:MINV WAS CALLED-CHECK THAT!"
// when FLAG is true.
void MINV(Matrix A, bool FLAG);

// In-place inverse of the N x N matrix A without pivoting: Doolittle LU by
// rows, inverses of both factors, product U^-1 L^-1. Stops on an exactly
// zero pivot.
void MATINV(Matrix A);

// The same inversion, gathering the strided operands of every inner product
// into contiguous work vectors first.
void MATINVV(Matrix A);

// X(i) = sum over j = 1..M of A(i,j) B(j), i = 1..N, for the N x M matrix A.
void MVV(Vector X, ConstMatrix A, ConstVector B);

}  // namespace numerics
