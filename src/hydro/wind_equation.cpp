// \brief Right-hand side of the CAK wind equation
// F(u, w, w') = (1 - S0/(2w)) w' - PHI(u) - CAKFAC f(u) w^(-delta/2) w'^alpha = 0
// integrated with w' as the independent variable: du/dw' = -F_w'/(F_u + w' F_w),
// finite through the critical point, where it is the larger root of the
// quadratic that L'Hospital's rule gives.
#include "hydro/wind_equation.hpp"

#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace hydro {

WindTerms WindEquation::terms(double u, int order, int MODE) {
  WindTerms t;
  const double GM = der_.GM;
  const double VROT = star_.VROT;
  if (run_.OPTCFT) {
    // The G entries read S0 and S1 of the current point.
    t.S0 = cforce_.SFCFT0(u);
    t.S1 = cforce_.SFCFT1(u);
    if (order >= 2) t.S2 = cforce_.SFCFT2(u);
    crit_.S0 = t.S0;
    crit_.S1 = t.S1;
    const double G = cforce_.GFCFT0(u, t.NE);
    t.PHI = GM * G - VROT * u;
    if (order >= 1) t.PHI1 = GM * cforce_.GFCFT1(u, t.NE1) - VROT;
    if (order >= 2) t.PHI2 = GM * cforce_.GFCFT2(u, t.NE2);
  } else {
    const double a2 = der_.ASOUND2;
    t.S0 = a2;
    crit_.S0 = a2;
    crit_.S1 = 0.0;
    if (run_.OPTNE) {
      const double G0 = der_.GAMMA0 / 1.2;
      t.NE = cforce_.EDEN0(u);
      if (order >= 1) t.NE1 = cforce_.EDEN1(u);
      if (order >= 2) t.NE2 = cforce_.EDEN2(u);
      t.PHI = -((1.0 - G0 * t.NE) * GM + 2.0 * a2 / u + VROT * u);
      t.PHI1 = GM * G0 * t.NE1 + 2.0 * a2 / (u * u) - VROT;
      t.PHI2 = GM * G0 * t.NE2 - 4.0 * a2 / (u * u * u);
    } else {
      t.PHI = -(2.0 * a2 / u + GM + VROT * u);
      t.PHI1 = 2.0 * a2 / (u * u) - VROT;
      t.PHI2 = -4.0 * a2 / (u * u * u);
    }
  }

  double F0, F1 = 0.0, F2 = 0.0;
  if (run_.FIRSTIT) {
    F0 = lforce_.FMPLS0(u);
    if (order >= 1) F1 = lforce_.FMPLS1(u);
    if (order >= 2) F2 = lforce_.FMPLS2(u);
  } else {
    F0 = lforce_.FMPL0(MODE, u);
    if (order >= 1) F1 = lforce_.FMPL1(MODE, u);
    if (order >= 2) F2 = lforce_.FMPL2(MODE, u);
  }
  if (run_.OPTCFT || run_.OPTNE) {
    const double d = crit_.DELTACUR;
    const double NE = t.NE;
    // NE^delta and its derivatives d NE^(delta-1), d (d-1) NE^(delta-2).
    const double nd = std::pow(NE, d);
    const double nd1 = d * nd / NE;
    t.f = F0 * nd;
    t.f1 = F1 * nd + nd1 * t.NE1 * F0;
    if (order >= 2)
      t.f2 = F2 * nd + 2.0 * nd1 * t.NE1 * F1 + F0 * (nd1 * t.NE2 + (d - 1.0) * nd1 / NE * t.NE1 * t.NE1);
    if (run_.OPTFMI) {
      t.f *= integ_.CKCUR;
      t.f1 *= integ_.CKCUR;
      t.f2 *= integ_.CKCUR;
    }
  } else {
    t.f = F0;
    t.f1 = F1;
    t.f2 = F2;
  }
  return t;
}

WindResidual WindEquation::residual(double u, double w, double wp, int MODE) {
  const WindTerms t = terms(u, 0, MODE);
  WindResidual r;
  r.inertia = (1.0 - t.S0 / (2.0 * w)) * wp;
  r.PHI = t.PHI;
  r.line = der_.CAKFAC * t.f * std::pow(w, -crit_.DELTACUR / 2.0) * std::pow(wp, integ_.ALPHACUR);
  return r;
}

void WindEquation::stop_at(const char* what, double u, double w) const {
  const double RPHOT = star_.RPHOT;
  core::fatal({fortio::list_record(fortio::out_items(" R-CRIT=", -1.0 / (crit_.UC * RPHOT), " R=", -1.0 / (RPHOT * u),
                                                      " CURRENT VELOCITY=", std::sqrt(2.0 * std::abs(w)) * 1e-5,
                                                      " (KM/S)"))},
              std::string("FCN: ") + what);
}

