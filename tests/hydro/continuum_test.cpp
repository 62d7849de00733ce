// \brief Continuum tables of an earlier model and their evaluation: table
// repairs, the isothermal cut, the inner parabola, and every derivative
// entry against central finite differences in each of its branches.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "support/stops.hpp"
#include "core/fatal.hpp"
#include "hydro/continuum_force.hpp"
#include "hydro/continuum_tables.hpp"

using testsupport::stop_text;

namespace {

using hydro::NDMAX;
using hydro::NINT;

constexpr double RPHOT = 7.0e11;

struct Blocks {
  hydro::ContinuumTables tab;
  hydro::StarParams star;
  hydro::DerivedParams der;
  hydro::CriticalPoint crit;
  hydro::ContinuumForce cf{tab, star, der, crit};
  Blocks() {
    star.RPHOT = RPHOT;
    der.GM = 6.673e-8 * 20.0 * 1.989e33;
    der.GAMMA0 = 0.3;
    star.ELABU.fill(0.0);
    star.ELABU(1) = 1.0;
    star.ELABU(2) = 0.1;
  }
};

// u of a radius given in stellar radii, and the table abscissa of u.
double u_of_r(double r) { return -1.0 / (RPHOT * r); }
double u_of_x(double x) { return u_of_r(hydro::table_radius(x)); }

// Central difference of f at u with a step relative to |u|.
double central(const std::function<double(double)>& f, double u, double rel = 2e-6) {
  const double h = rel * std::abs(u);
  return (f(u + h) - f(u - h)) / (2.0 * h);
}

void expect_rel(double got, double want, double tol = 1e-6) {
  EXPECT_LE(std::abs(got - want), tol * std::max(std::abs(want), 1e-30)) << "got " << got << " want " << want;
}

// A 41-point earlier model: radii from 1.001 to 60 stellar radii, a warm
// inner photosphere cooling outward to a constant wind temperature, a
// velocity law turning supersonic, and electron densities rising (or
// falling) at the inner end.
void fill_model(hydro::ContinuumTables& t, bool rising_ne, double gamfac_opacity) {
  for (int j = 1; j <= NDMAX; ++j) {
    const double s = (j - 1.0) / (NDMAX - 1.0);
    const double r = 1.001 * std::pow(60.0 / 1.001, s * s);
    t.RG(j) = r;
    t.TEFFG(j) = j >= 30 ? 30000.0 : 30000.0 + 12000.0 * std::pow(1.0 - s / (29.0 / 40.0), 2);
    t.VG(j) = 2000.0 * std::pow(1.0 - 0.999 / r, 0.8) + 0.01;
    t.OPAFLUX2(j) = gamfac_opacity * (1.0 + 0.3 * std::exp(-10.0 * s));
    t.OPAFLUX3(j) = t.OPAFLUX2(j) * (j >= 25 ? 0.05 : 0.5);
    t.OPAROSH(j) = 0.4 + 2.0 * std::exp(-8.0 * s);
    t.EDENH(j) = rising_ne ? 1.05 + 0.15 * std::tanh(6.0 * s) : 1.2 - 0.15 * std::tanh(6.0 * s);
  }
}

// ---- seven-point table ----

void fill_seven(hydro::ContinuumTables& t, const double (&ne)[NINT]) {
  const double r[NINT] = {1.0055, 1.0155, 1.125, 1.48, 2.95, 5.25, 50.0};
  for (int i = 1; i <= NINT; ++i) {
    t.REDEN7(i) = r[i - 1];
    t.EDEN7(i) = ne[i - 1];
  }
}

TEST(SevenPointTable, smooth_rising_table_is_kept_with_its_inner_parabola) {
  Blocks b;
  const double ne[NINT] = {1.00, 1.02, 1.08, 1.13, 1.17, 1.19, 1.20};
  fill_seven(b.tab, ne);
  double UE = 0.6, AMEAN = 0.0, UINNER = -1.0;
  testing::internal::CaptureStdout();
  hydro::CFTMOD(1.0, b.der.GM, RPHOT, UE, AMEAN, true, false, b.star.ELABU, b.tab, UINNER);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_DOUBLE_EQ(AMEAN, 1.4);
  EXPECT_EQ(UE, 0.6);  // kept without the 41-point model
  // Knot values are reproduced by the evaluation.
  const double r7[NINT] = {1.0055, 1.0155, 1.125, 1.48, 2.95, 5.25, 50.0};
  for (int i = 1; i <= NINT - 1; ++i) expect_rel(b.cf.EDEN0(u_of_r(r7[i - 1])), ne[i - 1], 1e-12);
  // Below the first knot: the parabola joins with value and slope, and
  // bottoms out at 0.975 times the first value.
  const double x1 = b.tab.REDEN7(1);
  const double x0 = b.tab.DED7(NINT);
  ASSERT_LT(x0, x1);
  const double ueps = u_of_x(x1 - 1e-9 * std::abs(x1));
  expect_rel(b.cf.EDEN0(ueps), ne[0], 1e-8);
  expect_rel(b.cf.EDEN0(u_of_x(x0)), 0.975 * ne[0], 1e-12);
  EXPECT_DOUBLE_EQ(b.cf.EDEN0(u_of_x(x0 - 1.0)), 0.975 * ne[0]);
  EXPECT_DOUBLE_EQ(b.cf.EDEN0(u_of_r(0.9)), 0.975 * ne[0]);  // below 0.95 RSTAR: far inside
}

TEST(SevenPointTable, repairs_of_an_overshooting_table) {
  struct Case {
    double ne[NINT];
    const char* first_line;  // start of the first printed line
  } cases[] = {
      // Two intervals whose spline slope opposes the chord: the whole table
      // becomes the line through point 1.
      {{1.0, 1.01, 1.2, 1.21, 1.22, 1.4, 1.41}, "  1 N(E)/N(H) IS LINEAR EXTRAPOL. I=1 GRAD="},
      // One such interval: it is shortened by a third and the fit repeated.
      {{1.0, 1.2, 1.2, 1.0, 1.0, 1.2, 1.2}, "  N(E)/N(H) CHANGED I="},
      // Rising at first but ending lower: constant.
      {{1.0, 1.1, 1.15, 1.05, 0.95, 0.9, 0.85}, nullptr},
  };
  for (const auto& c : cases) {
    Blocks b;
    fill_seven(b.tab, c.ne);
    double UE = 0.6, AMEAN = 0.0, UINNER = -1.0;
    testing::internal::CaptureStdout();
    hydro::CFTMOD(1.0, b.der.GM, RPHOT, UE, AMEAN, true, false, b.star.ELABU, b.tab, UINNER);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.first_line != nullptr) {
      EXPECT_EQ(out.rfind(c.first_line, 0), 0u) << out;
    }
    // The repairs never move the first point.
    expect_rel(b.tab.EDEN7(1), c.ne[0], 1e-14);
  }
  // The straight line of the first case: through point 1 with the chord
  // slope of the first interval.
  {
    Blocks b;
    fill_seven(b.tab, cases[0].ne);
    const double x1 = hydro::table_abscissa(1.0055), x2 = hydro::table_abscissa(1.0155);
    const double L1 = (1.01 - 1.0) / (x2 - x1);
    double UE = 0.6, AMEAN = 0.0, UINNER = -1.0;
    testing::internal::CaptureStdout();
    hydro::CFTMOD(1.0, b.der.GM, RPHOT, UE, AMEAN, true, false, b.star.ELABU, b.tab, UINNER);
    testing::internal::GetCapturedStdout();
    for (double r : {1.01, 1.7, 20.0}) expect_rel(b.cf.EDEN0(u_of_r(r)), 1.0 + (hydro::table_abscissa(r) - x1) * L1, 1e-12);
  }
  // The constant case in full.
  Blocks b;
  const double ne[NINT] = {1.0, 1.1, 1.15, 1.05, 0.95, 0.9, 0.85};
  fill_seven(b.tab, ne);
  double UE = 0.6, AMEAN = 0.0, UINNER = -1.0;
  testing::internal::CaptureStdout();
  hydro::CFTMOD(1.0, b.der.GM, RPHOT, UE, AMEAN, true, false, b.star.ELABU, b.tab, UINNER);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("N(E)/N(H) IS SET CONSTANT, SINCE GRAD CHANGES TOO"), std::string::npos) << out;
  for (double r : {0.99, 1.3, 7.0, 80.0}) EXPECT_DOUBLE_EQ(b.cf.EDEN0(u_of_r(r)), 1.0);
}

