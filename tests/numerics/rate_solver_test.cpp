// \brief The rate-equation solver: scaled blocked LU against LAPACK and
// constructed solutions, the pivoting retry, the moved conservation row, the
// improvement step and the plausibility stop.
#include "numerics/rate_solver.hpp"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>

#include "core/fatal.hpp"
#include "core/output_channel.hpp"
#include "core/parallel.hpp"
#include "numerics/blas_threads.hpp"
#include "numerics/vector_lanes.hpp"
#include "numerics_test_support.hpp"

namespace {

using numtest::Dense;

// A statistical-equilibrium system with the known solution x_true: positive
// rates off the diagonal, the diagonal chosen so that every row but the
// conservation row is balanced by x_true.
struct RateSystem {
  Dense A;
  std::vector<double> x_true;
  double total = 0.0;
  int IPCON = 1;
};

RateSystem make_rate_system(int N, int LDA, unsigned seed, double xlo, double xhi, double rlo, double rhi) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> ux(xlo, xhi), ur(rlo, rhi);
  RateSystem s{Dense(N, LDA), std::vector<double>(N), 0.0, 1};
  for (auto& x : s.x_true) x = std::pow(10.0, ux(gen));
  // Two comparable leading populations, so that no variable holds the total
  // to rounding.
  s.x_true[0] = std::pow(10.0, xhi);
  if (N > 1) s.x_true[1] = 0.5 * std::pow(10.0, xhi);
  for (int i = 1; i <= N; ++i) {
    double balance = 0.0;
    for (int j = 1; j <= N; ++j) {
      if (i == j) continue;
      s.A(i, j) = std::pow(10.0, ur(gen));
      balance += s.A(i, j) * s.x_true[j - 1];
    }
    s.A(i, i) = -balance / s.x_true[i - 1];
  }
  s.total = std::accumulate(s.x_true.begin(), s.x_true.end(), 0.0);
  s.IPCON = 1 + static_cast<int>(gen() % N);
  return s;
}

struct LudfitResult {
  std::vector<double> x;
  int IPCON;
  std::string printed;
};

LudfitResult run_ludfit(Dense A, int IPCON, int KALT, double total, std::vector<double> start,
                        bool PRINT = true, core::OutputChannel* listing = nullptr) {
  const int N = A.N, LDA = A.LDA;
  // The factors in storage of their own leading dimension N, whatever A's.
  Dense AF(N, N);
  std::vector<double> B(LDA, 0.0), R(N), WORK(N);
  std::vector<int> IPIV(N);
  B[IPCON - 1] = total;
  core::OutputChannel memory;
  core::OutputChannel& out = listing ? *listing : memory;
  numerics::LUDFIT(A.view(), AF.view(), B, start, R, IPCON, KALT, WORK, IPIV, 6, 3, 17, PRINT, out);
  return {start, IPCON, memory.text()};
}

// The same system in the form LAPACK solves: the conservation row holds ones.
std::vector<double> reference(const RateSystem& s) {
  Dense A = s.A;
  for (int j = 1; j <= A.N; ++j) A(s.IPCON, j) = 1.0;
  std::vector<double> b(A.N, 0.0);
  b[s.IPCON - 1] = s.total;
  return numtest::lapack_solve(A, b);
}

// Componentwise backward error of the balance rows: |A x|_i relative to the
// sum of |A(i,j) x(j)|.
double balance_residual(const RateSystem& s, const std::vector<double>& x) {
  double worst = 0.0;
  for (int i = 1; i <= s.A.N; ++i) {
    if (i == s.IPCON) continue;
    double r = 0.0, scale = 0.0;
    for (int j = 1; j <= s.A.N; ++j) {
      r += s.A(i, j) * x[j - 1];
      scale += std::abs(s.A(i, j) * x[j - 1]);
    }
    worst = std::max(worst, std::abs(r) / scale);
  }
  return worst;
}

TEST(Ludfit, well_conditioned_systems_agree_with_dgesv_at_every_block_size) {
  for (int N : {2, 10, 63, 64, 65, 128, 129, 151}) {
    const RateSystem s = make_rate_system(N, 151, 100 + N, -1.0, 1.0, -1.0, 1.0);
    std::vector<double> start(s.x_true);
    std::mt19937 gen(N);
    for (auto& x : start) x *= std::uniform_real_distribution<double>(0.5, 2.0)(gen);
    const auto got = run_ludfit(s.A, s.IPCON, s.IPCON, s.total, start);
    const auto ref = reference(s);
    for (int i = 0; i < N; ++i) {
      EXPECT_NEAR(got.x[i], ref[i], 1e-11 * std::abs(ref[i])) << "N=" << N << " i=" << i;
      EXPECT_NEAR(got.x[i], s.x_true[i], 1e-10 * s.x_true[i]) << "N=" << N << " i=" << i;
    }
    EXPECT_LT(balance_residual(s, got.x), 1e-13) << N;
    EXPECT_NEAR(std::accumulate(got.x.begin(), got.x.end(), 0.0), s.total, 1e-13 * s.total);
    EXPECT_EQ(got.printed, "");
  }
}

