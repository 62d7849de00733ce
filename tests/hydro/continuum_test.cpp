// \brief Continuum tables of an earlier model and their evaluation: table
// repairs, the isothermal cut, the inner parabola, every derivative against
// central finite differences in each branch, and evaluations that do not
// depend on what was evaluated before.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/stops.hpp"
#include "core/fatal.hpp"
#include "core/output_channel.hpp"
#include "hydro/continuum_force.hpp"
#include "hydro/continuum_tables.hpp"

using testsupport::stop_text;

namespace {

using hydro::NDMAX;
using hydro::NINT;

constexpr double RPHOT = 7.0e11;

// The blocks the continuum tables are built from and evaluated with.
struct Blocks {
  hydro::ContinuumTables tab;
  hydro::StarParams star;
  hydro::DerivedParams der;
  hydro::RunControl run;
  core::OutputChannel out;
  Blocks() {
    star.RPHOT = RPHOT;
    star.UE = 0.6;
    star.UINNER = -1.0;
    der.GM = 6.673e-8 * 20.0 * 1.989e33;
    der.GAMMA0 = 0.3;
    der.GAMFAC = 1.0;
    star.ELABU.fill(0.0);
    star.ELABU(1) = 1.0;
    star.ELABU(2) = 0.1;
  }
  // CFTMOD for the seven-point table (OPTNE) or the 41-point tables (OPTCFT).
  hydro::CftmodResult build(bool seven) {
    run.OPTNE = seven;
    run.OPTCFT = !seven;
    return hydro::CFTMOD(run, star, der, tab, out);
  }
  hydro::ElectronDensity eden(double u, int order = 2) const { return hydro::EDEN(tab, star, u, order); }
  hydro::SoundSpeed sfcft(double u, int order = 3) const { return hydro::SFCFT(tab, star, u, order); }
  // G and the 41-point electron density with the sound speed of the same
  // point, as the wind equation takes them.
  hydro::ContinuumG gfcft(double u, int order) const {
    return hydro::GFCFT(tab, star, der, hydro::SFCFT(tab, star, u, 1), u, order);
  }
};

// u of a radius given in stellar radii, and the table abscissa of u.
double u_of_r(double r) { return -1.0 / (RPHOT * r); }
double u_of_x(double x) { return u_of_r(hydro::table_radius(x)); }
double x_of_u(double u) { return hydro::table_abscissa(-1.0 / (RPHOT * u)); }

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

const double R7[NINT] = {1.0055, 1.0155, 1.125, 1.48, 2.95, 5.25, 50.0};

void fill_seven(hydro::ContinuumTables& t, const double (&ne)[NINT]) {
  for (int i = 1; i <= NINT; ++i) {
    t.REDEN7(i) = R7[i - 1];
    t.EDEN7(i) = ne[i - 1];
  }
}

TEST(SevenPointTable, smooth_rising_table_is_kept_with_its_inner_parabola) {
  Blocks b;
  const double ne[NINT] = {1.00, 1.02, 1.08, 1.13, 1.17, 1.19, 1.20};
  fill_seven(b.tab, ne);
  const auto r = b.build(true);
  EXPECT_EQ(b.out.text(), "");
  EXPECT_DOUBLE_EQ(r.AMEAN, 1.4);
  EXPECT_EQ(r.UE, 0.6);  // kept without the 41-point model
  EXPECT_EQ(r.UINNER, -1.0);
  // Knot values are reproduced by the evaluation.
  for (int i = 1; i <= NINT - 1; ++i) expect_rel(b.eden(u_of_r(R7[i - 1])).NE, ne[i - 1], 1e-12);
  // Below the first knot: the parabola joins with value and slope, and
  // bottoms out at 0.975 times the first value.
  const double x1 = b.tab.REDEN7(1);
  const double x0 = b.tab.DED7(NINT);
  ASSERT_LT(x0, x1);
  const double ueps = u_of_x(x1 - 1e-9 * std::abs(x1));
  expect_rel(b.eden(ueps).NE, ne[0], 1e-8);
  expect_rel(b.eden(u_of_x(x0)).NE, 0.975 * ne[0], 1e-12);
  EXPECT_DOUBLE_EQ(b.eden(u_of_x(x0 - 1.0)).NE, 0.975 * ne[0]);
  EXPECT_DOUBLE_EQ(b.eden(u_of_r(0.9)).NE, 0.975 * ne[0]);  // below 0.95 RSTAR: far inside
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
    b.build(true);
    const std::string out = b.out.text();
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
    b.build(true);
    for (double r : {1.01, 1.7, 20.0})
      expect_rel(b.eden(u_of_r(r)).NE, 1.0 + (hydro::table_abscissa(r) - x1) * L1, 1e-12);
  }
  // The constant case in full.
  Blocks b;
  const double ne[NINT] = {1.0, 1.1, 1.15, 1.05, 0.95, 0.9, 0.85};
  fill_seven(b.tab, ne);
  b.build(true);
  EXPECT_NE(b.out.text().find("N(E)/N(H) IS SET CONSTANT, SINCE GRAD CHANGES TOO"), std::string::npos) << b.out.text();
  for (double r : {0.99, 1.3, 7.0, 80.0}) EXPECT_DOUBLE_EQ(b.eden(u_of_r(r)).NE, 1.0);
}