TEST(SevenPointTable, inner_radius_at_or_below_095_stops) {
  Blocks b;
  const double ne[NINT] = {1, 1, 1, 1, 1, 1, 1};
  fill_seven(b.tab, ne);
  b.tab.REDEN7(1) = 0.95;
  double UE = 0.6, AMEAN = 0.0, UINNER = -1.0;
  EXPECT_EQ(stop_text([&] { hydro::CFTMOD(1.0, b.der.GM, RPHOT, UE, AMEAN, true, false, b.star.ELABU, b.tab, UINNER); }),
            "EDSTRUCT IS OUT OF RANGE");
}

TEST(SevenPointTable, eddington_check_flattens_a_steep_inward_rise_once) {
  Blocks b;
  const double ne[NINT] = {1.20, 1.10, 1.05, 1.02, 1.01, 1.005, 1.0};
  fill_seven(b.tab, ne);
  double UE = 0.6, AMEAN = 0.0, UINNER = -1.0;
  testing::internal::CaptureStdout();
  hydro::CFTMOD(1.0, b.der.GM, RPHOT, UE, AMEAN, true, false, b.star.ELABU, b.tab, UINNER);
  testing::internal::GetCapturedStdout();
  ASSERT_LT(b.tab.BED7(1), 0.0);
  b.der.GAMMA0 = 0.99;
  testing::internal::CaptureStdout();
  EXPECT_DOUBLE_EQ(b.cf.EDEN0(u_of_r(2.0)), 1.2);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("CLOSE TO THE EDD. LIMIT"), std::string::npos);
  EXPECT_DOUBLE_EQ(b.cf.EDEN0(u_of_r(0.99)), 1.2);
  EXPECT_EQ(b.cf.EDEN1(u_of_r(0.99)), 0.0);
}