// Populations over 30 decades and rows over 16: each balance term
// A(i,j) x(j) is of order s(i), so the system is well conditioned once its
// columns are scaled by the populations and its rows by their maxima, and
// very badly scaled before.
RateSystem make_badly_scaled_system(int N, int LDA, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> ux(-25.0, 5.0), us(-8.0, 8.0), uc(-1.0, 1.0);
  RateSystem s{Dense(N, LDA), std::vector<double>(N), 0.0, 1};
  for (auto& x : s.x_true) x = std::pow(10.0, ux(gen));
  s.x_true[0] = 1e5;
  s.x_true[1] = 3e4;
  for (int i = 1; i <= N; ++i) {
    const double si = std::pow(10.0, us(gen));
    double balance = 0.0;
    for (int j = 1; j <= N; ++j) {
      if (i == j) continue;
      const double c = si * std::pow(10.0, uc(gen));
      s.A(i, j) = c / s.x_true[j - 1];
      balance += c;
    }
    s.A(i, i) = -balance / s.x_true[i - 1];
  }
  s.total = std::accumulate(s.x_true.begin(), s.x_true.end(), 0.0);
  s.IPCON = 1 + static_cast<int>(gen() % N);
  return s;
}

// LAPACK's expert driver with its own row and column equilibration.
std::vector<double> equilibrated_reference(const RateSystem& s) {
  Dense A = s.A;
  const int N = A.N;
  for (int j = 1; j <= N; ++j) A(s.IPCON, j) = 1.0;
  std::vector<double> b(N, 0.0), x(N), af(static_cast<std::size_t>(N) * N), r(N), c(N), ferr(1), berr(1);
  b[s.IPCON - 1] = s.total;
  std::vector<lapack_int> ipiv(N);
  char equed = 'N';
  double rcond = 0.0, rpivot = 0.0;
  const lapack_int info = LAPACKE_dgesvx(LAPACK_COL_MAJOR, 'E', 'N', N, 1, A.data(), A.LDA, af.data(), N, ipiv.data(),
                                         &equed, r.data(), c.data(), b.data(), N, x.data(), N, &rcond,
                                         ferr.data(), berr.data(), &rpivot);
  if (info != 0 && info != N + 1) throw std::runtime_error("dgesvx failed, info " + std::to_string(info));
  return x;
}

TEST(Ludfit, badly_scaled_populations_keep_full_relative_accuracy) {
  for (int N : {20, 151}) {
    const RateSystem s = make_badly_scaled_system(N, 151, 7 * N);
    std::vector<double> start(s.x_true);
    std::mt19937 gen(N);
    for (auto& x : start) x *= std::uniform_real_distribution<double>(0.3, 3.0)(gen);
    const auto got = run_ludfit(s.A, s.IPCON, s.IPCON, s.total, start);
    const auto ref = equilibrated_reference(s);
    for (int i = 0; i < N; ++i) {
      EXPECT_NEAR(got.x[i], s.x_true[i], 1e-11 * s.x_true[i]) << "N=" << N << " i=" << i;
      EXPECT_NEAR(got.x[i], ref[i], 1e-11 * s.x_true[i]) << "N=" << N << " i=" << i;
    }
    EXPECT_LT(balance_residual(s, got.x), 1e-13) << N;
  }
}

// x_true = (1, 2, 3, 4); row 1 has an exactly zero leading element, so the
// unpivoted factorisation meets a zero pivot in column 1.
Dense zero_pivot_system() {
  Dense A(4, 4);
  const double rows[3][4] = {{0.0, 2.0, 0.0, -1.0}, {1.0, 1.0, 1.0, -1.5}, {3.0, 0.0, -1.0, 0.0}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 4; ++j) A(i, j) = rows[i - 1][j - 1];
  for (int j = 1; j <= 4; ++j) A(4, j) = 7.0;  // conservation row, replaced
  return A;
}

TEST(Ludfit, zero_pivot_prints_its_column_and_retries_with_pivoting) {
  const auto got = run_ludfit(zero_pivot_system(), 4, 4, 10.0, {1.0, 1.0, 1.0, 1.0});
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got.x[i], i + 1.0, 1e-13);
  const auto l = numtest::lines(got.printed);
  ASSERT_EQ(l.size(), 2u) << got.printed;
  EXPECT_EQ(numtest::tokens(l[0]), (std::vector<std::string>{"LUDFIT", "(1):", "K=", "6", "INFO=", "1", "NT=",
                                                              "17", "NIT=", "3", "IPCON=", "4"}));
  EXPECT_EQ(numtest::tokens(l[1]), (std::vector<std::string>{"PIVOTING", "IS", "TRIED"}));

  const auto quiet = run_ludfit(zero_pivot_system(), 4, 4, 10.0, {1.0, 1.0, 1.0, 1.0}, false);
  EXPECT_EQ(quiet.printed, "");
  EXPECT_NEAR(quiet.x[2], 3.0, 1e-13);
}

TEST(Ludfit, component_exactly_zero_moves_the_conservation_row) {
  // Level 3 has no population input at all: its equation -x3 = 0 gives an
  // exactly zero component.
  Dense A(4, 4);
  const double rows[4][4] = {{-2.0, 1.0, 0.0, 1.0}, {1.0, -3.0, 0.0, 1.0}, {0.0, 0.0, -1.0, 0.0}, {1.0, 2.0, 0.0, -2.0}};
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) A(i, j) = rows[i - 1][j - 1];
  const auto got = run_ludfit(A, 1, 2, 6.0, {1.0, 1.0, 1.0, 1.0}, false);
  EXPECT_EQ(got.IPCON, 2);
  EXPECT_EQ(got.x[2], 0.0);
  EXPECT_EQ(got.printed, "");
  // Rows 1, 3, 4 balance and the sum is the total: x = (4, 3, 0, 5)/2.
  EXPECT_NEAR(got.x[0], 2.0, 1e-13);
  EXPECT_NEAR(got.x[1], 1.5, 1e-13);
  EXPECT_NEAR(got.x[3], 2.5, 1e-13);
}

