// \brief Shock frequency points: the grouping of lines, the base points they
// displace, the merge into a continuum grid, and the emissivity table with
// its band normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "nlterun/xray/atomic_data.hpp"
#include "nlterun/xray/shock_emission.hpp"
#include "nlterun/xray/shock_frequencies.hpp"

namespace nlte::xray {
namespace {

const std::string ABDIR = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";

// The 65 base points: 2e-5..50 eV in 6 steps, 50..200 in 9, 200..4000 in 49.
core::Array1<double> base_points() {
  core::Array1<double> F(NXFREQ);
  for (int k = 1; k <= 7; ++k) F(k) = 2e-5 * std::pow(50.0 / 2e-5, (k - 1) / 6.0);
  for (int k = 8; k <= 16; ++k) F(k) = 50.0 * std::pow(4.0, (k - 7) / 9.0);
  for (int k = 17; k <= 65; ++k) F(k) = 200.0 * std::pow(20.0, (k - 16) / 49.0);
  return F;
}

TEST(ShockFrequencies, lines_form_groups_by_their_spacing) {
  struct Case {
    const char* what;
    std::vector<double> E;
    std::vector<LineGroup> groups;
  };
  const double d = 0.00743;
  const Case cases[] = {
      {"one line", {1000.0}, {{1000.0 * (1 - d), 1000.0, 1000.0 * (1 + d)}}},
      {"equal energies", {1000.0, 1000.0}, {{1000.0 * (1 - d), 1000.0, 1000.0 * (1 + d)}}},
      // Within E/F1 = 100 eV of the group's lower point: merged; the centre
      // moves to the middle of the widened group.
      {"close pair", {1000.0, 1005.0}, {{1000.0 * (1 - d), (1000.0 * (1 - d) + 1005.0 * (1 + d)) / 2.0, 1005.0 * (1 + d)}}},
      // Beyond the upper point plus F2 DW: separate groups.
      {"far pair", {1000.0, 1100.0}, {{1000.0 * (1 - d), 1000.0, 1000.0 * (1 + d)}, {1100.0 * (1 - d), 1100.0, 1100.0 * (1 + d)}}},
      // Too near the band's ends for a whole group.
      {"edges", {2.0001e-5, 3990.0}, {}},
  };
  for (const Case& c : cases) {
    core::Array1<double> F = base_points();
    core::Array1<int> ID(NXFREQ);
    const auto g = group_lines(c.E, F, ID);
    ASSERT_EQ(g.size(), c.groups.size()) << c.what;
    for (std::size_t k = 0; k < g.size(); ++k) {
      EXPECT_NEAR(g[k].lo, c.groups[k].lo, 1e-9) << c.what;
      EXPECT_NEAR(g[k].centre, c.groups[k].centre, 1e-9) << c.what;
      EXPECT_NEAR(g[k].hi, c.groups[k].hi, 1e-9) << c.what;
    }
  }
  core::Array1<double> F = base_points();
  core::Array1<int> ID(NXFREQ);
  // Every base point inside a group is marked, those outside are not.
  const auto g2 = group_lines({1000.0, 3000.0}, F, ID);
  for (int k = 1; k <= NBASE; ++k) {
    bool inside = false;
    for (const LineGroup& x : g2) inside = inside || (F(k) >= x.lo && F(k) <= x.hi);
    EXPECT_EQ(ID(k) == -1, inside) << k;
  }
}

TEST(ShockFrequencies, overlapping_groups_meet_half_way) {
  // Lines 1 eV apart from 1 keV up merge while the group stays narrower than
  // E/10; the next line, within DW of the group's upper point but widening
  // it beyond E/10, starts a group of its own, and the two meet half way
  // between their centres.
  std::vector<double> E;
  for (double e = 1000.0; e <= 1093.0; e += 1.0) E.push_back(e);
  core::Array1<double> F = base_points();
  core::Array1<int> ID(NXFREQ);
  auto g = group_lines(E, F, ID);
  ASSERT_EQ(g.size(), 1u);
  const LineGroup before = g.back();
  E.push_back(1094.0);
  g = group_lines(E, F, ID);
  ASSERT_EQ(g.size(), 2u);
  const double M = (1094.0 + before.centre) / 2.0;
  EXPECT_NEAR(g[0].hi, M - 0.001, 1e-12);
  EXPECT_NEAR(g[1].lo, M + 0.001, 1e-12);
  EXPECT_EQ(g[1].centre, 1094.0);
  EXPECT_EQ(g[0].lo, before.lo);
}

TEST(ShockFrequencies, shock_points_merge_into_the_continuum_grid_in_order) {
  static XRAYDAT xr;
  xr.NFSH = 5;
  const double shock[] = {50.0, 150.0, 200.0, 1e5, 2e5};  // Kayser
  for (int i = 1; i <= 5; ++i) xr.FSH(i) = shock[i - 1];
  core::Array1<double> FREQ(NFCONT);
  core::Array1<int> IFRQ(NFCONT), IFINS(NFCONT);
  const double old[] = {100.0, 200.0, 300.0};
  int NF = 3;
  for (int j = 1; j <= 3; ++j) {
    FREQ(j) = old[j - 1];
    IFRQ(j) = 10 * j;
  }
  // Hot enough that nothing is cut: every point is kept.
  FRESH(ContinuumGrid{FREQ, IFRQ, NF, IFINS}, xr, 1e5, 1.4388);
  struct Point {
    double f;
    int companion, mark;
  };
  const Point expect[] = {{50, 0, -1},  {100, 10, 0}, {150, 20, -1}, {200, 20, 0},
                          {200, 30, -1}, {300, 30, 0}, {1e5, 30, -1}, {2e5, 30, -1}};
  ASSERT_EQ(NF, 8);
  for (int k = 1; k <= 8; ++k) {
    EXPECT_EQ(FREQ(k), expect[k - 1].f) << k;
    EXPECT_EQ(IFRQ(k), expect[k - 1].companion) << k;
    EXPECT_EQ(IFINS(k), expect[k - 1].mark) << k;
  }
  // A cool innermost point: the Planck function at 1e5 Kayser and 300 K is
  // 3.97e-16 1e15 exp(-480), far below 1e-125, so the first shock point
  // above the old grid is the last one kept.
  NF = 3;
  for (int j = 1; j <= 3; ++j) FREQ(j) = old[j - 1];
  FRESH(ContinuumGrid{FREQ, IFRQ, NF, IFINS}, xr, 300.0, 1.4388);
  EXPECT_EQ(NF, 7);
  EXPECT_EQ(FREQ(7), 1e5);
}

struct Zone {
  core::Array1<double> TSH{core::NDMAX}, HYDN{core::NDMAX}, EDENH{core::NDMAX}, RR{core::NDMAX};
  core::Array2<double> ABUNR{30, core::NDMAX};
  Zone() {
    // Five points from 1 to 3 stellar radii at 1-4 MK; solar-like metals.
    for (int L = 1; L <= 5; ++L) {
      RR(L) = 1.0 + 0.5 * (L - 1);
      TSH(L) = 1e6 * L;
      HYDN(L) = 1e9 / (RR(L) * RR(L));
      EDENH(L) = 1.2;
    }
    const double ablog[31] = {0, 12.0, 10.99, 0, 0, 0, 8.56, 8.05, 8.93, 0, 8.09, 0, 7.58, 0, 7.55, 0,
                              7.21, 0, 6.56, 0, 6.36, 0, 0, 0, 0, 0, 7.67, 0, 6.25, 0, 0};
    for (int Z = 1; Z <= 30; ++Z) ABUNR(Z, 1) = ablog[Z] > 0 ? std::pow(10.0, ablog[Z] - 12.0) : 0.0;
  }
};

TEST(ShockEmission, emissivity_fills_the_zone_and_the_band_normalisation_keeps_the_line_power) {
  static Zone z;
  static XRAYDAT xr;
  static SpectrumWork w;
  read_xray_atomic_data(ABDIR, xr, w.el);
  const ShockZone zone{1.6, z.TSH, z.HYDN, z.EDENH, z.RR, 5};
  core::OutputChannel out;
  double XNORM = 0.0;
  CALETAS(zone, ShockAbundances{z.ABUNR, false}, XNORM, xr, w, out);
  EXPECT_NE(out.text().find(" number of freq. points: "), std::string::npos);
  // Point 1 (next point at 1.5 < 1.6) gets nothing; points 2..5 emit.
  for (int i = 1; i <= xr.NFSH; ++i) EXPECT_EQ(xr.XETA(i, 1), 0.0);
  for (int L = 2; L <= 5; ++L) {
    double s = 0.0;
    for (int i = 1; i <= xr.NFSH; ++i) s += xr.XETA(i, L);
    EXPECT_GT(s, 0.0) << L;
  }
  for (int i = 2; i <= xr.NFSH; ++i) EXPECT_GE(xr.FSH(i), xr.FSH(i - 1));
  EXPECT_NEAR(xr.FSH(1), 2e-5 * 1e8 / HC_EV_A, 1e-12);
  // The band 200..4000 eV of the outermost point, from the spectrum itself:
  // every line there (each sits on one point's cell, which the trapezoid
  // integrates exactly) plus the continuum per eV integrated over the bins
  // (the points resolve it to a few per cent).
  double band = 0.0;
  for (int e = 1; e <= NXEL; ++e)
    for (int K = 1; K <= NXLINE; ++K) {
      const double E = HC_EV_A / xr.XWAVE(e, K);
      if (xr.XEMIS(e, K) > 0.0 && E > 210.0 && E < 3990.0) band += xr.XEMIS(e, K);
    }
  for (int i = 1; i <= xr.NBIN; ++i) {
    const double Ec = EBIN0_GRID * std::pow(10.0, (i - 0.5) * DLEBIN_GRID);
    if (Ec > 200.0 && Ec < 4000.0) band += w.BINEM(i);
  }
  const double n = z.HYDN(5);
  const double expect = band * 1e-23 * n * n * 1.2 / (4.0 * M_PI);  // erg cm^-3 s^-1 sr^-1
  EXPECT_NEAR(XNORM / expect, 1.0, 0.05);
}

// The shock law leaves the subsonic base of the wind without a temperature:
// no hot gas there, so those points contribute neither lines to the shock
// frequency points nor emissivity, exactly as points inside the zone edge.
TEST(ShockEmission, points_without_shock_temperature_emit_nothing_as_if_outside_the_zone) {
  static Zone z;
  static XRAYDAT outside, cold;
  static SpectrumWork w;
  read_xray_atomic_data(ABDIR, outside, w.el);
  read_xray_atomic_data(ABDIR, cold, w.el);
  core::OutputChannel out;
  double XNORM_outside = 0.0, XNORM_cold = 0.0;
  // Points 1 and 2 inside the zone edge (the next point outward at 2.0 < 2.1).
  CALETAS({2.1, z.TSH, z.HYDN, z.EDENH, z.RR, 5}, ShockAbundances{z.ABUNR, false}, XNORM_outside, outside, w, out);
  // All points in the zone, points 1 and 2 without shock temperature.
  core::Array1<double> TSH = z.TSH;
  TSH(1) = 0.0;
  TSH(2) = 0.0;
  CALETAS({1.0, TSH, z.HYDN, z.EDENH, z.RR, 5}, ShockAbundances{z.ABUNR, false}, XNORM_cold, cold, w, out);
  ASSERT_EQ(cold.NFSH, outside.NFSH);
  for (int i = 1; i <= cold.NFSH; ++i) {
    EXPECT_EQ(cold.FSH(i), outside.FSH(i)) << i;
    for (int L = 1; L <= 2; ++L) EXPECT_EQ(cold.XETA(i, L), 0.0) << i << " " << L;
    for (int L = 3; L <= 5; ++L) {
      EXPECT_TRUE(std::isfinite(cold.XETA(i, L))) << i << " " << L;
      EXPECT_EQ(cold.XETA(i, L), outside.XETA(i, L)) << i << " " << L;
    }
  }
  EXPECT_EQ(XNORM_cold, XNORM_outside);
  EXPECT_GT(XNORM_cold, 0.0);
}

TEST(ShockEmission, an_outermost_point_inside_the_zone_edge_leaves_no_normalisation_and_stops) {
  static Zone z;
  static XRAYDAT xr;
  static SpectrumWork w;
  read_xray_atomic_data(ABDIR, xr, w.el);
  const ShockZone zone{5.0, z.TSH, z.HYDN, z.EDENH, z.RR, 5};
  core::OutputChannel out;
  double XNORM = 0.0;
  EXPECT_THROW(CALETAS(zone, ShockAbundances{z.ABUNR, false}, XNORM, xr, w, out), core::Stop);
  ShockAbundances per_depth{z.ABUNR, true};
  EXPECT_THROW(GENSPEC(1e6, 1e9, per_depth, xr, w), core::Stop);
}

}  // namespace
}  // namespace nlte::xray