TEST(SevenPointTable, derivatives_match_finite_differences_in_every_case) {
  Blocks b;
  const double ne[NINT] = {1.00, 1.02, 1.08, 1.13, 1.17, 1.19, 1.20};
  fill_seven(b.tab, ne);
  double UE = 0.6, AMEAN = 0.0, UINNER = -1.0;
  hydro::CFTMOD(1.0, b.der.GM, RPHOT, UE, AMEAN, true, false, b.star.ELABU, b.tab, UINNER);
  const double x0 = b.tab.DED7(NINT), x1 = b.tab.REDEN7(1);
  struct Probe {
    double u;
    int icase;
  } probes[] = {
      {u_of_x(x0 - 0.3 * (x1 - x0)), -1}, {u_of_x(0.5 * (x0 + x1)), -2}, {u_of_r(1.3), 0},
      {u_of_r(3.7), 0},                   {u_of_r(120.0), 1},
  };
  auto f0 = [&](double u) { return b.cf.EDEN0(u); };
  auto f1 = [&](double u) {
    b.cf.EDEN0(u);
    return b.cf.EDEN1(u);
  };
  for (const auto& p : probes) {
    b.cf.EDEN0(p.u);
    EXPECT_EQ(b.cf.ICASEE, p.icase);
    const double d1 = b.cf.EDEN1(p.u);
    const double d2 = b.cf.EDEN2(p.u);
    if (p.icase == -1) {
      EXPECT_EQ(d1, 0.0);
      EXPECT_EQ(d2, 0.0);
      continue;
    }
    expect_rel(d1, central(f0, p.u));
    expect_rel(d2, central(f1, p.u));
  }
  // Case -3: a falling table continues its line inward.
  Blocks f;
  const double nef[NINT] = {1.20, 1.17, 1.12, 1.08, 1.05, 1.03, 1.02};
  fill_seven(f.tab, nef);
  testing::internal::CaptureStdout();
  hydro::CFTMOD(1.0, f.der.GM, RPHOT, UE, AMEAN, true, false, f.star.ELABU, f.tab, UINNER);
  testing::internal::GetCapturedStdout();
  f.der.GAMMA0 = 0.0;  // no Eddington flattening
  const double u = u_of_r(0.98);
  f.cf.EDEN0(u);
  EXPECT_EQ(f.cf.ICASEE, -3);
  expect_rel(f.cf.EDEN1(u), central([&](double v) { return f.cf.EDEN0(v); }, u));
  expect_rel(f.cf.EDEN2(u), central([&](double v) { f.cf.EDEN0(v); return f.cf.EDEN1(v); }, u));
}

// ---- 41-point tables ----