TEST(Ludfit, negative_component_is_retried_with_pivoting_and_then_returned) {
  // x_true = (4, 2, -1, 5): no ordering makes it positive.
  Dense A(4, 4);
  const double rows[3][4] = {{1.0, -1.0, 2.0, 0.0}, {1.0, -2.0, 0.0, 0.0}, {0.0, 1.0, 0.0, -0.4}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 4; ++j) A(i, j) = rows[i - 1][j - 1];
  const auto got = run_ludfit(A, 4, 4, 10.0, {1.0, 1.0, 1.0, 1.0});
  const double want[4] = {4.0, 2.0, -1.0, 5.0};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got.x[i], want[i], 1e-13);
  const auto l = numtest::lines(got.printed);
  ASSERT_EQ(l.size(), 2u) << got.printed;
  const auto t = numtest::tokens(l[0]);
  ASSERT_GE(t.size(), 6u);
  EXPECT_EQ(t[4], "INFO=");
  EXPECT_EQ(t[5], "999");
  EXPECT_EQ(l[1].find("PIVOTING IS TRIED") != std::string::npos, true);
}

TEST(Ludfit, variable_reaching_the_total_stops_with_the_solution_printed) {
  // x_true = (12, -2): the first variable exceeds the total 10.
  Dense A(2, 2);
  A(1, 1) = A(1, 2) = 1.0;
  A(2, 1) = 1.0;
  A(2, 2) = 6.0;
  try {
    run_ludfit(A, 1, 1, 10.0, {1.0, 1.0});
    FAIL() << "no stop";
  } catch (const core::Stop& stop) {
    EXPECT_EQ(stop.stop_text(), "Problems in LUDFIT");
    ASSERT_EQ(stop.reason_lines().size(), 3u);
    EXPECT_EQ(numtest::tokens(stop.reason_lines()[0]), std::vector<std::string>{"LUDFIT:"});
    EXPECT_EQ(numtest::tokens(stop.reason_lines()[1]),
              (std::vector<std::string>{"K=", "6", "NT=", "17", "LLT=", "2"}));
    const auto t = numtest::tokens(stop.reason_lines()[2]);
    ASSERT_EQ(t.size(), 5u);  // B= and LDA values, BMEM= and its value
    EXPECT_EQ(t[0], "B=");
    EXPECT_NEAR(std::stod(t[1]), 12.0, 1e-12);
    EXPECT_EQ(t[3], "BMEM=");
    EXPECT_NEAR(std::stod(t[4]), 10.0, 1e-12);
  }
}

TEST(Ludfit, variable_holding_the_total_to_rounding_is_a_sound_solution) {
  // x2 = 1e20 x1: the second variable holds the total 10 to the last bit.
  Dense A(2, 2);
  A(1, 1) = A(1, 2) = 1.0;
  A(2, 1) = 1e20;
  A(2, 2) = -1.0;
  const auto got = run_ludfit(A, 1, 1, 10.0, {1.0, 1.0}, false);
  EXPECT_NEAR(got.x[0], 1e-19, 1e-31);
  EXPECT_EQ(got.x[1], 10.0);
}

TEST(Ludfit, zero_start_value_or_empty_row_stops_instead_of_dividing) {
  const RateSystem s = make_rate_system(5, 5, 3, -1.0, 1.0, -1.0, 1.0);
  std::vector<double> start(s.x_true);
  start[2] = 0.0;
  EXPECT_THROW(run_ludfit(s.A, s.IPCON, s.IPCON, s.total, start), core::Stop);
  Dense A = s.A;
  const int row = s.IPCON == 1 ? 2 : 1;
  for (int j = 1; j <= 5; ++j) A(row, j) = 0.0;
  EXPECT_THROW(run_ludfit(A, s.IPCON, s.IPCON, s.total, s.x_true), core::Stop);
}

// A denormal leading pivot of the scaled system (a rate of a nearly empty
// level times its tiny population): the unpivoted factorisation divides by
// it, its multipliers overflow and the solution comes out NaN. The pivoted
// factorisation solves the same system soundly: y2 = y1 (row 2), y3 = y2 to
// one part in 1e310 (row 1), y1 + y2 + y3 = 9.
TEST(Ludfit, breakdown_of_the_unpivoted_factorisation_is_answered_by_pivoting) {
  Dense A(3, 3);
  const double rows[2][3] = {{1e-310, 1.0, -1.0}, {1.0, -1.0, 0.0}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) A(i, j) = rows[i - 1][j - 1];
  const auto got = run_ludfit(A, 3, 3, 9.0, {1.0, 1.0, 1.0});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.x[i], 3.0, 1e-14) << i;
  const auto l = numtest::lines(got.printed);
  ASSERT_EQ(l.size(), 2u) << got.printed;
  const auto t = numtest::tokens(l[0]);
  ASSERT_GE(t.size(), 6u);
  EXPECT_EQ(t[5], "999");
}

