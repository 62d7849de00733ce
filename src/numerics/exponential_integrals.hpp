// \brief Exponential integrals E_n(x) of the photoionisation and
// recombination integrals, and small integer helpers of the atomic data.
#pragma once

#include <cstdint>
#include <string_view>

#include "numerics/views.hpp"

namespace numerics {

// E_N(X) for 0 <= X <= 1000: e^-X/X for N = 0, 1/(N-1) at X = 0, a
// four-term asymptotic series for N >= 20 or N >= 8 with X > 5, otherwise
// from E_1 by the closed recurrence. Stops with "ARGUMENT OF EXPONENTIAL
// INTEGRAL LOWER ZERO!", "ARGUMENT OF EXP.INT. EQUAL ZERO!" (X = 0, N < 2),
// "EXPINT IS NOT WILLING" (X > 1000), "ARGUMENT OF FAKULTAET NEGATIVE!" (N < 0).
double EXPINT(double X, int N);

// E_1(X), X > 0: polynomial with -ln X for X <= 1, rational approximation
// times e^-X/X above.
double EXPINT1(double X);

// N! for 0 <= N <= 20; N < 0 stops with "ARGUMENT OF FAKULTAET NEGATIVE!",
// N > 20 (not representable) stops too.
std::int64_t IFAKUL(int N);

// Number of entries equal to I in LIST(1..N), scanning from the start until
// the first entry greater than I; 1 when there is none.
int MERKF(int I, int N, const int* LIST);

// Orbital quantum number 0..7 of the letter S, P, D, F, G, H, I, K in the
// first character of SQN; any other stops with "STOP IN NASKQN".
int NASKQN(std::string_view SQN);

// The smaller of N and L(I,J) of an integer table.
int LXFUN(ConstIndexMatrix L, int N, int I, int J);

}  // namespace numerics
