// \brief Singular-value decomposition and the least-squares fit on it.
#include "numerics/singular_value.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/output_channel.hpp"
#include "numerics_test_support.hpp"

namespace {

TEST(Svd, decomposition_reassembles_the_matrix_with_orthonormal_factors) {
  // Tall, square and wide matrices, in storage with a larger leading
  // dimension than their rows (MP) and V likewise (NP).
  struct Shape {
    int M, N, MP, NP;
  };
  for (const Shape& sh : {Shape{7, 4, 7, 4}, Shape{5, 5, 8, 6}, Shape{3, 5, 4, 7}}) {
    const int M = sh.M, N = sh.N, MP = sh.MP, NP = sh.NP;
    std::mt19937 gen(M * 10 + N);
    std::normal_distribution<double> n01;
    std::vector<double> A(MP * N, 0.0), U, W(N), V(NP * N, 0.0);
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < M; ++i) A[i + j * MP] = n01(gen);
    U = A;
    core::OutputChannel out;
    numerics::SVDCMP(core::matrix_view(U.data(), M, N, MP), W, core::matrix_view(V.data(), N, N, NP), out);
    EXPECT_EQ(out.text(), "");  // converged: nothing printed
    const int k = std::min(M, N);
    for (int i = 0; i < M; ++i)
      for (int j = 0; j < N; ++j) {
        double s = 0.0;
        for (int c = 0; c < N; ++c) s += U[i + c * MP] * W[c] * V[j + c * NP];
        EXPECT_NEAR(s, A[i + j * MP], 1e-13) << M << "x" << N;
      }
    for (int c = 0; c < N; ++c)
      for (int l = 0; l < N; ++l) {
        double uu = 0.0, vv = 0.0;
        for (int i = 0; i < M; ++i) uu += U[i + c * MP] * U[i + l * MP];
        for (int i = 0; i < N; ++i) vv += V[i + c * NP] * V[i + l * NP];
        // Columns of U beyond min(M, N) are zero, with zero singular values.
        EXPECT_NEAR(uu, c == l && c < k, 1e-13) << M << "x" << N;
        EXPECT_NEAR(vv, c == l, 1e-13) << M << "x" << N;
      }
    for (int c = k; c < N; ++c) EXPECT_EQ(W[c], 0.0);
    // The rows between M and MP of the storage are not the matrix's.
    for (int j = 0; j < N; ++j)
      for (int i = M; i < MP; ++i) EXPECT_EQ(U[i + j * MP], 0.0);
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
  core::OutputChannel out;
  numerics::SVDFIT(core::matrix_view(A.data(), M, N, M), W, core::matrix_view(V.data(), N, N, N), b, X, WORK, out);
  EXPECT_EQ(out.text(), "");
  EXPECT_NEAR(X[0], 2.0, 1e-12);
  EXPECT_NEAR(X[1], 1.5, 1e-12);
  EXPECT_NEAR(X[2], 1.5, 1e-12);
  EXPECT_EQ(*std::min_element(W.begin(), W.end()), 0.0);
}

}  // namespace