// A balance row whose rates, times the start populations, all lie below
// 1/DBL_MAX (a nearly empty level): its equilibration factor must not
// overflow. y1 = y2 from row 1, y2 = 2 y3 from row 2, y1 + y2 + y3 = 10.
TEST(Ludfit, row_of_rates_below_the_reciprocal_of_the_largest_double_is_solved) {
  Dense A(3, 3);
  const double rows[2][3] = {{1e-310, -1e-310, 0.0}, {0.0, 1.0, -2.0}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) A(i, j) = rows[i - 1][j - 1];
  const auto got = run_ludfit(A, 3, 3, 10.0, {1.0, 1.0, 1.0}, false);
  const double want[3] = {4.0, 4.0, 2.0};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.x[i], want[i], 1e-13) << i;
}

namespace cold_sodium {
#include "cold_sodium_rate_system.inc"
}  // namespace cold_sodium

// Sodium beyond the ionisation front of the sample nebula, from a start
// vector in LTE at 735 K: the stages above Na II start at the smallest
// normal double, their scaled rates underflow and their populations come
// out exactly zero. Moving the conservation row onto Na III then leaves a
// system whose solution, pivoted or not, exceeds the total (the run
// stopped with "Problems in LUDFIT"). The solution before the move stands:
// every level above 1e-20 of the total agrees with the 60-digit solution,
// and the empty ones hold no more than that.
TEST(Ludfit, move_of_the_conservation_row_onto_an_empty_stage_is_undone_when_it_fails) {
  using namespace cold_sodium;
  Dense A(kLevels, 151);
  for (int i = 1; i <= kLevels; ++i)
    for (int j = 1; j <= kLevels; ++j) A(i, j) = kRates[i - 1][j - 1];
  const auto got = run_ludfit(A, 1, 13, kTotal, std::vector<double>(kStart, kStart + kLevels), false);
  EXPECT_EQ(got.IPCON, 1);
  for (int i = 0; i < kLevels; ++i) {
    if (kExact[i] > 1e-20 * kTotal)
      EXPECT_NEAR(got.x[i], kExact[i], 1e-3 * kExact[i]) << "level " << i + 1;
    else
      EXPECT_LE(std::abs(got.x[i]), 1e-20 * kTotal) << "level " << i + 1;
  }
}

// A rate that is not finite is named by its row and column instead of surfacing as a NaN solution.
TEST(Ludfit, entry_that_is_not_finite_stops_naming_its_row_and_column) {
  struct Case {
    const char* name;
    double entry;
  };
  const Case cases[] = {{"NaN rate", std::nan("")}, {"infinite rate", INFINITY}};
  for (const Case& c : cases) {
    const RateSystem s = make_rate_system(4, 4, 5, -1.0, 1.0, -1.0, 1.0);
    Dense A = s.A;
    const int row = s.IPCON == 2 ? 1 : 2;
    A(row, 3) = c.entry;
    try {
      run_ludfit(A, s.IPCON, s.IPCON, s.total, s.x_true);
      ADD_FAILURE() << c.name << ": no stop";
    } catch (const core::Stop& stop) {
      EXPECT_EQ(stop.stop_text(), "LUDFIT: ZERO ROW IN RATE MATRIX") << c.name;
      ASSERT_EQ(stop.reason_lines().size(), 3u) << c.name;
      const auto r = numtest::tokens(stop.reason_lines()[1]);
      ASSERT_GE(r.size(), 2u);
      EXPECT_EQ(r[1], std::to_string(row)) << c.name;
      const auto col = numtest::tokens(stop.reason_lines()[2]);
      ASSERT_GE(col.size(), 2u);
      EXPECT_EQ(col[0], "COLUMN") << c.name;
      EXPECT_EQ(col[1], "3") << c.name;
    }
  }
}

TEST(Ludfit, scaling_sweeps_give_the_same_bits_in_either_vector_build_and_see_a_nan_in_any_lane) {
  // The sweeps that scale the matrix run in AVX2 or SSE2 lanes: the solution
  // is the same to the bit, and a NaN rate stops the solve wherever it sits
  // in a lane set (rows 1..11 cover the vector bodies and the tails).
  const bool before = numerics::wide_vectors();
  const RateSystem s = make_badly_scaled_system(151, 151, 12);
  std::vector<std::vector<double>> solutions;
  for (bool wide : {false, true}) {
    numerics::set_wide_vectors(wide);
    solutions.push_back(run_ludfit(s.A, s.IPCON, s.IPCON, s.total, s.x_true).x);
    const RateSystem small = make_rate_system(11, 11, 6, -1.0, 1.0, -1.0, 1.0);
    for (int row = 1; row <= 11; ++row) {
      if (row == small.IPCON) continue;
      Dense A = small.A;
      A(row, row == 1 ? 2 : 1) = std::nan("");
      EXPECT_THROW(run_ludfit(A, small.IPCON, small.IPCON, small.total, small.x_true), core::Stop)
          << "wide " << wide << " row " << row;
    }
  }
  numerics::set_wide_vectors(before);
  EXPECT_TRUE(solutions[0] == solutions[1]);
}

