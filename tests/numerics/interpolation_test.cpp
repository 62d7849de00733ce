// \brief Monotone piecewise cubic and natural spline: exact at the knots,
// monotone between monotone data, flat at extrema and steps.
#include "numerics/interpolation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/fatal.hpp"

namespace {

// Piece i is a cubic in t, the distance from x[i], so t = 0 gives y[i] and t = x[i + 1] - x[i]
// must give y[i + 1]. All five arrays have one entry per knot, although N knots bound only N - 1
// intervals; i and t are not range-checked.
struct Cubic {
  std::vector<double> x, y, b, c, d;
  double at(int i, double t) const { return y[i] + t * (b[i] + t * (c[i] + t * d[i])); }  // 0-based interval
  double slope(int i, double t) const { return b[i] + t * (2 * c[i] + 3 * t * d[i]); }
};

// x and y must have the same length: the routine gets raw pointers and one N. The result owns its
// copies, so the caller's vectors stay as reference data.
Cubic monpcf(std::vector<double> x, std::vector<double> y) {
  const int N = static_cast<int>(x.size());
  Cubic s{x, y, std::vector<double>(N), std::vector<double>(N), std::vector<double>(N)};
  numerics::MONPCF(s.x.data(), s.y.data(), s.b.data(), s.c.data(), s.d.data(), N);
  return s;
}

TEST(Monpcf, straight_line_gives_its_slope_everywhere_and_no_curvature) {
  const auto s = monpcf({0.0, 0.5, 2.0, 2.5, 7.0}, {1.0, 2.0, 5.0, 6.0, 15.0});
  // The slope is checked at all five knots, the last included, but curvature only on the four
  // intervals. The data are y = 1 + 2x, for example (5 - 2) / (2.0 - 0.5) = 2.
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(s.b[i], 2.0, 1e-14);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(s.c[i], 0.0, 1e-14);
    EXPECT_NEAR(s.d[i], 0.0, 1e-14);
  }
}

TEST(Monpcf, interpolant_is_exact_at_the_knots_and_monotone_between_monotone_data) {
  std::mt19937 gen(8);
  std::uniform_real_distribution<double> step(0.01, 2.0), rise(0.0, 3.0);
  for (int trial = 0; trial < 20; ++trial) {
    // Sizes run from the smallest case, 3 knots, to 136.
    const int N = 3 + trial * 7;
    std::vector<double> x(N), y(N);
    x[0] = 0.0;
    y[0] = 1.0;
    for (int i = 1; i < N; ++i) {
      x[i] = x[i - 1] + step(gen);
      // The fourth power spreads the rises from 0 to 81, so neighbouring secants differ strongly.
      // In every third trial each fourth rise is exactly zero, which puts flat intervals inside
      // rising data.
      y[i] = y[i - 1] + (trial % 3 == 0 && i % 4 == 0 ? 0.0 : std::pow(rise(gen), 4));
    }
    if (trial % 2) {  // decreasing abscissae, same data
      std::reverse(x.begin(), x.end());
      std::reverse(y.begin(), y.end());
    }
    const auto s = monpcf(x, y);
    for (int i = 0; i < N - 1; ++i) {
      // The step keeps its sign. In reversed trials h is negative, and h * k / 50 still walks from
      // knot i to knot i + 1.
      const double h = x[i + 1] - x[i];
      EXPECT_NEAR(s.at(i, h), y[i + 1], 1e-12 * (1.0 + std::abs(y[i + 1])));
      const bool up = y[i + 1] >= y[i];
      double prev = y[i];
      for (int k = 1; k <= 50; ++k) {
        const double v = s.at(i, h * k / 50.0);
        const double tol = 1e-12 * (1.0 + std::abs(prev));
        EXPECT_TRUE(up ? v >= prev - tol : v <= prev + tol) << trial << " " << i << " " << k;
        prev = v;
      }
    }
  }
}

TEST(Monpcf, local_maximum_and_steps_are_flat) {
  const auto peak = monpcf({0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 3.0, 2.0});
  // The secants around knot 2 are 2 and -1; the change of sign must give a derivative of exactly
  // zero.
  EXPECT_EQ(peak.b[2], 0.0);
  // Flat, rise, flat: the flat intervals stay flat.
  const auto step = monpcf({0.0, 1.0, 2.0, 3.0, 4.0}, {1.0, 1.0, 1.0, 5.0, 5.0});
  // Steps are 1, so k / 10 covers the whole interval. The comparison has no tolerance.
  for (int i : {0, 3}) {
    for (int k = 0; k <= 10; ++k) EXPECT_EQ(step.at(i, k / 10.0), step.y[i]);
  }
}

TEST(Monpcf, equal_abscissae_stop) {
  EXPECT_THROW(monpcf({0.0, 1.0, 1.0, 2.0}, {0.0, 1.0, 2.0, 3.0}), core::Stop);
}

TEST(Spline, natural_spline_interpolates_with_continuous_curvature_and_free_ends) {
  std::vector<double> x{0.0, 0.3, 1.0, 1.2, 2.5, 3.0}, y(6);
  for (int i = 0; i < 6; ++i) y[i] = std::sin(x[i]) + x[i] * x[i];
  Cubic s{x, y, std::vector<double>(6), std::vector<double>(6), std::vector<double>(6)};
  numerics::SPLINE(s.x.data(), s.y.data(), s.b.data(), s.c.data(), s.d.data(), 6);
  for (int i = 0; i < 5; ++i) {
    const double h = x[i + 1] - x[i];
    EXPECT_NEAR(s.at(i, h), y[i + 1], 1e-13);
    // For i = 4 this reads b[5], so SPLINE must also fill the derivative at the last knot.
    EXPECT_NEAR(s.slope(i, h), s.b[i + 1], 1e-12);                    // first derivative continuous
    EXPECT_NEAR(2 * s.c[i] + 6 * s.d[i] * h, 2 * s.c[i + 1], 1e-12);  // second derivative continuous
  }
  // The second derivative at a knot is 2c, so free ends mean c = 0 at the first and last knot.
  EXPECT_EQ(s.c[0], 0.0);
  EXPECT_EQ(s.c[5], 0.0);
  // A straight line is reproduced.
  std::vector<double> line{1.0, 1.6, 3.0, 3.4, 6.0, 7.0};
  Cubic l{x, line, std::vector<double>(6), std::vector<double>(6), std::vector<double>(6)};
  numerics::SPLINE(l.x.data(), l.y.data(), l.b.data(), l.c.data(), l.d.data(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(l.b[i], 2.0, 1e-13);
}

}  // namespace
