// \brief Tests of the force-multiplier fit: order of the line-force table,
// interval points, mean molecular weight, the three methods on synthetic
// line forces of known k, alpha and delta, and hand-worked local slopes.
#include "linefit/fmpara.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "support/stops.hpp"

using core::Array1;
using core::tmodel::IntervalPoints;
using core::tmodel::LineForceTable;
using namespace linefit;

namespace {

// t falls by a factor 10^0.15 per depth, from 100 at depth 1 to 1e-4 at depth 41.
double t_of(int j) { return std::pow(10.0, 2.0 - 0.15 * (j - 1)); }
// The quadratic term bends lg(n_e/W) against lg t, which is linear in j. Without it the two would
// be proportional up to a constant, and values at the depths themselves could not tell alpha from
// delta.
double wne_of(int j) { return 1e11 * std::pow(10.0, 3.0 - 0.1 * (j - 1) - 0.002 * (j - 1) * (j - 1)); }

// The line force of the law log10 M = log10 k - alpha log10 t + delta
// log10(1e-11 n_e/W) on a 41-point wind, in the order of the table.
LineForceTable synthetic_table(double k, double alpha, double delta, int I3 = 1, int ND = 41) {
  // The table is sized before it is filled. Depth 1 and depth ND have one neighbour and so two
  // values, the others three: 2 + 39 * 3 + 2 = 121 for a start at depth 1, 119 for a start at
  // depth 2.
  int NX = 0;
  for (int j = I3; j <= ND; ++j) NX += (j == 1 || j == ND) ? 2 : 3;
  LineForceTable t(ND, NX);
  t.IXFM = I3;
  // Every depth is filled even if I3 is above 1, because the first fitted depth still pairs with
  // n_e/W of the depth before it.
  for (int j = 1; j <= ND; ++j) {
    t.TD(j) = t_of(j);
    t.WNE(j) = wne_of(j);
    // Radius, velocity and density do not enter the law. They change with depth so that a test can
    // tell which depth an interval point was copied from.
    t.RG(j) = 1.0 + 0.01 * (j - 1) * (j - 1);
    t.VG(j) = 10.0 + 50.0 * (j - 1);
    t.RHO(j) = 1e-11 * std::pow(10.0, -0.1 * (j - 1));
    t.T(j) = 40000.0;
    t.EDENH(j) = 1.2;
  }
  int n = 0;
  // Depth j supplies t and its neighbour m supplies n_e/W, so the values of one j share the same t
  // and differ only through delta. The loop order must match observation_order, since XFM is a
  // plain running list.
  for (int j = I3; j <= ND; ++j)
    for (int m = std::max(1, j - 1); m <= std::min(ND, j + 1); ++m)
      t.XFM(++n) = std::log10(k) - alpha * std::log10(t_of(j)) + delta * std::log10(1e-11 * wne_of(m));
  return t;
}

// Previous interval points at the depths 5, 10, ..., 35.
IntervalPoints old_points(int step = 5) {
  // Only t is set. It comes from t_of like the table's own t, so each old value equals a table
  // value exactly.
  IntervalPoints p;
  for (int k = 1; k <= 7; ++k) p.TD(k) = t_of(step * k);
  return p;
}

}  // namespace

TEST(LineForceOrder, counts_observations_per_depth) {
  struct Case {
    int I3, ND, NX;
  };
  // A start at depth 35 leaves only the last depth without a second neighbour: 6 * 3 + 2 = 20. Its
  // first observation reaches back to m = 34, outside the fitted range.
  for (const Case c : {Case{1, 41, 121}, Case{2, 41, 119}, Case{35, 41, 20}, Case{1, 7, 19}}) {
    const auto obs = observation_order(c.I3, c.ND);
    ASSERT_EQ(static_cast<int>(obs.size()), c.NX) << c.I3 << " " << c.ND;
    EXPECT_EQ(obs.front().j, c.I3);
    EXPECT_EQ(obs.front().m, std::max(1, c.I3 - 1));
    EXPECT_EQ(obs.back().j, c.ND);
    EXPECT_EQ(obs.back().m, c.ND);
    for (std::size_t i = 0; i < obs.size(); ++i) EXPECT_EQ(obs[i].n, static_cast<int>(i) + 1);
  }
  const auto obs = observation_order(1, 41);
  // The vector counts from 0 and the observations from 1: obs[2] is observation 3, the first of
  // depth 2 after the two of depth 1, and obs[119] is the last but one of 121.
  EXPECT_EQ(obs[0].m, 1);
  EXPECT_EQ(obs[1].m, 2);
  EXPECT_EQ(obs[2].j, 2);
  EXPECT_EQ(obs[2].m, 1);
  EXPECT_EQ(obs[119].j, 41);
  EXPECT_EQ(obs[119].m, 40);
}