TEST(Fnlud, factors_solve_random_systems_like_dgesv_with_and_without_pivoting) {
  std::mt19937 gen(11);
  std::normal_distribution<double> n01;
  for (int N : {1, 5, 64, 65, 130, 151}) {
    for (bool pivot : {false, true}) {
      Dense A(N, N + 3);
      for (int j = 1; j <= N; ++j)
        for (int i = 1; i <= N; ++i) A(i, j) = n01(gen) + (i == j && !pivot ? 2.0 * N : 0.0);
      std::vector<double> b(N);
      for (auto& v : b) v = n01(gen);
      const auto ref = numtest::lapack_solve(A, b);
      Dense F = A;
      std::vector<int> ipiv(N);
      std::iota(ipiv.begin(), ipiv.end(), 1);
      EXPECT_EQ(numerics::FNLUD(F.view(), ipiv, pivot), 0);
      std::vector<double> x(b), work(N);
      numerics::FNLUDS(F.view(), ipiv, x, work, pivot);
      for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], ref[i], 1e-9 * (1.0 + std::abs(ref[i]))) << N << pivot;
      // IPIV is a permutation, untouched without pivoting.
      std::vector<int> sorted(ipiv);
      std::sort(sorted.begin(), sorted.end());
      for (int i = 0; i < N; ++i) EXPECT_EQ(sorted[i], i + 1);
      if (!pivot) {
        for (int i = 0; i < N; ++i) EXPECT_EQ(ipiv[i], i + 1);
      }
    }
  }
}

TEST(Fnlud, exact_zero_pivot_is_reported_by_its_first_column_and_replaced) {
  // Leading 2x2 block singular: column 2 meets a zero pivot.
  Dense A(3, 3);
  const double v[3][3] = {{1.0, 2.0, 0.0}, {2.0, 4.0, 1.0}, {0.0, 1.0, 1.0}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) A(i, j) = v[i - 1][j - 1];
  std::vector<int> ipiv{1, 2, 3};
  EXPECT_EQ(numerics::FNLUD(A.view(), ipiv, false), 2);
  EXPECT_EQ(A(2, 2), 1.0e-20);
}

// max |(P A - L U)(i, j)| over max |A| |U| products: the backward error of
// the factors F of A (unit L below the diagonal, U on and above it), row i
// of P A being row IPIV(i) of A.
double factor_backward_error(const Dense& A, const Dense& F, const std::vector<int>& ipiv) {
  const int N = A.N;
  double worst = 0.0;
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) {
      double lu = 0.0, scale = 0.0;
      for (int m = 1; m <= std::min(i, j); ++m) {
        const double l = m == i ? 1.0 : F(i, m);
        lu += l * F(m, j);
        scale += std::abs(l * F(m, j));
      }
      const double a = A(ipiv[i - 1], j);
      worst = std::max(worst, std::abs(a - lu) / std::max(scale, std::abs(a)));
    }
  return worst;
}

TEST(Fnlud, factors_reproduce_the_matrix_at_sizes_across_the_column_blocks) {
  // Unpivoted on diagonally dominant matrices, pivoted on Gaussian ones,
  // which need interchanges: partial pivoting keeps every multiplier within
  // 1 and picks the rows LAPACK's dgetrf picks.
  std::mt19937 gen(23);
  std::normal_distribution<double> n01;
  for (int N : {2, 20, 31, 32, 33, 41, 64, 65, 97, 100, 129, 151}) {
    for (bool pivot : {false, true}) {
      Dense A(N, N + 2);
      for (int j = 1; j <= N; ++j)
        for (int i = 1; i <= N; ++i) A(i, j) = n01(gen) + (i == j && !pivot ? 2.0 * N : 0.0);
      Dense F = A;
      std::vector<int> ipiv(N);
      std::iota(ipiv.begin(), ipiv.end(), 1);
      ASSERT_EQ(numerics::FNLUD(F.view(), ipiv, pivot), 0) << N;
      EXPECT_LT(factor_backward_error(A, F, ipiv), 8.0 * N * 1.1e-16) << N << " pivot " << pivot;
      if (!pivot) continue;
      double largest = 0.0;
      for (int j = 1; j <= N; ++j)
        for (int i = j + 1; i <= N; ++i) largest = std::max(largest, std::abs(F(i, j)));
      EXPECT_LE(largest, 1.0) << N;
      std::vector<double> G(A.a);
      std::vector<lapack_int> swaps(N);
      ASSERT_EQ(LAPACKE_dgetrf(LAPACK_COL_MAJOR, N, N, G.data(), A.LDA, swaps.data()), 0);
      std::vector<int> rows(N);
      std::iota(rows.begin(), rows.end(), 1);
      for (int j = 0; j < N; ++j) std::swap(rows[j], rows[swaps[j] - 1]);
      EXPECT_EQ(ipiv, rows) << N;
    }
  }
}

TEST(Fnlud, exact_zero_pivots_anywhere_report_the_first_and_are_replaced) {
  // A = L U with small integers: unit L, U with unit diagonal except exact
  // zeros at the listed columns, whose multipliers are zero too, so that
  // every quantity of the elimination is an integer and exact in any order
  // of the sums. The factors come back as L and U, each zero pivot replaced
  // by 1e-20, and the first of them is reported.
  struct Case {
    int N;
    std::vector<int> zeros;
  };
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> u(-1, 1);
  for (const Case& c : {Case{20, {7}}, Case{41, {21, 22}}, Case{100, {50, 51, 99}}, Case{151, {1, 38, 76, 151}},
                        Case{151, {33, 113}}}) {
    const int N = c.N;
    Dense L(N, N), U(N, N);
    for (int j = 1; j <= N; ++j) {
      const bool zero = std::find(c.zeros.begin(), c.zeros.end(), j) != c.zeros.end();
      L(j, j) = 1.0;
      U(j, j) = zero ? 0.0 : 1.0;
      for (int i = j + 1; i <= N; ++i) L(i, j) = zero ? 0.0 : u(gen);
      for (int i = 1; i < j; ++i) U(i, j) = u(gen);
    }
    Dense A(N, N + 1);
    for (int i = 1; i <= N; ++i)
      for (int j = 1; j <= N; ++j)
        for (int m = 1; m <= std::min(i, j); ++m) A(i, j) += L(i, m) * U(m, j);
    std::vector<int> ipiv(N, 0);
    EXPECT_EQ(numerics::FNLUD(A.view(), ipiv, false), c.zeros.front()) << N;
    EXPECT_EQ(ipiv, std::vector<int>(N, 0)) << "IPIV is not touched without pivoting";
    int wrong = 0;
    for (int i = 1; i <= N; ++i)
      for (int j = 1; j <= N; ++j) {
        const double want = i > j ? L(i, j) : (U(i, j) == 0.0 && i == j ? 1.0e-20 : U(i, j));
        wrong += A(i, j) != want;
      }
    EXPECT_EQ(wrong, 0) << N;
  }
}

