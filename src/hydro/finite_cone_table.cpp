// \brief The finite-cone factor tabulated along the previous pass's wind,
// fitted by a natural spline in u, with its outer part straightened where
// the table has a local maximum or lies beyond the new solution.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/bounded_interpolation.hpp"
#include "hydro/line_force.hpp"

namespace hydro {

using numerics::bounded::SPLINE;

namespace {

// Slope of the table at knot k; at the innermost knot, where the spline
// sets no coefficient of its own, the end slope of the last interval.
double knot_slope(const FiniteConeTable& T, int k) {
  if (k < T.NFM) return T.FMB(k);
  const int n = T.NFM;
  const double h = T.FMU(n) - T.FMU(n - 1);
  return T.FMB(n - 1) + h * (2.0 * T.FMC(n - 1) + 3.0 * h * T.FMD(n - 1));
}

// The straight line through knot K0+1 with slope S replaces the table from
// knot K0 outward.
void straighten_outward(FiniteConeTable& T, int K0, double S) {
  for (int i = K0; i >= 1; --i) {
    T.FMB(i) = S;
    T.CNI(i) = T.CNI(i + 1) + (T.FMU(i) - T.FMU(i + 1)) * S;
    T.FMC(i) = 0.0;
    T.FMD(i) = 0.0;
  }
}

}  // namespace

void FMPLNC(int NP, const HydroGrid& hyd, const IntegrationState& integ, const StarParams& star,
            const DerivedParams& der, const FmParams& fm, const RunControl& run, FiniteConeTable& T,
            core::OutputChannel& out) {
  const double RPHOT = star.RPHOT;
  const double ASOUND2 = der.ASOUND2;
  const double a = fm.ALPHAF;
  if (NP > ND1MAX) core::fatal({fortio::list_line(" FMPLNC: NP=", NP, " EXCEEDS", ND1MAX)}, "FMPLNC: NP TOO LARGE");

  // The knots: the grid points of the wind outside the photosphere that
  // move faster than half the sound speed, outermost first. A grid point
  // within MIN_KNOT_SPACING (relative, in u) of the last knot is passed
  // over, except the innermost, which takes the place of that knot (unless
  // it is knot 1). Next to the critical point the steps in w' put grid
  // points 1e-5 stellar radii apart, where the factor, computed from the
  // integrated u, w and w', changes by no more than the tolerance of the
  // integration: the natural spline through such knots turns that scatter
  // into a curvature 1e3-1e4 times the factor's own, and the curvature
  // enters the L'Hospital slope at the critical point of the next pass with
  // 1/(1 - alpha), which for alpha near 1 turns that slope negative.
  constexpr double MIN_KNOT_SPACING = 1e-3;
  int n = 0;     // knots so far
  int kcrit = 0;  // the knot at or just outside the critical point
  for (int i = 1; i <= NP; ++i) {
    const double U = hyd.UH(i);
    if (hyd.WH(i) <= ASOUND2 / 8.0 || 1.0 / U + RPHOT >= 0.0) break;
    const double X2 = (RPHOT * U) * (RPHOT * U);
    double cni = 1.0;
    if (X2 > 1e-8) {
      // 1 + s = sigma/(1 + sigma), sigma = dln v/dln r - 1.
      const double s = 2.0 * hyd.WH(i) / (hyd.WPH(i) * U);
      const double y = X2 * (1.0 + s);
      if (!(1.0 - y > 0.0) || !std::isfinite(y))
        core::fatal({fortio::list_line(" FMPLNC: AT POINT", i, " R/RPHOT=", -1.0 / (RPHOT * U),
                                       " THE VELOCITY DOES NOT GROW OUTWARD, X2*(1+S)=", y)},
                    "FMPLNC: NO FINITE-CONE FACTOR");
      cni = y == 0.0 ? 1.0 : -std::expm1((a + 1.0) * std::log1p(-y)) / ((a + 1.0) * y);
    }
    const bool innermost =
        i == NP || hyd.WH(i + 1) <= ASOUND2 / 8.0 || 1.0 / hyd.UH(i + 1) + RPHOT >= 0.0;
    const bool close = n >= 1 && std::abs(U - T.FMU(n)) < MIN_KNOT_SPACING * std::abs(U);
    if (close && !innermost) continue;
    if (close && n >= 2) {
      --n;
      kcrit = std::min(kcrit, n);
    }
    ++n;
    T.FMU(n) = U;
    T.CNI(n) = cni;
    if (i <= integ.ICRIT) kcrit = n;
  }
  T.NFM = n;
  const int NFM = T.NFM;
  if (NFM < 2)
    core::fatal({fortio::list_line(" FMPLNC: ONLY", NFM, " POINTS OUTSIDE THE PHOTOSPHERE",
                                   " MOVE FASTER THAN HALF THE SOUND SPEED")},
                "FMPLNC: NO FINITE-CONE TABLE");

  // A local maximum of the factor between the critical point and the outer
  // boundary (scanned only over the knots of the table).
  int m = 0;
  for (int k = std::min(kcrit, NFM); k >= 2; --k) {
    if (T.CNI(k) > T.CNI(k - 1)) {
      m = k;
      break;
    }
  }
  if (m != 0 && !run.FIRSTIT) out.print("(/,2X,'CNI WAS CORRECTED I= ',I3,' R=',F9.4)", m, -1.0 / (RPHOT * T.FMU(m)));

  SPLINE(T.FMU.data(), T.CNI.data(), T.FMB.data(), T.FMC.data(), T.FMD.data(), NFM);
  if (m == 0) return;

  // The extremum of the spline next to the maximum: a root of
  // b + 2 c t + 3 d t^2 within the interval (h < t <= 0, h < 0).
  int jfound = 0;
  double D = 0.0;
  double t = 0.0;
  for (int j = m - 1; j <= m && j <= NFM - 1; ++j) {
    const double b = T.FMB(j), c = T.FMC(j), d = T.FMD(j);
    const double h = T.FMU(j + 1) - T.FMU(j);
    D = (2.0 * c) * (2.0 * c) - 12.0 * d * b;
    if (D <= 0.0) continue;
    t = d == 0.0 ? -b / (2.0 * c) : -(std::sqrt(D) + 2.0 * c) / (6.0 * d);
    if (h < t && t <= 0.0) {
      jfound = j;
      break;
    }
    if (d != 0.0) {
      t = (std::sqrt(D) - 2.0 * c) / (6.0 * d);
      if (h < t && t <= 0.0) {
        jfound = j;
        break;
      }
    }
  }
  if (jfound == 0) core::fatal({fortio::list_line("Error: D=", D, " E=", t)}, "LOGICAL ERROR IN FMPLNC");

  // Straight from the first knot inward of the extremum whose slope exceeds
  // 0.12 RPHOT; without one, from the innermost knot.
  int k = jfound + 1;
  while (k <= NFM - 1 && !(T.FMB(k) > 0.12 * RPHOT)) ++k;
  const int K0 = std::min(k, NFM) - 1;
  const double S = knot_slope(T, K0 + 1);
  straighten_outward(T, K0, S);
  if (!run.FIRSTIT)
    out.print("(20X,'I= ',I3,' R=',F9.4,' GRAD/RPHOT=',F9.4)", K0, -1.0 / (RPHOT * T.FMU(K0 + 1)), S / RPHOT);
}

void FMPCOR(const HydroGrid& hyd, const StarParams& star, FiniteConeTable& T, core::OutputChannel& out) {
  const double RPHOT = star.RPHOT;
  const int NFM = T.NFM;
  int I0 = 0;
  for (int i = NFM; i >= 1; --i) {
    if (T.FMU(i) > hyd.UH(1)) {
      I0 = i;
      break;
    }
  }
  if (I0 == 0) core::fatal({}, " FMPCOR SAYS IDIOT-1");
  // Only the intervals of the fit (1..NFM-1) carry a quadratic coefficient.
  int I1 = 0;
  for (int i = I0; i <= NFM - 1; ++i) {
    if (T.FMC(i) != 0.0) {
      I1 = i;
      break;
    }
  }
  if (I1 == 0) core::fatal({}, " FMPCOR SAYS IDIOT-2");
  const double S = knot_slope(T, I1 + 1);
  straighten_outward(T, I1, S);
  out.print_list(" CNI WAS ADD.CORR. I=", I1, " R=", -1.0 / (RPHOT * T.FMU(I1 + 1)), " GRAD/RPHOT=", S / RPHOT);
}

}  // namespace hydro
