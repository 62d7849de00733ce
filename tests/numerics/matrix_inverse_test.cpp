// \brief Row-equilibrated dense solution, the scaled inverse of the rate
// matrix and the unpivoted inversion kernel, against LAPACK and identities.
#include "numerics/matrix_inverse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/fatal.hpp"
#include "numerics_test_support.hpp"

namespace {

using numtest::Dense;

// Diagonally dominant (so that no pivoting is needed), rows of very
// different size.
Dense random_system(int N, int LDA, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), e(-6.0, 6.0);
  Dense A(N, LDA);
  // The diagonal factor is at least 2N - 1, while the other factors of a row sum to at most N - 1
  // in magnitude. The diagonal is therefore the largest element of its row, which the row maximum
  // check in Inv1 relies on. Row scales run from 1e-6 to 1e6.
  for (int i = 1; i <= N; ++i) {
    const double row_scale = std::pow(10.0, e(gen));
    for (int j = 1; j <= N; ++j) A(i, j) = row_scale * (u(gen) + (i == j ? 2.0 * N : 0.0));
  }
  return A;
}

// Forms Ainv * A rather than A * Ainv: a scale factor on row k of A is cancelled by its reciprocal
// in column k of Ainv, so one absolute tolerance fits rows of very different size.
void expect_inverse(const Dense& A, const Dense& Ainv, double tol) {
  const int N = A.N;
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) {
      double s = 0.0;
      for (int k = 1; k <= N; ++k) s += Ainv(i, k) * A(k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, tol) << i << "," << j;
    }
}

TEST(Inv1, both_paths_agree_with_dgesv_and_return_the_signed_row_maxima) {
  for (int N : {1, 7, 41, 70}) {
    for (bool lu : {true, false}) {
      // The leading dimension exceeds the order by 2, so code that mixes up the two reads the
      // wrong elements.
      Dense A = random_system(N, N + 2, N);
      // Only the sign changes, so the row stays dominant and S must return the negative value, not
      // its magnitude.
      A(1, 1) = -std::abs(A(1, 1));  // a negative row maximum
      // b = A x_true, accumulated in extended precision.
      std::vector<double> x_true(N), b(N);
      for (int i = 0; i < N; ++i) x_true[i] = std::sin(i + 1.0);
      for (int i = 1; i <= N; ++i) {
        long double s = 0.0L;
        for (int j = 1; j <= N; ++j) s += static_cast<long double>(A(i, j)) * x_true[j - 1];
        b[i - 1] = static_cast<double>(s);
      }
      const auto ref = numtest::lapack_solve(A, b);
      // INV1 works on a copy, because A is still needed to check S below.
      Dense work = A;
      std::vector<double> B(b), X(N), S(N);
      std::vector<int> IPIV(N, 0);
      numerics::INV1(X, work.view(), B, S, IPIV, false, lu);
      for (int i = 0; i < N; ++i) {
        EXPECT_NEAR(X[i], x_true[i], 1e-13) << N << lu;
        EXPECT_NEAR(X[i], ref[i], 1e-10) << N << lu;
      }
      for (int i = 1; i <= N; ++i) {
        EXPECT_EQ(S[i - 1], A(i, i)) << "row maximum is the diagonal";
        // IPIV starts at zero, so finding 1..N shows that it is filled on both paths, as the
        // identity because no rows are exchanged.
        EXPECT_EQ(IPIV[i - 1], i);
      }
      // On the LU path the solution also comes back in B.
      if (lu) {
        for (int i = 0; i < N; ++i) EXPECT_EQ(B[i], X[i]);
      }
    }
  }
}

TEST(Inv1, scaling_a_row_and_its_right_hand_side_leaves_the_solution) {
  const int N = 12;
  Dense A = random_system(N, N, 5);
  std::vector<double> b(N, 1.0);
  Dense A2 = A;
  std::vector<double> b2(b);
  // Row 4 of the matrix and b2[3] belong to the same equation, as Dense counts from 1 and the
  // vector from 0. The negative factor also flips the sign of the row maximum, which must cancel
  // in the solution.
  for (int j = 1; j <= N; ++j) A2(4, j) *= -3.5e7;
  b2[3] *= -3.5e7;
  std::vector<double> X(N), X2(N), S(N), S2(N);
  std::vector<int> IPIV(N);
  numerics::INV1(X, A.view(), b, S, IPIV, false, true);
  numerics::INV1(X2, A2.view(), b2, S2, IPIV, false, true);
  for (int i = 0; i < N; ++i) EXPECT_NEAR(X2[i], X[i], 1e-14 * std::abs(X[i]));
}

