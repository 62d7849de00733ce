// \brief Singular-value decomposition and the least-squares fit on it.
#include "numerics/singular_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "numerics_test_support.hpp"

namespace {

TEST(Svd, decomposition_reassembles_the_matrix_with_orthonormal_factors) {
  const int M = 7, N = 4;
  std::mt19937 gen(1);
  std::normal_distribution<double> n01;
  std::vector<double> A(M * N), U, W(N), V(N * N);
  for (auto& a : A) a = n01(gen);
  U = A;
  numerics::SVDCMP(U.data(), M, M, N, N, W.data(), V.data(), nullptr);
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < N; ++j) {
      double s = 0.0;
      for (int k = 0; k < N; ++k) s += U[i + k * M] * W[k] * V[j + k * N];
      EXPECT_NEAR(s, A[i + j * M], 1e-13);
    }
  for (int k = 0; k < N; ++k)
    for (int l = 0; l < N; ++l) {
      double uu = 0.0, vv = 0.0;
      for (int i = 0; i < M; ++i) uu += U[i + k * M] * U[i + l * M];
      for (int i = 0; i < N; ++i) vv += V[i + k * N] * V[i + l * N];
      EXPECT_NEAR(uu, k == l, 1e-13);
      EXPECT_NEAR(vv, k == l, 1e-13);
    }
}

TEST(Svdfit, least_squares_fit_recovers_a_line_and_ignores_a_duplicate_column) {
  // y = 2 + 3 t, with a third column equal to the second: rank 2, the
  // minimum-norm solution splits the slope between the twin columns.
  const int M = 6, N = 3;
  std::vector<double> A(M * N), b(M), W(N), V(N * N), X(N), WORK(N);
  for (int i = 0; i < M; ++i) {
    const double t = 0.5 * i;
    A[i] = 1.0;
    A[i + M] = t;
    A[i + 2 * M] = t;
    b[i] = 2.0 + 3.0 * t;
  }
  numerics::SVDFIT(A.data(), W.data(), V.data(), b.data(), X.data(), M, N, WORK.data());
  EXPECT_NEAR(X[0], 2.0, 1e-12);
  EXPECT_NEAR(X[1], 1.5, 1e-12);
  EXPECT_NEAR(X[2], 1.5, 1e-12);
  EXPECT_EQ(*std::min_element(W.begin(), W.end()), 0.0);
}

}  // namespace