TEST(MeanMolecularWeight, solar_abundances_give_the_known_values) {
  // Solar number ratios from log10(N/N_H) + 12.
  const double sollog[30] = {12.0, 11.0, 1.1,  1.4,  2.55, 8.52, 7.92, 8.83, 4.56, 8.08,
                             6.33, 7.58, 6.47, 7.55, 5.45, 7.33, 5.5,  6.4,  5.12, 6.36,
                             3.17, 5.02, 4.0,  5.67, 5.39, 7.5,  4.92, 6.25, 4.21, 4.6};
  Array1<double> ABU(30);
  for (int i = 1; i <= 30; ++i) ABU(i) = std::pow(10.0, sollog[i - 1] - 12.0);
  Array1<double> EDENH(41);
  // The electron numbers are still zero here, so this is the mean mass per nucleus of the neutral
  // gas.
  EXPECT_NEAR(mean_molecular_weight(ABU, EDENH), 1.2923, 5e-5);
  // Electrons add particles but practically no mass. With about 1.101 nuclei and 1.2 electrons per
  // hydrogen nucleus the value falls to 1.2923 * 1.101 / 2.301 = 0.618.
  EDENH.fill(1.2);
  EXPECT_NEAR(mean_molecular_weight(ABU, EDENH), 0.6184, 5e-5);
  // Pure hydrogen, fully ionised: half a proton mass per particle.
  Array1<double> H(30);
  H(1) = 1.0;
  EDENH.fill(1.0);
  EXPECT_DOUBLE_EQ(mean_molecular_weight(H, EDENH), 0.5);
}

TEST(IntervalPoints, each_point_is_the_last_depth_before_the_old_t_is_passed) {
  const LineForceTable table = synthetic_table(0.1, 0.6, 0.05);
  core::OutputChannel out;
  const IntervalSelection s = select_interval_points(table, old_points(), out);
  for (int k = 1; k <= 7; ++k) {
    const int d = 5 * k;
    // An equal t does not count as passed: depth 5 matches the first old value, depth 6 is the
    // first below it, and so the point is depth 5.
    EXPECT_EQ(s.P[k], d);
    EXPECT_EQ(s.points.TD(k), table.TD(d));
    EXPECT_EQ(s.points.WNE(k), table.WNE(d));
    EXPECT_EQ(s.points.RG(k), table.RG(d));
    EXPECT_EQ(s.points.VG(k), table.VG(d));
    EXPECT_EQ(s.points.RHO(k), table.RHO(d));
    EXPECT_EQ(s.EDEN7(k), table.EDENH(d));
    EXPECT_EQ(s.REDEN7(k), table.RG(d));
  }
  EXPECT_TRUE(out.text().empty());
}

TEST(IntervalPoints, last_point_is_at_most_the_depth_before_the_last) {
  const LineForceTable table = synthetic_table(0.1, 0.6, 0.05);
  IntervalPoints old = old_points();
  old.TD(7) = 1e-30;  // never passed: the scan reaches the last depth
  core::OutputChannel out;
  // The scan ends at depth 41, but the last interval point is held one depth short of it, at 40.
  EXPECT_EQ(select_interval_points(table, old, out).P[7], 40);
}

TEST(IntervalPoints, first_depth_out_of_range_starts_the_scan_at_depth_one) {
  LineForceTable table = synthetic_table(0.1, 0.6, 0.05);
  IntervalPoints old = old_points();
  // Even t = 100 at depth 1 lies below 1e6, so there is no earlier depth to fall back on and the
  // point stays at the start of the scan. That makes the start depth visible in P[1].
  old.TD(1) = 1e6;  // passed at once
  for (int I3 : {-4, 0, 42}) {
    table.IXFM = I3;
    core::OutputChannel out;
    EXPECT_EQ(select_interval_points(table, old, out).P[1], 1) << I3;
  }
}

TEST(IntervalPoints, too_few_points_print_both_t_lists_and_stop) {
  const LineForceTable table = synthetic_table(0.1, 0.6, 0.05);
  IntervalPoints old;
  // No old t is ever passed, so the scan uses up the depths before all seven points are found.
  // Both lists must be printed before the stop is thrown.
  old.TD.fill(1e-30);
  core::OutputChannel out;
  const core::Stop s = testsupport::stop_of([&] { select_interval_points(table, old, out); });
  EXPECT_EQ(s.stop_text(), "STWITHD !");
  EXPECT_EQ(out.text().rfind(" TD=", 0), 0u) << out.text();
  EXPECT_NE(out.text().find("\n TDO="), std::string::npos) << out.text();
}