TEST(Inv1, row_maximum_is_the_first_of_largest_magnitude_and_a_row_with_nan_stops) {
  Dense A(3, 4);
  // Row 2 holds -4 and 4, equal in magnitude: the first one wins, so S(2) is -4.
  const double rows[3][3] = {{5.0, 1.0, -1.0}, {1.0, -4.0, 4.0}, {0.5, 2.0, 6.0}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) A(i, j) = rows[i - 1][j - 1];
  {
    Dense work = A;
    std::vector<double> B{1.0, 1.0, 1.0}, X(3), S(3);
    std::vector<int> IPIV(3);
    numerics::INV1(X, work.view(), B, S, IPIV, false, true);
    EXPECT_EQ(S, (std::vector<double>{5.0, -4.0, 6.0}));
  }
  // A NaN or an infinity anywhere, beside finite entries larger or smaller,
  // must not pass into the solution unseen: the stop names the first row
  // that holds one.
  struct Bad {
    int row, col;
    double value;
    int named;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The bad value either replaces the row's largest element or stands beside it. A NaN compares
  // false with everything, so a plain search for the maximum could pass over it.
  for (const Bad& bad : {Bad{2, 2, std::nan(""), 2}, Bad{2, 3, std::nan(""), 2}, Bad{3, 1, std::nan(""), 3},
                         Bad{3, 3, std::nan(""), 3}, Bad{1, 1, -std::nan(""), 1}, Bad{3, 2, -inf, 3}}) {
    Dense work = A;
    work(bad.row, bad.col) = bad.value;
    std::vector<double> B{1.0, 1.0, 1.0}, X(3), S(3);
    std::vector<int> IPIV(3);
    try {
      numerics::INV1(X, work.view(), B, S, IPIV, false, true);
      ADD_FAILURE() << "no stop, row " << bad.row << " column " << bad.col;
    } catch (const core::Stop& stop) {
      EXPECT_EQ(stop.stop_text(), "INV1: SINGULAR MATRIX");
      ASSERT_EQ(stop.reason_lines().size(), 1u);
      // The second word of the reason line is the row number, counted from 1.
      EXPECT_EQ(numtest::tokens(stop.reason_lines()[0])[1], std::to_string(bad.named))
          << bad.row << " " << bad.col;
    }
  }
  // Two bad rows: the first is named.
  {
    Dense work = A;
    // Row 3 is bad in column 1 and row 2 only in column 3, so a search going column by column
    // would meet row 3 first. The stop must still name row 2.
    work(3, 1) = std::nan("");
    work(2, 3) = inf;
    std::vector<double> B{1.0, 1.0, 1.0}, X(3), S(3);
    std::vector<int> IPIV(3);
    try {
      numerics::INV1(X, work.view(), B, S, IPIV, false, true);
      ADD_FAILURE() << "no stop";
    } catch (const core::Stop& stop) {
      EXPECT_EQ(numtest::tokens(stop.reason_lines()[0])[1], "2");
    }
  }
}

TEST(Inv1, zero_pivot_on_the_lu_path_stops_after_the_info_line) {
  // Column 1 has a zero leading element that only pivoting could fix.
  Dense A(2, 2);
  // The determinant is 0 * 1 - 1 * 1 = -1, so the matrix is regular; elimination without row
  // exchange fails at the first pivot, hence INFO= 1 below.
  A(1, 1) = 0.0;
  A(1, 2) = 1.0;
  A(2, 1) = 1.0;
  A(2, 2) = 1.0;
  std::vector<double> B{1.0, 2.0}, X(2), S(2);
  std::vector<int> IPIV(2);
  try {
    numerics::INV1(X, A.view(), B, S, IPIV, false, true);
    FAIL() << "no stop";
  } catch (const core::Stop& stop) {
    EXPECT_EQ(stop.stop_text(), "2 WANKING AROUND WILL NOT HELP");
    ASSERT_EQ(stop.reason_lines().size(), 1u);
    EXPECT_EQ(numtest::tokens(stop.reason_lines()[0]),
              (std::vector<std::string>{"HERE", "IS", "THE", "RESULT", "OF", "INV1:", "INFO=", "1", "PIVOTING", "IS",
                                        "POSSIBLE-SEE", "LUDFIT"}));
  }
}

TEST(Inv1, inverse_path_is_refused_when_the_guard_is_set) {
  Dense A = random_system(3, 3, 1);
  std::vector<double> B(3, 1.0), X(3), S(3);
  std::vector<int> IPIV(3);
  try {
    // The matrix is well behaved, so the stop can only come from the two flags: guard set and LU
    // path not chosen.
    numerics::INV1(X, A.view(), B, S, IPIV, true, false);
    FAIL() << "no stop";
  } catch (const core::Stop& stop) {
    EXPECT_EQ(stop.stop_text(), "MAININP:MINV WAS CALLED-CHECK THAT!");
  }
}

TEST(Inv, diagonal_matrix_gives_the_reciprocal_diagonal_whatever_the_scale_factors) {
  Dense A(3, 5);
  A(1, 1) = 2.0;
  A(2, 2) = -0.25;
  A(3, 3) = 1e-30;
  // The factors span 30 decades and are unrelated to the matrix, so they must cancel completely in
  // the result.
  const std::vector<double> X{1e10, 3.0, 1e-20};
  numerics::INV(A.view(), X, false);
  EXPECT_DOUBLE_EQ(A(1, 1), 0.5);
  EXPECT_DOUBLE_EQ(A(2, 2), -4.0);
  EXPECT_DOUBLE_EQ(A(3, 3), 1e30);
  EXPECT_EQ(A(1, 2), 0.0);
  EXPECT_EQ(A(3, 1), 0.0);
}

TEST(Inv, scaled_inverse_of_a_badly_scaled_rate_matrix_is_the_inverse) {
  const int N = 30;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> ux(-12.0, 3.0), uc(0.5, 2.0);
  std::vector<double> x(N);
  for (auto& v : x) v = std::pow(10.0, ux(gen));
  Dense A(N, 40);
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) A(i, j) = uc(gen) / x[j - 1] * (i == j ? 3.0 * N : 1.0);
  Dense Ainv = A;
  numerics::INV(Ainv.view(), x, false);
  // (A^-1 A)(i,j) relative to the scale x(i)/x(j) of the product's terms.
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) {
      double s = 0.0;
      for (int k = 1; k <= N; ++k) s += Ainv(i, k) * A(k, j);
      // With x(i) = 1e3 and x(j) = 1e-12 the terms reach about 1e15 and the tolerance is 1e3; for
      // small ratios the 1e-13 floor takes over.
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12 * x[i - 1] / x[j - 1] + 1e-13) << i << "," << j;
    }
}

