// \brief Secant slopes for piecewise-linear interpolation, and small matrix
// and vector helpers: Crout LU with implicit scaling, tridiagonal solution and
// inversion, diagonal scalings, sums, copies.
#pragma once

#include "core/output_channel.hpp"
#include "numerics/views.hpp"

namespace numerics {

// S(i) = (Y(i+1) - Y(i)) / (X(i+1) - X(i)), i = 1..N-1; S(N) and beyond
// untouched. Stops when two neighbouring abscissae are equal.
void LINEAR(const double* X, const double* Y, double* S, int N);

// The same slopes for i = FIRST..LAST-1 only; nothing when LAST <= FIRST.
void LINEAR1(const double* X, const double* Y, double* S, int LAST, int FIRST);

// LU by Crout's method with implicit row scaling and partial pivoting, in
// place in the N x N matrix A. INDX (N) returns the row interchanges in the
// order made; returns D = +1 or -1, their parity. A zero pivot becomes
// 1.0e-20; a row of zeros stops ("LUDCMP: SINGULAR MATRIX").
double LUDCMP(Matrix A, IndexVector INDX);

// Forward and back substitution with the factors of LUDCMP; B (N) returns x.
// The leading zero elements of the right-hand side are skipped.
void LUBKSB(ConstMatrix A, ConstIndexVector INDX, Vector B);

// Largest relative deviation |Y - YREF|/|YREF| overall (returned in DEVMAX)
// and in the bands of R (< 2, 2..5, 5..10, 10..50, >= 50), printed to `out`
// with PRINT. A zero reference counts the absolute deviation.
void DEV(const double* R, const double* Y, const double* YREF, int N, double& DEVMAX, bool PRINT,
         core::OutputChannel& out);

// Sets the matrix to zero.
void CLRMAT(Matrix A);

// Solves -A(i) x(i-1) + B(i) x(i) - C(i) x(i+1) = D(i), i = 1..N (N the
// length of B), without pivoting; D returns x, C is overwritten.
void INVTRI(ConstVector A, ConstVector B, Vector C, Vector D);

// Full inverse of the tridiagonal matrix of INVTRI's form (N the length of
// B) into the N x N matrix Q.
void INVTRI2(ConstVector A, ConstVector B, ConstVector C, Matrix Q);

// The same inverse with fixed local work vectors; N above 100 stops with
// "TOO MANY GRID POINTS IN INVTRI3".
void INVTRI3(ConstVector A, ConstVector B, ConstVector C, Matrix Q);

// A = diag(D) A for an NR x NC matrix; for a square one.
void MDMV2(Matrix A, ConstVector D);
void MDMV(Matrix A, ConstVector D);
// A = A diag(D).
void MVMD(Matrix A, ConstVector D);
// A = A + B (both N x N).
void MADD(Matrix A, ConstMatrix B);
void VADD(double* A, const double* B, int N);
void VSUB(double* A, const double* B, int N);
// V(i) = D(i) V(i).
void MDV(const double* D, double* V, int N);
// A = B.
void EQUAL(double* A, const double* B, int N);
// exp(X) when |X| <= 100, otherwise 0.
double EXPTM(double X);

}  // namespace numerics
