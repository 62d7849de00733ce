// \brief Dense solvers through a row-equilibrated LU or an explicit inverse,
// and the in-place inversion kernel they share.
#pragma once

namespace numerics {

// Solves A*x = b of order N after dividing every row by its element of
// largest magnitude (S returns those signed row maxima). LUFLAG true: LU
// without pivoting (FNLUD/FNLUDS), A returns the factors and B the solution;
// a zero pivot stops with "2 WANKING AROUND WILL NOT HELP". LUFLAG false:
// explicit inverse through MINV (guarded by MFLAG), A returns the inverse and
// B the scaled right-hand side. IPIV (N) is set to 1..N.
void INV1(int N, int LDA, double* X, double* A, double* B, double* S, int* IPIV, bool MFLAG,
          bool LUFLAG);

// Replaces A (order N) by its inverse, inverting the column-scaled (by X) and
// row-equilibrated matrix and undoing both scalings.
void INV(int N, int LDA, double* A, const double* X, bool MFLAG);

// Guarded gate to MATINV: stops with "MAININP:MINV WAS CALLED-CHECK THAT!"
// when FLAG is true.
void MINV(double* A, int N, int LDA, bool FLAG);

// In-place inverse without pivoting: Doolittle LU by rows, inverses of both
// factors, product U^-1 L^-1. Stops on an exactly zero pivot.
void MATINV(double* A, int N, int LDA);

// The same inversion, gathering the strided operands of every inner product
// into contiguous work vectors first.
void MATINVV(double* A, int N, int LDA);

// X(i) = sum over j = 1..M of A(i,j) B(j), i = 1..N.
void MVV(double* X, const double* A, const double* B, int N, int M, int LDA);

}  // namespace numerics