TEST(Matinv, both_kernels_invert_in_place_without_pivoting) {
  for (int N : {1, 2, 9, 40}) {
    const Dense A = random_system(N, N + 1, 100 + N);
    Dense B = A, C = A;
    // Each kernel overwrites its argument, so each gets its own copy and A stays for the check.
    numerics::MATINV(B.view());
    numerics::MATINVV(C.view());
    expect_inverse(A, B, 1e-12);
    expect_inverse(A, C, 1e-12);
  }
}

TEST(Matinv, zero_pivot_stops_instead_of_dividing) {
  Dense A(2, 2);
  // The diagonal is left at zero. The matrix is its own inverse, so the stop is due to the zero
  // pivot and not to singularity.
  A(1, 2) = A(2, 1) = 1.0;
  EXPECT_THROW(numerics::MATINV(A.view()), core::Stop);
}

TEST(Mvv, uses_only_the_first_m_columns) {
  Dense A(3, 4);
  double v = 1.0;
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) A(i, j) = v++;
  const std::vector<double> B{1.0, 10.0, 1000.0};
  std::vector<double> X(3);
  // The view has 3 rows, 2 columns and leading dimension 4. Row 1 gives 1 * 1 + 4 * 10 = 41; the
  // third column would add 7000.
  numerics::MVV(X, core::matrix_view(A.data(), 3, 2, 4), B);
  EXPECT_EQ(X, (std::vector<double>{41.0, 52.0, 63.0}));
}

}  // namespace