TEST(LineForceGrid, refuses_tables_the_fit_cannot_use) {
  struct Case {
    const char* name;
    int I3;
    int NX;  // 0: as the depths need
    int bad_depth;
    const char* stop;
  };
  const Case cases[] = {
      {"first depth zero", 0, 0, 0, "WRONG DIMENSION IN STWMIT"},
      {"count of values short", 1, 120, 0, "WRONG DIMENSION IN STWMIT"},
      {"non-positive t", 1, 0, 17, "FMPARA: NON-POSITIVE T OR N(E)/W IN STWMIT"},
  };
  for (const Case& c : cases) {
    // The table itself is built from depth 1 even for the case with first depth zero, so that IXFM
    // alone is out of range.
    LineForceTable table = synthetic_table(0.1, 0.6, 0.05, std::max(c.I3, 1));
    table.IXFM = c.I3;
    if (c.NX > 0) {
      // The number of values is fixed at construction, hence a new table with 120 places where 121
      // are needed. t and n_e/W are copied so that the count is the only reason to stop.
      LineForceTable shorter(41, c.NX);
      shorter.IXFM = c.I3;
      shorter.TD = table.TD;
      shorter.WNE = table.WNE;
      table = shorter;
    }
    if (c.bad_depth > 0) table.TD(c.bad_depth) = 0.0;
    EXPECT_EQ(testsupport::stop_of([&] { line_force_grid(table); }).stop_text(), c.stop) << c.name;
  }
}

TEST(ForceMultiplierFit, every_method_recovers_the_law_of_an_exact_table) {
  const double k = 0.12, alpha = 0.62, delta = 0.07;
  // A start at depth 2 shifts the numbering: observation 1 is then (2, 1) instead of (1, 1), and
  // each method has to follow.
  for (int I3 : {1, 2}) {
    SCOPED_TRACE(I3);
    const LineForceTable table = synthetic_table(k, alpha, delta, I3);
    core::OutputChannel out;
    const IntervalSelection sel = select_interval_points(table, old_points(), out);
    const LineForceGrid grid = line_force_grid(table);
    const Method1 m1 = method1(grid, sel.P);
    EXPECT_NEAR(m1.coef.K, k, 1e-10 * k);
    EXPECT_NEAR(m1.coef.ALPHA, alpha, 1e-10);
    EXPECT_NEAR(m1.coef.DELTA, delta, 1e-10);
    // The table has no scatter, so upper and lower fall on the same law as the fit itself.
    EXPECT_NEAR(m1.upper.K, k, 1e-10);
    EXPECT_NEAR(m1.lower.DELTA, delta, 1e-10);
    const Method2 m2 = method2(grid, sel.P);
    const IntervalCoefficients m3 = method3(grid, sel.P);
    for (int i = 1; i <= 6; ++i) {
      for (const FMCoefficients& c : {m2.coef[i], m3[i]}) {
        EXPECT_NEAR(c.K, k, 1e-10 * k) << i;
        EXPECT_NEAR(c.ALPHA, alpha, 1e-10) << i;
        EXPECT_NEAR(c.DELTA, delta, 1e-10) << i;
      }
    }
    // The coefficients put back into the law must return the line force of each observation,
    // whichever interval its depth belongs to.
    for (const CheckValue& c : check_values(grid, sel.P, m1, m2.coef, m3)) {
      const double y = grid.y(c.o.n);
      EXPECT_NEAR(c.M1, y, 1e-10);
      EXPECT_NEAR(c.M2, y, 1e-10);
      EXPECT_NEAR(c.M3, y, 1e-10);
    }
  }
}