struct ModelRun {
  std::unique_ptr<Blocks> b = std::make_unique<Blocks>();
  double UE = 0.6, AMEAN = 0.0, UINNER = 0.0;
  std::string out;
  ModelRun(bool rising_ne, double opacity, double gamfac) {
    fill_model(b->tab, rising_ne, opacity);
    UINNER = -1.0 / (1.001 * RPHOT);
    testing::internal::CaptureStdout();
    hydro::CFTMOD(gamfac, b->der.GM, RPHOT, UE, AMEAN, false, true, b->star.ELABU, b->tab, UINNER);
    out = testing::internal::GetCapturedStdout();
  }
  // G entries with the sound speed of the same point, as the wind equation
  // calls them.
  double G0(double u) {
    b->crit.S0 = b->cf.SFCFT0(u);
    b->crit.S1 = b->cf.SFCFT1(u);
    double ne;
    return b->cf.GFCFT0(u, ne);
  }
  double NE0(double u) {
    G0(u);
    double ne;
    b->cf.GFCFT0(u, ne);
    return ne;
  }
  double G1(double u, double* ne1 = nullptr) {
    G0(u);
    double n1;
    const double g1 = b->cf.GFCFT1(u, n1);
    if (ne1) *ne1 = n1;
    return g1;
  }
};

TEST(FortyOnePointTables, mean_weight_cut_and_isothermal_continuation) {
  ModelRun m(true, 0.3, 1.0);
  auto& t = m.b->tab;
  // UE from the abundances and the innermost electron density.
  EXPECT_DOUBLE_EQ(m.AMEAN, 1.4);
  EXPECT_DOUBLE_EQ(m.UE, 1.4 / (1.1 + 1.05));
  EXPECT_DOUBLE_EQ(t.RGASMU, 1.381e-16 / m.UE / 1.673e-24);
  ASSERT_GE(t.KLCM, 1);
  ASSERT_LE(t.KLCM, 40);
  // The sound speed is flat from knot KLCM outward, and G joins the
  // tabulated part continuously at knot KLCM.
  const double xk = t.RG(t.KLCM);
  const double a2 = t.VS2G(t.KLCM);
  for (double x : {xk, 0.5 * (xk + t.RG(NDMAX)), t.RG(NDMAX) + 0.1}) EXPECT_DOUBLE_EQ(m.b->cf.SFCFT0(u_of_x(x)), a2);
  const double left = m.G0(u_of_x(xk - 1e-9 * std::abs(xk)));
  const double right = m.G0(u_of_x(xk));
  EXPECT_NEAR(left, right, 1e-6 * std::abs(right));
  EXPECT_NE(m.out.find("ATTENTION C-T: T-Mod="), std::string::npos) << m.out;
  EXPECT_NE(m.out.find("  R-CH="), std::string::npos);
}

TEST(FortyOnePointTables, g_at_the_knots_of_an_isothermal_model) {
  // Constant temperature: G_j = Gamma_j - 1 + 2 a^2 r_j / GM, with no
  // pressure-gradient term.
  auto b = std::make_unique<Blocks>();
  auto& t = b->tab;
  fill_model(t, true, 0.3);
  for (int j = 1; j <= NDMAX; ++j) t.TEFFG(j) = 25000.0;
  hydro::ContinuumTables raw = t;
  double UE = 0.6, AMEAN = 0.0, UINNER = -1.0 / (1.001 * RPHOT);
  const double GAMFAC = 1.5;
  testing::internal::CaptureStdout();
  hydro::CFTMOD(GAMFAC, b->der.GM, RPHOT, UE, AMEAN, false, true, b->star.ELABU, t, UINNER);
  testing::internal::GetCapturedStdout();
  const double a2 = t.RGASMU * 25000.0;
  for (int j = 1; j < t.KLCM; ++j) {
    const double r = raw.RG(j) * RPHOT;
    const double want = GAMFAC * raw.OPAFLUX2(j) - 1.0 + 2.0 * a2 * r / b->der.GM;
    double ne;
    b->crit.S0 = b->cf.SFCFT0(u_of_r(raw.RG(j)));
    b->crit.S1 = 0.0;
    EXPECT_NEAR(b->cf.GFCFT0(u_of_r(raw.RG(j)), ne), want, 1e-9) << j;
    expect_rel(ne, raw.EDENH(j), 1e-9);
  }
}

