// \brief Right-hand side of the CAK wind equation
// F(u, w, w') = (1 - S0/(2w)) w' - PHI(u) - CAKFAC f(u) w^(-delta/2) w'^alpha = 0
// integrated with w' as the independent variable: du/dw' = -F_w'/(F_u + w' F_w),
// finite through the critical point, where it is the larger root of the
// quadratic that L'Hospital's rule gives.
#include "hydro/wind_equation.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "hydro/continuum_force.hpp"

namespace hydro {

namespace {

// The non-line terms PHI and their derivatives, with the sound speed and
// the electron density of the option.
void continuum_terms(const WindInputs& in, double u, int order, WindTerms& t) {
  const double GM = in.der.GM;
  const double VROT = in.star.VROT;
  if (in.run.OPTCFT) {
    const SoundSpeed S = SFCFT(in.cont, in.star, u, std::max(order, 1));
    t.S0 = S.S0;
    t.S1 = S.S1;
    t.S2 = S.S2;
    const ContinuumG G = GFCFT(in.cont, in.star, in.der, S, u, order);
    t.NE = G.NE;
    t.NE1 = G.NE1;
    t.NE2 = G.NE2;
    t.PHI = GM * G.G - VROT * u;
    if (order >= 1) t.PHI1 = GM * G.G1 - VROT;
    if (order >= 2) t.PHI2 = GM * G.G2;
    return;
  }
  const double a2 = in.der.ASOUND2;
  t.S0 = a2;
  if (in.run.OPTNE) {
    const double G0 = in.der.GAMMA0 / 1.2;
    const ElectronDensity E = EDEN(in.cont, in.star, u, order);
    t.NE = E.NE;
    t.NE1 = E.NE1;
    t.NE2 = E.NE2;
    t.PHI = -((1.0 - G0 * t.NE) * GM + 2.0 * a2 / u + VROT * u);
    t.PHI1 = GM * G0 * t.NE1 + 2.0 * a2 / (u * u) - VROT;
    t.PHI2 = GM * G0 * t.NE2 - 4.0 * a2 / (u * u * u);
  } else {
    t.PHI = -(2.0 * a2 / u + GM + VROT * u);
    t.PHI1 = 2.0 * a2 / (u * u) - VROT;
    t.PHI2 = -4.0 * a2 / (u * u * u);
  }
}

// Ends the run at (u, w) with the radii of the point and of the critical
// point and the velocity.
[[noreturn]] void stop_at(const WindInputs& in, const char* what, double u, double w) {
  const double RPHOT = in.star.RPHOT;
  core::fatal({fortio::list_line(" R-CRIT=", -1.0 / (in.crit.UC * RPHOT), " R=", -1.0 / (RPHOT * u),
                                 " CURRENT VELOCITY=", std::sqrt(2.0 * std::abs(w)) * 1e-5, " (KM/S)")},
              std::string("FCN: ") + what);
}

// du/dw' and dw/dw' at the critical point by L'Hospital's rule.
void lhospital(const WindInputs& in, numerics::IntervalSearch& search, WindIntegration& wi, double u, double w,
               double wp, double* YPRIME, core::OutputChannel& out) {
  const WindTerms t = wind_terms(in, search, u, 2, wi.IDIR, out);
  wi.IFMWARN = wi.IFMWARN || t.deep_inside;
  if (t.f == 0.0 || w == 0.0 || wp == 0.0) stop_at(in, "NO LINE FORCE OR VELOCITY AT THE CRITICAL POINT", u, w);
  const double a = in.integ.ALPHACUR;
  const double d = in.crit.DELTACUR;
  const double PHI = t.PHI;
  const double fr1 = t.f1 / t.f;
  const double fr2 = t.f2 / t.f;
  const double r = wp / w;
  const double P = a * PHI / (wp * wp);
  const double B = 2.0 * a * PHI * fr1 / ((1.0 - a) * wp) + 1.5 * wp * t.S0 / (w * w) - t.S1 / w -
                   (2.0 * a + 1.0) * d * PHI / (2.0 * (1.0 - a) * w);
  const double Q = t.PHI2 + wp * (d * PHI * fr1 / (1.0 - a) + t.S2 / 2.0) / w + t.S0 * r * r * r -
                   ((d / 2.0 + 1.0) * d * PHI / (2.0 * (1.0 - a)) + t.S1) * r * r - PHI * fr2 / (1.0 - a);
  double D2 = B * B - 4.0 * P * Q;
  if (D2 < 0.0) D2 = 0.0;
  const double y = (B + std::sqrt(D2)) / (2.0 * Q);
  if (Q == 0.0 || !std::isfinite(y)) {
    out.print_list(" NO INITIAL POINT(L- HOSPITAL): B=", B, " C=", Q);
    stop_at(in, "ZERO DENOMINATOR OF THE L'HOSPITAL SLOPE", u, w);
  }
  if (y < 0.0) {
    out.print_list(" NO INITIAL POINT(L- HOSPITAL)");
    stop_at(in, "NO INITIAL POINT(L- HOSPITAL)", u, w);
  }
  YPRIME[0] = y;
  YPRIME[1] = wp * y;
  wi.LHOSP = false;
  wi.YPMEM = y;
}

// d(ln w)/du = -2 GM G/S0 in the hydrostatic limit deep in the subsonic wind.
void hydrostatic_slope(const WindInputs& in, double u, double* YPRIME) {
  const SoundSpeed S = SFCFT(in.cont, in.star, u, 1);
  const ContinuumG G = GFCFT(in.cont, in.star, in.der, S, u, 0);
  if (S.S0 < 0.0)
    core::fatal({fortio::list_line("SECOND SONIC POINT AT R=", -1.0 / (u * in.star.RPHOT))}, "FCN: SECOND SONIC POINT");
  if (S.S0 == 0.0)
    core::fatal({fortio::list_line(" FCN: SOUND SPEED 0 AT R=", -1.0 / (u * in.star.RPHOT))}, "FCN: NO SOUND SPEED");
  YPRIME[0] = -2.0 * in.der.GM * G.G / S.S0;
}

// The two sides of the wind equation D du = Nm dw' at (u, w, w') with the
// line and continuum terms t (D the w'-side, Nm the u-side), as the
// forms with w' or with u as the abscissa both take them.
struct WindSides {
  double D, Nm;
};
WindSides wind_sides(const WindInputs& in, const WindTerms& t, double w, double wp) {
  const double a = in.integ.ALPHACUR;
  const double d = in.crit.DELTACUR;
  const double C = in.der.CAKFAC;
  const double q = std::pow(w, -d / 2.0);
  const double wpa1 = std::pow(wp, a - 1.0);
  const double wpa = wpa1 * wp;
  return {a * C * t.f * q * wpa1 - 1.0 + t.S0 / (2.0 * w),
          wp * wp * t.S0 / (2.0 * w * w) - t.PHI1 - C * q * t.f1 * wpa + d * C * q * t.f * wpa * wp / (2.0 * w) -
              wp * t.S1 / (2.0 * w)};
}

}  // namespace

LineFactor line_force_factor(const WindInputs& in, numerics::IntervalSearch& search, double DELTA, int MODE, bool ISNEW,
                             double u, int order, core::OutputChannel& out) {
  if (in.run.FIRSTIT) return FMPLS(in.star, in.fm, in.grid, DELTA, u, order);
  return FMPL(in.star, in.fm, in.grid, DELTA, in.fmtab, search, MODE, ISNEW, u, order, out);
}

WindTerms wind_terms(const WindInputs& in, numerics::IntervalSearch& search, double u, int order, int MODE,
                     core::OutputChannel& out) {
  WindTerms t;
  continuum_terms(in, u, order, t);
  const double d = in.crit.DELTACUR;
  const LineFactor L = line_force_factor(in, search, d, MODE, false, u, order, out);
  t.deep_inside = L.deep_inside;
  const double F0 = L.f, F1 = L.f1, F2 = L.f2;
  if (in.run.OPTCFT || in.run.OPTNE) {
    const double NE = t.NE;
    // NE^delta and its derivatives d NE^(delta-1), d (d-1) NE^(delta-2).
    const double nd = std::pow(NE, d);
    const double nd1 = d * nd / NE;
    t.f = F0 * nd;
    t.f1 = F1 * nd + nd1 * t.NE1 * F0;
    if (order >= 2) t.f2 = F2 * nd + 2.0 * nd1 * t.NE1 * F1 + F0 * (nd1 * t.NE2 + (d - 1.0) * nd1 / NE * t.NE1 * t.NE1);
    if (in.run.OPTFMI) {
      t.f *= in.integ.CKCUR;
      t.f1 *= in.integ.CKCUR;
      t.f2 *= in.integ.CKCUR;
    }
  } else {
    t.f = F0;
    t.f1 = F1;
    t.f2 = F2;
  }
  return t;
}

WindResidual wind_residual(const WindInputs& in, numerics::IntervalSearch& search, double u, double w, double wp,
                           core::OutputChannel& out, int MODE) {
  const WindTerms t = wind_terms(in, search, u, 0, MODE, out);
  WindResidual r;
  r.inertia = (1.0 - t.S0 / (2.0 * w)) * wp;
  r.PHI = t.PHI;
  r.line = in.der.CAKFAC * t.f * std::pow(w, -in.crit.DELTACUR / 2.0) * std::pow(wp, in.integ.ALPHACUR);
  return r;
}

bool FCN(const WindInputs& in, numerics::IntervalSearch& search, WindIntegration& wi, double X, const double* Y,
         double* YPRIME, core::OutputChannel& out) {
  if (wi.OPTSUB) {
    hydrostatic_slope(in, X, YPRIME);
    return true;
  }
  const double u = Y[0];
  const double w = Y[1];
  const double wp = X;
  if (wi.LHOSP) {
    lhospital(in, search, wi, u, w, wp, YPRIME, out);
    return true;
  }
  if (w == 0.0) stop_at(in, "ZERO VELOCITY", u, w);
  bool formed = true;
  if (w < 0.0) {
    if (wi.JTRIAL > 3 && !in.run.FIRSTIT) out.print_list(" -VELOCITY YPRIME-MEMORY HAS BEEN USED");
    YPRIME[0] = wi.YPMEM;
    formed = false;
  } else {
    const WindTerms t = wind_terms(in, search, u, 1, wi.IDIR, out);
    wi.IFMWARN = wi.IFMWARN || t.deep_inside;
    const WindSides sides = wind_sides(in, t, w, wp);
    const double D = sides.D;
    bool use_memory = false;
    if (wi.IDIR == 1) {
      use_memory = D > 0.0;
    } else if (D < 0.0) {
      const double A = in.integ.ALPHACUR * in.der.CAKFAC * t.f * std::pow(wp, in.integ.ALPHACUR - 1.0);
      const double dmax = -2.0 * std::log10(1.1 / A) / std::log10(w);
      out.print_list("NO STABLE WIND, DELTA SHOULD BE SMALLER OR ALPHA HIGHER");
      core::fatal({fortio::list_line("WITH THE CURRENT ALPHA DELTA SHOULD BE SMALLER THAN", dmax,
                                     " CURRENT VELOCITY=", std::sqrt(2.0 * w) * 1e-5, " (KM/S)")},
                  "FCN: NO STABLE WIND");
    }
    if (!use_memory) {
      const double Nm = sides.Nm;
      if (Nm == 0.0) stop_at(in, "ZERO DENOMINATOR OF DU/DW'", u, w);
      const double s = D / Nm;
      if (!std::isfinite(s)) stop_at(in, "NO FINITE DU/DW'", u, w);
      if (s < 0.0)
        use_memory = true;
      else
        YPRIME[0] = s;
    }
    if (use_memory) {
      YPRIME[0] = wi.YPMEM;
      formed = false;
    }
  }
  YPRIME[1] = X * YPRIME[0];
  wi.YPMEM = YPRIME[0];
  return formed;
}

bool FCN_RADIUS(const WindInputs& in, numerics::IntervalSearch& search, WindIntegration& wi, double u, const double* Y,
                double* YPRIME, core::OutputChannel& out) {
  const double wp = Y[0];
  const double w = Y[1];
  if (!(w > 0.0) || !(wp > 0.0) || !(u < 0.0)) return false;
  const WindTerms t = wind_terms(in, search, u, 1, 1, out);
  wi.IFMWARN = wi.IFMWARN || t.deep_inside;
  // The same two sides of the wind equation as in FCN: D du = Nm dw'. The
  // supersonic branch outside the critical point has D < 0; D = 0 would be
  // a second critical point, which this branch does not pass.
  const WindSides sides = wind_sides(in, t, w, wp);
  if (!(sides.D < 0.0)) return false;
  const double s = sides.Nm / sides.D;
  if (!std::isfinite(s)) return false;
  YPRIME[0] = s;
  YPRIME[1] = wp;
  return true;
}

}  // namespace hydro
