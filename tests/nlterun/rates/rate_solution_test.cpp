// \brief The solution of the rate equations against closed forms: a level
// and its ion with given rates, detailed-balance systems up to the 151
// variables of the capacity (Saha-Boltzmann populations come back), the
// LTE-repair status codes on a table of cases, and the hydrogen
// recombination table at its nodes and bounds.
#include "nlterun/rates/rate_solution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/fatal.hpp"
#include "nlterun/rates/hydrogen_recombination.hpp"

namespace {

using namespace nlte;

// One element K = 6 at depth L = 3 with the given level counts per stage
// from ILOW = 1, its number density and N(H); the rate matrix starts empty.
struct Element {
  std::unique_ptr<atomic::IONTAB> iontab = std::make_unique<atomic::IONTAB>();
  std::unique_ptr<core::Array2<double>> ABUNR = std::make_unique<core::Array2<double>>(30, 41);
  core::Array1<double> HYDN{41};
  std::unique_ptr<AliLevelCounts> ali = std::make_unique<AliLevelCounts>();
  std::unique_ptr<RateWork> w = std::make_unique<RateWork>();
  std::unique_ptr<OCCDAT> occ = std::make_unique<OCCDAT>();
  std::unique_ptr<LTEFLAG> flags = std::make_unique<LTEFLAG>();
  ElementAtDepth e;
  int N = 0;
  static constexpr double NH = 1e12;
  static constexpr double ABUND = 3e-4;

