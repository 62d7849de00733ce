// \brief The line-force position factor: closed-form finite-cone factor
// [1 - (1 - X2)^(a+1)]/((a+1) X2) with X2 = (RPHOT/r)^2, the density term
// ((1 - sqrt(1 - q^2 X2)) r^2)^(-delta), and the tabulated finite-cone
// factor of the previous pass.
#include "hydro/line_force.hpp"

#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace hydro {

namespace {

struct ConeLimits {
  double q;  // stellar-disc factor of the density term
  double L;  // radius fraction below which the integration is warned
};

ConeLimits cone_limits(bool OPTPN) { return OPTPN ? ConeLimits{0.95, 0.965} : ConeLimits{0.995, 0.9965}; }

// 1 - sqrt(|1 - z|) without the loss of digits for small z.
double one_minus_root(double z) {
  const double S = std::abs(1.0 - z);
  return 1.0 - z >= 0.0 ? z / (1.0 + std::sqrt(S)) : 1.0 - std::sqrt(S);
}

// 1 - (1 - X2)^p without the loss of digits far from the star.
double one_minus_power(double X2, double p) { return -std::expm1(p * std::log1p(-X2)); }

// (1 - sqrt(S))/U^2 with S = |1 - z|, z = q^2 X2; it must be positive for
// the density term to exist.
double density_base(const char* entry, double z, double U, double RPHOT) {
  const double Wr = one_minus_root(z) / (U * U);
  if (!(Wr > 0.0) || !std::isfinite(Wr))
    core::fatal({fortio::list_record(fortio::out_items(" ", entry, ": R/RPHOT=", -1.0 / (U * RPHOT),
                                                        " GIVES NO DENSITY TERM OF THE LINE FORCE"))},
                std::string(entry) + ": R FAR INSIDE THE PHOTOSPHERE");
  return Wr;
}

}  // namespace

double LineForceFactor::FMPLS0(double U) {
  const double RPHOT = star_.RPHOT;
  const double a = fm_.ALPHAF;
  const double delta = crit_.DELTACUR;
  const auto [q, L] = cone_limits(grid_.OPTPN);
  const double X2 = (RPHOT * U) * (RPHOT * U);
  AP1 = a + 1.0;
  RU2 = X2;
  const bool outside = 1.0 / U + RPHOT < 0.0;
  if (outside && X2 > 1e-8) {
    LCONE = true;
    LFAR = false;
    FDC = OPTFMPL ? 1.0 : one_minus_power(X2, AP1) / (AP1 * X2);
    Wr_ = density_base("FMPLS0", q * q * X2, U, RPHOT);
    WDF = std::pow(Wr_, -delta);
    return FDC * WDF;
  }
  if (outside) {
    // Far from the star: the point-source limit of the density term (without
    // the disc factor q^2 that the limit of the general branch would carry).
    LFAR = true;
    LCONE = false;
    return std::pow(0.5 * RPHOT * RPHOT, -delta);
  }
  LCONE = false;
  LFAR = false;
  FDC = 1.0 / (AP1 * X2);
  if (L * L * X2 >= 1.0) integ_.IFMWARN = 1;
  Wr_ = density_base("FMPLS0", q * q * X2, U, RPHOT);
  WDF = std::pow(Wr_, -delta);
  return OPTFMPL ? WDF : FDC * WDF;
}

double LineForceFactor::FMPLS1(double U) {
  if (LFAR) return 0.0;
  const double RPHOT = star_.RPHOT;
  const double a = fm_.ALPHAF;
  const double delta = crit_.DELTACUR;
  const double q = cone_limits(grid_.OPTPN).q;
  const double X2 = (RPHOT * U) * (RPHOT * U);
  if (LCONE)
    FDC1 = OPTFMPL ? 0.0 : 2.0 * std::pow(1.0 - X2, a) / U - 2.0 * one_minus_power(X2, a + 1.0) / ((a + 1.0) * X2 * U);
  else
    FDC1 = -2.0 / ((a + 1.0) * X2 * U);
  const double z = q * q * X2;
  Wr_ = density_base("FMPLS1", z, U, RPHOT);
  const double sqS = std::sqrt(std::abs(1.0 - z));
  WDW1 = 2.0 * one_minus_root(z) / (U * U * U) - q * q * RPHOT * RPHOT / (U * sqS);
  WDF1 = delta * WDF * WDW1 / Wr_;
  if (!LCONE && OPTFMPL) return WDF1;
  return FDC * WDF1 + WDF * FDC1;
}