TEST(Fnlud, pivoted_factorisation_replaces_the_pivot_of_a_zero_column) {
  // A zero column stays zero through every update: its pivot is exactly zero
  // whatever rows are interchanged, and the factors elsewhere still hold.
  std::mt19937 gen(8);
  std::normal_distribution<double> n01;
  for (const int zero : {1, 40, 64, 100}) {
    const int N = 100;
    Dense A(N, N);
    for (int j = 1; j <= N; ++j)
      for (int i = 1; i <= N; ++i) A(i, j) = j == zero ? 0.0 : n01(gen);
    Dense F = A;
    std::vector<int> ipiv(N);
    std::iota(ipiv.begin(), ipiv.end(), 1);
    EXPECT_EQ(numerics::FNLUD(F.view(), ipiv, true), zero);
    EXPECT_EQ(F(zero, zero), 1.0e-20);
    F(zero, zero) = 0.0;
    EXPECT_LT(factor_backward_error(A, F, ipiv), 8.0 * N * 1.1e-16) << zero;
  }
}

// Where the non-zero entries of A begin, row by row and column by column.
numerics::SparsityProfile profile_of(const Dense& A, std::vector<int>& rows, std::vector<int>& columns) {
  const int N = A.N;
  rows.assign(N, N + 1);
  columns.assign(N, N + 1);
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i)
      if (A(i, j) != 0.0) {
        rows[i - 1] = std::min(rows[i - 1], j);
        columns[j - 1] = std::min(columns[j - 1], i);
      }
  return {rows, columns};
}

// Coupling patterns of N x N matrices: which entries are non-zero.
struct Pattern {
  const char* name;
  int N;
  std::function<bool(int, int)> coupled;
};

// The stages of an element: levels first..last of each stage couple among
// themselves and with the next stage's ground level (`first` of the next),
// which couples back to all of them; `full` is the conservation row.
std::function<bool(int, int)> stages(std::vector<int> firsts, int N, int full) {
  return [firsts, N, full](int i, int j) {
    if (i == full) return true;
    auto stage = [&](int k) {
      int s = 0;
      while (s + 1 < static_cast<int>(firsts.size()) && k >= firsts[s + 1]) ++s;
      return s;
    };
    const int si = stage(i), sj = stage(j);
    if (si == sj) return true;
    // i a level of stage s, j the next stage's ground, or the reverse.
    const auto ground = [&](int k) { return std::find(firsts.begin(), firsts.end(), k) != firsts.end(); };
    return (sj == si + 1 && ground(j)) || (si == sj + 1 && ground(i));
  };
}

const std::vector<Pattern>& coupled_patterns() {
  static const std::vector<Pattern> patterns = {
      {"three stages of 50, conservation row at the second ground", 151, stages({1, 51, 101, 151}, 151, 51)},
      // The third stage's excited columns start at its ground, below the
      // first split: they take no part in the solve and product above it.
      {"three stages of 50, conservation row at the third ground", 151, stages({1, 51, 101, 151}, 151, 101)},
      {"four stages, conservation row last", 100, stages({1, 30, 31, 70}, 100, 100)},
      {"four stages, conservation row first", 97, stages({1, 40, 41, 96}, 97, 1)},
      {"arrow: full last row and column", 70, [](int i, int j) { return i == j || i == 70 || j == 70; }},
      {"arrow: full first row and column", 70, [](int i, int j) { return i == j || i == 1 || j == 1; }},
      {"band of half-width 3", 151, [](int i, int j) { return std::abs(i - j) <= 3; }},
      {"block diagonal, blocks of 33", 132, [](int i, int j) { return (i - 1) / 33 == (j - 1) / 33; }},
  };
  return patterns;
}

// A diagonally dominant matrix (no interchanges needed) of the pattern.
Dense coupled_matrix(const Pattern& p, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  Dense A(p.N, p.N + 5);
  for (int j = 1; j <= p.N; ++j) {
    double column = 0.0;
    for (int i = 1; i <= p.N; ++i)
      if (i != j && p.coupled(i, j)) {
        A(i, j) = std::pow(10.0, u(gen));
        column += A(i, j);
      }
    A(j, j) = -(column + 1.0);
  }
  return A;
}

