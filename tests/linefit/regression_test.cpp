// \brief Tests of the least-squares regression with intercept against the
// normal equations, and its refusals.
#include "linefit/regression.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/fatal.hpp"

using core::Array1;
using core::Array2;
using linefit::regress_with_intercept;

namespace {

// Reference solution of y = b0 + b1 u + b2 v by the normal equations
// (A^T A) b = A^T y, with A^T A inverted by cofactors, and the standard
// errors sqrt(s^2 [(A^T A)^-1]_kk), s^2 = RSS / (N - 3).
struct Reference {
  // Zero-based, with b[0] the intercept and b[1], b[2] the slopes, so the tests compare B(k) and
  // SE(k) with index k - 1.
  double b[3], se[3], rss;
};

Reference normal_equations(const Array2<double>& X, const Array1<double>& y) {
  const int N = X.extent(1);
  double M[3][3] = {}, r[3] = {};
  for (int i = 1; i <= N; ++i) {
    const double a[3] = {1.0, X(i, 1), X(i, 2)};
    for (int p = 0; p < 3; ++p) {
      // Both sums grow point by point from the row (1, u, v), so the design matrix A never has to
      // be stored.
      r[p] += a[p] * y(i);
      for (int q = 0; q < 3; ++q) M[p][q] += a[p] * a[q];
    }
  }
  double C[3][3];
  for (int p = 0; p < 3; ++p)
    for (int q = 0; q < 3; ++q) {
      // The cyclic indices carry the cofactor's sign themselves. For p = 0, q = 1 they give p1 =
      // 1, p2 = 2, q1 = 2, q2 = 0, and so M[1][2] M[2][0] - M[1][0] M[2][2], already the negated
      // minor.
      const int p1 = (p + 1) % 3, p2 = (p + 2) % 3, q1 = (q + 1) % 3, q2 = (q + 2) % 3;
      C[q][p] = M[p1][q1] * M[p2][q2] - M[p1][q2] * M[p2][q1];  // adjugate (transposed cofactors)
    }
  // Expansion along the first row of M. C is transposed, so the cofactor of M[0][1] is C[1][0].
  const double det = M[0][0] * C[0][0] + M[0][1] * C[1][0] + M[0][2] * C[2][0];
  Reference ref{};
  for (int p = 0; p < 3; ++p) {
    ref.b[p] = 0.0;
    for (int q = 0; q < 3; ++q) ref.b[p] += C[p][q] / det * r[q];
  }
  ref.rss = 0.0;
  for (int i = 1; i <= N; ++i) {
    const double e = y(i) - ref.b[0] - ref.b[1] * X(i, 1) - ref.b[2] * X(i, 2);
    ref.rss += e * e;
  }
  // Needs N > 3, since N = 3 would divide by zero; the callers start at N = 4.
  for (int p = 0; p < 3; ++p) ref.se[p] = std::sqrt(ref.rss / (N - 3) * C[p][p] / det);
  return ref;
}

// A design of N points with two variables that are not collinear.
Array2<double> design(int N) {
  Array2<double> X(N, 2);
  for (int i = 1; i <= N; ++i) {
    X(i, 1) = 2.0 - 0.15 * i;
    // Without the quadratic term and the bump at every third point, v would be linear in i just as
    // u is, and the normal matrix would be singular. The curvature already shows in the first
    // three points, v = 2.898, 2.792, 2.732, so even N = 3 fixes a plane.
    X(i, 2) = 3.0 - 0.1 * i - 0.002 * i * i + (i % 3 == 0 ? 0.05 : 0.0);
  }
  return X;
}

}  // namespace

TEST(Regression, exact_plane_is_recovered_with_zero_standard_errors) {
  const Array2<double> X = design(40);
  Array1<double> y(40);
  for (int i = 1; i <= 40; ++i) y(i) = -0.92 - 0.62 * X(i, 1) + 0.07 * X(i, 2);
  const auto r = regress_with_intercept(X, y, 1e-5, "exact");
  EXPECT_NEAR(r.B(1), -0.92, 1e-12);
  EXPECT_NEAR(r.B(2), -0.62, 1e-12);
  EXPECT_NEAR(r.B(3), 0.07, 1e-12);
  // Rounding leaves tiny residuals, hence a bound instead of equality with zero.
  for (int k = 1; k <= 3; ++k) EXPECT_LT(r.SE(k), 1e-12);
  // 40 points less 3 coefficients; the rank below counts the intercept too.
  EXPECT_EQ(r.IDF, 37);
  EXPECT_EQ(r.IRANK, 3);
}

TEST(Regression, noisy_data_gives_the_normal_equations_solution_and_standard_errors) {
  // Four points are the fewest that leave a degree of freedom, here 4 - 3 = 1.
  for (int N : {4, 12, 121}) {
    const Array2<double> X = design(N);
    Array1<double> y(N);
    // The sine stands in for noise: repeatable from run to run, yet off the plane, so the standard
    // errors are positive.
    for (int i = 1; i <= N; ++i) y(i) = 1.3 - 0.5 * X(i, 1) + 0.1 * X(i, 2) + 0.03 * std::sin(7.3 * i);
    const auto r = regress_with_intercept(X, y, 1e-5, "noisy");
    const Reference ref = normal_equations(X, y);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(r.B(k), ref.b[k - 1], 1e-9) << N << " " << k;
      EXPECT_NEAR(r.SE(k), ref.se[k - 1], 1e-9 + 1e-7 * ref.se[k - 1]) << N << " " << k;
      EXPECT_GT(r.SE(k), 0.0);
    }
    EXPECT_NEAR(r.RSS, ref.rss, 1e-12);
  }
}

TEST(Regression, three_points_give_the_exact_plane_without_standard_errors) {
  const Array2<double> X = design(3);
  Array1<double> y(3);
  y(1) = 0.5;
  y(2) = -0.25;
  y(3) = 2.0;
  const auto r = regress_with_intercept(X, y, 1e-5, "three");
  // No degree of freedom is left, so normal_equations cannot serve as reference. The fitted plane
  // is checked at the points themselves, and the standard errors must be exactly zero.
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(r.B(1) + r.B(2) * X(i, 1) + r.B(3) * X(i, 2), y(i), 1e-10);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(r.SE(k), 0.0);
}

TEST(Regression, impossible_fits_stop_naming_the_set) {
  struct Case {
    const char* name;
    int N;
    bool collinear;
    bool nan;
  };
  for (const Case& c : {Case{"too few points", 2, false, false}, Case{"constant variable", 10, true, false},
                        Case{"not a number", 10, false, true}}) {
    Array2<double> X = design(c.N);
    Array1<double> y(c.N);
    for (int i = 1; i <= c.N; ++i) {
      // A constant column is four times the intercept column, so the two coefficients cannot be
      // told apart.
      if (c.collinear) X(i, 2) = 4.0;
      y(i) = 0.1 * i;
    }
    if (c.nan) y(5) = std::numeric_limits<double>::quiet_NaN();
    try {
      regress_with_intercept(X, y, 1e-5, "SET 9");
      ADD_FAILURE() << c.name << ": no stop";
    } catch (const core::Stop& s) {
      EXPECT_EQ(s.stop_text(), "REGRESSION FAILED: SET 9") << c.name;
      ASSERT_EQ(s.reason_lines().size(), 1u);
      // rfind from position 0 matches only at the start, so this checks the prefix and leaves the
      // rest of the reason open.
      EXPECT_EQ(s.reason_lines()[0].rfind("LINEAR REGRESSION OF SET 9: ", 0), 0u) << s.reason_lines()[0];
    }
  }
}