TEST(SevenPointTable, inner_radius_at_or_below_095_stops) {
  Blocks b;
  const double ne[NINT] = {1, 1, 1, 1, 1, 1, 1};
  fill_seven(b.tab, ne);
  b.tab.REDEN7(1) = 0.95;
  EXPECT_EQ(stop_text([&] { b.build(true); }), "EDSTRUCT IS OUT OF RANGE");
}

TEST(SevenPointTable, eddington_check_flattens_a_steep_inward_rise_once) {
  Blocks b;
  const double ne[NINT] = {1.20, 1.10, 1.05, 1.02, 1.01, 1.005, 1.0};
  fill_seven(b.tab, ne);
  b.build(true);
  ASSERT_LT(b.tab.BED7(1), 0.0);
  // Below the limit nothing changes, and the check is not made again.
  hydro::EvaluationMemory below;
  hydro::ContinuumTables kept = b.tab;
  hydro::check_eddington_limit(b.der, kept, below, b.out);
  EXPECT_TRUE(below.eddington_checked);
  EXPECT_EQ(b.out.text(), "");
  b.der.GAMMA0 = 0.99;
  hydro::check_eddington_limit(b.der, kept, below, b.out);
  EXPECT_EQ(kept.BED7(1), b.tab.BED7(1));
  EXPECT_EQ(b.out.text(), "");
  // Near the limit the table becomes its first value, with the message.
  hydro::EvaluationMemory memory;
  hydro::check_eddington_limit(b.der, b.tab, memory, b.out);
  EXPECT_NE(b.out.text().find("CLOSE TO THE EDD. LIMIT"), std::string::npos);
  EXPECT_DOUBLE_EQ(b.eden(u_of_r(2.0)).NE, 1.2);
  EXPECT_DOUBLE_EQ(b.eden(u_of_r(0.99)).NE, 1.2);
  EXPECT_EQ(b.eden(u_of_r(0.99), 1).NE1, 0.0);
}

