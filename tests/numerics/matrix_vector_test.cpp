// \brief Secant slopes, Crout LU with implicit scaling, tridiagonal solution
// and inversion, the deviation report and the elementwise helpers.
#include "numerics/matrix_vector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/fatal.hpp"
#include "core/output_channel.hpp"
#include "numerics_test_support.hpp"

namespace {

using numtest::Dense;

TEST(Linear, slopes_of_the_requested_intervals_only) {
  const std::vector<double> x{0.0, 1.0, 3.0, 4.0, 8.0}, y{1.0, 2.0, 8.0, 5.0, 5.0};
  // The -7 marks untouched elements. N points have N - 1 slopes, so S(5) must keep it; S(2) is (8
  // - 2) / (3 - 1) = 3.
  std::vector<double> s(5, -7.0);
  numerics::LINEAR(x.data(), y.data(), s.data(), 5);
  EXPECT_EQ(s, (std::vector<double>{1.0, 3.0, -3.0, 0.0, -7.0}));
  std::vector<double> t(5, -7.0);
  numerics::LINEAR1(x.data(), y.data(), t.data(), 5, 3);  // S(3), S(4)
  EXPECT_EQ(t, (std::vector<double>{-7.0, -7.0, -3.0, 0.0, -7.0}));
  // Starting at point 3 of 3, or having a single point, leaves no interval, so nothing may be
  // written.
  numerics::LINEAR1(x.data(), y.data(), t.data(), 3, 3);
  numerics::LINEAR(x.data(), y.data(), t.data(), 1);
  EXPECT_EQ(t, (std::vector<double>{-7.0, -7.0, -3.0, 0.0, -7.0}));
  const std::vector<double> twice{0.0, 1.0, 1.0};
  EXPECT_THROW(numerics::LINEAR(twice.data(), y.data(), s.data(), 3), core::Stop);
}

TEST(Ludcmp, factors_and_substitution_solve_like_dgesv_with_any_row_scale) {
  std::mt19937 gen(6);
  std::uniform_real_distribution<double> u(-1.0, 1.0), e(-8.0, 8.0);
  for (int N : {1, 4, 30}) {
    Dense A(N, N + 1);
    for (int i = 1; i <= N; ++i) {
      const double sc = std::pow(10.0, e(gen));
      // Unlike a diagonally dominant matrix, this one has no preferred pivots, so row exchanges
      // are needed, and the row scales of 1e-8 to 1e8 must not mislead their choice.
      for (int j = 1; j <= N; ++j) A(i, j) = sc * u(gen);
    }
    std::vector<double> b(N, 0.0);
    b[N - 1] = 1.0;  // leading zeros of the right-hand side are skipped
    // The reference has to be computed first, because LUBKSB replaces b by the solution.
    const auto ref = numtest::lapack_solve(A, b);
    Dense F = A;
    std::vector<int> indx(N);
    const double d = numerics::LUDCMP(F.view(), indx);
    // The return value is the sign of the row permutation, +1 or -1.
    EXPECT_TRUE(d == 1.0 || d == -1.0);
    numerics::LUBKSB(F.view(), indx, b);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(b[i], ref[i], 1e-9 * (1.0 + std::abs(ref[i]))) << N;
  }
  Dense Z(2, 2);
  // Row 2 stays zero, so it has no largest element to scale by and the matrix is singular.
  Z(1, 1) = 1.0;
  std::vector<int> indx(2);
  EXPECT_THROW(numerics::LUDCMP(Z.view(), indx), core::Stop);
}

TEST(Invtri, solution_and_inverses_of_the_tridiagonal_form) {
  const int N = 7;
  std::vector<double> a(N), b(N), c(N), x(N);
  Dense T(N, N);
  for (int i = 1; i <= N; ++i) {
    a[i - 1] = 0.3 + 0.1 * i;
    c[i - 1] = 0.5 + 0.05 * i;
    // T carries -a below and -c above the diagonal, so b = 1 + a + c makes every row dominant.
    // a(1) and c(N) have no place in the matrix but are not zero, so using them by mistake would
    // spoil the result.
    b[i - 1] = 1.0 + a[i - 1] + c[i - 1];
    x[i - 1] = std::sin(i);
    T(i, i) = b[i - 1];
    if (i > 1) T(i, i - 1) = -a[i - 1];
    if (i < N) T(i, i + 1) = -c[i - 1];
  }
  const auto ref = numtest::lapack_solve(T, x);
  // INVTRI returns the solution in d. The copy cc keeps c intact for the two inverses below.
  std::vector<double> cc(c), d(x);
  numerics::INVTRI(a, b, cc, d);
  for (int i = 0; i < N; ++i) EXPECT_NEAR(d[i], ref[i], 1e-14);

  Dense Q2(N, N + 2), Q3(N, N);
  numerics::INVTRI2(a, b, c, Q2.view());
  numerics::INVTRI3(a, b, c, Q3.view());
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) {
      double s2 = 0.0, s3 = 0.0;
      for (int k = 1; k <= N; ++k) {
        s2 += Q2(i, k) * T(k, j);
        s3 += Q3(i, k) * T(k, j);
      }
      EXPECT_NEAR(s2, i == j ? 1.0 : 0.0, 1e-14);
      EXPECT_NEAR(s3, i == j ? 1.0 : 0.0, 1e-14);
    }
  std::vector<double> big(101, 1.0);
  // The storage is large enough for order 101, so the stop comes from the routine's own limit on
  // the order.
  std::vector<double> q(101 * 101);
  try {
    numerics::INVTRI3(big, big, big, core::matrix_view(q.data(), 101, 101, 101));
    FAIL() << "no stop";
  } catch (const core::Stop& s) {
    EXPECT_EQ(s.stop_text(), "TOO MANY GRID POINTS IN INVTRI3");
  }
}