// Along a wind t and n_e/W fall together; here lg(n_e/W) is exactly linear
// in lg t, so the line force at the depths themselves cannot tell alpha
// from delta (a fit to them alone has rank 2). The observations with a
// neighbour's n_e/W at the depth's own t carry the density dependence, and
// method 1 recovers the law from them.
TEST(ForceMultiplierFit, neighbour_densities_separate_alpha_from_delta_where_t_and_ne_over_W_fall_together) {
  const double k = 0.03, alpha = 0.66, delta = 0.09;
  LineForceTable table = synthetic_table(k, alpha, delta);
  auto lg_wne = [](int j) { return 1.2 * std::log10(t_of(j)) + 0.5; };  // lg(1e-11 n_e/W)
  // Replacing n_e/W makes the stored line forces stale, so the loop below rewrites each of them
  // from the new densities.
  for (int j = 1; j <= 41; ++j) table.WNE(j) = 1e11 * std::pow(10.0, lg_wne(j));
  int n = 0;
  core::Array2<double> X(41, 2);
  Array1<double> y(41);
  for (int j = 1; j <= 41; ++j)
    for (int m = std::max(1, j - 1); m <= std::min(41, j + 1); ++m) {
      table.XFM(++n) = std::log10(k) - alpha * std::log10(t_of(j)) + delta * lg_wne(m);
      // Only the pairs with m = j go into the regression that must fail: there the second column
      // is 1.2 times the first plus 0.5, a combination of the first column and the intercept.
      // Neighbours break this tie, as one depth changes lg(n_e/W) by 0.18 at fixed t.
      if (m == j) {
        X(j, 1) = std::log10(t_of(j));
        X(j, 2) = lg_wne(j);
        y(j) = table.XFM(n);
      }
    }
  EXPECT_EQ(testsupport::stop_of([&] { regress_with_intercept(X, y, 1e-5, "CENTRE"); }).stop_text(),
            "REGRESSION FAILED: CENTRE");
  core::OutputChannel out;
  const IntervalSelection sel = select_interval_points(table, old_points(), out);
  const Method1 m1 = method1(line_force_grid(table), sel.P);
  EXPECT_NEAR(m1.coef.K, k, 1e-6 * k);
  EXPECT_NEAR(m1.coef.ALPHA, alpha, 1e-6);
  EXPECT_NEAR(m1.coef.DELTA, delta, 1e-6);
}

TEST(ForceMultiplierFit, steep_density_dependence_is_limited_and_keeps_the_interval_ends) {
  // Both values lie beyond the limits of 0.1 and -0.1, one on each side.
  for (double delta : {0.15, -0.25}) {
    SCOPED_TRACE(delta);
    const LineForceTable table = synthetic_table(0.2, 0.55, delta);
    core::OutputChannel out;
    const IntervalSelection sel = select_interval_points(table, old_points(), out);
    const LineForceGrid grid = line_force_grid(table);
    const IntervalCoefficients m3 = method3(grid, sel.P);
    for (int i = 1; i <= 6; ++i) {
      // Exact equality holds because a limited delta is the bound itself. Alpha and k must then
      // follow from it: for delta = 0.15 between depths 5 and 10, lg t drops by 0.75, lg(n_e/W) by
      // 0.63 and the line force rises by 0.318, so alpha = (0.318 + 0.1 * 0.63) / 0.75 = 0.508
      // instead of 0.55.
      EXPECT_EQ(m3[i].DELTA, delta > 0 ? 0.1 : -0.1);
      // The law of the interval passes through the line force at both ends.
      for (int p : {sel.P[i], sel.P[i + 1]})
        EXPECT_NEAR(std::log10(m3[i].K) - m3[i].ALPHA * grid.x1(p) + m3[i].DELTA * grid.x2(p), grid.G(p, p), 1e-10)
            << i << " " << p;
    }
    // The regression is not limited.
    EXPECT_NEAR(method1(grid, sel.P).coef.DELTA, delta, 1e-10);
  }
}

TEST(LocalSlopes, hand_worked_pairs_of_depths) {
  // Depths 1 and 2 with x1 = 0, -1 and x2 = 1, 0.5.
  struct Case {
    // The first index is the depth that gives t, the second the depth that gives n_e/W.
    double Gjj, Gjjp, Gjpj, Gjpjp;
    double alpha, delta;
  };
  // S1 = (G(2,1) - G(1,1)) / (x1(1) - x1(2)) is the slope in t at the density of depth 1, S2 the
  // same at the density of depth 2. In the first case they are (1.6 - 1) / 1 = 0.6 and (1.55 -
  // 0.9) / 1 = 0.65.
  const Case cases[] = {
      // D = (0.9 - 1)/(0.5 - 1) = 0.2 > 0: the smaller of S1 = 0.6, S2 = 0.65.
      {1.0, 0.9, 1.6, 1.55, 0.6, 0.1},
      // D = (1.1 - 1)/(0.5 - 1) = -0.2: the larger of S1 = 0.6, S2 = 0.7.
      {1.0, 1.1, 1.6, 1.8, 0.7, -0.2},
  };
  for (const Case& c : cases) {
    LineForceGrid g;
    g.I3 = 1;
    g.ND = 2;
    g.x1(1) = 0.0;
    g.x1(2) = -1.0;
    g.x2(1) = 1.0;
    g.x2(2) = 0.5;
    g.G(1, 1) = c.Gjj;
    g.G(1, 2) = c.Gjjp;
    g.G(2, 1) = c.Gjpj;
    g.G(2, 2) = c.Gjpjp;
    const LocalSlopes s = local_slopes(g);
    EXPECT_NEAR(s.ALPHA(1), c.alpha, 1e-14);
    EXPECT_NEAR(s.DELTA(1), c.delta, 1e-14);
  }
}