TEST(SevenPointTable, derivatives_match_finite_differences_in_every_case) {
  Blocks b;
  const double ne[NINT] = {1.00, 1.02, 1.08, 1.13, 1.17, 1.19, 1.20};
  fill_seven(b.tab, ne);
  b.build(true);
  const auto& T = b.tab;
  const double x0 = T.DED7(NINT), x1 = T.REDEN7(1);
  // Where each probe lies: on the flat bottom inside the parabola's vertex
  // (-1), on the parabola (-2), between the knots (0), beyond the last (1).
  struct Probe {
    double u;
    int where;
  } probes[] = {
      {u_of_x(x0 - 0.3 * (x1 - x0)), -1},
      {u_of_x(0.5 * (x0 + x1)), -2},
      {u_of_r(1.3), 0},
      {u_of_r(3.7), 0},
      {u_of_r(120.0), 1},
  };
  auto f0 = [&](double u) { return b.eden(u, 0).NE; };
  auto f1 = [&](double u) { return b.eden(u, 1).NE1; };
  for (const auto& p : probes) {
    SCOPED_TRACE(p.where);
    const double x = x_of_u(p.u);
    const auto e = b.eden(p.u);
    if (p.where == -1) {
      ASSERT_LT(x, x0);
      EXPECT_EQ(e.NE, 0.975 * T.EDEN7(1));
      EXPECT_EQ(e.NE1, 0.0);
      EXPECT_EQ(e.NE2, 0.0);
      continue;
    }
    if (p.where == -2) {
      ASSERT_TRUE(x0 <= x && x < x1);
      expect_rel(e.NE, T.CED7(NINT) + T.BED7(NINT) * (x - x0) * (x - x0), 1e-14);
    }
    if (p.where == 0) {
      ASSERT_TRUE(x1 <= x && x < T.REDEN7(NINT));
    }
    if (p.where == 1) {
      ASSERT_GE(x, T.REDEN7(NINT));
    }
    expect_rel(e.NE1, central(f0, p.u));
    expect_rel(e.NE2, central(f1, p.u));
  }
  // A falling table continues its line inward.
  Blocks f;
  const double nef[NINT] = {1.20, 1.17, 1.12, 1.08, 1.05, 1.03, 1.02};
  fill_seven(f.tab, nef);
  f.build(true);
  const double u = u_of_r(0.98);
  const double x = x_of_u(u);
  ASSERT_LT(x, f.tab.REDEN7(1));
  ASSERT_LT(f.tab.BED7(1), 0.0);
  const auto e = f.eden(u);
  expect_rel(e.NE, f.tab.EDEN7(1) + (x - f.tab.REDEN7(1)) * f.tab.BED7(1), 1e-14);
  expect_rel(e.NE1, central([&](double v) { return f.eden(v, 0).NE; }, u));
  expect_rel(e.NE2, central([&](double v) { return f.eden(v, 1).NE1; }, u));
}

TEST(SevenPointTable, evaluation_does_not_depend_on_the_one_before) {
  Blocks b;
  const double ne[NINT] = {1.00, 1.02, 1.08, 1.13, 1.17, 1.19, 1.20};
  fill_seven(b.tab, ne);
  b.build(true);
  // u1 between the knots, u2 on the inner parabola, in every order.
  const double u1 = u_of_r(1.3), u2 = u_of_x(0.5 * (b.tab.DED7(NINT) + b.tab.REDEN7(1)));
  const auto first = b.eden(u1);
  b.eden(u2);
  const auto again = b.eden(u1);
  EXPECT_EQ(again.NE, first.NE);
  EXPECT_EQ(again.NE1, first.NE1);
  EXPECT_EQ(again.NE2, first.NE2);
  // A lower order gives the same leading values.
  EXPECT_EQ(b.eden(u1, 0).NE, first.NE);
  EXPECT_EQ(b.eden(u1, 1).NE1, first.NE1);
}

// ---- 41-point tables ----

struct ModelRun {
  std::unique_ptr<Blocks> b = std::make_unique<Blocks>();
  hydro::CftmodResult r;
  std::string out;
  ModelRun(bool rising_ne, double opacity, double gamfac) {
    fill_model(b->tab, rising_ne, opacity);
    b->star.UINNER = -1.0 / (1.001 * RPHOT);
    b->der.GAMFAC = gamfac;
    r = b->build(false);
    out = b->out.text();
  }
  double G0(double u) const { return b->gfcft(u, 0).G; }
  double NE0(double u) const { return b->gfcft(u, 0).NE; }
  double G1(double u) const { return b->gfcft(u, 1).G1; }
  double NE1(double u) const { return b->gfcft(u, 1).NE1; }
};

