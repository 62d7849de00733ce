// \brief Line-force position factor: closed form against its defining
// integrals' limits, derivatives against finite differences in every branch,
// evaluations that do not depend on what was evaluated before, and the
// finite-cone table of the next pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/stops.hpp"
#include "core/fatal.hpp"
#include "core/output_channel.hpp"
#include "hydro/line_force.hpp"

using testsupport::stop_text;

namespace {

constexpr double RPHOT = 7.0e11;
constexpr double DELTA = 0.08;

// The blocks the line-force factor reads.
struct Blocks {
  hydro::StarParams star;
  hydro::FmParams fm;
  hydro::IntervalGrid grid;
  hydro::FiniteConeTable table;
  Blocks() {
    star.RPHOT = RPHOT;
    fm.ALPHAF = 0.6;
  }
  hydro::LineFactor closed(double u, int order = 2, double delta = DELTA) const {
    return hydro::FMPLS(star, fm, grid, delta, u, order);
  }
  hydro::LineFactor tabled(numerics::IntervalSearch& search, int mode, double u, int order = 2) const {
    core::OutputChannel out;
    return hydro::FMPL(star, fm, grid, DELTA, table, search, mode, false, u, order, out);
  }
};

double u_of_r(double r) { return -1.0 / (RPHOT * r); }

// Central difference with one Richardson step (error of order h^4), so that
// a step large enough to keep rounding small stays accurate near the star.
double central(const std::function<double(double)>& f, double u, double rel = 1e-5) {
  const double h = rel * std::abs(u);
  const double d1 = (f(u + h) - f(u - h)) / (2.0 * h);
  const double d2 = (f(u + h / 2) - f(u - h / 2)) / h;
  return (4.0 * d2 - d1) / 3.0;
}

void expect_rel(double got, double want, double tol = 1e-6) {
  EXPECT_LE(std::abs(got - want), tol * std::max(std::abs(want), 1e-300)) << "got " << got << " want " << want;
}

void expect_same(const hydro::LineFactor& a, const hydro::LineFactor& b) {
  EXPECT_EQ(a.f, b.f);
  EXPECT_EQ(a.f1, b.f1);
  EXPECT_EQ(a.f2, b.f2);
  EXPECT_EQ(a.deep_inside, b.deep_inside);
}

TEST(ClosedForm, finite_cone_factor_and_density_term_values) {
  Blocks b;
  const double a = 0.6, d = DELTA, q = 0.995;
  for (double r : {1.01, 1.5, 4.0}) {
    const double u = u_of_r(r);
    const double mu2 = 1.0 - 1.0 / (r * r);  // mu*^2 of the stellar disc
    // Finite-cone factor of a steep velocity law: (1 - mu*^(2a+2))/((a+1)(1 - mu*^2)).
    const double fdc = (1.0 - std::pow(mu2, a + 1.0)) / ((a + 1.0) * (1.0 - mu2));
    const double W = r * r * RPHOT * RPHOT * (1.0 - std::sqrt(1.0 - q * q / (r * r)));
    expect_rel(b.closed(u, 0).f, fdc * std::pow(W, -d), 1e-12);
    // Without the finite-cone factor: the density term alone.
    expect_rel(hydro::FMPLS(b.star, b.fm, b.grid, d, u, 0, false).f, std::pow(W, -d), 1e-12);
  }
  // Far out: the point-source limit; at X2 = 1e-8 exactly still far, with
  // derivatives 0.
  const double ufar = -1e-4 / RPHOT;
  const auto far = b.closed(ufar);
  EXPECT_DOUBLE_EQ(far.f, std::pow(0.5 * RPHOT * RPHOT, -d));
  EXPECT_EQ(far.f1, 0.0);
  EXPECT_EQ(far.f2, 0.0);
  // delta = 0: the density term is 1.
  const double u = u_of_r(2.0);
  const double mu2 = 0.75;
  expect_rel(b.closed(u, 0, 0.0).f, (1.0 - std::pow(mu2, 1.6)) / (1.6 * 0.25), 1e-12);
}

TEST(ClosedForm, derivatives_match_finite_differences_in_every_branch) {
  for (bool OPTPN : {false, true}) {
    Blocks b;
    b.grid.OPTPN = OPTPN;
    auto f0 = [&](double u) { return b.closed(u, 0).f; };
    auto f1 = [&](double u) { return b.closed(u, 1).f1; };
    // General branch outside the star, and inside between q RPHOT and RPHOT.
    for (double r : {1.02, 1.3, 3.0, 40.0, 0.999, 0.97}) {
      if (!OPTPN && r == 0.97) continue;  // below q RPHOT for q = 0.995
      SCOPED_TRACE(r);
      const double u = u_of_r(r);
      const double fd1 = central(f0, u);
      const double fd2 = central(f1, u);
      expect_rel(b.closed(u, 1).f1, fd1);
      if (r > 1.0) expect_rel(b.closed(u, 2).f2, fd2);
    }
    const double uin = u_of_r(0.999);
    b.closed(uin, 1);
    EXPECT_EQ(stop_text([&] { b.closed(uin, 2); }), "UKRIT IS MUCH TOO LESS");
  }
}

TEST(ClosedForm, evaluation_does_not_depend_on_the_one_before) {
  for (bool cone : {true, false}) {
    Blocks b;
    // u1 outside the star, u2 inside it, u3 far out.
    const double u1 = u_of_r(1.3), u2 = u_of_r(0.999), u3 = -1e-5 / RPHOT;
    const auto first = hydro::FMPLS(b.star, b.fm, b.grid, DELTA, u1, 2, cone);
    hydro::FMPLS(b.star, b.fm, b.grid, DELTA, u2, 1, cone);
    hydro::FMPLS(b.star, b.fm, b.grid, DELTA, u3, 2, cone);
    expect_same(hydro::FMPLS(b.star, b.fm, b.grid, DELTA, u1, 2, cone), first);
  }
}

TEST(ClosedForm, warning_flag_deep_inside) {
  Blocks b;
  EXPECT_FALSE(b.closed(u_of_r(0.998), 0).deep_inside);
  EXPECT_TRUE(b.closed(u_of_r(0.9964), 0).deep_inside);
  b.grid.OPTPN = true;  // L = 0.965 for the nebula nuclei
  EXPECT_FALSE(b.closed(u_of_r(0.966), 0).deep_inside);
  EXPECT_TRUE(b.closed(u_of_r(0.964), 1).deep_inside);
}

// A table of a finite-cone factor over knots in decreasing u.
void fill_table(hydro::FiniteConeTable& t, int n) {
  t.NFM = n;
  for (int i = 1; i <= n; ++i) {
    const double r = 30.0 * std::pow(1.02 / 30.0, (i - 1.0) / (n - 1.0));
    t.FMU(i) = u_of_r(r);
    t.CNI(i) = 1.0 - 0.3 / r + 0.05 * std::sin(3.0 / r);
  }
  // Natural spline coefficients through an independent elimination are not
  // needed here: any cubic coefficients define the table the entries must
  // evaluate and differentiate.
  for (int i = 1; i < n; ++i) {
    const double h = t.FMU(i + 1) - t.FMU(i);
    t.FMB(i) = (t.CNI(i + 1) - t.CNI(i)) / h;
    t.FMC(i) = 0.3 * t.FMB(i) / h;
    t.FMD(i) = -0.3 * t.FMB(i) / (h * h);
  }
}

// The table's value at u: its cubic on the interval that holds u, and beyond
// its ends the straight lines of the end slopes.
double table_value(const hydro::FiniteConeTable& t, double u) {
  const int n = t.NFM;
  if (u >= t.FMU(1)) return t.CNI(1) - (t.FMU(1) - u) * t.FMB(1);
  if (u <= t.FMU(n)) {
    const double d = t.FMU(n) - t.FMU(n - 1);
    return t.CNI(n) + (u - t.FMU(n)) * (t.FMB(n - 1) - 3.0 * t.FMD(n - 1) * d * d);
  }
  int i = 1;
  while (!(t.FMU(i) > u && u >= t.FMU(i + 1))) ++i;
  const double e = u - t.FMU(i);
  return t.CNI(i) + e * (t.FMB(i) + e * (t.FMC(i) + e * t.FMD(i)));
}

TEST(TableFactor, table_times_density_term_with_derivatives) {
  Blocks b;
  fill_table(b.table, 12);
  auto& t = b.table;
  // MODE 0 inside the table, beyond the innermost knot and beyond knot 1.
  struct Probe {
    double u;
    int mode;
  } probes[] = {{0.4 * t.FMU(3) + 0.6 * t.FMU(4), 0},
                {0.5 * (t.FMU(8) + t.FMU(9)), 0},
                {t.FMU(12) * 1.003, 2},
                {t.FMU(1) * 0.7, 1},
                {t.FMU(12) * 1.002, 0}};
  for (const auto& p : probes) {
    SCOPED_TRACE(p.u);
    numerics::IntervalSearch start;
    start.ISTO = 12;
    start.ISTI = 1;
    auto f0 = [&](double u) {
      numerics::IntervalSearch s = start;
      return b.tabled(s, p.mode, u, 0).f;
    };
    auto f1 = [&](double u) {
      numerics::IntervalSearch s = start;
      return b.tabled(s, p.mode, u, 1).f1;
    };
    numerics::IntervalSearch s = start;
    const auto v = b.tabled(s, p.mode, p.u);
    // The closed-form cone factor drops out: table value times density term.
    const double X2 = (RPHOT * p.u) * (RPHOT * p.u);
    const double W = (1.0 - std::sqrt(1.0 - 0.995 * 0.995 * X2)) / (p.u * p.u);
    expect_rel(v.f, table_value(t, p.u) * std::pow(W, -DELTA), 1e-12);
    expect_rel(v.f1, central(f0, p.u));
    expect_rel(v.f2, central(f1, p.u));
  }
}

TEST(TableFactor, evaluation_depends_only_on_u_and_the_search_start) {
  Blocks b;
  fill_table(b.table, 12);
  const auto& t = b.table;
  const double u1 = 0.5 * (t.FMU(8) + t.FMU(9)), u2 = 0.4 * t.FMU(3) + 0.6 * t.FMU(4);
  const auto closed_before = b.closed(u1);
  // A full search: the same value whatever was evaluated in between, and
  // the closed form is unchanged by the table's use of it.
  numerics::IntervalSearch s;
  const auto first = b.tabled(s, 0, u1);
  b.tabled(s, 0, u2);
  expect_same(b.tabled(s, 0, u1), first);
  expect_same(b.closed(u1), closed_before);
  // A directional search of the integration reads its start knots and, off
  // a new grid point, leaves them: from the same start the same value.
  numerics::IntervalSearch from;
  b.tabled(from, 0, u2);  // start knots at u2's interval
  const numerics::IntervalSearch kept = from;
  const auto inward = b.tabled(from, 2, u1);
  b.tabled(from, 2, u2);
  EXPECT_EQ(from.ISTI, kept.ISTI);
  EXPECT_EQ(from.ISTO, kept.ISTO);
  expect_same(b.tabled(from, 2, u1), inward);
  expect_rel(inward.f, first.f, 1e-15);
}

TEST(TableFactor, fewer_than_two_knots_stop) {
  Blocks b;
  b.table.NFM = 1;
  numerics::IntervalSearch s;
  EXPECT_EQ(stop_text([&] { b.tabled(s, 0, u_of_r(2.0)); }), "FMPL0: NO FINITE-CONE TABLE");
}

// A beta velocity law v = vinf (1 - b/r)^beta on the hydrodynamic grid
// (point 1 outermost), with w = v^2/2 and w' = dw/du.
void fill_grid(hydro::HydroGrid& g, int n, double vinf, double beta) {
  const double bb = 0.999;
  for (int i = 1; i <= n; ++i) {
    const double r = 50.0 * std::pow(0.998 / 50.0, (i - 1.0) / (n - 1.0));
    const double v = vinf * std::pow(1.0 - bb / r, beta);
    const double dvdr = vinf * beta * std::pow(1.0 - bb / r, beta - 1.0) * bb / (r * r) / RPHOT;
    const double rcm = r * RPHOT;
    g.UH(i) = -1.0 / rcm;
    g.WH(i) = 0.5 * v * v;
    g.WPH(i) = v * dvdr * rcm * rcm;  // dw/du = v dv/dr r^2
  }
}

// The blocks of the finite-cone table of the next pass.
struct PassBlocks {
  hydro::HydroGrid hyd;
  hydro::IntegrationState integ;
  hydro::StarParams star;
  hydro::DerivedParams der;
  hydro::FmParams fm;
  hydro::RunControl run;
  hydro::FiniteConeTable table;
  core::OutputChannel out;
  PassBlocks(int n, double a2) {
    star.RPHOT = RPHOT;
    fm.ALPHAF = 0.6;
    der.ASOUND2 = a2;
    fill_grid(hyd, n, 2.0e8, 1.0);
  }
  void tabulate(int n) { hydro::FMPLNC(n, hyd, integ, star, der, fm, run, table, out); }
};

TEST(FiniteConeTable, tabulates_the_exact_finite_cone_factor) {
  const int n = 60;
  const double a2 = 1e12;
  PassBlocks b(n, a2);
  b.integ.ICRIT = 57;
  b.tabulate(n);
  const auto& t = b.table;
  ASSERT_GE(t.NFM, 10);
  // Independent: (1+s)^(a+1) form of the finite-cone factor in sigma.
  const double a = 0.6;
  // Inward of the critical point the table is never straightened.
  for (int i = b.integ.ICRIT; i <= t.NFM; ++i) {
    const double r = -1.0 / (RPHOT * b.hyd.UH(i));
    const double v = std::sqrt(2.0 * b.hyd.WH(i));
    const double dvdr = b.hyd.WPH(i) / (v * r * r * RPHOT * RPHOT);
    const double sigma = r * RPHOT * dvdr / v - 1.0;
    const double mu2 = 1.0 - 1.0 / (r * r);
    const double want = (std::pow(1.0 + sigma, a + 1.0) - std::pow(1.0 + sigma * mu2, a + 1.0)) /
                        ((a + 1.0) * sigma * (1.0 - mu2) * std::pow(1.0 + sigma, a));
    expect_rel(t.CNI(i), want, 1e-10);
  }
  // The table ends where the wind is slower than half the sound speed or at
  // the photosphere.
  for (int i = 1; i <= t.NFM; ++i) {
    EXPECT_GT(b.hyd.WH(i), a2 / 8.0);
    EXPECT_LT(1.0 / b.hyd.UH(i) + RPHOT, 0.0);
  }
}

// Next to the critical point the integration puts grid points 1e-5
// stellar radii apart, and the factor computed from their u, w and w'
// scatters there by the tolerance of the integration (1e-8). The table's
// curvature at such a cluster, which the L'Hospital slope at the critical
// point of the next pass takes with 1/(1 - alpha), is the factor's own: that
// of the beta law (beta = 1) through the grid, by central differences of the
// closed form; the natural spline through every point of the cluster had
// 1e3-1e4 times it.
TEST(FiniteConeTable, curvature_at_a_cluster_of_close_grid_points_is_the_factor_s_own) {
  const double a = 0.94, vinf = 2.0e8, bb = 0.999;
  const auto velocity = [&](double r, double& w, double& wp) {
    const double v = vinf * (1.0 - bb / r);
    const double dvdr = vinf * bb / (r * r) / RPHOT;
    w = 0.5 * v * v;
    wp = v * dvdr * (r * RPHOT) * (r * RPHOT);
  };
  const auto factor = [&](double u) {  // the finite-cone factor of the law at u
    const double r = -1.0 / (u * RPHOT);
    double w, wp;
    velocity(r, w, wp);
    const double X2 = 1.0 / (r * r);
    const double y = X2 * (1.0 + 2.0 * w / (wp * u));
    return (1.0 - std::pow(1.0 - y, a + 1.0)) / ((a + 1.0) * y);
  };
  PassBlocks b(60, 1e12);
  b.fm.ALPHAF = a;
  // 30 points from 50 down to 1.3 stellar radii, a cluster of 9 points
  // 1e-5 apart at 1.25 (the critical point the fifth of them), 20 points
  // down to 1.01.
  std::vector<double> radii;
  for (int i = 0; i < 30; ++i) radii.push_back(50.0 * std::pow(1.3 / 50.0, i / 29.0));
  const double rc = 1.25;
  for (int i = -4; i <= 4; ++i) radii.push_back(rc - 1e-5 * i);
  for (int i = 1; i <= 20; ++i) radii.push_back(1.249 * std::pow(1.01 / 1.249, i / 20.0));
  const int n = static_cast<int>(radii.size());
  for (int i = 1; i <= n; ++i) {
    double w, wp;
    velocity(radii[i - 1], w, wp);
    const bool cluster = i > 30 && i <= 39;
    b.hyd.UH(i) = -1.0 / (radii[i - 1] * RPHOT);
    b.hyd.WH(i) = w * (cluster ? 1.0 + 1e-8 * ((i % 2) ? 1.0 : -1.0) : 1.0);
    b.hyd.WPH(i) = wp;
  }
  b.integ.ICRIT = 35;
  b.tabulate(n);
  const auto& t = b.table;
  ASSERT_GE(t.NFM, 40);
  const double uc = -1.0 / (rc * RPHOT);
  int I = 0;
  for (int k = 1; k < t.NFM; ++k)
    if (t.FMU(k) >= uc && uc > t.FMU(k + 1)) I = k;
  ASSERT_GT(I, 0);
  const double dt = uc - t.FMU(I);
  const double curvature = 2.0 * t.FMC(I) + 6.0 * dt * t.FMD(I);
  const double h = 2e-3 * std::abs(uc);
  const double want = (factor(uc + h) - 2.0 * factor(uc) + factor(uc - h)) / (h * h);
  EXPECT_NEAR(curvature, want, 0.05 * std::abs(want));
  // Inward of the cluster (never straightened) the table holds the factor
  // at every knot, down to the innermost grid point.
  for (int k = 1; k <= t.NFM; ++k)
    if (-1.0 / (t.FMU(k) * RPHOT) < rc - 1e-3) expect_rel(t.CNI(k), factor(t.FMU(k)), 1e-10);
  EXPECT_EQ(t.FMU(t.NFM), b.hyd.UH(n));
}

TEST(FiniteConeTable, outer_correction_straightens_beyond_the_new_solution) {
  const int n = 60;
  PassBlocks b(n, 1e12);
  b.integ.ICRIT = 57;
  b.tabulate(n);
  auto& t = b.table;
  // The new solution ends at knot 5: the table from the first curved
  // interval at or inside it becomes a straight line.
  b.hyd.UH(1) = 0.5 * (t.FMU(5) + t.FMU(6));
  b.out.clear();
  hydro::FMPCOR(b.hyd, b.star, t, b.out);
  const std::string out = b.out.text();
  EXPECT_EQ(out.rfind("  CNI WAS ADD.CORR. I=", 0), 0u) << out;
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(t.FMC(i), 0.0);
    EXPECT_EQ(t.FMD(i), 0.0);
    EXPECT_NEAR((t.CNI(i) - t.CNI(i + 1)) / (t.FMU(i) - t.FMU(i + 1)), t.FMB(i), 1e-9 * std::abs(t.FMB(i)));
  }
  b.hyd.UH(1) = t.FMU(1) * 0.5;  // beyond every knot
  EXPECT_EQ(stop_text([&] { hydro::FMPCOR(b.hyd, b.star, t, b.out); }), " FMPCOR SAYS IDIOT-1");
}

TEST(FiniteConeTable, velocity_not_growing_outward_stops) {
  PassBlocks b(40, 1e12);
  b.hyd.WPH(10) = -b.hyd.WPH(10) / 50.0;
  b.integ.ICRIT = 20;
  EXPECT_EQ(stop_text([&] { b.tabulate(40); }), "FMPLNC: NO FINITE-CONE FACTOR");
}

}  // namespace