TEST(LocalSlopes, equal_neighbouring_values_stop_naming_the_depths) {
  LineForceTable table = synthetic_table(0.1, 0.6, 0.05);
  // Equal t makes the divisor of alpha zero. The grid still accepts the table, since the values
  // are positive, and the stop comes from the slopes.
  table.TD(13) = table.TD(12);
  const LineForceGrid g = line_force_grid(table);
  EXPECT_EQ(testsupport::stop_of([&] { local_slopes(g); }).stop_text(), "FMPARA: EQUAL OPTICAL DEPTHS AT DEPTHS 12 AND 13");
  // A fresh table restores t, so the second stop can only come from the densities, whose
  // difference divides delta.
  table = synthetic_table(0.1, 0.6, 0.05);
  table.WNE(31) = table.WNE(30);
  const LineForceGrid h = line_force_grid(table);
  EXPECT_EQ(testsupport::stop_of([&] { local_slopes(h); }).stop_text(), "FMPARA: EQUAL ELECTRON DENSITIES AT DEPTHS 30 AND 31");
}

TEST(FitSets, first_set_extends_beyond_the_fifth_point_while_the_line_force_grows) {
  LineForceTable table = synthetic_table(0.1, 0.6, 0.05);
  core::OutputChannel out;
  const IntervalSelection sel = select_interval_points(table, old_points(), out);  // P(5) = 25
  const auto obs = observation_order(1, 41);
  // Finds the number of the observation with t of depth j and n_e/W of depth m, or 0 if there is
  // none. With a start at depth 1 it is 2j + m - 2 from depth 2 on, so (25, 26) is 74 and (33, 33)
  // is 97.
  auto index = [&](int j, int m) {
    for (const Observation& o : obs)
      if (o.j == j && o.m == m) return o.n;
    return 0;
  };
  // The line force grows outward everywhere: the set takes up to (41, 41).
  EXPECT_EQ(set1_count(line_force_grid(table), sel.P), 121);
  // Flat from depth 26 on, with one later rise at depth 33.
  const double top = table.XFM(index(25, 26));
  for (const Observation& o : obs)
    if (o.j > 25) table.XFM(o.n) = top;
  table.XFM(index(33, 33)) = top + 0.01;
  // The flat stretch over depths 26 to 32 does not end the search: the set runs on to the last
  // rise, observation 97.
  EXPECT_EQ(set1_count(line_force_grid(table), sel.P), index(33, 33));
  table.XFM(index(33, 33)) = top;
  // An equal value is no growth, so without the rise the count returns to 74.
  EXPECT_EQ(set1_count(line_force_grid(table), sel.P), index(25, 26));
}

TEST(CheckValues, an_interval_point_belongs_to_the_interval_below_it) {
  const LineForceTable table = synthetic_table(0.1, 0.6, 0.05);
  core::OutputChannel out;
  const IntervalSelection sel = select_interval_points(table, old_points(), out);
  const LineForceGrid grid = line_force_grid(table);
  const Method1 m1 = method1(grid, sel.P);
  const Method2 m2 = method2(grid, sel.P);
  const IntervalCoefficients m3 = method3(grid, sel.P);
  for (const CheckValue& c : check_values(grid, sel.P, m1, m2.coef, m3)) {
    // Points at 5, 10, ..., 35: depth j lies in interval (j - 1) / 5, at least 1, at most 6.
    const int expected = std::clamp((c.o.j - 1) / 5, 1, 6);
    // Integer division puts depth 10 at 9 / 5 = 1 and depth 11 at 10 / 5 = 2. Depths 1 to 5 would
    // give 0 and depths 36 to 41 would give 7 or 8, so they take the first and the last interval.
    EXPECT_EQ(c.interval, expected) << c.o.j;
  }
}
