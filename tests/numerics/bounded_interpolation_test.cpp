// \brief Natural spline, monotone cubic and the interval searches of the
// wind and supernova programs against their defining properties.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/stops.hpp"
#include "core/fatal.hpp"
#include "numerics/bounded_interpolation.hpp"
#include "numerics/table_search.hpp"

using testsupport::stop_text;

namespace {

struct Table {
  std::vector<double> x, y, b, c, d;
  explicit Table(std::vector<double> xs, std::vector<double> ys)
      : x(std::move(xs)), y(std::move(ys)), b(x.size(), 0.0), c(x.size(), 0.0), d(x.size(), 0.0) {}
  int n() const { return static_cast<int>(x.size()); }
  // Value and derivatives of interval i (1-based) at xi.
  double val(int i, double xi) const {
    const double t = xi - x[i - 1];
    return y[i - 1] + t * (b[i - 1] + t * (c[i - 1] + t * d[i - 1]));
  }
  double d1(int i, double xi) const {
    const double t = xi - x[i - 1];
    return b[i - 1] + t * (2 * c[i - 1] + 3 * t * d[i - 1]);
  }
  double d2(int i, double xi) const { return 2 * c[i - 1] + 6 * (xi - x[i - 1]) * d[i - 1]; }
};

// Interpolation, continuous first and second derivatives and zero end
// curvature determine the natural spline uniquely.
void expect_natural_spline(const Table& t) {
  const int n = t.n();
  for (int i = 1; i <= n - 1; ++i) {
    EXPECT_NEAR(t.val(i, t.x[i - 1]), t.y[i - 1], 1e-12 * (1 + std::abs(t.y[i - 1])));
    EXPECT_NEAR(t.val(i, t.x[i]), t.y[i], 1e-10 * (1 + std::abs(t.y[i])));
  }
  for (int i = 2; i <= n - 1; ++i) {
    EXPECT_NEAR(t.d1(i - 1, t.x[i - 1]), t.d1(i, t.x[i - 1]), 1e-9 * (1 + std::abs(t.d1(i, t.x[i - 1]))));
    EXPECT_NEAR(t.d2(i - 1, t.x[i - 1]), t.d2(i, t.x[i - 1]), 1e-8 * (1 + std::abs(t.d2(i, t.x[i - 1]))));
  }
  EXPECT_NEAR(t.d2(1, t.x[0]), 0.0, 1e-9);
  EXPECT_NEAR(t.d2(n - 1, t.x[n - 1]), 0.0, 1e-8);
}

TEST(Spline, natural_spline_through_irregular_points_in_both_orders) {
  std::vector<double> x = {0.0, 0.3, 1.1, 1.7, 2.0, 3.5, 4.2};
  std::vector<double> y;
  for (double v : x) y.push_back(std::sin(v) + 0.2 * v * v);
  Table up(x, y);
  up.b.back() = 11.0;
  up.c.back() = 22.0;
  up.d.back() = 33.0;
  numerics::bounded::SPLINE(up.x.data(), up.y.data(), up.b.data(), up.c.data(), up.d.data(), up.n());
  expect_natural_spline(up);
  // Element n of b and c belongs to the caller; d(n) is the zero end value.
  EXPECT_EQ(up.b.back(), 11.0);
  EXPECT_EQ(up.c.back(), 22.0);
  EXPECT_EQ(up.d.back(), 0.0);

  Table down(std::vector<double>(x.rbegin(), x.rend()), std::vector<double>(y.rbegin(), y.rend()));
  numerics::bounded::SPLINE(down.x.data(), down.y.data(), down.b.data(), down.c.data(), down.d.data(), down.n());
  expect_natural_spline(down);
  // Same curve: compare at interior abscissae.
  for (double xi : {0.1, 0.9, 1.5, 2.7, 4.0}) {
    int iu = 1;
    while (iu < up.n() - 1 && up.x[iu] <= xi) ++iu;
    int id = 1;
    while (id < down.n() - 1 && down.x[id] >= xi) ++id;
    EXPECT_NEAR(up.val(iu, xi), down.val(id, xi), 1e-12);
  }
}

TEST(Spline, small_tables_and_straight_lines) {
  // n = 3: c(1) = 0, c(2) = delta/4, d(2) = -delta/(12 h2), delta the scaled
  // second difference.
  Table t3({0.0, 1.0, 3.0}, {1.0, 2.0, 0.0});
  numerics::bounded::SPLINE(t3.x.data(), t3.y.data(), t3.b.data(), t3.c.data(), t3.d.data(), 3);
  const double delta = 6.0 * ((0.0 - 2.0) / 2.0 - (2.0 - 1.0) / 1.0) / 3.0;
  EXPECT_DOUBLE_EQ(t3.c[0], 0.0);
  EXPECT_NEAR(t3.c[1], delta / 4.0, 1e-14);
  EXPECT_NEAR(t3.d[1], -delta / (12.0 * 2.0), 1e-14);

  Table line({5.0, 4.0, 2.5, 1.0, 0.0}, {});
  for (double v : line.x) line.y.push_back(3.0 - 2.0 * v);
  numerics::bounded::SPLINE(line.x.data(), line.y.data(), line.b.data(), line.c.data(), line.d.data(), line.n());
  for (int i = 0; i < line.n() - 1; ++i) {
    EXPECT_NEAR(line.b[i], -2.0, 1e-13);
    EXPECT_NEAR(line.c[i], 0.0, 1e-13);
    EXPECT_NEAR(line.d[i], 0.0, 1e-13);
  }
  Table two({1.0, 3.0}, {2.0, 6.0});
  numerics::bounded::SPLINE(two.x.data(), two.y.data(), two.b.data(), two.c.data(), two.d.data(), 2);
  EXPECT_DOUBLE_EQ(two.b[0], 2.0);
  EXPECT_DOUBLE_EQ(two.c[0], 0.0);
  EXPECT_DOUBLE_EQ(two.d[0], 0.0);
}

TEST(Spline, capacity_is_500_knots) {
  std::vector<double> x(501), y(501), b(501, 7.0), c(501, 7.0), d(501, 7.0);
  for (int i = 0; i < 501; ++i) {
    x[i] = i;
    y[i] = std::sqrt(i);
  }
  EXPECT_EQ(stop_text([&] { numerics::bounded::SPLINE(x.data(), y.data(), b.data(), c.data(), d.data(), 501); }),
            " N IN SPLINE TOO LARGE");
  EXPECT_EQ(b[0], 7.0);
  EXPECT_EQ(d[499], 7.0);
  numerics::bounded::SPLINE(x.data(), y.data(), b.data(), c.data(), d.data(), 500);
  EXPECT_EQ(d[499], 0.0);
}

TEST(Monpcf, worked_example_and_extremum) {
  // Secants 1 and 3 on unit spacings: parabola slope 2 at the middle knot.
  Table t({0.0, 1.0, 2.0}, {0.0, 1.0, 4.0});
  numerics::bounded::MONPCF(t.x.data(), t.y.data(), t.b.data(), t.c.data(), t.d.data(), 3);
  EXPECT_DOUBLE_EQ(t.b[0], 0.5);
  EXPECT_DOUBLE_EQ(t.b[1], 2.0);
  EXPECT_DOUBLE_EQ(t.b[2], 3.5);
  // A local maximum at knot 3 gets a flat slope.
  Table m({0.0, 1.0, 2.0, 3.0, 4.0}, {0.0, 2.0, 3.0, 1.0, 0.5});
  numerics::bounded::MONPCF(m.x.data(), m.y.data(), m.b.data(), m.c.data(), m.d.data(), 5);
  EXPECT_EQ(m.b[2], 0.0);
}

TEST(Monpcf, exact_at_knots_and_monotone_between_in_both_orders) {
  const std::vector<double> x = {0.0, 0.1, 0.15, 1.0, 1.05, 3.0, 3.2, 6.0};
  const std::vector<double> y = {0.0, 0.0, 0.01, 5.0, 5.0, 5.1, 9.0, 9.5};  // monotone with flat parts
  for (bool reversed : {false, true}) {
    Table t(reversed ? std::vector<double>(x.rbegin(), x.rend()) : x,
            reversed ? std::vector<double>(y.rbegin(), y.rend()) : y);
    t.c.back() = 4.0;
    t.d.back() = 5.0;
    numerics::bounded::MONPCF(t.x.data(), t.y.data(), t.b.data(), t.c.data(), t.d.data(), t.n());
    EXPECT_EQ(t.c.back(), 4.0);
    EXPECT_EQ(t.d.back(), 5.0);
    for (int i = 1; i <= t.n() - 1; ++i) {
      EXPECT_NEAR(t.val(i, t.x[i]), t.y[i], 1e-12);
      EXPECT_NEAR(t.d1(i, t.x[i]), t.b[i], 1e-9 * (1 + std::abs(t.b[i])));  // C1 at the knots
      const double lo = std::min(t.y[i - 1], t.y[i]);
      const double hi = std::max(t.y[i - 1], t.y[i]);
      double prev = t.y[i - 1];
      for (int k = 1; k <= 50; ++k) {
        const double xi = t.x[i - 1] + (t.x[i] - t.x[i - 1]) * k / 50.0;
        const double v = t.val(i, xi);
        EXPECT_GE(v, lo - 1e-12);
        EXPECT_LE(v, hi + 1e-12);
        if (reversed) EXPECT_LE(v, prev + 1e-12); else EXPECT_GE(v, prev - 1e-12);
        prev = v;
      }
    }
  }
}

TEST(Monpcf, capacity_and_two_points) {
  std::vector<double> x(501), y(501), b(501, 7.0), c(501), d(501);
  for (int i = 0; i < 501; ++i) x[i] = y[i] = i;
  EXPECT_EQ(stop_text([&] { numerics::bounded::MONPCF(x.data(), y.data(), b.data(), c.data(), d.data(), 501); }),
            " N IN MONPCF IS TOO LARGE");
  EXPECT_EQ(b[0], 7.0);
  numerics::bounded::MONPCF(x.data(), y.data(), b.data(), c.data(), d.data(), 500);
  EXPECT_DOUBLE_EQ(b[0], 1.0);
  Table two({2.0, 1.0}, {4.0, 1.0});
  numerics::bounded::MONPCF(two.x.data(), two.y.data(), two.b.data(), two.c.data(), two.d.data(), 2);
  EXPECT_DOUBLE_EQ(two.b[0], 3.0);
  EXPECT_DOUBLE_EQ(two.b[1], 3.0);
  EXPECT_DOUBLE_EQ(two.c[0], 0.0);
  EXPECT_DOUBLE_EQ(two.d[0], 0.0);
}

TEST(Fintvl, forward_search_cases) {
  const double T[] = {10.0, 8.0, 5.0, 3.0, 1.0};
  struct Case {
    double X;
    int I0;
    int expected;
  } cases[] = {
      {12.0, 1, 1},  // above T(1): stays at the first interval
      {9.0, 1, 1},   // inside interval 1
      {5.0, 1, 2},   // equal to T(3): interval 2
      {4.0, 1, 3},   {1.0, 1, 4},  // X = T(N): the last interval
      {0.5, 2, 2},   // below every entry: unchanged
      {9.0, 4, 3},   // start beyond the interval: one step back only
      {6.0, 7, 7},   // start beyond N: unchanged
      {7.0, 0, 2},   // start below 1 is taken as 1
  };
  for (const auto& c : cases) {
    int I = c.I0;
    numerics::FINTVL(c.X, T, 5, I);
    EXPECT_EQ(I, c.expected) << "X=" << c.X << " I0=" << c.I0;
  }
}

TEST(Isearch, full_and_directional_searches) {
  const double FMU[] = {-1.0, -2.0, -3.0, -4.0, -5.0};  // knot 1 outermost
  numerics::IntervalSearch s;
  core::OutputChannel out;
  EXPECT_EQ(s.ISEARCH(0, -2.5, FMU, 5, false, out), 2);
  EXPECT_EQ(s.ISTO, 2);
  EXPECT_EQ(s.ISTI, 2);
  EXPECT_EQ(s.ISEARCH(0, -3.0, FMU, 5, false, out), 2);  // on a knot: the interval outside it
  EXPECT_EQ(s.ISEARCH(0, -6.0, FMU, 5, false, out), 5);  // inside the innermost knot
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(s.ISEARCH(0, -0.5, FMU, 5, false, out), 1);
  EXPECT_EQ(out.text(), "  ISEARCH DO NOT FIND THE U VALUE\n");  // list-directed: leading blank

  // Outward: from ISTO toward knot 1; ISNEW moves the start.
  s.ISTO = 4;
  EXPECT_EQ(s.ISEARCH(1, -3.5, FMU, 5, true, out), 3);
  EXPECT_EQ(s.ISTO, 4);
  EXPECT_EQ(s.ISEARCH(1, -1.5, FMU, 5, false, out), 1);
  EXPECT_FALSE(s.LOUT1);
  EXPECT_EQ(s.ISEARCH(1, -0.5, FMU, 5, true, out), 1);
  EXPECT_TRUE(s.LOUT1);
  EXPECT_EQ(s.ISTO, 2);

  // Inward: from ISTI toward knot NFM.
  s.ISTI = 2;
  EXPECT_EQ(s.ISEARCH(2, -3.5, FMU, 5, true, out), 3);
  EXPECT_EQ(s.ISTI, 4);
  EXPECT_EQ(s.ISEARCH(2, -7.0, FMU, 5, true, out), 4);
  EXPECT_TRUE(s.LOUTN);
  EXPECT_EQ(s.ISTI, 5);
  EXPECT_EQ(stop_text([&] { s.ISEARCH(3, -2.0, FMU, 5, false, out); }), "ISEARCH");
}

}  // namespace
