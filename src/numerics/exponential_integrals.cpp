// \brief Exponential integrals and the integer helpers of the atomic data.
#include "numerics/exponential_integrals.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace numerics {

namespace {

// k! in double precision, exact for every order EXPINT uses (k <= 18).
double factorial(int k) {
  double f = 1.0;
  for (int i = 2; i <= k; ++i) f *= i;
  return f;
}

}  // namespace

double EXPINT1(double X) {
  // The logarithm diverges at zero; EXPINT never passes X = 0 here because it handles that case
  // first.
  if (X <= 1.0)
    return -std::log(X) - 0.57721566 + 0.99999193 * X - 0.24991055 * X * X +
           0.05519968 * X * X * X - 0.00976004 * X * X * X * X + 0.00107857 * X * X * X * X * X;
  // Both quartics have leading coefficient 1, so their ratio tends to 1 and the result to
  // exp(-X)/X for large X.
  const double num = X * X * X * X + 8.5733287401 * X * X * X + 18.059016973 * X * X +
                     8.6347608925 * X + 0.2677737343;
  const double den = X * X * X * X + 9.5733223454 * X * X * X + 25.6329561486 * X * X +
                     21.0996530827 * X + 3.9584969228;
  return std::exp(-X) / X * num / den;
}

double EXPINT(double X, int N) {
  if (X < 0.0) core::fatal("ARGUMENT OF EXPONENTIAL INTEGRAL LOWER ZERO!");
  if (X == 0.0 && N < 2) core::fatal("ARGUMENT OF EXP.INT. EQUAL ZERO!");
  if (X > 1000.0) core::fatal("EXPINT IS NOT WILLING");
  // A NaN fails every comparison above, so it needs its own test.
  if (std::isnan(X)) core::fatal({" EXPINT: ARGUMENT IS NOT A NUMBER"}, "EXPINT IS NOT WILLING");
  if (N == 0) return std::exp(-X) / X;
  // N is at least 2 here, so the divisor cannot be zero.
  if (X == 0.0) return 1.0 / (N - 1);
  // Taking these orders out leaves N at most 19 below, hence factorials up to 18!, and spares high
  // orders the cancellation of the alternating sum at larger X.
  if (N >= 20 || (N >= 8 && X > 5.0)) {
    const double s = X + N;
    const double s2 = s * s;
    return std::exp(-X) / s *
           (1.0 + N / s2 + N * (N - 2.0 * X) / (s2 * s2) +
            N * (6.0 * X * X - 8.0 * N * X + static_cast<double>(N) * N) / (s2 * s2 * s2));
  }
  if (N == 1) return EXPINT1(X);
  const int m = N - 1;
  // Called only for its stop on a negative order; the value is dropped.
  if (m < 0) IFAKUL(m);
  double S = 0.0;
  double xk = 1.0;  // (-X)^k
  // For N = 3, m = 2 and S = 1 - X, giving (X^2 E_1 + exp(-X) (1 - X))/2.
  for (int k = 0; k <= m - 1; ++k) {
    S += factorial(m - 1 - k) * xk;
    xk *= -X;
  }
  // xk is now (-X)^m = (-1)^m X^m.
  return (xk * EXPINT1(X) + std::exp(-X) * S) / factorial(m);
}

std::int64_t IFAKUL(int N) {
  if (N < 0) core::fatal("ARGUMENT OF FAKULTAET NEGATIVE!");
  // 20! is about 2.4e18 and fits in 64 signed bits; 21! does not.
  if (N > 20)
    core::fatal({fortio::list_line(" N=", N)}, "IFAKUL: N! TOO LARGE FOR AN INTEGER");
  std::int64_t f = 1;
  for (int i = 2; i <= N; ++i) f *= i;
  return f;
}

int MERKF(int I, int N, const int* LIST) {
  int count = 0;
  for (int k = 0; k < N; ++k) {
    // Relies on ascending order: in 1, 2, 2, 3 the value 2 counts twice, but an entry behind a
    // larger one is missed.
    if (LIST[k] > I) break;
    if (LIST[k] == I) ++count;
  }
  return count == 0 ? 1 : count;
}

int NASKQN(std::string_view SQN) {
  // The position is the result; J is absent, so K gives 7. Lower-case letters and an empty string,
  // read as a blank, stop.
  static constexpr std::string_view kLetters = "SPDFGHIK";
  const char c = SQN.empty() ? ' ' : SQN.front();
  const auto pos = kLetters.find(c);
  if (pos == std::string_view::npos)
    core::fatal({fortio::list_line(std::string(1, c))}, "STOP IN NASKQN");
  return static_cast<int>(pos);
}

int LXFUN(ConstIndexMatrix L, int N, int I, int J) { return std::min(N, L(I, J)); }

}  // namespace numerics
