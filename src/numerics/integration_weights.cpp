// \brief Newton-Cotes weights over blocks of equal frequency step: trapezoid,
// Simpson, 3/8 rule, Boole, and composites ending in one trapezoid interval.
#include "numerics/integration_weights.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fatal.hpp"

namespace numerics {

namespace {

// Each block rule adds its first weight to W(I), which holds the last weight
// of the previous block, and sets W(I+1..J); weights in units of the step H.
// W is 1-based here: w[k] is W(k).

void FREWE2(double* w, int I, int /*J*/, double H) {
  w[I] += H / 2.0;
  w[I + 1] = H / 2.0;
}

void FREWE3(double* w, int I, int /*J*/, double H) {
  w[I] += H / 3.0;
  w[I + 1] = 4.0 * H / 3.0;
  w[I + 2] = H / 3.0;
}

void FREWE4(double* w, int I, int /*J*/, double H) {
  w[I] += 3.0 * H / 8.0;
  w[I + 1] = 9.0 * H / 8.0;
  w[I + 2] = 9.0 * H / 8.0;
  w[I + 3] = 3.0 * H / 8.0;
}

// Composite Boole over points I..J (a multiple of four intervals).
void FREWE5(double* w, int I, int J, double H) {
  w[I] += 14.0 * H / 45.0;
  for (int p = I + 1; p < J; ++p) {
    const int k = p - I + 1;
    w[p] = (k % 2 == 0 ? 64.0 : (k % 4 == 1 ? 28.0 : 24.0)) * H / 45.0;
  }
  w[J] = 14.0 * H / 45.0;
}

void FREWE6(double* w, int I, int J, double H) {
  FREWE5(w, I, J - 1, H);
  w[J - 1] += H / 2.0;
  w[J] = H / 2.0;
}

// Composite Simpson over points I..J (an even number of intervals).
void FREWE7(double* w, int I, int J, double H) {
  w[I] += H / 3.0;
  for (int p = I + 1; p < J; ++p) {
    const int k = p - I + 1;
    w[p] = (k % 2 == 0 ? 4.0 : 2.0) * H / 3.0;
  }
  w[J] = H / 3.0;
}

void FREWE8(double* w, int I, int J, double H) {
  FREWE7(w, I, J - 1, H);
  w[J - 1] += H / 2.0;
  w[J] = H / 2.0;
}

}  // namespace

void FREWE(const double* X, double* W, int N, int MODE, const FreintRules& rules) {
  if (MODE < 1 || MODE > 4) core::fatal("WRONG INPUT OPTION");
  if (N < 2) core::fatal(" WRONG NUMBER OF SUBINTERVALS");

  // The grid in Hz from high to low frequency.
  std::vector<double> nu(N + 1);
  const bool frequency_like = MODE == 1 || MODE == 4;
  const bool reversed = frequency_like ? X[0] < X[N - 1] : X[0] > X[N - 1];
  for (int i = 1; i <= N; ++i) nu[i] = reversed ? X[N - i] : X[i - 1];
  if (MODE == 4)
    for (int i = 1; i <= N; ++i) nu[i] *= rules.c_light;
  else if (MODE == 2)
    for (int i = 1; i <= N; ++i) nu[i] = 1e8 * rules.c_light / nu[i];
  else if (MODE == 3)
    for (int i = 1; i <= N; ++i) nu[i] = rules.c_light / nu[i];

  // Steps; zero and negative ones are floored so that the sum check below
  // catches a grid out of order.
  std::vector<double> h(N);
  for (int i = 1; i <= N - 1; ++i) {
    h[i] = nu[i] - nu[i + 1];
    if (h[i] == 0.0 && rules.equal_points_stop) core::fatal(" WRONG NUMBER OF SUBINTERVALS");
    if (!(h[i] >= 1e-200)) h[i] = 1e-200;
  }

  // Blocks of equal step, each measured against its own first step.
  std::vector<double> w(N + 1, 0.0);
  auto same_step = [&](double h0, double hk) { return std::abs(1.0 - h0 / hk) <= rules.step_tolerance; };
  int i = 1;
  while (i < N) {
    const double h0 = h[i];
    int last;  // last point of the block
    // The last interval alone, or a step that changes at once: one interval.
    if (i == N - 1 || !same_step(h0, h[i + 1])) {
      last = i + 1;
    } else {
      int k = i + 2;
      while (k <= N - 1 && same_step(h0, h[k])) ++k;
      last = k;  // the first failing interval begins here, or k = N
    }
    const int L = last - i + 1;
    if (L == 1) core::fatal(" WRONG NUMBER OF SUBINTERVALS");
    if (L == 2) FREWE2(w.data(), i, last, h0);
    else if (L == 3) FREWE3(w.data(), i, last, h0);
    else if (L == 4) FREWE4(w.data(), i, last, h0);
    else if (L % 4 == 1) FREWE5(w.data(), i, last, h0);
    else if (L % 4 == 2) FREWE6(w.data(), i, last, h0);
    else if (L % 4 == 3) FREWE7(w.data(), i, last, h0);
    else FREWE8(w.data(), i, last, h0);
    i = last;
  }

  double S = 0.0;
  for (int k = 1; k <= N; ++k) S += w[k];
  if (!(std::abs(1.0 - (nu[1] - nu[N]) / S) <= rules.sum_tolerance)) core::fatal("ERROR IN FREWE!");

  for (int k = 1; k <= N; ++k) W[k - 1] = reversed ? w[N + 1 - k] : w[k];
}

double FREINT(const double* F, double* W, int I1, int I2, int N, const double* X, int MODE,
              std::string_view OPT, const FreintRules& rules) {
  const std::string_view opt = OPT.substr(0, 3);
  if (opt != "OLD" && opt != "NEW" && opt != "NOI") core::fatal("WRONG OPTION FOR CHAR IN FREINT");
  if (opt != "OLD") FREWE(X, W, N, MODE, rules);
  if (opt == "NOI") return 0.0;
  double sum = 0.0;
  for (int i = I1; i <= I2; ++i) sum += F[i - 1] * W[i - 1];
  return sum;
}

void GWEIGHT(core::ArrayView<double, 1> WBOOLE) {
  static constexpr double kBoole[9] = {14.0, 64.0, 24.0, 64.0, 28.0, 64.0, 24.0, 64.0, 14.0};
  for (int j = 1; j <= 9; ++j) WBOOLE(j) = kBoole[j - 1] / 45.0;
}

}  // namespace numerics