double LineForceFactor::FMPLS2(double U) {
  if (LFAR) return 0.0;
  if (!LCONE) core::fatal({}, "UKRIT IS MUCH TOO LESS");
  const double RPHOT = star_.RPHOT;
  const double a = fm_.ALPHAF;
  const double delta = crit_.DELTACUR;
  const double q = cone_limits(grid_.OPTPN).q;
  const double X2 = (RPHOT * U) * (RPHOT * U);
  const double R2 = RPHOT * RPHOT;
  const double U2 = U * U;
  const double FDC2 = OPTFMPL ? 0.0
                              : 6.0 * one_minus_power(X2, a + 1.0) / ((a + 1.0) * X2 * U2) -
                                    4.0 * a * R2 * std::pow(1.0 - X2, a - 1.0) - 6.0 * std::pow(1.0 - X2, a) / U2;
  const double z = q * q * X2;
  const double S = 1.0 - z;
  const double sqS = std::sqrt(S);
  const double Wr = density_base("FMPLS2", z, U, RPHOT);
  const double W1p = 3.0 * q * q * R2 / (sqS * U2) - q * q * q * q * R2 * R2 / (S * sqS) - 6.0 * one_minus_root(z) / (U2 * U2);
  // WDF1 W1'/WDW1 written without the division by WDW1, which may vanish.
  const double WDF2 = delta * WDF * W1p / Wr + delta * (delta + 1.0) * WDF * WDW1 * WDW1 / (Wr * Wr);
  return FDC * WDF2 + 2.0 * FDC1 * WDF1 + WDF * FDC2;
}

double LineForceFactor::FMPL0(int MODE, double U) {
  auto& T = table_;
  const int NFM = T.NFM;
  if (NFM < 2)
    core::fatal({fortio::list_record(fortio::out_items(" FMPL0: THE FINITE-CONE TABLE HAS", NFM, " KNOTS"))},
                "FMPL0: NO FINITE-CONE TABLE");
  const int I = T.search.ISEARCH(MODE, U, T.FMU.data(), NFM, integ_.ISNEW);
  IFM = I;
  double V;
  // A search that ends outside the table (interval 0 of an inward search,
  // interval NFM for a point inside the innermost knot) continues with the
  // straight lines of the table's ends.
  if (T.search.LOUT1 || I < 1) {
    side_ = Side::beyond_outer;
    V = T.CNI(1) - (T.FMU(1) - U) * T.FMB(1);
  } else if (T.search.LOUTN || I >= NFM) {
    side_ = Side::beyond_inner;
    const double d = T.FMU(NFM) - T.FMU(NFM - 1);
    V = T.CNI(NFM) + (U - T.FMU(NFM)) * (T.FMB(NFM - 1) - 3.0 * T.FMD(NFM - 1) * d * d);
  } else {
    side_ = Side::inside;
    const double t = U - T.FMU(I);
    DUFM = t;
    V = T.CNI(I) + t * (T.FMB(I) + t * (T.FMC(I) + t * T.FMD(I)));
  }
  FMT0 = V;
  OPTFMPL = true;
  FMS0 = FMPLS0(U);
  OPTFMPL = false;
  return V * FMS0;
}

double LineForceFactor::FMPL1(int /*MODE*/, double U) {
  const auto& T = table_;
  double V1;
  switch (side_) {
    case Side::beyond_outer: V1 = T.FMB(1); break;
    case Side::beyond_inner: {
      const int NFM = T.NFM;
      const double d = T.FMU(NFM) - T.FMU(NFM - 1);
      V1 = T.FMB(NFM - 1) - 3.0 * T.FMD(NFM - 1) * d * d;
      break;
    }
    default: {
      const double t = DUFM;
      V1 = T.FMB(IFM) + t * (2.0 * T.FMC(IFM) + 3.0 * t * T.FMD(IFM));
    }
  }
  FMT1 = V1;
  OPTFMPL = true;
  FMS1 = FMPLS1(U);
  OPTFMPL = false;
  return FMT0 * FMS1 + FMS0 * V1;
}

double LineForceFactor::FMPL2(int /*MODE*/, double U) {
  const auto& T = table_;
  const double V2 = side_ == Side::inside ? 2.0 * T.FMC(IFM) + 6.0 * DUFM * T.FMD(IFM) : 0.0;
  OPTFMPL = true;
  const double F2 = FMPLS2(U);
  OPTFMPL = false;
  return FMT0 * F2 + 2.0 * FMS1 * FMT1 + FMS0 * V2;
}

}  // namespace hydro