TEST(FortyOnePointTables, derivatives_match_finite_differences_in_every_branch) {
  for (bool rising : {true, false}) {
    ModelRun m(rising, 0.3, 1.0);
    auto& t = m.b->tab;
    auto& cf = m.b->cf;
    const double xk = t.RG(t.KLCM);
    const double x1 = t.RG(1);
    std::vector<double> us = {u_of_x(0.5 * (t.RG(3) + t.RG(4))), u_of_x(0.3 * t.RG(10) + 0.7 * t.RG(11)),
                              u_of_x(0.5 * (xk + t.RG(NDMAX))), u_of_r(90.0), u_of_r(0.998)};
    if (rising) us.push_back(u_of_x(0.5 * (x1 + t.DNE(NDMAX))));
    for (double u : us) {
      SCOPED_TRACE(u);
      // Sound speed: three derivatives.
      auto s0 = [&](double v) { return cf.SFCFT0(v); };
      auto s1 = [&](double v) { cf.SFCFT0(v); return cf.SFCFT1(v); };
      auto s2 = [&](double v) { cf.SFCFT0(v); cf.SFCFT1(v); return cf.SFCFT2(v); };
      cf.SFCFT0(u);
      const double d1 = cf.SFCFT1(u), d2 = cf.SFCFT2(u), d3 = cf.SFCFT3(u);
      if (d1 != 0.0) expect_rel(d1, central(s0, u));
      if (d2 != 0.0) expect_rel(d2, central(s1, u));
      if (d3 != 0.0) expect_rel(d3, central(s2, u), 1e-5);
      // G and the electron density: first derivatives everywhere.
      double ne1;
      const double g1 = m.G1(u, &ne1);
      expect_rel(g1, central([&](double v) { return m.G0(v); }, u));
      if (ne1 != 0.0) expect_rel(ne1, central([&](double v) { return m.NE0(v); }, u));
      if (cf.ICASEG < 0) {
        EXPECT_EQ(stop_text([&] { double n2; cf.GFCFT2(u, n2); }), "THIS CASE WAS NOT CONSIDERED IN GFCFT2");
        continue;
      }
      double ne2;
      m.G1(u);
      const double g2 = cf.GFCFT2(u, ne2);
      expect_rel(g2, central([&](double v) { return m.G1(v); }, u), 1e-5);
      expect_rel(ne2, central([&](double v) { double n; m.G1(v, &n); return n; }, u), 1e-5);
    }
  }
}

TEST(FortyOnePointTables, inner_electron_density_rules) {
  ModelRun m(true, 0.3, 1.0);
  auto& t = m.b->tab;
  ASSERT_GT(t.BNE(1), 0.0);
  const double x0 = t.DNE(NDMAX);
  EXPECT_DOUBLE_EQ(m.NE0(u_of_x(x0 - 0.5)), 0.975 * t.EDENH(1));
  EXPECT_EQ(m.b->cf.ICASEG, -1);
  m.NE0(u_of_x(0.5 * (x0 + t.RG(1))));
  EXPECT_EQ(m.b->cf.ICASEG, -2);
  ModelRun f(false, 0.3, 1.0);
  ASSERT_LT(f.b->tab.BNE(1), 0.0);
  f.NE0(u_of_r(0.99));
  EXPECT_EQ(f.b->cf.ICASEG, -3);
}

TEST(FortyOnePointTables, cut_near_the_photosphere) {
  // Small opacities: the effective gravity stays near -1, no cut point, and
  // the inner radius keeps 1.001.
  ModelRun none(true, 0.05, 1.0);
  EXPECT_EQ(none.b->tab.KCUT, 0);
  EXPECT_DOUBLE_EQ(none.UINNER, -1.0 / (1.001 * RPHOT));
  EXPECT_NE(none.out.find("  R-CH=  1.001"), std::string::npos) << none.out;
  // Near the Eddington limit the effective gravity falls below a quarter
  // already at the innermost points: the cut moves to a point in 2..21.
  ModelRun cut(true, 0.3, 2.9);
  EXPECT_GE(cut.b->tab.KCUT, 1);
  EXPECT_LE(cut.b->tab.KCUT, 21);
  EXPECT_DOUBLE_EQ(cut.UINNER, -1.0 / (RPHOT * hydro::table_radius(cut.b->tab.RG(cut.b->tab.KCUT))));
  EXPECT_NE(cut.out.find("WITH CARE! K="), std::string::npos) << cut.out;
}

TEST(FortyOnePointTables, inner_radius_at_or_below_095_stops) {
  auto b = std::make_unique<Blocks>();
  fill_model(b->tab, true, 0.3);
  b->tab.RG(1) = 0.9;
  double UE = 0.6, AMEAN = 0.0, UINNER = -1.0;
  EXPECT_EQ(stop_text([&] { hydro::CFTMOD(1.0, b->der.GM, RPHOT, UE, AMEAN, false, true, b->star.ELABU, b->tab, UINNER); }),
            "T-STRUCT IS OUT OF RANGE");
}

}  // namespace
