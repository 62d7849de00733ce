// \brief The per-depth preparations of a formal-solution run: the depth of
// the steepest velocity gradient and the geometric dilution factor.
#include "formal/driver/formal.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

using formal::NDMAX;

TEST(FormalSetup, steepest_gradient_takes_the_last_of_equal_maxima_through_the_index) {
  struct Case {
    std::vector<std::pair<int, double>> peaks;  // depth, gradient; zero elsewhere
    bool reversed_index;
    double GRADMAX;
    int LGRADMAX;
  };
  const std::vector<Case> cases = {
      {{{12, 3.0}}, false, 3.0, 12},
      {{{12, 3.0}, {30, 3.0}}, false, 3.0, 30},
      {{{12, 3.0}, {30, 2.0}}, false, 3.0, 12},
      {{{12, 3.0}}, true, 3.0, 30},  // IDXMOD(L) = 42 - L finds depth 12 at L = 30
      {{}, false, 0.0, 41},          // all zero: the last point
  };
  for (const Case& c : cases) {
    core::Array1<double> DVDR(NDMAX);
    core::Array1<int> IDXMOD(NDMAX);
    for (int L = 1; L <= NDMAX; ++L) IDXMOD(L) = c.reversed_index ? NDMAX + 1 - L : L;
    for (auto [L, v] : c.peaks) DVDR(L) = v;
    const formal::SteepestGradient g = formal::steepest_gradient(DVDR, IDXMOD);
    EXPECT_DOUBLE_EQ(g.GRADMAX, c.GRADMAX);
    EXPECT_EQ(g.LGRADMAX, c.LGRADMAX);
  }
}

TEST(FormalSetup, dilution_factor_from_the_stars_solid_angle) {
  core::Array1<double> RR(NDMAX), W(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) RR(L) = std::pow(100.0, double(NDMAX - L) / (NDMAX - 1));  // 100 .. 1
  formal::dilution_factors(RR, W);
  EXPECT_DOUBLE_EQ(W(NDMAX), 0.5);  // half the sky at the surface
  // the solid angle of a disk of half-angle theta, sin(theta) = 1/r, over 4 pi
  for (int L : {1, 10, 25, 40}) {
    const double theta = std::asin(1.0 / RR(L));
    EXPECT_NEAR(W(L), 2.0 * M_PI * (1.0 - std::cos(theta)) / (4.0 * M_PI), 1e-12 * W(L)) << L;
  }
  EXPECT_NEAR(W(1), 1.0 / (4.0 * 100.0 * 100.0), 1e-4 * W(1));  // far away, (R/2r)^2
}

}  // namespace