void WindEquation::lhospital(double u, double w, double wp, double* YPRIME) {
  const WindTerms t = terms(u, 2, integ_.IDIR);
  if (t.f == 0.0 || w == 0.0 || wp == 0.0) stop_at("NO LINE FORCE OR VELOCITY AT THE CRITICAL POINT", u, w);
  const double a = integ_.ALPHACUR;
  const double d = crit_.DELTACUR;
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
    fortio::print_list(" NO INITIAL POINT(L- HOSPITAL): B=", B, " C=", Q);
    stop_at("ZERO DENOMINATOR OF THE L'HOSPITAL SLOPE", u, w);
  }
  if (y < 0.0) {
    fortio::print_list(" NO INITIAL POINT(L- HOSPITAL)");
    stop_at("NO INITIAL POINT(L- HOSPITAL)", u, w);
  }
  YPRIME[0] = y;
  YPRIME[1] = wp * y;
  integ_.LHOSP = false;
  YPMEM = y;
}

void WindEquation::FCN(int N, double X, const double* Y, double* YPRIME) {
  if (integ_.OPTSUB) {
    // Hydrostatic limit deep in the subsonic wind: d(ln w)/du = -2 GM G/S0.
    const double u = X;
    const double S0 = cforce_.SFCFT0(u);
    crit_.S0 = S0;
    crit_.S1 = cforce_.SFCFT1(u);
    double NE = 0.0;
    const double G = cforce_.GFCFT0(u, NE);
    if (S0 < 0.0) {
      core::fatal({fortio::list_record(fortio::out_items("SECOND SONIC POINT AT R=", -1.0 / (X * star_.RPHOT)))},
                  "FCN: SECOND SONIC POINT");
    }
    if (S0 == 0.0)
      core::fatal({fortio::list_record(fortio::out_items(" FCN: SOUND SPEED 0 AT R=", -1.0 / (X * star_.RPHOT)))},
                  "FCN: NO SOUND SPEED");
    YPRIME[0] = -2.0 * der_.GM * G / S0;
    return;
  }
  (void)N;
  const double u = Y[0];
  const double w = Y[1];
  const double wp = X;
  if (integ_.LHOSP) {
    lhospital(u, w, wp, YPRIME);
    return;
  }
  if (w == 0.0) stop_at("ZERO VELOCITY", u, w);
  if (w < 0.0) {
    if (integ_.JTRIAL > 3 && !run_.FIRSTIT) fortio::print_list(" -VELOCITY YPRIME-MEMORY HAS BEEN USED");
    YPRIME[0] = YPMEM;
    integ_.FCNOK = false;
  } else {
    const WindTerms t = terms(u, 1, integ_.IDIR);
    const double a = integ_.ALPHACUR;
    const double d = crit_.DELTACUR;
    const double C = der_.CAKFAC;
    const double q = std::pow(w, -d / 2.0);
    const double wpa1 = std::pow(wp, a - 1.0);
    const double D = a * C * t.f * q * wpa1 - 1.0 + t.S0 / (2.0 * w);
    bool use_memory = false;
    if (integ_.IDIR == 1) {
      use_memory = D > 0.0;
    } else if (D < 0.0) {
      const double A = a * C * t.f * wpa1;
      const double dmax = -2.0 * std::log10(1.1 / A) / std::log10(w);
      fortio::print_list("NO STABLE WIND, DELTA SHOULD BE SMALLER OR ALPHA HIGHER");
      core::fatal({fortio::list_record(fortio::out_items("WITH THE CURRENT ALPHA DELTA SHOULD BE SMALLER THAN", dmax,
                                                          " CURRENT VELOCITY=", std::sqrt(2.0 * w) * 1e-5,
                                                          " (KM/S)"))},
                  "FCN: NO STABLE WIND");
    }
    if (!use_memory) {
      const double wpa = wpa1 * wp;
      const double Nm = wp * wp * t.S0 / (2.0 * w * w) - t.PHI1 - C * q * t.f1 * wpa +
                        d * C * q * t.f * wpa * wp / (2.0 * w) - wp * t.S1 / (2.0 * w);
      if (Nm == 0.0) stop_at("ZERO DENOMINATOR OF DU/DW'", u, w);
      const double s = D / Nm;
      if (!std::isfinite(s)) stop_at("NO FINITE DU/DW'", u, w);
      if (s < 0.0)
        use_memory = true;
      else
        YPRIME[0] = s;
    }
    if (use_memory) {
      YPRIME[0] = YPMEM;
      integ_.FCNOK = false;
    }
  }
  YPRIME[1] = X * YPRIME[0];
  YPMEM = YPRIME[0];
}

}  // namespace hydro