TEST(Dev, largest_relative_deviation_overall_and_per_radius_band) {
  const std::vector<double> r{1.5, 3.0, 7.0, 20.0, 80.0, 1.1};
  const std::vector<double> yref{1.0, 2.0, 4.0, 8.0, 10.0, 2.0};
  const std::vector<double> y{1.1, 2.0, 5.0, 8.0, 9.0, 2.0};
  double devmax = 0.0;
  core::OutputChannel out;
  numerics::DEV(r.data(), y.data(), yref.data(), 6, devmax, true, out);
  // Deviations are taken relative to yref: |5 - 4| / 4 = 0.25, whereas dividing by y would give
  // 0.2.
  EXPECT_DOUBLE_EQ(devmax, 0.25);
  const auto l = numtest::lines(out.text());
  ASSERT_EQ(l.size(), 6u);
  EXPECT_NE(l[0].find("MAXIMUM DEVIATION"), std::string::npos);
  // The last point, r = 1.1, deviates by 0 and comes after r = 1.5 with 0.1, so a band must keep
  // its maximum and not its latest value. The radii need not be sorted.
  const double band[5] = {0.1, 0.0, 0.25, 0.0, 0.1};
  for (int b = 0; b < 5; ++b) {
    const auto t = numtest::tokens(l[b + 1]);
    EXPECT_NEAR(std::stod(t.back()), band[b], 1e-12) << l[b + 1];
  }
  EXPECT_NE(l[5].find(" 50. < R < 100.  : "), std::string::npos);
  core::OutputChannel quiet;
  numerics::DEV(r.data(), y.data(), yref.data(), 6, devmax, false, quiet);
  EXPECT_EQ(quiet.text(), "");
}

TEST(ElementwiseHelpers, scalings_sums_copies_and_guarded_exponential) {
  Dense A(2, 3);
  A(1, 1) = 1;
  A(1, 2) = 2;
  A(2, 1) = 3;
  A(2, 2) = 4;
  const std::vector<double> d{10.0, 100.0};
  Dense B = A;
  // MDMV multiplies row i by d(i), so element (2,1) becomes 3 * 100.
  numerics::MDMV(B.view(), d);
  EXPECT_EQ(B(2, 1), 300.0);
  EXPECT_EQ(B(1, 2), 20.0);
  Dense C = A;
  // MVMD multiplies column j by d(j), so the same element becomes 3 * 10.
  numerics::MVMD(C.view(), d);
  EXPECT_EQ(C(2, 1), 30.0);
  EXPECT_EQ(C(1, 2), 200.0);
  Dense E = A;
  numerics::MDMV2(core::matrix_view(E.data(), 1, 2, 3), d);  // first row only
  EXPECT_EQ(E(1, 2), 20.0);
  EXPECT_EQ(E(2, 2), 4.0);
  numerics::MADD(E.view(), A.view());
  EXPECT_EQ(E(1, 2), 22.0);
  E(3, 1) = 9.0;  // outside the 2 x 2 matrix, inside the storage
  numerics::CLRMAT(E.view());
  EXPECT_EQ(E(2, 2), 0.0);
  EXPECT_EQ(E(1, 2), 0.0);
  // Only the order of the view may be cleared; the padding up to the leading dimension keeps its
  // value.
  EXPECT_EQ(E(3, 1), 9.0);
  std::vector<double> v{1.0, 2.0}, w{0.5, 0.25};
  numerics::VADD(v.data(), w.data(), 2);
  EXPECT_EQ(v, (std::vector<double>{1.5, 2.25}));
  numerics::VSUB(v.data(), w.data(), 2);
  EXPECT_EQ(v, (std::vector<double>{1.0, 2.0}));
  // The product goes into the second argument, while VADD, VSUB and EQUAL write to the first.
  numerics::MDV(d.data(), v.data(), 2);
  EXPECT_EQ(v, (std::vector<double>{10.0, 200.0}));
  numerics::EQUAL(v.data(), w.data(), 2);
  EXPECT_EQ(v, w);
  EXPECT_EQ(numerics::EXPTM(100.0), std::exp(100.0));
  EXPECT_EQ(numerics::EXPTM(-100.5), 0.0);
  // Beyond the limit the result is 0 on both sides, so a large positive argument gives 0 too, not
  // a huge number; 100 itself is still evaluated.
  EXPECT_EQ(numerics::EXPTM(100.5), 0.0);
}

}  // namespace
