// \brief The departure-coefficient tables on hand-made solutions: the stage
// ranks, the coefficients as solution over LTE population, the marks of a
// missing third stage, the settling count and the stop on a fourth stage.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "nlterun/reports/departure_tables.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

TEST(Departure, Digit) {
  struct Case {
    double X, D;
  };
  for (const Case& c : std::vector<Case>{{1.0, 100.0}, {2.5, 25.0}, {0.025, 25.0}, {10.0, 10.0}, {123.0, 12.3},
                                         {0.5, 50.0}, {0.99, 99.0}})
    EXPECT_NEAR(DIGIT(c.X), c.D, 1e-9 * c.D) << c.X;
}

// An element's solution: every level with LTE population 2 and solution
// value b*2/HYDN, so the coefficient of level i of stage J is the chosen b.
struct Solution {
  core::Array2<int> NLEVST{30, 9};
  core::Array1<double> HYDN{41}, POPLTE{151}, XVEC{151};
  std::array<double, 9> P{};

  Solution(int K, int ILOW, const std::vector<int>& levels, const std::vector<double>& pops, int L) {
    for (int l = 1; l <= 41; ++l) HYDN(l) = 1e9 * l;
    int off = 0;
    for (std::size_t s = 0; s < levels.size(); ++s) {
      const int J = ILOW + static_cast<int>(s);
      NLEVST(K, J) = levels[s];
      P[static_cast<std::size_t>(J - 1)] = pops[s];
      for (int i = 1; i <= levels[s]; ++i) set(off + i, coefficient(J, i), L);
      off += levels[s];
    }
  }
  static double coefficient(int J, int i) { return 1.0 + 0.1 * J + 0.01 * i; }
  void set(int v, double b, int L) {
    POPLTE(v) = 2.0;
    XVEC(v) = b * 2.0 / HYDN(L);
  }
};

TEST(Departure, RanksAndCoefficients) {
  struct Case {
    const char* what;
    int K, ILOW, IMAX;
    std::vector<int> levels;
    std::vector<double> pops;
    int P;
    std::array<int, 3> ranks;
  };
  const std::vector<Case> cases = {
      {"hydrogen ranks its one stage", 1, 1, 1, {10}, {1e-3}, 1, {1, 99, 99}},
      {"helium its two lowest", 2, 1, 2, {5, 3}, {1e-2, 0.9}, 2, {2, 1, 99}},
      {"two stages leave rank 3 empty", 6, 2, 3, {4, 6}, {1e-3, 1e-4}, 3, {2, 3, 99}},
      {"three stages by population", 26, 3, 5, {7, 2, 9}, {1e-5, 1e-3, 1e-4}, 15, {4, 5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int L = 7;
    Solution s(c.K, c.ILOW, c.levels, c.pops, L);
    DepartureTables t;
    int NCONV = 0;
    t.DEPC(c.K, c.ILOW, c.IMAX, 1, L, NCONV, s.P, s.NLEVST, s.HYDN, s.POPLTE, s.XVEC);
    EXPECT_EQ(NCONV, 0);
    for (int r = 1; r <= 3; ++r) {
      const int J = c.ranks[static_cast<std::size_t>(r - 1)];
      EXPECT_EQ(t.DEPST(c.P, r), J);
      const int NL = J == 99 ? 0 : s.NLEVST(c.K, J);
      for (int i = 1; i <= NREPLEV; ++i) {
        const double want = i <= NL ? Solution::coefficient(J, i) : (J == 99 && r == 3 ? -1.0e110 : 0.0);
        EXPECT_NEAR(t.DEPRAT(c.P, r, i), want, 1e-12 * std::abs(want)) << "rank " << r << " level " << i;
      }
    }
  }
}

TEST(Departure, OtherElementsAndAFourthStage) {
  Solution s(3, 1, {2, 2}, {0.5, 0.5}, 1);
  DepartureTables t;
  int NCONV = 0;
  t.DEPC(3, 1, 2, 5, 1, NCONV, s.P, s.NLEVST, s.HYDN, s.POPLTE, s.XVEC);
  for (int P = 1; P <= NREPEL; ++P) EXPECT_EQ(t.DEPST(P, 1), 0);

  Solution o(8, 1, {2, 2, 2, 2}, {0.1, 0.4, 0.3, 0.2}, 1);
  EXPECT_EQ(testsupport::stop_text([&] { t.DEPC(8, 1, 4, 5, 1, NCONV, o.P, o.NLEVST, o.HYDN, o.POPLTE, o.XVEC); }),
            "DEPC !");
}

// The ground and highest level of the most populated stage of C, N, O, Fe
// settle from iteration 4 on when their first two digits move by at most 1.1.
TEST(Departure, SettlingCount) {
  struct Case {
    const char* what;
    int K, NIT;
    double ground, top;  // second call's coefficients of the most populated stage
    int count;
  };
  const std::vector<Case> cases = {
      {"unchanged", 7, 4, 2.5, 0.4, 1},
      {"ground moves by one in the second digit", 7, 4, 2.6, 0.4, 1},
      {"ground moves by two", 7, 4, 2.7, 0.4, 0},
      {"top moves by two", 26, 4, 2.5, 0.42, 0},
      {"top below 0.001 counts as settled", 8, 4, 2.5, 1e-4, 1},
      {"before iteration 4", 6, 3, 2.5, 0.4, 0},
      {"silicon is not tested", 14, 4, 2.5, 0.4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int L = 3;
    Solution s(c.K, 2, {3, 2}, {0.9, 0.1}, L);  // stage 2 the most populated, 3 levels
    s.set(1, 2.5, L);
    s.set(3, 0.4, L);
    DepartureTables t;
    int NCONV = 0;
    t.DEPC(c.K, 2, 3, c.NIT, L, NCONV, s.P, s.NLEVST, s.HYDN, s.POPLTE, s.XVEC);
    EXPECT_EQ(NCONV, 0);  // the first call finds no stored coefficients
    s.set(1, c.ground, L);
    s.set(3, c.top, L);
    t.DEPC(c.K, 2, 3, c.NIT, L, NCONV, s.P, s.NLEVST, s.HYDN, s.POPLTE, s.XVEC);
    EXPECT_EQ(NCONV, c.count);
  }
}

}  // namespace
