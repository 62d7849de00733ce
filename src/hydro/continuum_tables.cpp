// \brief Continuum-force, sound-speed, electron-density and opacity tables:
// splines over x = -1/(1 - 0.95/r), straightened where the seven-point
// electron density overshoots and cut where the earlier model turns
// supersonic, with the inner parabola of the electron density.
#include "hydro/continuum_tables.hpp"

#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/bounded_interpolation.hpp"
#include "numerics/matrix_vector.hpp"

namespace hydro {

using numerics::bounded::SPLINE;

namespace {

// Thresholds that the tests compare as single-precision literals.
constexpr double EPS_SLOPE = static_cast<double>(5E-4f);
constexpr double OPA_RATIO = static_cast<double>(0.075f);
constexpr double GRAD_OPA3 = static_cast<double>(0.03f);
constexpr double VFRAC = static_cast<double>(0.05f);

// Radii in stellar radii into knots x, in place; every radius must lie above
// 0.95 and the radii must increase.
void radii_to_knots(core::Array1<double>& R, int n, const char* table, const char* stop_text) {
  for (int j = 1; j <= n; ++j) {
    const double r = R(j);
    const double q = 1.0 - 0.95 / r;
    if (!(q > 0.0) || !std::isfinite(q))
      core::fatal({fortio::list_line(" ", table, ": RADIUS", r, " AT POINT", j, " DOES NOT LIE ABOVE 0.95 RSTAR")},
                  stop_text);
    if (j > 1 && !(r > 0.95 / (1.0 + 1.0 / R(j - 1))))
      core::fatal({fortio::list_line(" ", table, ": RADIUS", r, " AT POINT", j, " DOES NOT INCREASE")}, stop_text);
    R(j) = -1.0 / q;
  }
}

// Parabola v + q (x - x0)^2 below the first knot with the value e1 and the
// slope b1 at x1 and its minimum 0.975 e1 at x0, stored as D = x0, B = q,
// C = v in element n of the coefficients.
void store_inner_parabola(double e1, double b1, double x1, int n, core::Array1<double>& B, core::Array1<double>& C,
                          core::Array1<double>& D) {
  const double x0 = x1 - 0.05 * e1 / b1;
  const double t = x1 - x0;
  const double q = b1 / (2.0 * t);
  D(n) = x0;
  B(n) = q;
  C(n) = e1 - t * t * q;
}

void seven_point_table(ContinuumTables& tab, core::OutputChannel& out) {
  auto& X = tab.REDEN7;
  auto& E = tab.EDEN7;
  auto& B = tab.BED7;
  auto& C = tab.CED7;
  auto& D = tab.DED7;
  radii_to_knots(X, NINT, "EDEN7", "EDSTRUCT IS OUT OF RANGE");
  auto radius = [&X](int j) { return table_radius(X(j)); };

  int count = 0;
  int IC = 0;
  double L[NINT] = {};
  for (;;) {
    SPLINE(X.data(), E.data(), B.data(), C.data(), D.data(), NINT);
    numerics::LINEAR(X.data(), E.data(), L, NINT);
    int last = 0;
    for (int i = 1; i <= NINT - 1; ++i) {
      if (std::abs(B(i)) > EPS_SLOPE && B(i) * L[i - 1] < 0.0) {
        ++count;
        last = i;
      }
    }
    if (count == 1 && IC == 0) {
      const int i = last;
      IC = i;
      if (L[i - 1] < 0.0) {
        X(i + 1) = X(i + 1) + (X(i) - X(i + 1)) / 3.0;
        E(i) = E(i) - (E(i) - E(i + 1)) / 3.0;
      } else {
        X(i) = X(i) + (X(i + 1) - X(i)) / 3.0;
        E(i + 1) = E(i + 1) - (E(i + 1) - E(i)) / 3.0;
      }
      out.print_list(" N(E)/N(H) CHANGED I=", i + 1, " R=", radius(i + 1), " NE/NH=", E(i + 1), " I=", i,
                     " R=", radius(i), " NE/NH=", E(i));
      continue;
    }
    break;
  }
  if (count > 1) {
    if (IC == 0) {
      const double L1 = L[0];
      for (int j = 1; j <= NINT; ++j) {
        E(j) = E(1) + (X(j) - X(1)) * L1;
        B(j) = L1;
        C(j) = D(j) = 0.0;
      }
      out.print_list(" 1 N(E)/N(H) IS LINEAR EXTRAPOL. I=1 GRAD=", B(1), " LAST NE/NH=", E(NINT));
    } else {
      const double b = B(IC);
      for (int j = IC; j <= NINT; ++j) {
        E(j) = E(IC) + (X(j) - X(IC)) * b;
        B(j) = b;
        C(j) = D(j) = 0.0;
      }
      out.print_list(" 2 N(E)/N(H) IS LINEAR EXTRAP. I=", IC, " GRAD=", B(IC), " LAST NE/NH=", E(NINT));
    }
  }
  if (B(1) > 0.0 && E(NINT) < E(1)) {
    for (int j = 2; j <= NINT; ++j) E(j) = E(1);
    B.fill(0.0);
    C.fill(0.0);
    D.fill(0.0);
    out.print_list(" N(E)/N(H) IS SET CONSTANT, SINCE GRAD CHANGES TOO", " STRONGLY FOR 7 D. P.");
  }
  if (B(1) != 0.0) store_inner_parabola(E(1), B(1), X(1), NINT, B, C, D);
}

// The tables of record 3; returns the inner radius (u) of the wind
// solution, moved to the cut point near the photosphere if there is one.
double forty_one_point_tables(double GAMFAC, double GM, double RPHOT, double UE, double UINNER, ContinuumTables& tab,
                              core::OutputChannel& out) {
  constexpr int N = NDMAX;
  auto& RG = tab.RG;
  radii_to_knots(RG, N, "RG", "T-STRUCT IS OUT OF RANGE");
  auto radius = [&RG](int j) { return table_radius(RG(j)); };

  tab.RGASMU = BOLTZ / UE / AMH;
  tab.BGF.fill(1.0);
  for (int j = 1; j <= N; ++j) tab.VS2G(j) = tab.RGASMU * tab.TEFFG(j);
  SPLINE(RG.data(), tab.VS2G.data(), tab.BVS.data(), tab.CVS.data(), tab.DVS.data(), N);

  // Where the earlier model turns supersonic with a small flux-opacity
  // ratio, it is taken isothermal from KLCM outward.
  int KLCM = N - 1;
  for (int j = 3; j <= N; ++j) {
    if (tab.OPAFLUX3(j) / tab.OPAFLUX2(j) < OPA_RATIO && tab.VG(j) * 1e5 > std::sqrt(tab.VS2G(j))) {
      if (std::abs(tab.BVS(j)) > std::abs(tab.BVS(j - 1))) {
        KLCM = j - 2;
        break;
      }
      if (tab.TEFFG(j) == tab.TEFFG(N)) {
        KLCM = j - 1;
        break;
      }
    }
  }
  tab.KLCM = KLCM;
  tab.BVS(KLCM) = tab.CVS(KLCM) = tab.DVS(KLCM) = 0.0;
  for (int j = KLCM + 1; j <= N; ++j) {
    tab.BVS(j) = 0.0;
    tab.VS2G(j) = tab.VS2G(KLCM);
    tab.TEFFG(j) = tab.VS2G(j) / tab.RGASMU;
    tab.OPAFLUX2(j) = tab.OPAFLUX2(KLCM);
    tab.BGF(j) = 0.0;
    tab.CVS(j) = tab.DVS(j) = 0.0;
  }

  SPLINE(RG.data(), tab.EDENH.data(), tab.BNE.data(), tab.CNE.data(), tab.DNE.data(), N);
  if (tab.BNE(1) > 0.0 && tab.EDENH(N) < tab.EDEN7(1))
    out.print_list(" A PROGRAM CRASH MIGHT BE CAUSED BY STRONG", " CHANGES OF N(E)/N(H)");
  SPLINE(RG.data(), tab.OPAROSH.data(), tab.BROS.data(), tab.CROS.data(), tab.DROS.data(), N);

  // G = Gamma - 1 + (2 a^2 r - r^2 da^2/dr)/GM, in units of GM/r^2; with
  // 0.95 RPHOT x^2 da^2/dx = r^2 da^2/dr.
  for (int j = 1; j <= N; ++j) {
    const double r = 0.95 * RPHOT / (1.0 + 1.0 / RG(j));
    const double Gam = GAMFAC * tab.OPAFLUX2(j);
    if (tab.BGF(j) != 0.0)
      tab.OPAFLUX2(j) = -((1.0 - Gam) * GM - 2.0 * tab.VS2G(j) * r + 0.95 * RPHOT * RG(j) * RG(j) * tab.BVS(j)) / GM;
    else
      tab.OPAFLUX2(j) = Gam - 1.0;
  }
  SPLINE(RG.data(), tab.OPAFLUX2.data(), tab.BGF.data(), tab.CGF.data(), tab.DGF.data(), KLCM);
  tab.OPAFLUX2(KLCM) = tab.OPAFLUX2(KLCM + 1);

  out.print(
      "('  ATTENTION C-T: T-Mod= ',F10.2,' R-Mod= ',F7.3,' OPAR-Mod= ',F7.3,' KLCM= ',I3,"
      "' R-Crit > R-Mod IS REQUIRED!')",
      tab.TEFFG(KLCM), radius(KLCM), -tab.OPAFLUX2(KLCM), KLCM);
  for (int j = KLCM; j <= N; ++j) tab.DGF(j) = tab.CGF(j) = tab.BGF(j) = 0.0;
  out.print_list(" #######################################");
  out.print("('  GAMMA=(L/(4PI*G*M*C)=',F7.3,')*OPA/RHO')", GAMFAC);
  out.print("('  INNERMOST VALUE > GM(',F7.3,')')", -tab.OPAFLUX2(1));

  for (int j = KLCM + 1; j <= N; ++j) {
    tab.EDENH(j) = tab.EDENH(KLCM);
    tab.BNE(j) = tab.CNE(j) = tab.DNE(j) = 0.0;
  }
  if (tab.BNE(1) != 0.0) store_inner_parabola(tab.EDENH(1), tab.BNE(1), RG(1), N, tab.BNE, tab.CNE, tab.DNE);

  // Cut near the photosphere: the effective gravity has dropped below a
  // quarter (case 1), or the flux opacity rises steeply in a subsonic,
  // opaque layer (case 2).
  int K = 0;
  int KACUT = 0;
  for (int j = 20; j >= 1; --j) {
    if (tab.OPAFLUX2(j) > -0.25) {
      KACUT = 1;
    } else if ((tab.OPAFLUX3(j + 1) - tab.OPAFLUX3(j)) / (RG(j + 1) - RG(j)) > GRAD_OPA3 &&
               tab.VG(j) * 1e5 < std::sqrt(tab.VS2G(j)) &&
               (tab.OPAFLUX3(j + 1) / tab.OPAROSH(N) > 0.25 || tab.OPAFLUX3(j) / tab.OPAROSH(N) > 0.25)) {
      KACUT = 2;
    }
    if (KACUT != 0) {
      K = j + 1;
      break;
    }
  }
  if (K != 0) {
    tab.KCUT = K;
    UINNER = -1.0 / (RPHOT * radius(K));
    if (tab.VG(K) * 1e5 > VFRAC * std::sqrt(tab.VS2G(K)) && KACUT == 1 && tab.OPAFLUX2(K - 1) < -OPA_RATIO) {
      K = K - 1;
      tab.KCUT = K;
      UINNER = -1.0 / (RPHOT * radius(K));
      if (tab.VG(K) * 1e5 > VFRAC * std::sqrt(tab.VS2G(K)))
        out.print_list(" (ATTENT.-2! R-CH=", radius(K), "V-CH=", tab.VG(K), " KACUT=", KACUT);
    }
    out.print("('  WITH CARE! K=',I3,' (',F7.3,')')", K, -tab.OPAFLUX2(K));
    out.print("('  M GM(',F7.3,')')", -tab.OPAFLUX2(1));
    if (KLCM <= K) out.print_list("W-W-W CHECK THE RESULTS K>KLCM W-W-W");
  }
  out.print("('  R-CH=',F7.3)", -1.0 / (UINNER * RPHOT));
  out.print_list(" #######################################");
  return UINNER;
}

}  // namespace

double table_abscissa(double r) { return -1.0 / (1.0 - 0.95 / r); }

double table_radius(double x) { return 0.95 / (1.0 + 1.0 / x); }

CftmodResult CFTMOD(const RunControl& run, const StarParams& star, const DerivedParams& der, ContinuumTables& tab,
                    core::OutputChannel& out) {
  CftmodResult r;
  r.UE = star.UE;
  r.UINNER = star.UINNER;
  double S = 0.0;
  for (int i = 1; i <= NELEM; ++i) {
    r.AMEAN += star.ELABU(i) * ATMASS[i - 1];
    S += star.ELABU(i);
  }
  if (run.OPTCFT) r.UE = r.AMEAN / (S + tab.EDENH(1));
  if (run.OPTNE) seven_point_table(tab, out);
  if (run.OPTCFT) r.UINNER = forty_one_point_tables(der.GAMFAC, der.GM, star.RPHOT, r.UE, r.UINNER, tab, out);
  return r;
}

}  // namespace hydro
