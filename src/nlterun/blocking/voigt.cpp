// \brief Voigt profiles: the rational form of the complex error function
// and the box integrals built from it and from the error function.
#include "nlterun/blocking/voigt.hpp"

#include <algorithm>
#include <cmath>

namespace nlte {

namespace {

struct Complex {
  double re, im;
};

// W(Z) = P(Z)/Q(Z) at Z = a + i y by Horner's scheme. For y = -v the real
// part is H(a, v) and the imaginary part its dispersion companion. Each
// polynomial keeps its own constant term.
Complex rational_w(double a, double y) {
  static constexpr double P[6] = {0.56418958297228,  4.6750601826765,   18.64649990312317,
                                  43.16280063072749, 57.90331938807185, 37.24429446739879};
  static constexpr double Q[7] = {1.0,           8.2863279156,  33.5501020941, 80.6459493922,
                                  118.676398126, 99.9290005933, 37.2442945086};
  double pr = P[0], pi = 0.0;
  for (int n = 1; n < 6; ++n) {
    const double r = pr * a - pi * y + P[n];
    pi = pr * y + pi * a;
    pr = r;
  }
  double qr = Q[0], qi = 0.0;
  for (int n = 1; n < 7; ++n) {
    const double r = qr * a - qi * y + Q[n];
    qi = qr * y + qi * a;
    qr = r;
  }
  const double d = qr * qr + qi * qi;
  return {(pr * qr + pi * qi) / d, (pi * qr - pr * qi) / d};
}

constexpr double HALF_SQRT_PI = 0.8862269;  // the value the box integrals use

}  // namespace

double VOIGT(double V, double A) {
  if (A > 0.01) return rational_w(A, -V).re;
  // The rational form loses accuracy at small damping: the profile is taken
  // as the derivative of its integral over v in [V - d, V + d]. The integral
  // of H is sqrt(pi)/2 erf(v) plus a times the difference of Im W.
  constexpr double d = 1e-6;
  return (HALF_SQRT_PI * (erf_as(V + d) - erf_as(V - d)) +
          A * (rational_w(A, d - V).im - rational_w(A, -(V + d)).im)) /
         2e-6;
}

double VOST(double X, double DX, double A) {
  const double D = HALF_SQRT_PI * (erf_as(X) - erf_as(X - DX));
  if (A <= 0.3) {
    if (A < 1e-8) return D / DX;
    return (D + A * (rational_w(A, DX - X).im - rational_w(A, -X).im)) / DX;
  }
  const double Hc = rational_w(A, -(X - DX / 2.0)).re;
  if (DX > 0.3) return std::max(D / DX, Hc);
  return Hc;
}

}  // namespace nlte