TEST(FortyOnePointTables, mean_weight_cut_and_isothermal_continuation) {
  ModelRun m(true, 0.3, 1.0);
  auto& t = m.b->tab;
  // UE from the abundances and the innermost electron density.
  EXPECT_DOUBLE_EQ(m.r.AMEAN, 1.4);
  EXPECT_DOUBLE_EQ(m.r.UE, 1.4 / (1.1 + 1.05));
  EXPECT_DOUBLE_EQ(t.RGASMU, 1.381e-16 / m.r.UE / 1.673e-24);
  ASSERT_GE(t.KLCM, 1);
  ASSERT_LE(t.KLCM, 40);
  // The sound speed is flat from knot KLCM outward, and G joins the
  // tabulated part continuously at knot KLCM.
  const double xk = t.RG(t.KLCM);
  const double a2 = t.VS2G(t.KLCM);
  for (double x : {xk, 0.5 * (xk + t.RG(NDMAX)), t.RG(NDMAX) + 0.1}) EXPECT_DOUBLE_EQ(m.b->sfcft(u_of_x(x), 0).S0, a2);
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
  b->star.UINNER = -1.0 / (1.001 * RPHOT);
  const double GAMFAC = 1.5;
  b->der.GAMFAC = GAMFAC;
  b->build(false);
  const double a2 = t.RGASMU * 25000.0;
  for (int j = 1; j < t.KLCM; ++j) {
    const double r = raw.RG(j) * RPHOT;
    const double want = GAMFAC * raw.OPAFLUX2(j) - 1.0 + 2.0 * a2 * r / b->der.GM;
    const double u = u_of_r(raw.RG(j));
    hydro::SoundSpeed S = b->sfcft(u, 0);
    S.S1 = 0.0;
    const auto G = hydro::GFCFT(t, b->star, b->der, S, u, 0);
    EXPECT_NEAR(G.G, want, 1e-9) << j;
    expect_rel(G.NE, raw.EDENH(j), 1e-9);
  }
}

TEST(FortyOnePointTables, derivatives_match_finite_differences_in_every_branch) {
  for (bool rising : {true, false}) {
    ModelRun m(rising, 0.3, 1.0);
    auto& t = m.b->tab;
    const double xk = t.RG(t.KLCM);
    const double x1 = t.RG(1);
    std::vector<double> us = {u_of_x(0.5 * (t.RG(3) + t.RG(4))), u_of_x(0.3 * t.RG(10) + 0.7 * t.RG(11)),
                              u_of_x(0.5 * (xk + t.RG(NDMAX))), u_of_r(90.0), u_of_r(0.998)};
    if (rising) us.push_back(u_of_x(0.5 * (x1 + t.DNE(NDMAX))));
    for (double u : us) {
      SCOPED_TRACE(u);
      // Sound speed: three derivatives.
      const auto S = m.b->sfcft(u);
      if (S.S1 != 0.0) expect_rel(S.S1, central([&](double v) { return m.b->sfcft(v, 0).S0; }, u));
      if (S.S2 != 0.0) expect_rel(S.S2, central([&](double v) { return m.b->sfcft(v, 1).S1; }, u));
      if (S.S3 != 0.0) expect_rel(S.S3, central([&](double v) { return m.b->sfcft(v, 2).S2; }, u), 1e-5);
      // G and the electron density: first derivatives everywhere.
      const auto G = m.b->gfcft(u, 1);
      expect_rel(G.G1, central([&](double v) { return m.G0(v); }, u));
      if (G.NE1 != 0.0) expect_rel(G.NE1, central([&](double v) { return m.NE0(v); }, u));
      // Second derivatives, except inside the first knot, where they stop.
      if (x_of_u(u) < x1) {
        EXPECT_EQ(stop_text([&] { m.b->gfcft(u, 2); }), "THIS CASE WAS NOT CONSIDERED IN GFCFT2");
        continue;
      }
      const auto G2 = m.b->gfcft(u, 2);
      expect_rel(G2.G2, central([&](double v) { return m.G1(v); }, u), 1e-5);
      expect_rel(G2.NE2, central([&](double v) { return m.NE1(v); }, u), 1e-5);
    }
  }
}

