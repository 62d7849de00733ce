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
    core::fatal(
        {fortio::list_line(" ", entry, ": R/RPHOT=", -1.0 / (U * RPHOT), " GIVES NO DENSITY TERM OF THE LINE FORCE")},
        std::string(entry) + ": R FAR INSIDE THE PHOTOSPHERE");
  return Wr;
}

}  // namespace

LineFactor FMPLS(const StarParams& star, const FmParams& fm, const IntervalGrid& grid, double DELTA, double U,
                 int order, bool cone_factor) {
  const double RPHOT = star.RPHOT;
  const double a = fm.ALPHAF;
  const double delta = DELTA;
  const auto [q, L] = cone_limits(grid.OPTPN);
  const double X2 = (RPHOT * U) * (RPHOT * U);
  const double AP1 = a + 1.0;
  const bool outside = 1.0 / U + RPHOT < 0.0;
  LineFactor r;
  if (outside && !(X2 > 1e-8)) {
    // Far from the star: the point-source limit of the density term (without
    // the disc factor q^2 that the limit of the general branch would carry).
    r.f = std::pow(0.5 * RPHOT * RPHOT, -delta);
    return r;
  }

  // Value: finite-cone factor FDC times the density term WDF = Wr^(-delta).
  const bool LCONE = outside;
  double FDC;
  if (LCONE) {
    FDC = cone_factor ? one_minus_power(X2, AP1) / (AP1 * X2) : 1.0;
  } else {
    FDC = 1.0 / (AP1 * X2);
    if (L * L * X2 >= 1.0) r.deep_inside = true;
  }
  const double z = q * q * X2;
  const double Wr = density_base("FMPLS0", z, U, RPHOT);
  const double WDF = std::pow(Wr, -delta);
  r.f = LCONE || cone_factor ? FDC * WDF : WDF;
  if (order < 1) return r;

  // First derivative.
  double FDC1;
  if (LCONE)
    FDC1 =
        cone_factor ? 2.0 * std::pow(1.0 - X2, a) / U - 2.0 * one_minus_power(X2, a + 1.0) / ((a + 1.0) * X2 * U) : 0.0;
  else
    FDC1 = -2.0 / ((a + 1.0) * X2 * U);
  const double sqS = std::sqrt(std::abs(1.0 - z));
  const double WDW1 = 2.0 * one_minus_root(z) / (U * U * U) - q * q * RPHOT * RPHOT / (U * sqS);
  const double WDF1 = delta * WDF * WDW1 / Wr;
  r.f1 = !LCONE && !cone_factor ? WDF1 : FDC * WDF1 + WDF * FDC1;
  if (order < 2) return r;

  // Second derivative, outside the star only.
  // The critical point of a dense wind can fall inside the photosphere,
  // where the finite-cone factor has no slope.
  if (!LCONE)
    core::fatal({fortio::list_line(" FMPLS: CRITICAL RADIUS R=", -1.0 / U, " CM (R/RPHOT=", -1.0 / (U * RPHOT),
                                   ") IS NOT OUTSIDE THE PHOTOSPHERIC RADIUS RPHOT=", RPHOT, " CM")},
                "UKRIT IS MUCH TOO LESS");
  const double R2 = RPHOT * RPHOT;
  const double U2 = U * U;
  const double FDC2 = cone_factor ? 6.0 * one_minus_power(X2, a + 1.0) / ((a + 1.0) * X2 * U2) -
                                        4.0 * a * R2 * std::pow(1.0 - X2, a - 1.0) - 6.0 * std::pow(1.0 - X2, a) / U2
                                  : 0.0;
  const double S = 1.0 - z;
  const double sqS2 = std::sqrt(S);
  const double W1p =
      3.0 * q * q * R2 / (sqS2 * U2) - q * q * q * q * R2 * R2 / (S * sqS2) - 6.0 * one_minus_root(z) / (U2 * U2);
  // WDF1 W1'/WDW1 written without the division by WDW1, which may vanish.
  const double WDF2 = delta * WDF * W1p / Wr + delta * (delta + 1.0) * WDF * WDW1 * WDW1 / (Wr * Wr);
  r.f2 = FDC * WDF2 + 2.0 * FDC1 * WDF1 + WDF * FDC2;
  return r;
}

LineFactor FMPL(const StarParams& star, const FmParams& fm, const IntervalGrid& grid, double DELTA,
                const FiniteConeTable& T, numerics::IntervalSearch& search, int MODE, bool ISNEW, double U, int order, core::OutputChannel& out) {
  const int NFM = T.NFM;
  if (NFM < 2)
    core::fatal({fortio::list_line(" FMPL0: THE FINITE-CONE TABLE HAS", NFM, " KNOTS")}, "FMPL0: NO FINITE-CONE TABLE");
  const int I = search.ISEARCH(MODE, U, T.FMU.data(), NFM, ISNEW, out);
  // A search that ends outside the table (interval 0 of an inward search,
  // interval NFM for a point inside the innermost knot) continues with the
  // straight lines of the table's ends.
  double V, V1, V2 = 0.0;
  if (search.LOUT1 || I < 1) {
    V1 = T.FMB(1);
    V = T.CNI(1) - (T.FMU(1) - U) * V1;
  } else if (search.LOUTN || I >= NFM) {
    const double d = T.FMU(NFM) - T.FMU(NFM - 1);
    V1 = T.FMB(NFM - 1) - 3.0 * T.FMD(NFM - 1) * d * d;
    V = T.CNI(NFM) + (U - T.FMU(NFM)) * V1;
  } else {
    const double t = U - T.FMU(I);
    V = T.CNI(I) + t * (T.FMB(I) + t * (T.FMC(I) + t * T.FMD(I)));
    V1 = T.FMB(I) + t * (2.0 * T.FMC(I) + 3.0 * t * T.FMD(I));
    V2 = 2.0 * T.FMC(I) + 6.0 * t * T.FMD(I);
  }
  const LineFactor F = FMPLS(star, fm, grid, DELTA, U, order, false);
  LineFactor r;
  r.deep_inside = F.deep_inside;
  r.f = V * F.f;
  if (order >= 1) r.f1 = V * F.f1 + F.f * V1;
  if (order >= 2) r.f2 = V * F.f2 + 2.0 * F.f1 * V1 + F.f * V2;
  return r;
}

}  // namespace hydro