  explicit Element(const std::vector<int>& levels) {
    e.K = 6;
    e.L = 3;
    e.ILOW = 1;
    e.IMAX = static_cast<int>(levels.size());
    for (int J = 1; J <= e.IMAX; ++J) iontab->NLEVEL(6, J) = levels[J - 1];
    N = variable_count(*iontab, e);
    HYDN(3) = NH;
    (*ABUNR)(6, 3) = ABUND;
    for (int i = 1; i <= N; ++i) w->lte.GSTAT(i) = 1 + i % 3;
  }
  SolutionInput input(bool OPTLUD) const { return {*iontab, *ABUNR, HYDN, *ali, OPTLUD}; }
  // A transition j -> i at rate R per particle in j.
  void rate(int j, int i, double R) {
    w->sys.AMAT(j, j) += R;
    w->sys.AMAT(i, j) -= R;
  }
  SolutionStatus solve(bool OPTLUD, int NIT = 1, int NITC = 2, double* elech = nullptr) {
    double ELECH = 0.0;
    core::OutputChannel out;
    RateIteration it{NITC, NIT, {}};
    auto st = OCCNUM(e, N, it, input(OPTLUD), *w, *occ, *flags, ELECH, out);
    if (elech) *elech = ELECH;
    return st;
  }
};

// A level and the ground level of its ion: n_ion / n_1 = R_up / R_down.
TEST(RateSolution, LevelAndIonFollowTheirRateRatio) {
  for (bool lud : {true, false})
    for (double ratio : {1e-20, 1e-9, 0.25, 1.0, 37.0, 1e9, 1e20}) {
      // The explicit inverse loses a population 1e-20 of the other to
      // rounding (the LTE repair then takes over); the scaled LU keeps it.
      if (!lud && std::abs(std::log10(ratio)) > 10.0) continue;
      Element a({1});
      a.w->lte.POPLTE(1) = Element::ABUND * Element::NH / (1.0 + ratio);
      a.w->lte.POPLTE(2) = a.w->lte.POPLTE(1) * ratio;
      a.rate(1, 2, ratio * 1e6);
      a.rate(2, 1, 1e6);
      double ELECH = 0.0;
      const auto st = a.solve(lud, 1, 2, &ELECH);
      const double n1 = Element::ABUND / (1.0 + ratio), n2 = Element::ABUND * ratio / (1.0 + ratio);
      SCOPED_TRACE(::testing::Message() << "lud " << lud << " ratio " << ratio);
      // The explicit inverse has no improvement step: the minor population
      // keeps the rounding of the major one.
      const double tol = lud ? 1e-12 : 1e-6;
      EXPECT_EQ(st.IER, 0);
      EXPECT_NEAR(a.w->sys.XVEC(1) / n1, 1.0, tol);
      EXPECT_NEAR(a.w->sys.XVEC(2) / n2, 1.0, tol);
      EXPECT_NEAR(st.POPSTG[0] / n1, 1.0, tol);
      EXPECT_NEAR(st.POPSTG[1] / n2, 1.0, tol);
      EXPECT_NEAR(ELECH / n2, 1.0, tol);  // one electron per ion
      EXPECT_NEAR(a.occ->OCC(2, 6, 3) / (n2 / (1.2 * a.w->lte.GSTAT(2))), 1.0, tol);
      EXPECT_NEAR(a.occ->DEPCO(1, 6, 3), 1.0, tol);
    }
}

// Rates that pair every transition with its inverse in the ratio of the LTE
// populations give back those populations for any rate magnitudes, across
// stages of many levels up to the capacity of 151 variables; the
// populations span ten decades.
TEST(RateSolution, DetailedBalanceGivesUnitDepartureCoefficients) {
  const std::vector<std::vector<int>> cases{{2}, {5, 3}, {10, 1, 4}, {50, 50, 50}};
  for (const auto& levels : cases)
    for (bool lud : {true, false}) {
      Element a(levels);
      std::mt19937 gen(17);
      std::uniform_real_distribution<double> u(0.0, 1.0);
      double total = 0.0;
      for (int i = 1; i <= a.N; ++i) {
        a.w->lte.POPLTE(i) = std::pow(10.0, -10.0 * u(gen));
        total += a.w->lte.POPLTE(i);
      }
      for (int i = 1; i <= a.N; ++i) a.w->lte.POPLTE(i) *= Element::ABUND * Element::NH / total;
      // Each variable is coupled to its neighbours and to a few others.
      for (int i = 1; i < a.N; ++i)
        for (int j : {i + 1, 1 + (i * 7) % a.N, 1 + (i * 13) % a.N}) {
          if (j == i) continue;
          const double R = std::pow(10.0, 8.0 * u(gen) - 2.0);
          a.rate(i, j, R);
          a.rate(j, i, R * a.w->lte.POPLTE(i) / a.w->lte.POPLTE(j));
        }
      SCOPED_TRACE(::testing::Message() << "N " << a.N << " lud " << lud);
      const auto st = a.solve(lud);
      EXPECT_EQ(st.IER, 0);
      for (int i = 1; i <= a.N; ++i) EXPECT_NEAR(a.occ->DEPCO(i, 6, 3), 1.0, 1e-6) << "variable " << i;
    }
}

// Later iterations start from the stored occupation numbers: the start
// vector does not change the solution.
TEST(RateSolution, LaterIterationStartsFromStoredPopulations) {
  Element a({2});
  for (int i = 1; i <= 3; ++i) a.w->lte.POPLTE(i) = Element::ABUND * Element::NH / 3.0;
  for (int i = 1; i <= 3; ++i) a.occ->OCC(i, 6, 3) = 1e-5 * i;
  a.rate(1, 2, 2.0);
  a.rate(2, 1, 1.0);
  a.rate(2, 3, 3.0);
  a.rate(3, 2, 1.0);
  a.solve(true, 5);
  // n2 = 2 n1, n3 = 3 n2: n = (1, 2, 6)/9 of the total.
  const double n[] = {1.0 / 9.0, 2.0 / 9.0, 6.0 / 9.0};
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(a.w->sys.XVEC(i) / (Element::ABUND * n[i - 1]), 1.0, 1e-12);
}

// The repair of a solution, case by case, on two stages of two levels and
// the next ground level (variables 1..5): the returned status, the flags,
// and the repaired populations. The partial substitution scales the LTE
// populations of the flagged level and all above it by a factor worked out
// by hand from the remaining particles.
TEST(RateSolution, LteRepairStatusCodes) {
  struct Case {
    const char* what;
    int NITC, NIT;
    int LTEST1_before;
    std::vector<double> X;
    int IER, LTEST1, LTEST2;
    std::vector<double> result;
    bool warning;
  };
  const std::vector<double> LTE{4.0, 3.0, 2.0, 1.0, 0.5};
  const double f1 = 2.5 / 3.5;
  const std::vector<Case> cases{
      {"all positive", 2, 2, 0, {4, 3, 2, 1, .5}, 0, 0, 0, {4, 3, 2, 1, .5}, false},
      {"first not positive: full LTE", 2, 9, 0, {-1, 3, 2, 1, .5}, 6, 1, 1, LTE, false},
      {"full LTE warned late at fixed field", 0, 4, 0, {0, 3, 2, 1, .5}, 6, 1, 1, LTE, true},
      {"full LTE not warned early at fixed field", 0, 3, 0, {0, 3, 2, 1, .5}, 6, 1, 1, LTE, false},
      {"last only negative", 2, 2, 0, {4, 3, 2, 1, -.5}, 1, 0, 0, {4, 3, 2, 1, .5}, false},
      {"inner negative, early", 2, 2, 0, {4, -3, 2, 1, -.5}, 2, 0, 0, {4, 3, 2, 1, .5}, false},
      {"inner zero", 2, 2, 0, {4, 3, 0, 1, .5}, 5, 0, 0, {4, 3, 2, 1, .5}, false},
      {"late: remaining particles in LTE ratio", 2, 12, 0, {5.2, 2.8, -.1, 1, .6}, 2, 3, 1,
       {5.2, 2.8, 2 * f1, 1 * f1, .5 * f1}, false},
      {"late: too many particles below", 2, 12, 0, {9, 3, -.1, 1, .6}, 2, 3, 1, {9, 3, 2e-3, 1e-3, .5e-3}, false},
      {"late: balance exact, ground reference", 2, 12, 0, {7.5, 3, -.1, 1, .6}, 2, 3, 1,
       {7.5, 3, 2 * 1.875, 1 * 1.875, .5 * 1.875}, false},
      {"late: lowest negative level flagged", 2, 12, 0, {5.2, 2.8, 2, -1, -.6}, 2, 4, 3,
       {5.2, 2.8, 2, 1.0 / 3.0, 0.5 / 3.0}, false},
      {"earlier flag forces substitution", 2, 12, 3, {5.2, 2.8, 1, 1, .6}, 0, 3, 1,
       {5.2, 2.8, 2 * f1, 1 * f1, .5 * f1}, false},
      {"earlier flag at fixed field: no substitution", 0, 10, 3, {5.2, 2.8, 1, 1, .6}, 0, 3, 1,
       {5.2, 2.8, 1, 1, .6}, false},
      {"flag cleared at the schedule's iteration", 2, 4, 3, {5.2, 2.8, 1, 1, .6}, 0, 0, 0, {5.2, 2.8, 1, 1, .6},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Element a({2, 2});
    for (int i = 1; i <= 5; ++i) a.w->lte.POPLTE(i) = LTE[i - 1];
    core::Array1<double> X(151);
    for (int i = 1; i <= 5; ++i) X(i) = c.X[i - 1];
    a.flags->LTEST1(6, 3) = c.LTEST1_before;
    core::OutputChannel out;
    const int IER = LTECHK(a.e, 5, RateIteration{c.NITC, c.NIT, {}}, *a.iontab, a.w->lte, X, *a.flags, out);
    EXPECT_EQ(IER, c.IER);
    EXPECT_EQ(a.flags->LTEST1(6, 3), c.LTEST1);
    EXPECT_EQ(a.flags->LTEST2(6, 3), c.LTEST2);
    EXPECT_EQ(a.flags->LTEST3(6, 3), 0);
    for (int i = 1; i <= 5; ++i) EXPECT_NEAR(X(i), c.result[i - 1], 1e-13) << "variable " << i;
    EXPECT_EQ(out.text().find("WARNING! LTE IS STILL USED K =") != std::string::npos, c.warning) << out.text();
  }
}

}  // namespace

namespace {

using nlte::HUMMVAL;

// The case-A coefficient of hydrogen at 10^4 K is 4.18e-13 cm^3/s and the
// case-B one 2.59e-13 (Osterbrock & Ferland, Astrophysics of Gaseous
// Nebulae, table 2.1); the table's ends and a point between two rows follow
// from the rows as printed; temperatures outside it and unknown selectors
// stop.
TEST(HydrogenRecombination, TableValuesBoundsAndStops) {
  EXPECT_NEAR(HUMMVAL(1e4, 1) / 4.18e-13, 1.0, 0.005);
  EXPECT_NEAR((HUMMVAL(1e4, 1) - 1.582e-11 / 100.0) / 2.59e-13, 1.0, 0.005);
  EXPECT_DOUBLE_EQ(HUMMVAL(10.0, 1), (1.646e-11 + 9.283e-11) / std::sqrt(10.0));
  EXPECT_DOUBLE_EQ(HUMMVAL(1e7, 2), (2.066e-13 + 4.499e-14) / std::sqrt(1e7));
  EXPECT_DOUBLE_EQ(HUMMVAL(1e7, 3), 1.280e-11 / std::sqrt(1e7));
  const double T = std::pow(10.0, 4.1);
  EXPECT_NEAR(HUMMVAL(T, 3) * std::sqrt(T), 0.5 * (1.303e-11 + 1.335e-11), 1e-24);
  const struct {
    double T;
    int KIND;
    const char* stop;
  } stops[] = {{9.99, 1, "HUMMVAL: Temperature out of range"},
               {1.001e7, 1, "HUMMVAL: Temperature out of range"},
               {1e4, 4, "HUMMVAL: Bad parameter"},
               {1e4, 0, "HUMMVAL: Bad parameter"}};
  for (const auto& s : stops) {
    try {
      HUMMVAL(s.T, s.KIND);
      ADD_FAILURE() << "no stop at " << s.T << " " << s.KIND;
    } catch (const core::Stop& stop) {
      EXPECT_EQ(stop.stop_text(), s.stop);
    }
  }
}

}  // namespace
