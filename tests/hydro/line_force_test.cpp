// \brief Line-force position factor: closed form against its defining
// integrals' limits, derivatives against finite differences in every branch,
// and the finite-cone table of the next pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "support/stops.hpp"
#include "core/fatal.hpp"
#include "hydro/line_force.hpp"

using testsupport::stop_text;

namespace {

constexpr double RPHOT = 7.0e11;

struct Blocks {
  hydro::StarParams star;
  hydro::FmParams fm;
  hydro::CriticalPoint crit;
  hydro::IntervalGrid grid;
  hydro::IntegrationState integ;
  hydro::FiniteConeTable table;
  hydro::HydroGrid hyd;
  hydro::RunControl run;
  hydro::LineForceFactor lf{star, fm, crit, grid, integ, table};
  Blocks() {
    star.RPHOT = RPHOT;
    fm.ALPHAF = 0.6;
    crit.DELTACUR = 0.08;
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

TEST(ClosedForm, finite_cone_factor_and_density_term_values) {
  Blocks b;
  const double a = 0.6, d = 0.08, q = 0.995;
  for (double r : {1.01, 1.5, 4.0}) {
    const double u = u_of_r(r);
    const double mu2 = 1.0 - 1.0 / (r * r);  // mu*^2 of the stellar disc
    // Finite-cone factor of a steep velocity law: (1 - mu*^(2a+2))/((a+1)(1 - mu*^2)).
    const double fdc = (1.0 - std::pow(mu2, a + 1.0)) / ((a + 1.0) * (1.0 - mu2));
    const double W = r * r * RPHOT * RPHOT * (1.0 - std::sqrt(1.0 - q * q / (r * r)));
    expect_rel(b.lf.FMPLS0(u), fdc * std::pow(W, -d), 1e-12);
  }
  // Far out: the point-source limit; at X2 = 1e-8 exactly still far.
  const double ufar = -1e-4 / RPHOT;
  EXPECT_DOUBLE_EQ(b.lf.FMPLS0(ufar), std::pow(0.5 * RPHOT * RPHOT, -d));
  EXPECT_TRUE(b.lf.LFAR);
  EXPECT_EQ(b.lf.FMPLS1(ufar), 0.0);
  EXPECT_EQ(b.lf.FMPLS2(ufar), 0.0);
  // delta = 0: the density term is 1.
  b.crit.DELTACUR = 0.0;
  const double u = u_of_r(2.0);
  const double mu2 = 0.75;
  expect_rel(b.lf.FMPLS0(u), (1.0 - std::pow(mu2, 1.6)) / (1.6 * 0.25), 1e-12);
}

TEST(ClosedForm, derivatives_match_finite_differences_in_every_branch) {
  for (bool OPTPN : {false, true}) {
    Blocks b;
    b.grid.OPTPN = OPTPN;
    auto f0 = [&](double u) { return b.lf.FMPLS0(u); };
    auto f1 = [&](double u) { b.lf.FMPLS0(u); return b.lf.FMPLS1(u); };
    // General branch outside the star, and inside between q RPHOT and RPHOT.
    for (double r : {1.02, 1.3, 3.0, 40.0, 0.999, 0.97}) {
      if (!OPTPN && r == 0.97) continue;  // below q RPHOT for q = 0.995
      SCOPED_TRACE(r);
      const double u = u_of_r(r);
      const double fd1 = central(f0, u);
      const double fd2 = central(f1, u);
      b.lf.FMPLS0(u);
      expect_rel(b.lf.FMPLS1(u), fd1);
      if (r > 1.0) expect_rel(b.lf.FMPLS2(u), fd2);
    }
    const double uin = u_of_r(0.999);
    b.lf.FMPLS0(uin);
    b.lf.FMPLS1(uin);
    EXPECT_EQ(stop_text([&] { b.lf.FMPLS2(uin); }), "UKRIT IS MUCH TOO LESS");
  }
}

TEST(ClosedForm, warning_flag_deep_inside) {
  Blocks b;
  b.lf.FMPLS0(u_of_r(0.998));
  EXPECT_EQ(b.integ.IFMWARN, 0);
  b.lf.FMPLS0(u_of_r(0.9964));
  EXPECT_EQ(b.integ.IFMWARN, 1);
}

// A table of a finite-cone factor over knots in decreasing u.
void fill_table(hydro::FiniteConeTable& t, int n) {
  std::vector<double> x(n), y(n);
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

TEST(TableFactor, table_times_density_term_with_derivatives) {
  Blocks b;
  fill_table(b.table, 12);
  auto& t = b.table;
  // MODE 0 inside the table, beyond the innermost knot and beyond knot 1.
  struct Probe {
    double u;
    int mode;
  } probes[] = {{0.4 * t.FMU(3) + 0.6 * t.FMU(4), 0}, {0.5 * (t.FMU(8) + t.FMU(9)), 0},
                {t.FMU(12) * 1.003, 2}, {t.FMU(1) * 0.7, 1}, {t.FMU(12) * 1.002, 0}};
  for (const auto& p : probes) {
    SCOPED_TRACE(p.u);
    t.search.ISTO = 12;
    t.search.ISTI = 1;
    auto f0 = [&](double u) { return b.lf.FMPL0(p.mode, u); };
    auto f1 = [&](double u) { b.lf.FMPL0(p.mode, u); return b.lf.FMPL1(p.mode, u); };
    const double v = b.lf.FMPL0(p.mode, p.u);
    EXPECT_FALSE(b.lf.OPTFMPL);
    // The closed-form cone factor drops out: table value times density term.
    const double X2 = (RPHOT * p.u) * (RPHOT * p.u);
    const double W = (1.0 - std::sqrt(1.0 - 0.995 * 0.995 * X2)) / (p.u * p.u);
    expect_rel(v, b.lf.FMT0 * std::pow(W, -0.08), 1e-12);
    const double d1 = b.lf.FMPL1(p.mode, p.u);
    const double d2 = b.lf.FMPL2(p.mode, p.u);
    expect_rel(d1, central(f0, p.u));
    expect_rel(d2, central(f1, p.u));
  }
}

TEST(TableFactor, fewer_than_two_knots_stop) {
  Blocks b;
  b.table.NFM = 1;
  EXPECT_EQ(stop_text([&] { b.lf.FMPL0(0, u_of_r(2.0)); }), "FMPL0: NO FINITE-CONE TABLE");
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

TEST(FiniteConeTable, tabulates_the_exact_finite_cone_factor) {
  Blocks b;
  const int n = 60;
  fill_grid(b.hyd, n, 2.0e8, 1.0);
  b.integ.ICRIT = 57;
  const double a2 = 1e12;
  hydro::FMPLNC(n, a2, b.hyd, b.integ, b.star, b.fm, b.run, b.table);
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

TEST(FiniteConeTable, outer_correction_straightens_beyond_the_new_solution) {
  Blocks b;
  const int n = 60;
  fill_grid(b.hyd, n, 2.0e8, 1.0);
  b.integ.ICRIT = 57;
  hydro::FMPLNC(n, 1e12, b.hyd, b.integ, b.star, b.fm, b.run, b.table);
  auto& t = b.table;
  // The new solution ends at knot 5: the table from the first curved
  // interval at or inside it becomes a straight line.
  b.hyd.UH(1) = 0.5 * (t.FMU(5) + t.FMU(6));
  testing::internal::CaptureStdout();
  hydro::FMPCOR(b.hyd, b.star, t);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("  CNI WAS ADD.CORR. I=", 0), 0u) << out;
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(t.FMC(i), 0.0);
    EXPECT_EQ(t.FMD(i), 0.0);
    EXPECT_NEAR((t.CNI(i) - t.CNI(i + 1)) / (t.FMU(i) - t.FMU(i + 1)), t.FMB(i), 1e-9 * std::abs(t.FMB(i)));
  }
  b.hyd.UH(1) = t.FMU(1) * 0.5;  // beyond every knot
  EXPECT_EQ(stop_text([&] { hydro::FMPCOR(b.hyd, b.star, t); }), " FMPCOR SAYS IDIOT-1");
}

TEST(FiniteConeTable, velocity_not_growing_outward_stops) {
  Blocks b;
  fill_grid(b.hyd, 40, 2.0e8, 1.0);
  b.hyd.WPH(10) = -b.hyd.WPH(10) / 50.0;
  b.integ.ICRIT = 20;
  EXPECT_EQ(stop_text([&] { hydro::FMPLNC(40, 1e12, b.hyd, b.integ, b.star, b.fm, b.run, b.table); }),
            "FMPLNC: NO FINITE-CONE FACTOR");
}

}  // namespace
