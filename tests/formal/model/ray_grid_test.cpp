// \brief The p-z ray grid on a hand case and its angle weights against the
// moments of mu they must reproduce.
#include "formal/model/ray_grid.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/stops.hpp"

namespace {

constexpr int N = 41;

struct Model {
  core::Array1<double> RR{N}, VEL{N};
  Model() {
    for (int L = 1; L <= N; ++L) {
      RR(L) = std::pow(1.06, N - L);  // RR(41) = 1
      VEL(L) = 1.0 - 0.99 / RR(L);
    }
  }
};

formal::RayGrid build(const Model& m, int NCORE) {
  formal::RayGrid g(N, NCORE);
  formal::PZGRID(m.RR, m.VEL, g);
  formal::WEIGH12(m.RR, g);
  return g;
}

TEST(Pzgrid, impact_parameters_crossings_and_far_halves_of_the_hand_case) {
  const Model m;
  const formal::RayGrid g = build(m, 5);
  ASSERT_EQ(g.NP, 45);
  const std::vector<double> core_p = {0.0, 0.2475, 0.495, 0.7425, 0.99};
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(g.PIMP(i), core_p[i - 1], 1e-15) << i;
  for (int k = 1; k <= N; ++k) EXPECT_EQ(g.PIMP(5 + k), m.RR(N + 1 - k)) << k;

  for (int i = 1; i <= 6; ++i) EXPECT_EQ(g.NZR(i), 2 * N) << "core ray " << i;
  EXPECT_EQ(g.LMAX(7), 40);
  EXPECT_EQ(g.LMAX(44), 3);
  EXPECT_EQ(g.NZR(44), 5);
  EXPECT_EQ(g.LMAX(46), 1);

  for (int i = 1; i <= g.NP + 1; ++i) {
    const double p = g.PIMP(i);
    for (int L = 1; L <= g.LMAX(i); ++L) {
      const double r = m.RR(L);
      // Pythagoras on the observer's side; the shell the ray touches is at z = 0.
      const double z = i == 1 ? r : (p == r ? 0.0 : std::sqrt(r * r - p * p));
      EXPECT_NEAR(g.ZRAY(L, i), z, 1e-14 * r) << "ray " << i << " L " << L;
      EXPECT_EQ(g.ZPOS(L, i), g.ZRAY(L, i));
      EXPECT_NEAR(g.URAY(L, i), z / r * m.VEL(L), 1e-14) << "ray " << i << " L " << L;
    }
    if (i > 5) {
      EXPECT_EQ(g.ZRAY(g.LMAX(i), i), 0.0) << "tangent point of ray " << i;
    }
  }
  // A core ray: the far half is the near half reversed and negated.
  for (int k = 1; k <= N; ++k) {
    EXPECT_EQ(g.ZRAY(N + k, 3), -g.ZRAY(N + 1 - k, 3));
    EXPECT_EQ(g.URAY(N + k, 3), -g.URAY(N + 1 - k, 3));
  }
  EXPECT_EQ(g.ZRAY(2 * N + 1, 3), 0.0);
  // The ray meeting three shells: five points, mirrored about the tangent point.
  EXPECT_EQ(g.ZRAY(4, 44), -g.ZRAY(2, 44));
  EXPECT_EQ(g.ZRAY(5, 44), -g.ZRAY(1, 44));
  EXPECT_EQ(g.URAY(5, 44), -g.URAY(1, 44));
  for (int k = 6; k <= 2 * N + 1; ++k) EXPECT_EQ(g.ZRAY(k, 44), 0.0) << k;

  EXPECT_EQ(testsupport::stop_text([] { formal::RayGrid bad(N, 1); }), "PZGRID: AT LEAST TWO CORE RAYS NEEDED");
}

// The weights at each depth applied to an intensity over the rays that reach
// it. The interpolation is linear in mu for J and K and linear in p for H and
// N, so intensities linear in those variables give the exact integrals. The
// last impact parameter, tangent to the outermost shell, carries no ray: at
// depth 1 the node at mu = 0 has no weight, which is exact for the
// intensities that vanish there (nothing comes in or out along a tangent to
// the outer boundary).
TEST(Weigh12, weights_reproduce_the_angle_moments_at_every_depth) {
  const Model m;
  using Intensity = std::function<double(double mu, double p_over_r)>;
  struct Case {
    const char* name;
    core::Array2<double> formal::RayGrid::*w;
    Intensity I;
    double exact;
    bool zero_at_limb;
  };
  const Intensity one = [](double, double) { return 1.0; };
  const Intensity mu = [](double u, double) { return u; };
  const Intensity q = [](double, double x) { return 1.0 - x; };
  const std::vector<Case> cases = {
      {"J of 1", &formal::RayGrid::WJ, one, 1.0, false},
      {"J of mu", &formal::RayGrid::WJ, mu, 0.5, true},
      {"K of 1", &formal::RayGrid::WK, one, 1.0 / 3.0, false},
      {"K of mu", &formal::RayGrid::WK, mu, 0.25, true},
      {"H of 1", &formal::RayGrid::WH, one, 0.5, false},
      {"H of 1-p/r", &formal::RayGrid::WH, q, 1.0 / 6.0, true},
      {"N of 1", &formal::RayGrid::WN, one, 0.25, false},
      {"N of 1-p/r", &formal::RayGrid::WN, q, 7.0 / 60.0, true},
  };
  for (int NCORE : {2, 5, 10}) {
    const formal::RayGrid g = build(m, NCORE);
    for (const Case& c : cases) {
      for (int L = c.zero_at_limb ? 1 : 2; L <= N; ++L) {
        double sum = 0.0;
        for (int i = 1; i <= g.NP; ++i) {
          if (g.LMAX(i) < L) continue;
          const double r = m.RR(L);
          sum += (g.*c.w)(L, i) * c.I(g.ZPOS(L, i) / r, g.PIMP(i) / r);
        }
        EXPECT_NEAR(sum, c.exact, 1e-12) << c.name << " NCORE " << NCORE << " L " << L;
      }
    }
    // J of mu^2 by the trapezoid rule in mu: within its error bound h^2/6
    // for the largest mu step h at that depth.
    for (int L = 1; L <= N; ++L) {
      const double r = m.RR(L);
      double sum = 0.0, hmax = 0.0;
      for (int i = 1; i <= g.NP && g.LMAX(i) >= L; ++i) {
        const double u = g.ZPOS(L, i) / r;
        sum += g.WJ(L, i) * u * u;
        if (g.LMAX(i + 1) >= L) hmax = std::max(hmax, u - g.ZPOS(L, i + 1) / r);
      }
      EXPECT_LE(std::abs(sum - 1.0 / 3.0), hmax * hmax / 6.0 + 1e-14) << "NCORE " << NCORE << " L " << L;
      EXPECT_GT(sum, 1.0 / 3.0) << "the trapezoid overestimates a convex integrand";
    }
  }
}

}  // namespace
