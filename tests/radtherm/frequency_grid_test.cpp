// \brief The continuum frequency grid: edges sorted with their populations,
// the points around every edge and in the tail, the flux-table points
// beyond the grid, the edge count of every point, and weights that
// integrate linear functions exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "radtherm/frequency_grid.hpp"
#include "support/stops.hpp"

namespace {

using namespace radtherm;

constexpr double CLIGHT = 2.997925e10;

EDGELIST edge_list(std::initializer_list<double> E) {
  EDGELIST e;
  for (double x : E) e.EDGE(++e.NEDGE) = x;
  return e;
}

// Flux-table wavelengths (cm, increasing) of wavenumbers spaced evenly in
// log from 3e5 to 6e6 Kayser, all above the grids of these tests.
core::Array1<double> flux_wavelengths() {
  core::Array1<double> WL(atomic::NFLUXW);
  for (int i = 1; i <= atomic::NFLUXW; ++i)
    WL(i) = 1.0 / (6e6 * std::pow(3e5 / 6e6, (i - 1.0) / (atomic::NFLUXW - 1.0)));
  return WL;
}

std::vector<double> points_between(const FREQGRID& g, double a, double b) {
  std::vector<double> v;
  for (int i = 1; i <= g.NF; ++i)
    if (g.FR(i) > a && g.FR(i) < b) v.push_back(g.FR(i));
  return v;
}

int mark_of(const FREQGRID& g, double x) {
  for (int i = 1; i <= g.NF; ++i)
    if (std::abs(g.FR(i) - x) <= 1e-9 * x) return g.IPOS(i);
  ADD_FAILURE() << "no grid point at " << x;
  return -1;
}

TEST(RadthermOrder, edges_are_sorted_with_their_populations_and_the_grid_is_renewed_when_stages_change) {
  SELECT sel;
  sel.NSELECT = 2;
  sel.SELSTAGE(1) = 2;
  sel.SELNLEV(1) = 3;
  sel.SELSTAGE(2) = 1;
  sel.SELNLEV(2) = 2;  // slots 3..5 of this stage have no level: no edge
  const double fq[2][3] = {{400.0, 100.0, 300.0}, {200.0, 50.0, 999.0}};
  for (int u = 1; u <= 2; ++u)
    for (int l = 1; l <= 3; ++l) {
      sel.SELFQ(l, u) = fq[u - 1][l - 1];
      sel.SELSIG0(l, u) = fq[u - 1][l - 1] * 1e-20;
      for (int ND = 1; ND <= NDMAX; ++ND) {
        sel.POPSEL(l, u, ND) = fq[u - 1][l - 1] * ND;
        sel.POPLTE(l, u, ND) = -fq[u - 1][l - 1] * ND;
      }
    }
  EDGELIST e;
  FREQGRID g;
  ORDER(1, sel, e, g);
  ASSERT_EQ(e.NEDGE, 5);
  const double want[] = {50.0, 100.0, 200.0, 300.0, 400.0};
  const int stage[] = {1, 2, 1, 2, 2};
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(e.EDGE(i), want[i - 1]);
    EXPECT_EQ(e.STAGE(i), stage[i - 1]);
    EXPECT_EQ(e.SIG0(i), want[i - 1] * 1e-20);
    EXPECT_EQ(e.NPOP(i, 7), want[i - 1] * 7);
    EXPECT_EQ(e.NSTAR(i, 41), -want[i - 1] * 41);
  }
  EXPECT_TRUE(g.GRIDNEW);
  g.GRIDNEW = false;
  ORDER(2, sel, e, g);
  EXPECT_FALSE(g.GRIDNEW);
  sel.SELSTAGE(2) = 3;
  ORDER(3, sel, e, g);
  EXPECT_TRUE(g.GRIDNEW);
}

