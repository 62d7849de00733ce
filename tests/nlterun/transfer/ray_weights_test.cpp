// \brief The angle quadrature of the rays against moments of known angular
// distributions: exact for the distributions the piecewise-linear rules
// represent, close for mu itself; the interface-to-point carry against
// power laws and straight lines in r.
#include "nlterun/transfer/ray_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <utility>

#include "ray_grid_fixture.hpp"

namespace {

using transfer_test::RayGridFixture;

struct Case {
  int ND, NCORE;
  double RMAX;
};
constexpr Case CASES[] = {{7, 5, 3.0}, {41, 5, 100.0}, {41, 10, 30.0}, {20, 3, 10.0}};

// u(j,l) = f(mu) with mu = z/r along each ray at every point it crosses.
template <class F>
std::pair<double, double> ray_moments(const nlte::RayWeights& w, const RayGridFixture& g, int l, F f) {
  double J = 0.0, K = 0.0;
  for (int j = 1; j <= w.NRL(l); ++j) {
    const double u = f(g.ZRAY(l, j) / g.RINT(l));
    J += w.WJ(l, j) * u;
    K += w.WK(l, j) * u;
  }
  return {J, K};
}

TEST(RayWeights, mean_intensity_moments_are_exact_for_intensities_linear_in_mu) {
  for (const Case& c : CASES) {
    RayGridFixture g(c.ND, c.NCORE, c.RMAX);
    const nlte::RayWeights w = nlte::WEIGH11(g.grid());
    EXPECT_EQ(w.NRAY, g.NP - 1);
    for (int l = 1; l <= c.ND; ++l) {
      // Every ray crossing l, and no other, has a weight: z of its last
      // point is 0 (tangent) or the point is the inner boundary.
      const auto [J1, K1] = ray_moments(w, g, l, [](double) { return 1.0; });
      EXPECT_NEAR(J1, 1.0, 1e-13) << c.ND << " l=" << l;
      EXPECT_NEAR(K1, 1.0 / 3.0, 1e-13) << c.ND << " l=" << l;
      // At the outer point the weightless tangent ray shares the last
      // ray's intensity, so only a constant is exact there.
      if (l == 1) continue;
      const auto [Jm, Km] = ray_moments(w, g, l, [](double mu) { return mu; });
      EXPECT_NEAR(Jm, 0.5, 1e-13) << c.ND << " l=" << l;
      EXPECT_NEAR(Km, 0.25, 1e-13) << c.ND << " l=" << l;
    }
  }
}

// H and N of a ray flux v(p) at radius m, on the rays of row `row`.
template <class F>
std::pair<double, double> flux_moments(const nlte::RayWeights& w, const RayGridFixture& g, int row, F v) {
  double H = 0.0, N = 0.0;
  for (int j = 1; j <= w.NRAY; ++j) {
    if (row == 1 || (row <= g.ND && w.NZR(j) >= row) || (row == g.ND + 1 && j <= w.NRL(g.ND))) {
      H += w.WH(row, j) * v(g.PIMP(j));
      N += w.WN(row, j) * v(g.PIMP(j));
    }
  }
  return {H, N};
}

double row_radius(const RayGridFixture& g, int row) {
  if (row == 1) return g.RINT(1);
  if (row == g.ND + 1) return 1.0;
  return 0.5 * (g.RINT(row - 1) + g.RINT(row));
}

TEST(RayWeights, flux_moments_are_exact_for_fluxes_linear_in_p) {
  for (const Case& c : CASES) {
    RayGridFixture g(c.ND, c.NCORE, c.RMAX);
    const nlte::RayWeights w = nlte::WEIGH11(g.grid());
    // Outer boundary and interfaces: the outermost hat ends where p = m, so
    // v = 1 - p/m is represented exactly: H = 1/6, N = 1/6 - 1/20.
    for (int row = 1; row <= c.ND; ++row) {
      const double m = row_radius(g, row);
      const auto [H, N] = flux_moments(w, g, row, [m](double p) { return 1.0 - p / m; });
      EXPECT_NEAR(H, 1.0 / 6.0, 1e-12) << c.ND << " row=" << row;
      EXPECT_NEAR(N, 7.0 / 60.0, 1e-12) << c.ND << " row=" << row;
    }
    // Inner boundary: the rays cover the core up to p = 1 with weight 1.
    const auto [H1, N1] = flux_moments(w, g, c.ND + 1, [](double) { return 1.0; });
    EXPECT_NEAR(H1, 0.5, 1e-13);
    EXPECT_NEAR(N1, 0.25, 1e-13);
    const auto [Hp, Np] = flux_moments(w, g, c.ND + 1, [](double p) { return p; });
    EXPECT_NEAR(Hp, 1.0 / 3.0, 1e-13);
    EXPECT_NEAR(Np, 2.0 / 15.0, 1e-13);
  }
}

TEST(RayWeights, flux_weights_integrate_mu) {
  // v = mu = sqrt(1 - p^2/m^2): H = 1/3, N = 1/5. The square-root edge at
  // p = m is the only error of the piecewise-linear rule: small on the
  // program's grid, and falling as the rays are refined.
  double previous = 1.0;
  for (auto [nd, ncore] : {std::pair{21, 3}, std::pair{41, 5}, std::pair{81, 10}, std::pair{161, 20}}) {
    RayGridFixture g(nd, ncore, 100.0);
    const nlte::RayWeights w = nlte::WEIGH11(g.grid());
    double worst = 0.0;
    for (int row = 1; row <= nd + 1; ++row) {
      const double m = row_radius(g, row);
      const auto [H, N] =
          flux_moments(w, g, row, [m](double p) { return std::sqrt(std::max(0.0, 1.0 - p * p / (m * m))); });
      worst = std::max({worst, std::abs(H - 1.0 / 3.0), std::abs(N - 0.2)});
    }
    EXPECT_LT(worst, 0.7 * previous) << nd;
    if (nd == 41) {
      EXPECT_LT(worst, 0.02);
    }
    previous = worst;
  }
}

TEST(RayWeights, nebular_central_ray_carries_the_dilution_of_a_small_star) {
  RayGridFixture g(41, 5, 30.0);
  const nlte::RayWeights star = nlte::WEIGH11(g.grid());
  const double RRATIO = 0.01;
  const nlte::RayWeights neb = nlte::WEIGHPN(g.grid(), RRATIO);
  for (int l = 1; l <= g.ND; ++l) {
    // u = I/2 on the central ray gives J = W I with the dilution factor W
    // of a star of radius RRATIO, to order (RRATIO/r)^4.
    const double x = RRATIO / g.RINT(l), W = 0.5 * (1.0 - std::sqrt(1.0 - x * x));
    EXPECT_NEAR(neb.WJ(l, 1) * 0.5, W, 0.3 * x * x * W);
    for (int j = 2; j <= star.NRL(l); ++j) {
      EXPECT_EQ(neb.WJ(l, j), star.WJ(l, j));
      EXPECT_EQ(neb.WK(l, j), star.WK(l, j));
    }
  }
  for (int row = 1; row <= g.ND + 1; ++row) {
    const double m = row_radius(g, row);
    EXPECT_DOUBLE_EQ(neb.WH(row, 1), 0.5 * std::pow(RRATIO / m, 2));
    for (int j = 2; j <= star.NRAY; ++j) EXPECT_EQ(neb.WH(row, j), star.WH(row, j));
  }
}

TEST(RayWeights, interface_values_reach_the_grid_point_by_power_law_or_straight_line) {
  RayGridFixture g(41, 5, 100.0);
  const nlte::RayWeights w = nlte::WEIGH11(g.grid());
  const auto mid = [&](int i) { return 0.5 * (g.RINT(i) + g.RINT(i + 1)); };
  for (int l = 1; l <= g.ND - 2; ++l) {
    const double ma = mid(l), mb = mid(l + 1), r = g.RINT(l + 1);
    for (double n : {-2.0, 0.5, 3.0}) {
      // r^2 H with H = r^n: the carried value is H(r).
      EXPECT_NEAR(w.RMIDC.carry(l, ma * ma * std::pow(ma, n), mb * mb * std::pow(mb, n)), std::pow(r, n),
                  1e-12 * std::pow(r, n));
      EXPECT_NEAR(w.RMIDC.carry_m2(l, std::pow(ma, n), std::pow(mb, n)), std::pow(r, n), 1e-12 * std::pow(r, n));
    }
    // A straight line in r through zero between the interfaces takes the
    // linear rule: Y(r)/r^2, and m^2 Y carried the same way.
    const auto Y = [&](double x) { return x - 0.5 * (ma + mb); };
    EXPECT_NEAR(w.RMIDC.carry(l, Y(ma), Y(mb)), Y(r) / (r * r), 1e-12 * std::abs(ma - mb));
    EXPECT_NEAR(w.RMIDC.carry_m2(l, Y(ma), Y(mb)),
                (ma * ma * Y(ma) + (r - ma) / (mb - ma) * (mb * mb * Y(mb) - ma * ma * Y(ma))) / (r * r),
                1e-12 * ma * ma * std::abs(ma - mb));
  }
}

}  // namespace