TEST(Fnlud, factors_of_coupled_blocks_keep_their_envelope_and_reproduce_the_matrix) {
  // Elimination without interchanges leaves a row's leading zeros in L and
  // a column's leading zeros in U; the products leave those regions out, so
  // a region wrongly left out shows in the backward error, and one wrongly
  // written shows as a non-zero outside the envelope.
  for (const Pattern& p : coupled_patterns()) {
    const int N = p.N;
    const Dense A = coupled_matrix(p, 7);
    std::vector<int> rows, columns;
    const auto profile = profile_of(A, rows, columns);
    Dense F = A;
    std::vector<int> ipiv(N, 0);
    ASSERT_EQ(numerics::FNLUD(F.view(), ipiv, false, profile), 0) << p.name;
    std::vector<int> identity(N);
    std::iota(identity.begin(), identity.end(), 1);
    EXPECT_LT(factor_backward_error(A, F, identity), 8.0 * N * 1.1e-16) << p.name;
    int outside = 0;
    for (int i = 1; i <= N; ++i)
      for (int j = 1; j <= N; ++j)
        if ((i > j && j < rows[i - 1]) || (i < j && i < columns[j - 1])) outside += F(i, j) != 0.0;
    EXPECT_EQ(outside, 0) << p.name;
    // The dense factorisation gives the same factors up to rounding.
    Dense G = A;
    ASSERT_EQ(numerics::FNLUD(G.view(), ipiv, false), 0);
    double worst = 0.0;
    for (int j = 1; j <= N; ++j)
      for (int i = 1; i <= N; ++i)
        if (G(i, j) != F(i, j)) worst = std::max(worst, std::abs(G(i, j) - F(i, j)) / std::abs(G(i, j)));
    EXPECT_LT(worst, 1e-13) << p.name;
    // The solution of A x = b agrees with LAPACK's.
    std::vector<double> b(N);
    for (int i = 0; i < N; ++i) b[i] = 1.0 + i % 7;
    const auto ref = numtest::lapack_solve(A, b);
    std::vector<double> x(b), work(N);
    numerics::FNLUDS(F.view(), ipiv, x, work, false);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], ref[i], 1e-12 * std::abs(ref[i])) << p.name << " i=" << i;
  }
}

TEST(Fnlud, profile_of_leading_ones_gives_the_dense_factors_and_pivoting_ignores_the_profile) {
  // Starts of 1 claim no zeros: every product is the dense one, bit for bit.
  // With pivoting the profile (here a wrong one) is not used.
  const Pattern& p = coupled_patterns().front();
  const int N = p.N;
  const Dense A = coupled_matrix(p, 9);
  const std::vector<int> ones(N, 1), late(N, N + 1);
  for (bool pivot : {false, true}) {
    Dense F = A, G = A;
    std::vector<int> ipf(N), ipg(N);
    std::iota(ipf.begin(), ipf.end(), 1);
    std::iota(ipg.begin(), ipg.end(), 1);
    const std::vector<int>& claimed = pivot ? late : ones;
    EXPECT_EQ(numerics::FNLUD(F.view(), ipf, pivot, numerics::SparsityProfile{claimed, claimed}), 0);
    EXPECT_EQ(numerics::FNLUD(G.view(), ipg, pivot), 0);
    EXPECT_TRUE(F.a == G.a) << "pivot " << pivot;
    EXPECT_EQ(ipf, ipg);
  }
}

TEST(Fnlud, profile_short_or_out_of_range_stops) {
  Dense A(4, 4);
  for (int i = 1; i <= 4; ++i) A(i, i) = 1.0;
  std::vector<int> ipiv(4, 0);
  const std::vector<int> good{1, 2, 3, 4}, short_list{1, 2, 3}, zero{1, 0, 3, 4}, beyond{1, 2, 6, 4};
  for (const auto& [rows, columns] : {std::pair{short_list, good}, std::pair{good, short_list}, std::pair{zero, good},
                                      std::pair{good, beyond}})
    EXPECT_THROW(numerics::FNLUD(A.view(), ipiv, false, numerics::SparsityProfile{rows, columns}), core::Stop);
}

TEST(Ludfit, rate_systems_of_coupled_stages_agree_with_dgesv_wherever_the_conservation_row_lies) {
  // The stages' levels couple among themselves and to the next ground level
  // only; the conservation row replacing one of their rows is full, wherever
  // it lies, whatever the rate row it replaces held.
  struct Case {
    int N;
    std::vector<int> firsts;
    std::vector<int> conservation_rows;
  };
  for (const Case& c : {Case{151, {1, 51, 101, 151}, {1, 51, 101, 151}}, Case{100, {1, 30, 31, 70}, {1, 31, 100}}}) {
    const int N = c.N;
    const auto coupled = stages(c.firsts, N, 0);
    for (int IPCON : c.conservation_rows) {
      RateSystem s = make_rate_system(N, N, 3, -1.0, 1.0, -1.0, 1.0);
      for (int i = 1; i <= N; ++i) {
        double balance = 0.0;
        for (int j = 1; j <= N; ++j) {
          if (i == j) continue;
          if (!coupled(i, j)) s.A(i, j) = 0.0;
          balance += s.A(i, j) * s.x_true[j - 1];
        }
        s.A(i, i) = -balance / s.x_true[i - 1];
      }
      s.IPCON = IPCON;
      std::vector<double> start(s.x_true);
      for (std::size_t i = 0; i < start.size(); ++i) start[i] *= 1.0 + 0.1 * static_cast<double>(i % 5);
      const auto got = run_ludfit(s.A, s.IPCON, s.IPCON, s.total, start);
      const auto ref = reference(s);
      for (int i = 0; i < N; ++i)
        EXPECT_NEAR(got.x[i], ref[i], 1e-11 * std::abs(ref[i])) << "N=" << N << " IPCON=" << IPCON << " i=" << i;
      EXPECT_LT(balance_residual(s, got.x), 1e-13) << "N=" << N << " IPCON=" << IPCON;
      // Solved by the unpivoted factorisation with the envelope, not rescued
      // by the pivoted retry, which would hide an envelope cut too short.
      EXPECT_EQ(got.printed, "") << "N=" << N << " IPCON=" << IPCON;
    }
  }
}

