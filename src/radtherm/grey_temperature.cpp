// \brief Grey temperature law, optical-depth correction and monotone cubic
// fits of the grey-temperature program.
#include "radtherm/grey_temperature.hpp"

#include <algorithm>
#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace radtherm {

namespace {

double sign_of(double x) { return x >= 0.0 ? 1.0 : -1.0; }

// Geometric dilution factor at r/R* = x.
double dilution(double x, bool exact_at_surface) {
  if (exact_at_surface && std::abs(x - 1.0) <= 1e-10) return 0.5;
  return 0.5 * (1.0 - std::sqrt(1.0 - 1.0 / (x * x)));
}

}  // namespace

CubicFit MONPCF(const core::Array1<double>& X, const core::Array1<double>& Y) {
  constexpr int N = NDMAX;
  CubicFit f;
  core::Array1<double> H(N), S(N);
  for (int i = 1; i < N; ++i) {
    H(i) = X(i + 1) - X(i);
    S(i) = (Y(i + 1) - Y(i)) / H(i);
  }
  for (int i = 2; i < N; ++i) {
    const double P = (S(i - 1) * H(i) + S(i) * H(i - 1)) / (H(i - 1) + H(i));
    f.B(i) = (sign_of(S(i - 1)) + sign_of(S(i))) * std::min({std::abs(S(i - 1)), std::abs(S(i)), 0.5 * std::abs(P)});
  }
  f.B(1) = (3.0 * S(1) - f.B(2)) / 2.0;
  f.B(N) = (3.0 * S(N - 1) - f.B(N - 1)) / 2.0;
  for (int i = 1; i < N; ++i) {
    f.C(i) = (3.0 * S(i) - 2.0 * f.B(i) - f.B(i + 1)) / H(i);
    f.D(i) = (f.B(i) - 2.0 * S(i) + f.B(i + 1)) / (H(i) * H(i));
  }
  return f;
}

double interval_integral(const core::Array1<double>& X, const core::Array1<double>& Y, const CubicFit& fit,
                         int L) {
  const double h = X(L) - X(L - 1);
  return h * (Y(L - 1) + h * (fit.B(L - 1) / 2.0 + h * (fit.C(L - 1) / 3.0 + h * fit.D(L - 1) / 4.0)));
}

double TLUCY(const core::Array1<double>& R, const core::Array1<double>& CHI, const CubicFit& fit,
             const core::Array1<double>& Q, core::Array1<double>& T, double TEFF, double RS, double TAUOUT,
             double TMINF) {
  const double TMIN = TMINF * TEFF;
  T(1) = TEFF * std::pow(dilution(R(1), false) + TAUOUT, 0.25);
  double TAU = 0.0;
  for (int L = 2; L <= NDMAX; ++L) {
    if (T(L - 1) < TMIN) T(L - 1) = TMIN;
    TAU -= interval_integral(R, CHI, fit, L);
    if (TAU < 0.0) TAU = 0.0;
    T(L) = TEFF * std::pow(0.75 * TAU * Q(L) * RS + dilution(R(L), true) + TAUOUT, 0.25);
  }
  if (T(NDMAX) < T(NDMAX - 1)) T(NDMAX) = T(NDMAX - 1);
  return TMIN;
}

double TAUF_estimate(double TEFF, double LOGG, double STMLR) {
  double TAUF = (TEFF - 43680.0) * 1.12e-05 + 0.27 - (LOGG - 3.75) * 0.2;
  if (STMLR < 10.0) TAUF += (STMLR - 10.0) * 0.0178;
  if (STMLR > 10000.0) TAUF = -1.0;
  return TAUF;
}

double TEMPR(const core::Array1<double>& R, core::Array1<double>& ROSSR, core::Array1<double>& TNEW,
             const STARPAR& star, double RS, double TAUOUT, double TMINF, int ISTAGE, core::OutputChannel& out) {
  const CubicFit fit = MONPCF(R, ROSSR);
  core::Array1<double> TAUR(NDMAX);
  TAUR(1) = ROSSR(1) * R(1);
  for (int L = 2; L <= NDMAX; ++L) TAUR(L) = TAUR(L - 1) - interval_integral(R, ROSSR, fit, L);
  for (int L = 1; L <= NDMAX; ++L)
    if (!(TAUR(L) > 0.0) || !std::isfinite(TAUR(L)))
      core::fatal({fortio::list_line(" TEMPR: DEPTH POINT", L, " TAUR=", TAUR(L))},
                  "TEMPR: ROSSELAND OPTICAL DEPTH NOT POSITIVE");

  double TAUF = TAUF_estimate(star.TEFF, star.LOGG, star.STMLR);
  if (ISTAGE == 2) out.print("(/,' TAUF =',F10.2,' STMLR = ',F10.2)", TAUF, star.STMLR);
  if (TAUF > 0.52) {
    TAUF = 0.52;
    out.print("(/,' *NOTE*TAUF =',F10.2)", 0.52);
  } else if (TAUF < 0.0) {
    TAUF = 0.0;
  }
  core::Array1<double> Q(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) Q(L) = star.LOGG < 1.0 ? 1.0 : 1.0 - TAUF / TAUR(L);

  for (int L = 1; L <= NDMAX; ++L) ROSSR(L) /= R(L) * R(L);
  const CubicFit fit2 = MONPCF(R, ROSSR);
  return TLUCY(R, ROSSR, fit2, Q, TNEW, star.TEFF, RS, TAUOUT, TMINF);
}

double DIFF(const core::Array1<double>& T, const core::Array1<double>& TNEW, core::OutputChannel& out) {
  double EPSMAX = 0.0;
  for (int L = 1; L <= NDMAX; ++L) EPSMAX = std::max(EPSMAX, std::abs(T(L) - TNEW(L)) / T(L));
  out.print("(' MAXIMUM DEVIATION ',F10.4)", EPSMAX);
  return EPSMAX;
}

}  // namespace radtherm
