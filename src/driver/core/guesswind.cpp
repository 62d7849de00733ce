// \brief The wind estimate of the basic-parameter dialog.
#include "driver/core/guesswind.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "fortio/format.hpp"

namespace driver {

// A limit itself belongs to the next row, and alpha of exactly 0.7 uses the lower column: alpha
// 0.65 with delta 0.09 gives 0.5.
double BETATAB(double alpha, double delta) {
  const bool high = alpha > 0.7;
  if (delta < 0.03) return 2.0;
  if (delta < 0.055) return high ? 2.0 : 1.0;
  if (delta < 0.085) return high ? 1.0 : 0.7;
  if (delta < 0.095) return high ? 1.0 : 0.5;
  return high ? 0.7 : 0.25;
}

// c is piecewise linear in beta and its pieces meet at 0.5, 0.7 and 1.0 (c = 2.5, 4.0 and 7.5), so
// new slopes must keep those joins. Beta 1 and delta 0.1 give 7.5^0.1 - 1 = 0.223; delta 0 gives
// 0.
double FBETA(double beta, double delta) {
  double c;
  if (beta < 0.5) {
    c = 1.18 + 5.28 * (beta - 0.25);
  } else if (beta < 0.7) {
    c = 2.5 + 7.5 * (beta - 0.5);
  } else if (beta < 1.0) {
    c = 4.0 + 11.666667 * (beta - 0.7);
  } else {
    c = 7.5 + 15.0 * (beta - 1.0);
  }
  return std::pow(c, delta) - 1.0;
}

double UC(double alpha, double delta, double s) {
  const double Q = std::sqrt(s);
  const double e = 0.3 * (std::log10(Q) + 0.36);
  const double T = alpha * alpha * (1.0 - alpha) / s / std::pow(3.0 * std::pow(Q, e), 2);
  const double F = FBETA(BETATAB(alpha, delta), delta);
  // The floor of 1.03 keeps the returned u at or below 0.971, short of 1, where 1 - h in MDOTEST
  // would reach zero.
  const double w = std::max(std::cbrt(1.46 * (1.0 + alpha) * std::pow(alpha, 0.6) / T) - 2.0 * F / (3.0 * T), 1.03);
  return 1.0 / w;
}

// Needs alpha strictly between 0 and 1, since 1 - alpha and alpha both divide.
double VCRIT(double a, double v_e, double alpha) {
  const double Q = std::sqrt(a * a / (v_e * v_e));
  const double e = 0.3 * (std::log10(Q) + 0.36);
  return a * std::sqrt(3.0 * std::pow(Q, e) / (1.0 - alpha)) / (1.0 - std::pow(1.0 - alpha, 2.0 / alpha));
}

// W1 - W2 equals E, so W1 - W2 x falls to E > 0 at x = 1 and can divide in VINFINT. Alpha 0.5 and
// beta 1 give E = 0.444, W1 = 1.556, W2 = 1.111.
VinfCoefficients VINFCOEF(double alpha, double beta) {
  const double E = std::pow(1.0 / (1.0 + alpha), 1.0 / (1.0 - alpha));
  VinfCoefficients w;
  w.W1 = (beta + 1.0 - E) / beta;
  w.W2 = w.W1 - E;
  w.W3 = (1.0 / (1.0 - alpha)) * alpha / (2.0 * beta);
  w.W4 = (beta + 1.0) * w.W3;
  return w;
}

double VINFINT(double alpha, double beta, double delta, double u) {
  const double F = FBETA(beta, delta);
  const VinfCoefficients w = VINFCOEF(alpha, beta);
  const double r = 1.0 / (1.0 + beta);
  const double A = F / (1.0 - alpha);
  // Closed form of the integral of (1 + A x^2) times a shape: 1 + W3 x - W4 x^2 from 0 to r, then
  // W1 - W2 x from r to u. Both shapes equal 1 at r, a join that depends on how the four
  // coefficients are tied together.
  const double I = A * std::pow(r, 3) / 3.0 + r + w.W1 * ((u - r) + A * (std::pow(u, 3) - std::pow(r, 3)) / 3.0) -
                   w.W2 * ((u * u - r * r) / 2.0 + A * (std::pow(u, 4) - std::pow(r, 4)) / 4.0) +
                   w.W3 * (r * r / 2.0 + A * std::pow(r, 4) / 4.0) -
                   w.W4 * (std::pow(r, 3) / 3.0 + A * std::pow(r, 5) / 5.0);
  double H = std::pow(1.0 / (1.0 + F * u * u), 1.0 / (1.0 - alpha)) / (w.W1 - w.W2 * u);
  // For positive H this applies only above 1, which keeps the root real: H = 1.25 with alpha 0.5
  // becomes 1.25 * (1 + sqrt(0.8)) = 2.37.
  if (1.0 / H < 1.0) H *= 1.0 + std::sqrt(2.0 * (1.0 - 1.0 / H) / alpha);
  return H * I;
}

double MTFACT(double K, double alpha, double L, double M, double Y, double Teff, double I_He) {
  const double sigma = 0.3975 * (1.0 + I_He * Y) / (1.0 + 4.0 * Y);
  const double G = 7.6395e-5 * sigma * L / M;
  const double vth = 12848.0 * std::sqrt(Teff);
  // The 1e15 divided out of K * L comes back through 1e10 and 1e5, so the three must change
  // together. G must be below 1, or the first power has no positive base.
  return std::pow((1.0 - alpha) * sigma / ((1.0 - G) * M * 1.6671e27), (1.0 - alpha) / alpha) * alpha *
         std::pow(1.2762e23 * K * L / 1e15, 1.0 / alpha) / vth * std::pow(1e10, 1.0 / alpha) *
         std::pow(1e5, 1.0 / alpha);
}

double MDOTEST(double alpha, double beta, double delta, double V2, double u, double R, double v_e, double Y,
               double MT, double I_He) {
  const double N = 1e-11 * 39.2859 * (1.0 + I_He * Y) / ((1.0 + 4.0 * Y) * R * R * v_e) *
                   std::sqrt((1.0 - alpha) / alpha);
  const double Trho = std::pow(N / std::sqrt(V2), delta / (alpha - delta));
  const double h = ((beta + 1.0) * u - 1.0) * u / beta;
  // At h = 0 the quotient is 0 / 0 with limit 1, hence the cut-off. With beta 1, u = 0.5 gives h =
  // 0; u = 0.9 gives h = 0.72 and, for alpha 0.6, f = 0.755.
  const double f = std::fabs(h) > 0.001 ? (1.0 - std::pow(1.0 - h, 1.0 + alpha)) / ((1.0 + alpha) * h) : 1.0;
  const double F = FBETA(beta, delta);
  const double Tfd = std::pow((1.0 + F * u * u) * f, 1.0 / (alpha - delta));
  return 1.58661e-26 * Trho * Tfd * std::pow(MT, alpha / (alpha - delta));
}

void GUESSWIND(BASICPARS& b, TextWindow& out) {
  // Set before any check, so BASICINPUT waits for the double-click even when no estimate comes
  // out.
  b.guessed = true;
  out.line("");
  out.line("");
  out.line("");
  out.line(" Guess of Mdot and Vinf as function of stellar parameters");
  out.line(" " + std::string(56, '-'));
  if (b.TEFF == 0.0) return;

  const double R = b.RSTAR, Y = b.YHE, alpha = b.ALPHA, delta = b.DELTA;
  const double M = std::pow(10.0, b.LOGG) * R * R / 27400.0;
  const double L = std::pow(b.TEFF, 4) * R * R / 1.108e15;
  const double logL = std::log10(L);
  out.line(" " + std::string(18, ' ') + "M/Msun  log L/Lsun ");
  out.line(" " + std::string(18, ' ') + "------------------ ");
  out.line(fortio::format("(16X,F8.2,7X,F6.2)", M, logL));

  const double sigma = 0.3975 * (1.0 + 2.0 * Y) / (1.0 + 4.0 * Y);
  // Must match G in MTFACT with I_He = 2, since the check below also covers the power of 1 - G
  // there.
  const double G = 7.6395e-5 * sigma * L / M;
  auto refuse = [&](const char* why) { out.line(std::string(" No estimate: ") + why); };
  // The negated comparisons also refuse a NaN, which a plain <= 0 would let through.
  if (!(R > 0.0) || !(M > 0.0) || !(b.TEFF > 0.0)) return refuse("Teff, R and the mass must be positive");
  if (!(G < 1.0)) return refuse("the Eddington factor is 1 or more");
  const double vesc = 617.6 * std::sqrt((1.0 - G) * M / R);
  const double ve = 1e5 * vesc;
  const double a = 9085.0 * std::sqrt((2.0 + 3.0 * Y) / (1.0 + 4.0 * Y) * b.TEFF);
  out.line(" " + std::string(12, ' ') + "Gamma   Vesc-km/s Vsound-km/s ");
  out.line(" " + std::string(12, ' ') + "----------------------------- ");
  out.line(fortio::format("(10X,F8.3,3X,F8.2,3X,F7.2)", G, vesc, a / 1e5));
  if (!(alpha > 0.0 && alpha < 1.0)) return refuse("alpha must lie between 0 and 1");
  if (!(delta < alpha)) return refuse("delta must be below alpha");
  if (!(b.CK > 0.0)) return refuse("k must be positive");

  const double s = (a / ve) * (a / ve);
  const double uc = UC(alpha, delta, s);
  const double Zv = VINFINT(alpha, 1.0, delta, uc);
  const double vc = VCRIT(a, ve, alpha);
  // Scaled so that vinf^2 below comes out as vc^2 + Zv * vesc^2 * alpha / (1 - alpha).
  const double V2 = (1.0 - alpha) * vc * vc / (alpha * ve * ve) + Zv;
  out.line(std::string(18, ' ') + "Ucrit   Vcrit-km/s (M-QIVX)");
  out.line(std::string(18, ' ') + "------------------");
  out.line(fortio::format("(19X,F6.3,4X,F8.2)", uc, vc / 1e5));
  if (!(V2 > 0.0)) return refuse("the terminal-velocity integral is not positive");

  const double vinf = std::sqrt(V2) * vesc * std::sqrt(alpha / (1.0 - alpha));
  b.VINF_GUESS = vinf;
  out.line(std::string(13, ' ') + std::string(28, '-'));
  out.line(fortio::format("('                 Vinf - km/s: ',F9.1)", vinf));
  b.VINF_VESC_GUESS = vinf / vesc;
  out.line(fortio::format("('                   Vinf/Vesc: ',F4.1,' (2.7)')", b.VINF_VESC_GUESS));
  const double MT = MTFACT(b.CK, alpha, L, M, Y, b.TEFF, 2.0);
  const double mdot = MDOTEST(alpha, 1.0, delta, V2, uc, R, ve, Y, MT, 2.0);
  b.MDOT_GUESS = mdot;
  out.line(fortio::format("('                 Mdot-Msun/a: ',E9.2)", mdot));
  out.line(std::string(13, ' ') + std::string(28, '-'));
  out.line("");

  const double logD = std::log10(vinf) + std::log10(mdot) + 30.797 + 0.5 * std::log10(R);
  const double logrho = std::log10(mdot / R / R / vinf) - 1.986;
  if (alpha != delta) b.XMET = (1.0 - alpha) / (alpha - delta);
  // READTMODEL uses the same split and constants for the solved model, so change both together. R
  // = 14 takes the second pair.
  const double D0 = R < 14.0 ? 19.87 : 20.69, slope = R < 14.0 ? 1.57 : 1.51;
  out.line(" LogWM-R(cgs) LogL/Lsun LogWML-Rel(L)  LogRho(cgs) WML-Mdot");
  if (!(b.ZSOL > 0.0)) return refuse("Z/Zsolar must be positive for the wind-momentum relation");
  const double logDwlr = D0 + b.XMET * std::log10(b.ZSOL) + slope * logL;
  // Solves the relation's momentum Mdot * vinf * sqrt(R) for Mdot; 1.5857e-31 undoes, up to
  // rounding, the unit constant 30.797 in logD.
  const double mdot_wlr =
      1.5857e-31 * std::pow(10.0, D0 + b.XMET * std::log10(b.ZSOL)) * std::pow(std::pow(10.0, logL), slope) / vinf /
      std::sqrt(R);
  out.line(fortio::format("(2X,F6.2,6X,F6.2,8X,F6.2,6X,F7.2,4X,E8.2)", logD, logL, logDwlr, logrho, mdot_wlr));
}

}  // namespace driver