TEST(Mprove, applies_a_correction_that_keeps_the_solution_positive_and_undoes_one_that_does_not) {
  // y1 = 1, -y1 + y2 = 0 with the conservation row 1 (BMEM = 1).
  Dense A(2, 2);
  A(1, 1) = 1.0;
  A(2, 1) = -1.0;
  A(2, 2) = 1.0;
  Dense AF = A;
  std::vector<int> ipiv{1, 2};
  EXPECT_EQ(numerics::FNLUD(AF.view(), ipiv, false), 0);
  std::vector<double> y{1.1, 0.9}, s(2), d(2);
  numerics::MPROVE(A.view(), AF.view(), y, 1.0, s, 1, ipiv, d, false);
  EXPECT_NEAR(y[0], 1.0, 1e-15);
  EXPECT_NEAR(y[1], 1.0, 1e-15);

  // The identity with solution (1, 0): the correction would zero y2.
  Dense I(2, 2);
  I(1, 1) = I(2, 2) = 1.0;
  std::vector<double> z{1.0, 0.5};
  numerics::MPROVE(I.view(), I.view(), z, 1.0, s, 1, ipiv, d, false);
  EXPECT_EQ(z[0], 1.0);
  EXPECT_EQ(z[1], 0.5);
}

TEST(BlasThreads, one_thread_takes_effect_and_a_second_call_changes_nothing) {
  const int before = numerics::set_blas_threads(3);
  EXPECT_EQ(numerics::blas_threads(), 3);
  numerics::use_one_blas_thread();
  EXPECT_EQ(numerics::blas_threads(), 1);
  numerics::use_one_blas_thread();
  EXPECT_EQ(numerics::blas_threads(), 1);
  EXPECT_EQ(numerics::set_blas_threads(0), 1);  // at least one thread
  EXPECT_EQ(numerics::blas_threads(), 1);
  numerics::set_blas_threads(before);
  numerics::use_one_blas_thread();
}

// The rate equations of 41 depth points, one element each, of orders from 151
// down to 31 (three, two and one blocks of the factorisation); every tenth
// depth has the system whose unpivoted factorisation fails, so that its item
// prints the retry.
struct DepthSystems {
  std::vector<RateSystem> rate;
  std::vector<std::vector<double>> start;
  DepthSystems() {
    for (int L = 1; L <= 41; ++L) {
      rate.push_back(make_rate_system(151 - 3 * (L - 1), 151, 500 + L, -1.0, 1.0, -1.0, 1.0));
      std::vector<double> x(rate.back().x_true);
      std::mt19937 gen(L);
      for (auto& v : x) v *= std::uniform_real_distribution<double>(0.5, 2.0)(gen);
      start.push_back(x);
    }
  }
  // Every depth solved in the parallel loop; the listing of the run.
  std::string solve(std::vector<std::vector<double>>& x) const {
    core::OutputChannel listing;
    x.assign(41, {});
    core::parallel_for(1, 41, listing, [&](int L, core::OutputChannel& out) {
      if (L % 10 == 0) {
        x[L - 1] = run_ludfit(zero_pivot_system(), 4, 4, 10.0, {1.0, 1.0, 1.0, 1.0}, true, &out).x;
      } else {
        const RateSystem& s = rate[L - 1];
        x[L - 1] = run_ludfit(s.A, s.IPCON, s.IPCON, s.total, start[L - 1], true, &out).x;
      }
    });
    return listing.text();
  }
};

TEST(Ludfit, solves_in_the_parallel_loop_equal_the_serial_ones_bit_for_bit) {
  numerics::use_one_blas_thread();
  const DepthSystems depths;
  std::vector<std::vector<double>> serial, parallel;
  std::string serial_listing, parallel_listing;
  const int threads = core::set_parallel_threads(1);
  serial_listing = depths.solve(serial);
  core::set_parallel_threads(8);
  parallel_listing = depths.solve(parallel);
  core::set_parallel_threads(threads);
  for (int L = 1; L <= 41; ++L) {
    const auto& s = serial[L - 1];
    const auto& p = parallel[L - 1];
    ASSERT_EQ(s.size(), p.size()) << L;
    EXPECT_EQ(std::memcmp(s.data(), p.data(), s.size() * sizeof(double)), 0) << "depth " << L;
    // And the solutions are the systems' own, not merely equal garbage.
    if (L % 10 != 0) {
      for (std::size_t i = 0; i < s.size(); ++i)
        EXPECT_NEAR(s[i], depths.rate[L - 1].x_true[i], 1e-10 * depths.rate[L - 1].x_true[i]) << L << " " << i;
    }
  }
  EXPECT_EQ(numtest::lines(serial_listing).size(), 8u);  // two lines at each of depths 10, 20, 30, 40
  EXPECT_EQ(parallel_listing, serial_listing);
}

}  // namespace