TEST(RadthermFregrid, points_around_the_edges_and_in_the_tail) {
  // Edge 2 within 1 % of edge 1, edge 3 within 5 % of edge 2, edge 4 far.
  const EDGELIST e = edge_list({27418.67, 27500.0, 28500.0, 109678.8});
  FREQGRID g;
  core::OutputChannel out;
  FREGRID(1, e, flux_wavelengths(), g, out);

  // Below the first edge: the fixed points under it and one 5 10^(e-5)
  // below it.
  const std::vector<double> below = points_between(g, 0.0, 27418.67);
  ASSERT_EQ(below.size(), 11u);
  EXPECT_EQ(below.front(), 0.166666667);
  EXPECT_EQ(below[9], 12186.205);
  EXPECT_DOUBLE_EQ(below[10], 27418.17);
  // Nothing between close edges but the point below the next one.
  EXPECT_EQ(points_between(g, 27418.67, 27499.0).size(), 0u);
  EXPECT_EQ(points_between(g, 27418.67, 27500.0).size(), 1u);
  // The midpoint of a gap of 1 to 5 percent.
  const std::vector<double> mid = points_between(g, 27500.0, 28499.0);
  ASSERT_EQ(mid.size(), 1u);
  EXPECT_DOUBLE_EQ(mid[0], 28000.0);
  // Eighths of a wide gap: 1, 2, 4 and 6 of them, then the point below.
  const double G = 109678.8 - 28500.0;
  const std::vector<double> wide = points_between(g, 28500.0, 109678.8);
  ASSERT_EQ(wide.size(), 5u);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(wide[k], 28500.0 + G * (k < 2 ? k + 1 : 2 * k) / 8.0, 1e-9);
  EXPECT_NEAR(wide[4], 109673.8, 1e-9);  // 5 10^(5-5) below
  // The tail of 1, 2, 4, 6, 12, 18, 24 sixteenths of the last gap.
  for (int m : {1, 2, 4, 6, 12, 18, 24}) EXPECT_EQ(mark_of(g, 109678.8 + m * G / 16.0), 4);
  const double top = 109678.8 + 24 * G / 16.0;

  // The flux-table points above the grid follow it. Every point counts the
  // edges at or below it.
  const core::Array1<double> WL = flux_wavelengths();
  EXPECT_EQ(points_between(g, top, 1e300).size(), static_cast<std::size_t>(atomic::NFLUXW));
  for (int i = 2; i <= g.NF; ++i) EXPECT_GT(g.FR(i), g.FR(i - 1));
  for (int i = 1; i <= g.NF; ++i) {
    int n = 0;
    for (int m = 1; m <= e.NEDGE; ++m) n += e.EDGE(m) <= g.FR(i);
    EXPECT_EQ(g.IPOS(i), n) << g.FR(i);
  }
  // The last points longward of 10000 and 2000 Angstrom (the ninth fixed
  // point and the second eighth of the wide gap), printed in the first pass.
  EXPECT_EQ(g.FR10000, 2857.0);
  EXPECT_DOUBLE_EQ(g.FR2000, 28500.0 + 2.0 * G / 8.0);
  EXPECT_EQ(out.text(), " WFR =  10000.00 FR(  9) =   35001.75\n WFR =   2000.00 FR( 19) =    2049.40\n");
  core::OutputChannel later;
  FREGRID(2, e, WL, g, later);
  EXPECT_EQ(later.text(), "");
}

TEST(RadthermFregrid, a_flux_point_just_below_a_grid_point_leaves_only_the_last_one) {
  const EDGELIST e = edge_list({100000.0, 120000.0});
  core::Array1<double> WL(atomic::NFLUXW);
  // All flux points inside the grid, one 1 Angstrom longward of the edge at
  // 120000, and the last one far beyond the grid.
  for (int i = 1; i <= atomic::NFLUXW; ++i) WL(i) = 1.0 / (50000.0 + 100.0 * (atomic::NFLUXW - i));
  WL(200) = 1.0 / 120000.0 + 1e-8;
  WL(1) = 1.0 / 5e5;
  FREQGRID g;
  core::OutputChannel out;
  FREGRID(1, e, WL, g, out);
  EXPECT_EQ(g.FR(g.NF), 5e5);
  EXPECT_EQ(g.IPOS(g.NF), 2);
  EXPECT_LT(g.FR(g.NF - 1), 2e5);
}

TEST(RadthermFregrid, low_first_edge_drops_the_fixed_points_and_one_edge_stops) {
  FREQGRID g;
  core::OutputChannel out;
  FREGRID(1, edge_list({0.1, 5000.0}), flux_wavelengths(), g, out);
  EXPECT_NEAR(g.FR(1), 0.1 - 5e-6, 1e-15);
  EXPECT_EQ(g.FR(2), 0.1);
  EXPECT_EQ(testsupport::stop_text([&] { FREGRID(1, edge_list({5000.0}), flux_wavelengths(), g, out); }),
            "FREGRID: FEWER THAN TWO BOUND-FREE EDGES");
}

TEST(RadthermGridWeights, weights_integrate_linear_functions_exactly_in_hz) {
  const EDGELIST e = edge_list({4387.0, 6855.0, 12186.0, 27420.0, 109678.8});
  FREQGRID g;
  core::OutputChannel out;
  FREGRID(1, e, flux_wavelengths(), g, out);
  grid_weights(g);
  const double a = CLIGHT * g.FR(1), b = CLIGHT * g.FR(g.NF);
  double S0 = 0.0, S1 = 0.0;
  for (int i = 1; i <= g.NF; ++i) {
    EXPECT_GT(g.WNU(i), 0.0);
    S0 += g.WNU(i);
    S1 += g.WNU(i) * CLIGHT * g.FR(i);
  }
  EXPECT_NEAR(S0 / (b - a), 1.0, 1e-12);
  EXPECT_NEAR(S1 / ((b * b - a * a) / 2.0), 1.0, 1e-12);
}

}  // namespace
