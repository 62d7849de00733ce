// \brief The statistical-equilibrium system against physical truth: an
// isothermal gas in a Planck field solves to Saha-Boltzmann populations for
// every ion of the shipped data, every rate conserves particles (the
// columns of the matrix sum to zero), the nebular correction of hydrogen
// gives the case-A total, and the system's capacity of 151 variables.
#include "nlterun/rates/rate_matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "rate_matrix_fixture.hpp"
#include "core/fatal.hpp"
#include "nlterun/rates/hydrogen_recombination.hpp"
#include "nlterun/rates/radiation_field.hpp"

namespace {

using namespace nlte;
using namespace rmtest;

AllAtoms& shipped() {
  static auto a = std::make_unique<AllAtoms>();
  return *a;
}

// The stages of element K with a slot, and the temperature at which stage
// J and the next one hold comparable populations (hc chi / kT = 15).
int highest_stage(const AllAtoms& a, int K) {
  int JHIGH = 0;
  while (JHIGH < a.iontab.NSTMAX(K) && a.ioncat.IONNO(K, JHIGH + 1) != 0 &&
         a.ioncat.IONSLOT(a.ioncat.IONNO(K, JHIGH + 1)) != 0)
    ++JHIGH;
  return JHIGH;
}
double balance_temperature(const AllAtoms& a, int K, int J) { return C2 * a.ionpot.IONPOT(K, J) / 15.0; }

// An isothermal gas in a Planck field (dilution 1): photoionisation and
// recombination, dielectronic recombination, collisional excitation and
// ionisation all balance, so the solution is LTE at every depth point:
// departure coefficients 1, for every level of every stage of every
// element of the shipped data. The second depth point reads the bound-free
// rates that the first one tabulated.
TEST(RateMatrix, DetailedBalanceGivesUnitDepartureCoefficientsForEveryShippedIon) {
  AllAtoms& a = shipped();
  int ions = 0;
  for (int K = 1; K <= core::NELEM; ++K) {
    const int JHIGH = highest_stage(a, K);
    // Every stage alone with the next ground level, and each pair of
    // neighbouring stages, so that a stage also sits above another one.
    for (int span = 0; span <= 1; ++span)
      for (int ILOW = 1; ILOW + span <= JHIGH; ++ILOW) {
        const int IMAX = ILOW + span;
        const double T = balance_temperature(a, K, ILOW);
        SCOPED_TRACE("K=" + std::to_string(K) + " stages " + std::to_string(ILOW) + ".." + std::to_string(IMAX) +
                     " T=" + std::to_string(T));
        const bftest::Depths d({T, T}, {1e12, 1e9});
        auto el = std::make_unique<Element>(K, ILOW, IMAX, a, d);
        ASSERT_EQ(el->IMAX, IMAX);
        if (span == 0) ++ions;
        for (int L = 1; L <= d.NTZ; ++L) {
          const SolutionStatus st = el->solve(L, 2, 2);
          EXPECT_EQ(st.IER, 0);
          const int N = variable_count(a.iontab, {K, L, ILOW, IMAX});
          EXPECT_EQ(el->N, N);
          for (int i = 1; i <= N; ++i)
            EXPECT_NEAR(el->occ->DEPCO(i, K, L), 1.0, 1e-6) << "L=" << L << " variable " << i;
        }
      }
  }
  EXPECT_GE(ions, 10);
}

// A stage as MATRIXC sees it, with hand-made rates: K = 6, slot 5, the
// stage's NL levels from variable OFF + 1, N variables.
struct HandStage {
  std::unique_ptr<PHOTAB> photab = std::make_unique<PHOTAB>();
  std::unique_ptr<BoundFreeRateTables> bf = std::make_unique<BoundFreeRateTables>();
  std::unique_ptr<RateWork> w = std::make_unique<RateWork>();
  StageAtDepth s;
  HandStage(int NL, int OFF, int N) {
    s.K = 6;
    s.J = 3;
    s.L = 2;
    s.SLOT = 5;
    s.NL = NL;
    s.OFF = OFF;
    s.N = N;
    for (int n = 1; n <= 50; ++n) {
      photab->IPHPOS(n) = n;
      photab->MERKL(n, s.SLOT) = 1;
      photab->KUPT(n, s.SLOT) = 1;
    }
    for (int l = 1; l <= NL; ++l) {
      bf->RBFIJ(l, s.L, s.SLOT) = 10.0 * l + 1.0;
      bf->RBFJI(l, s.L, s.SLOT) = 0.5 * l;
    }
    for (int p = 1; p <= NL * (NL - 1) / 2; ++p) {
      w->tran.RDOWN(p) = 100.0 + p;
      w->tran.RUP(p) = 3.0 * p;
    }
  }
  double column_sum(int j) const {
    double sum = 0.0;
    for (int i = 1; i <= s.N; ++i) sum += w->sys.AMAT(i, j);
    return sum;
  }
};

// Every rate leaves one variable and enters another: the columns of the
// matrix sum to zero, whatever the stage looks like. A stage with one
// level has no bound-bound terms, yet its bound-free terms couple it to
// the next stage's ground; further transitions reach excited levels of
// the next stage; Auger ionisation skips a stage.
TEST(RateMatrix, EveryRateConservesParticles) {
  struct Case {
    const char* what;
    int NL, OFF, N;
    bool further;  // a second transition of level 2 into level 2 of the next stage
    AugerRate auger;
  };
  const Case cases[] = {{"one level, the only stage", 1, 0, 2, false, {}},
                        {"three levels below another stage", 3, 0, 6, false, {}},
                        {"second stage with a further transition", 3, 2, 7, true, {}},
                        {"Auger to the stage above the next", 3, 0, 7, false, {7.5, true, 2}},
                        {"Auger into the last variable", 2, 4, 7, false, {1.25, true, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandStage h(c.NL, c.OFF, c.N);
    if (c.further) {
      h.photab->MERKL(2, h.s.SLOT) = 2;
      h.photab->MERKL(51, h.s.SLOT) = 1;
      h.photab->IPHPOS(2 + 50) = 60;
      h.photab->KUPT(60, h.s.SLOT) = 2;
      h.bf->RBFIJ(60, h.s.L, h.s.SLOT) = 7.0;
      h.bf->RBFJI(60, h.s.L, h.s.SLOT) = 0.25;
    }
    MATRIXI(1, 1, 6, core::Array2<int>(core::NELEM, atomic::KISN), h.w->sys);
    enter_bound_bound(h.s, h.w->tran, h.w->sys);
    enter_bound_free(h.s, *h.photab, *h.bf, h.w->sys);
    enter_auger(h.s, c.auger, h.w->sys);
    for (int j = 1; j <= c.N; ++j) EXPECT_NEAR(h.column_sum(j), 0.0, 1e-12) << "column " << j;
    // Level 1's ionisation is its loss to the next stage's ground, and the
    // ground's recombination is its gain.
    const int up = c.OFF + c.NL + 1;
    const bool auger_up = c.auger.AUGFLAG && c.auger.AUGLEV == 0;
    EXPECT_DOUBLE_EQ(h.w->sys.AMAT(up, c.OFF + 1), -h.bf->RBFIJ(1, h.s.L, h.s.SLOT) - (auger_up ? c.auger.rate : 0.0));
    EXPECT_DOUBLE_EQ(h.w->sys.AMAT(c.OFF + 1, up), -h.bf->RBFJI(1, h.s.L, h.s.SLOT));
    if (c.further) {
      EXPECT_DOUBLE_EQ(h.w->sys.AMAT(up + 1, c.OFF + 2), -7.0);
      EXPECT_DOUBLE_EQ(h.w->sys.AMAT(c.OFF + 2, up + 1), -0.25);
    }
    if (c.auger.AUGFLAG) {
      // Into the last variable the Auger loss joins the level's ionisation.
      const int t = c.OFF + c.NL + c.auger.AUGLEV + 1;
      for (int l = 1; l <= c.NL; ++l)
        EXPECT_DOUBLE_EQ(h.w->sys.AMAT(t, c.OFF + l),
                         -c.auger.rate - (t == up ? h.bf->RBFIJ(l, h.s.L, h.s.SLOT) : 0.0));
    }
  }
}

// The bound-bound terms of a stage are its pairs' rates: pair (l, u) takes
// -RDOWN at (l, u) and -RUP at (u, l), each level's diagonal the sum of
// its downward rates to the levels below and its upward rates to those
// above, on top of what the matrix held (the bound-free terms of the stage
// below on the stage's ground). The rates are integers, so the sums are
// exact.
TEST(RateMatrix, BoundBoundTermsAreThePairsRates) {
  struct Case {
    int NL, OFF, N;
  };
  for (const Case c : {Case{2, 0, 3}, Case{5, 0, 6}, Case{7, 3, 11}}) {
    SCOPED_TRACE(c.NL);
    HandStage h(c.NL, c.OFF, c.N);
    MATRIXI(1, 1, 6, core::Array2<int>(core::NELEM, atomic::KISN), h.w->sys);
    auto& A = h.w->sys.AMAT;
    for (int i = 1; i <= c.N; ++i) A(i, i) = 1000.0 * i;
    enter_bound_bound(h.s, h.w->tran, h.w->sys);
    auto pair = [&](int l, int u) {
      int p = 0;
      for (int a = 1; a < c.NL; ++a)
        for (int b = a + 1; b <= c.NL; ++b) {
          ++p;
          if (a == l && b == u) return p;
        }
      return 0;
    };
    for (int l = 1; l <= c.NL; ++l) {
      double diagonal = 1000.0 * (c.OFF + l);
      for (int m = 1; m < l; ++m) diagonal += 100.0 + pair(m, l);
      for (int m = l + 1; m <= c.NL; ++m) diagonal += 3.0 * pair(l, m);
      EXPECT_EQ(A(c.OFF + l, c.OFF + l), diagonal) << "level " << l;
      for (int u = l + 1; u <= c.NL; ++u) {
        EXPECT_EQ(A(c.OFF + l, c.OFF + u), -(100.0 + pair(l, u))) << l << " " << u;
        EXPECT_EQ(A(c.OFF + u, c.OFF + l), -3.0 * pair(l, u)) << l << " " << u;
      }
    }
    // Nothing outside the stage's block.
    for (int j = 1; j <= c.N; ++j)
      for (int i = 1; i <= c.N; ++i) {
        const bool inside = i > c.OFF && i <= c.OFF + c.NL && j > c.OFF && j <= c.OFF + c.NL;
        if (!inside) {
          EXPECT_EQ(A(i, j), i == j ? 1000.0 * i : 0.0) << i << " " << j;
        }
      }
  }
}

// With one level and the next stage's ground only, the system solves to
// the ratio of the two rates: n_up / n_1 = RIJ / RJI.
TEST(RateMatrix, OneLevelStageBalancesIonisationAndRecombination) {
  HandStage h(1, 0, 2);
  MATRIXI(1, 1, 6, core::Array2<int>(core::NELEM, atomic::KISN), h.w->sys);
  enter_bound_free(h.s, *h.photab, *h.bf, h.w->sys);
  const auto& A = h.w->sys.AMAT;
  // Row 1 is the balance of level 1: A11 n1 + A12 n2 = 0.
  EXPECT_DOUBLE_EQ(-A(1, 1) / A(1, 2), 11.0 / 0.5);
}

// A transition into a variable the system does not have stops the run
// instead of writing outside the matrix.
TEST(RateMatrix, TransitionOutsideTheSystemStops) {
  HandStage h(2, 0, 3);
  h.photab->KUPT(2, h.s.SLOT) = 2;  // level 2 into the next stage's level 2: variable 4 of 3
  try {
    enter_bound_free(h.s, *h.photab, *h.bf, h.w->sys);
    FAIL() << "no stop";
  } catch (const core::Stop& e) {
    EXPECT_EQ(e.stop_text(), "MATRIXC: BOUND-FREE UPPER OUTSIDE THE SYSTEM");
  }
  try {
    enter_auger(h.s, {1.0, true, 1}, h.w->sys);
    FAIL() << "no stop";
  } catch (const core::Stop& e) {
    EXPECT_EQ(e.stop_text(), "MATRIXC: AUGER TARGET OUTSIDE THE SYSTEM");
  }
}

// 151 variables fit: three stages of 50 levels and the next ground; one
// level more stops with the two texts and "SETNLTE" before anything is
// written.
TEST(RateMatrix, CapacityIs151Variables) {
  struct Case {
    std::vector<int> levels;
    int N;  // 0: stops
  };
  const Case cases[] = {{{50, 50, 50}, 151}, {{50, 50, 40, 10}, 151}, {{50, 50, 40, 11}, 0}, {{1}, 2}};
  for (const Case& c : cases) {
    core::Array2<int> NLEVST(core::NELEM, atomic::KISN);
    for (std::size_t J = 0; J < c.levels.size(); ++J) NLEVST(8, static_cast<int>(J) + 1) = c.levels[J];
    auto sys = std::make_unique<RateSystem>();
    sys->BVEC(NLEVMAX) = 5.0;
    sys->AMAT(NLEVMAX, NLEVMAX) = 5.0;
    const int IMAX = static_cast<int>(c.levels.size());
    if (c.N > 0) {
      EXPECT_EQ(MATRIXI(1, IMAX, 8, NLEVST, *sys), c.N);
      EXPECT_EQ(sys->AMAT(c.N, c.N), 0.0);
      EXPECT_EQ(sys->BVEC(c.N), 0.0);
      continue;
    }
    try {
      MATRIXI(1, IMAX, 8, NLEVST, *sys);
      FAIL() << "no stop";
    } catch (const core::Stop& e) {
      EXPECT_EQ(e.stop_text(), "SETNLTE");
      ASSERT_EQ(e.reason_lines().size(), 1u);
      EXPECT_EQ(e.reason_lines()[0], " MAXIMUM DIMENSION OF LEVM MUST BE CHANGED !");
      EXPECT_EQ(sys->BVEC(NLEVMAX), 5.0);
    }
  }
}

// The nebular correction: the highest level of hydrogen takes the case-A
// total recombination (HUMMVAL times n_e) less the lower levels' rates, so
// the levels' recombination rates add up to the case-A total; it may turn
// negative and is kept. One line per depth point.
TEST(RateMatrix, NebularHydrogenTakesTheCaseATotal) {
  HandStage h(4, 0, 5);
  h.s.K = 1;
  h.s.SLOT = 1;
  core::Array1<double> T(core::NDMAX), HYDN(core::NDMAX), EDENH(core::NDMAX);
  const double lower[2] = {1e-10, 1e-1};
  for (int d = 1; d <= 2; ++d) {
    T(d) = 1e4;
    HYDN(d) = 1e4;
    EDENH(d) = 1.2;
    for (int k = 1; k <= 3; ++k) h.bf->RBFJI(k, d, 1) = lower[d - 1] * k;
    h.bf->RBFJI(4, d, 1) = 9.0;
  }
  core::OutputChannel out;
  nebular_hydrogen(h.s, 2, T, HYDN, EDENH, *h.bf, out);
  // The case-A total at 10^4 K from the table: (1.582e-11 + 2.584e-11) / 100.
  const double total = 4.166e-13 * 1e4 * 1.2;
  for (int d = 1; d <= 2; ++d) {
    double sum = 0.0;
    for (int k = 1; k <= 4; ++k) sum += h.bf->RBFJI(k, d, 1);
    EXPECT_NEAR(sum, total, 1e-15);  // the rounding of the lower levels' sum
  }
  EXPECT_LT(h.bf->RBFJI(4, 2, 1), 0.0);
  EXPECT_EQ(out.text(),
            "MATRIXC: K= 1, IN= 1, LL= 4, NT= 1, SUMRJI= 0.6000E-09, RJIHUM= 0.4999E-08, RJINEW= 0.4399E-08, "
            "RJIOLD= 0.9000E+01\n"
            "MATRIXC: K= 1, IN= 1, LL= 4, NT= 2, SUMRJI= 0.6000E+00, RJIHUM= 0.4999E-08, RJINEW=-0.6000E+00, "
            "RJIOLD= 0.9000E+01\n");
}

}  // namespace
