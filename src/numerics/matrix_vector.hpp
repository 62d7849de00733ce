// \brief Secant slopes for piecewise-linear interpolation, and small matrix
// and vector helpers: Crout LU with implicit scaling, tridiagonal solution and
// inversion, diagonal scalings, sums, copies.
#pragma once

#include <iostream>

namespace numerics {

// S(i) = (Y(i+1) - Y(i)) / (X(i+1) - X(i)), i = 1..N-1; S(N) and beyond
// untouched. Stops when two neighbouring abscissae are equal.
void LINEAR(const double* X, const double* Y, double* S, int N);

// The same slopes for i = FIRST..LAST-1 only; nothing when LAST <= FIRST.
void LINEAR1(const double* X, const double* Y, double* S, int LAST, int FIRST);

// LU by Crout's method with implicit row scaling and partial pivoting, in
// place in A (NP leading dimension). INDX returns the row interchanges in the
// order made, D = +1 or -1 their parity. A zero pivot becomes 1.0e-20; a row
// of zeros stops ("LUDCMP: SINGULAR MATRIX").
void LUDCMP(double* A, int N, int NP, int* INDX, double& D);

// Forward and back substitution with the factors of LUDCMP; B returns x.
// The leading zero elements of the right-hand side are skipped.
void LUBKSB(const double* A, int N, int NP, const int* INDX, double* B);

// Largest relative deviation |Y - YREF|/|YREF| overall (returned in DEVMAX)
// and in the bands of R (< 2, 2..5, 5..10, 10..50, >= 50), printed with
// PRINT. A zero reference counts the absolute deviation.
void DEV(const double* R, const double* Y, const double* YREF, int N, double& DEVMAX, bool PRINT,
         std::ostream& out = std::cout);

// Sets the N x N matrix to zero.
void CLRMAT(int N, double* A, int LDA);

// Solves -A(i) x(i-1) + B(i) x(i) - C(i) x(i+1) = D(i), i = 1..N, without
// pivoting; D returns x, C is overwritten.
void INVTRI(const double* A, const double* B, double* C, double* D, int N);

// Full inverse of the tridiagonal matrix of INVTRI's form into Q (LDQ, N).
void INVTRI2(const double* A, const double* B, const double* C, double* Q, int N, int LDQ);

// The same inverse with fixed local work vectors; N above 100 stops with
// "TOO MANY GRID POINTS IN INVTRI3".
void INVTRI3(const double* A, const double* B, const double* C, double* Q, int N, int LDQ);

// A = diag(D) A for an NR x NC matrix; for an N x N matrix.
void MDMV2(double* A, const double* D, int NR, int NC, int LDA);
void MDMV(double* A, const double* D, int N, int LDA);
// A = A diag(D).
void MVMD(double* A, const double* D, int N, int LDA);
// A = A + B (N x N, both with leading dimension LDA).
void MADD(double* A, const double* B, int N, int LDA);
void VADD(double* A, const double* B, int N);
void VSUB(double* A, const double* B, int N);
// V(i) = D(i) V(i).
void MDV(const double* D, double* V, int N);
// A = B.
void EQUAL(double* A, const double* B, int N);
// exp(X) when |X| <= 100, otherwise 0.
double EXPTM(double X);

}  // namespace numerics