TEST(FortyOnePointTables, evaluation_does_not_depend_on_the_one_before) {
  ModelRun m(true, 0.3, 1.0);
  auto& t = m.b->tab;
  // u1 between knots, u2 in the isothermal part beyond KLCM.
  const double u1 = u_of_x(0.3 * t.RG(10) + 0.7 * t.RG(11));
  const double u2 = u_of_x(0.5 * (t.RG(t.KLCM) + t.RG(NDMAX)));
  const auto S = m.b->sfcft(u1);
  const auto G = m.b->gfcft(u1, 2);
  m.b->sfcft(u2);
  m.b->gfcft(u2, 2);
  const auto S_again = m.b->sfcft(u1);
  const auto G_again = m.b->gfcft(u1, 2);
  EXPECT_EQ(S_again.S0, S.S0);
  EXPECT_EQ(S_again.S1, S.S1);
  EXPECT_EQ(S_again.S2, S.S2);
  EXPECT_EQ(S_again.S3, S.S3);
  EXPECT_EQ(S_again.OPAROS, S.OPAROS);
  EXPECT_EQ(G_again.G, G.G);
  EXPECT_EQ(G_again.G1, G.G1);
  EXPECT_EQ(G_again.G2, G.G2);
  EXPECT_EQ(G_again.NE, G.NE);
  EXPECT_EQ(G_again.NE1, G.NE1);
  EXPECT_EQ(G_again.NE2, G.NE2);
}

TEST(FortyOnePointTables, inner_electron_density_rules) {
  ModelRun m(true, 0.3, 1.0);
  auto& t = m.b->tab;
  ASSERT_GT(t.BNE(1), 0.0);
  const double x0 = t.DNE(NDMAX);
  // Inside the vertex of the parabola: its bottom value.
  EXPECT_DOUBLE_EQ(m.NE0(u_of_x(x0 - 0.5)), 0.975 * t.EDENH(1));
  // Between the vertex and the first knot: the parabola.
  const double x = 0.5 * (x0 + t.RG(1));
  expect_rel(m.NE0(u_of_x(x)), t.CNE(NDMAX) + t.BNE(NDMAX) * (x - x0) * (x - x0), 1e-12);
  // A table falling outward continues its first slope inward.
  ModelRun f(false, 0.3, 1.0);
  ASSERT_LT(f.b->tab.BNE(1), 0.0);
  const double u = u_of_r(0.99);
  const double xf = x_of_u(u);
  expect_rel(f.NE0(u), f.b->tab.EDENH(1) + (xf - f.b->tab.RG(1)) * f.b->tab.BNE(1), 1e-12);
}

TEST(FortyOnePointTables, cut_near_the_photosphere) {
  // Small opacities: the effective gravity stays near -1, no cut point, and
  // the inner radius keeps 1.001.
  ModelRun none(true, 0.05, 1.0);
  EXPECT_EQ(none.b->tab.KCUT, 0);
  EXPECT_DOUBLE_EQ(none.r.UINNER, -1.0 / (1.001 * RPHOT));
  EXPECT_NE(none.out.find("  R-CH=  1.001"), std::string::npos) << none.out;
  // Near the Eddington limit the effective gravity falls below a quarter
  // already at the innermost points: the cut moves to a point in 2..21.
  ModelRun cut(true, 0.3, 2.9);
  EXPECT_GE(cut.b->tab.KCUT, 1);
  EXPECT_LE(cut.b->tab.KCUT, 21);
  EXPECT_DOUBLE_EQ(cut.r.UINNER, -1.0 / (RPHOT * hydro::table_radius(cut.b->tab.RG(cut.b->tab.KCUT))));
  EXPECT_NE(cut.out.find("WITH CARE! K="), std::string::npos) << cut.out;
}

TEST(FortyOnePointTables, inner_radius_at_or_below_095_stops) {
  auto b = std::make_unique<Blocks>();
  fill_model(b->tab, true, 0.3);
  b->tab.RG(1) = 0.9;
  EXPECT_EQ(stop_text([&] { b->build(false); }), "T-STRUCT IS OUT OF RANGE");
}

}  // namespace
