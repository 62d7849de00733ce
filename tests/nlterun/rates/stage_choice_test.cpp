// \brief The choice of the ionisation stages: the range around the dominant
// stage, the options that move it, rare elements, the element's range for
// all depths with the rules of single elements, and the ion slots.
#include "nlterun/rates/stage_choice.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/stops.hpp"

namespace {

using namespace nlte;
using testsupport::stop_text;

// Every element with eight stages of one level each, ion numbers K*10 + J
// for the elements used (the catalogue holds 149 ions), abundances 1e-4,
// a structure of NTZ points at the temperatures T.
struct World {
  std::unique_ptr<atomic::IONTAB> iontab = std::make_unique<atomic::IONTAB>();
  std::unique_ptr<atomic::IONCAT> ioncat = std::make_unique<atomic::IONCAT>();
  std::unique_ptr<atomic::ELEMABU> abu = std::make_unique<atomic::ELEMABU>();
  std::unique_ptr<IONRANGE> r = std::make_unique<IONRANGE>();
  core::Array1<int> ICALC{9};
  core::Array1<double> T{41}, S{30};
  core::Array1<int> NSK{30};
  core::OutputChannel out;
  StageChoiceInput in{ICALC, T, *abu};
  StageChoiceTables tab{*iontab, *ioncat};

  World(int NTZ, double TEFF, bool OPTLTE) {
    const int calc[9] = {1, 2, 6, 7, 8, 10, 12, 14, 16};
    for (int i = 1; i <= 9; ++i) ICALC(i) = calc[i - 1];
    int ion = 0;
    for (int K = 1; K <= 30; ++K) {
      iontab->NSTMAX(K) = 8;
      for (int J = 1; J <= 8; ++J) {
        iontab->NLEVEL(K, J) = 1;
        ioncat->IONNO(K, J) = ion < 149 ? ++ion : 0;
      }
      for (int L = 1; L <= NTZ; ++L) abu->ABUNR(K, L) = K == 1 ? 1.0 : 1e-4;
      NSK(K) = 5;
      S(K) = 1.0;
    }
    for (int L = 1; L <= NTZ; ++L) T(L) = TEFF;
    in.TEFF = TEFF;
    in.NTZ = NTZ;
    in.OPTLTE = OPTLTE;
  }
  // One call of element K at depth L with the dominant stage IS.
  int call(int K, int L, int IS, int IONISSC = 0) {
    SETION(K, NSK(K), L, IS, IONISSC, S, 1, NSK, in, tab, *r, out);
    return IS;
  }
  // The start-up's calls: every depth, every element with levels in its
  // stage NS, the dominant stage IS(K).
  void select(const std::vector<int>& IS, int IONISSC) {
    for (int L = 1; L <= in.NTZ; ++L)
      for (int K = 1; K <= 30; ++K)
        if (iontab->NLEVEL(K, NSK(K)) != 0) call(K, L, IS[static_cast<std::size_t>(K - 1)], IONISSC);
  }
};

TEST(StageChoice, three_stages_around_the_dominant_one_where_possible) {
  const struct {
    int NS, IS, lo, hi;
  } cases[] = {{5, 5, 3, 5}, {2, 2, 1, 2}, {5, 1, 1, 3}, {2, 1, 1, 2}, {5, 3, 2, 4}, {1, 1, 1, 1}};
  for (const auto& c : cases) {
    World w(3, 40000.0, false);
    w.NSK(20) = c.NS;
    w.call(20, 1, c.IS);
    EXPECT_EQ(w.r->ILOW(1, 20), c.lo) << c.NS << " " << c.IS;
    EXPECT_EQ(w.r->IMAX(1, 20), c.hi) << c.NS << " " << c.IS;
  }
}

TEST(StageChoice, options_move_the_dominant_stage) {
  const struct {
    bool OPTLTE;
    double TEFF;
    int IONISSC, K, IS, expected;
  } cases[] = {
      {false, 40000.0, 1, 7, 2, 3},      // raised for N
      {false, 40000.0, 1, 7, 4, 4},      // not at NS - 1
      {false, 40000.0, 1, 14, 3, 2},     // lowered for Si
      {false, 40000.0, 0, 14, 3, 2},     // lowered for Si
      {false, 40000.0, 0, 7, 2, 2},      // N only with IONISSC = 1
      {false, 40000.0, -1, 20, 4, 3},    // lowered when IONISSC < 0
      {false, 40000.0, -1, 20, 2, 2},    // not below 2
      {true, 70000.0, -1, 20, 4, 3},     // OPTLTE up to 70000 K
      {true, 70000.001, -1, 20, 4, 4},   // above: no rule
      {true, 40000.0, 1, 7, 2, 2},       // OPTLTE ignores the element rules
  };
  for (const auto& c : cases) {
    World w(3, c.TEFF, c.OPTLTE);
    EXPECT_EQ(w.call(c.K, 1, c.IS, c.IONISSC), c.expected) << c.K << " " << c.IONISSC << " " << c.TEFF;
  }
  World hot(3, 80000.0, true);
  hot.call(1, 1, 1, -1);
  EXPECT_NE(hot.out.text().find(" IF OPTLTE=T > IONISSC WAS IGNORED!"), std::string::npos);
  World neb(3, 40000.0, false);
  neb.in.OPTNEB = true;
  EXPECT_EQ(neb.call(20, 1, 4), 1);
  EXPECT_EQ(neb.r->ILOW(1, 20), 1);
  EXPECT_EQ(neb.r->IMAX(1, 20), 3);
}

TEST(StageChoice, a_rare_element_is_off_at_that_depth_or_everywhere) {
  // Below the ninth calculation element and below 3e-9 of hydrogen.
  World w(3, 40000.0, false);
  w.abu->ABUNR(20, 2) = 1e-13;
  for (int L = 1; L <= 3; ++L) w.call(20, L, 3);
  EXPECT_EQ(w.r->IMAX(1, 20), 4);
  EXPECT_EQ(w.r->IMAX(2, 20), 0);  // not in ICALC: off at that depth only
  EXPECT_EQ(w.iontab->NLEVEL(20, 3), 1);
  // Rare, but not below the ninth calculation element: kept.
  World kept(3, 40000.0, false);
  kept.abu->ABUNR(20, 2) = 1e-13;
  kept.abu->ABUNR(16, 2) = 1e-14;
  kept.call(20, 2, 3);
  EXPECT_EQ(kept.r->IMAX(2, 20), 4);
  // With OPTLTE the element is removed at every depth and from the model.
  World lte(3, 40000.0, true);
  lte.abu->ABUNR(20, 2) = 1e-13;
  for (int L = 1; L <= 3; ++L) lte.call(20, L, 3);
  for (int L = 1; L <= 3; ++L) EXPECT_EQ(lte.r->IMAX(L, 20), 0) << L;
  for (int J = 1; J <= 8; ++J) EXPECT_EQ(lte.iontab->NLEVEL(20, J), 0) << J;
}

TEST(StageChoice, the_outermost_point_fixes_the_range_of_a_calculation_element) {
  // Without OPTLTE the reference depth's range holds everywhere and entry 1
  // of the stage list marks the element; an element outside ICALC is not
  // marked and keeps its ranges.
  World w(3, 40000.0, false);
  for (int L = 1; L <= 3; ++L) {
    w.call(6, L, L + 1);
    w.call(20, L, L + 1);
  }
  for (int L = 1; L <= 3; ++L) {
    EXPECT_EQ(w.r->ILOW(L, 6), 1) << L;
    EXPECT_EQ(w.r->IMAX(L, 6), 3) << L;
    EXPECT_EQ(w.r->ICMAX(1, 6, L), 4) << L;  // the dominant stage of the outermost point
    EXPECT_EQ(w.r->ICMAX(1, 20, L), 0) << L;
    EXPECT_EQ(w.r->ILOW(L, 20), L) << L;
  }
}

TEST(StageChoice, rules_of_single_elements_for_all_depths) {
  // Hot outer wind (T(NTZ) = TEFF): the range of the reference depth and of
  // the outermost point, narrowed to three stages, then the element rules.
  const struct {
    int K;
    double TEFF;
    int IONISSC, NS, IS1, IS3, lo, hi;
    const char* message;
  } cases[] = {
      {20, 40000.0, 0, 5, 3, 3, 2, 4, nullptr},                      // one range
      {20, 40000.0, 0, 5, 2, 4, 3, 5, nullptr},                      // 1..5 narrowed by two (S small)
      {6, 50000.0, 0, 5, 4, 4, 2, 4, " C -- WAS REDUCED!"},         // at exactly 50000 K
      {6, 50001.0, 0, 5, 4, 4, 3, 5, nullptr},
      {7, 49000.0, 0, 7, 6, 6, 5, 7, nullptr},                       // not reduced at 49000 K
      {7, 48999.0, 0, 7, 6, 6, 3, 5, " N -- WAS REDUCED!"},
      {7, 40000.0, 0, 5, 2, 2, 2, 4, " N -- WAS ENHANCED!"},
      {8, 30000.0, -2, 5, 2, 2, 4, 6, " O VI IS AT THE BORDER OF CONSIDERATION!"},
      {26, 40000.0, 1, 5, 2, 2, 4, 6, " IS AT THE LOWER BORDER"},
      {26, 50000.0, 1, 8, 7, 7, 5, 7, " IS AT THE UPPER BORDER"},
  };
  for (const auto& c : cases) {
    World w(3, c.TEFF, true);
    w.NSK(c.K) = c.NS;
    w.call(c.K, 1, c.IS1, c.IONISSC);
    w.call(c.K, 2, c.IS1, c.IONISSC);
    w.call(c.K, 3, c.IS3, c.IONISSC);
    for (int L = 1; L <= 3; ++L) {
      EXPECT_EQ(w.r->ILOW(L, c.K), c.lo) << c.K << " " << c.TEFF << " " << L;
      EXPECT_EQ(w.r->IMAX(L, c.K), c.hi) << c.K << " " << c.TEFF << " " << L;
    }
    if (c.message) {
      EXPECT_NE(w.out.text().find(c.message), std::string::npos) << c.message << "\n" << w.out.text();
    }
  }
}

TEST(StageChoice, a_cool_outer_wind_keeps_the_stages_the_balance_has) {
  World w(3, 40000.0, true);
  w.T(3) = 0.2 * 40000.0;  // exactly 0.2 TEFF: widened by the outermost point, cool branch
  w.NSK(20) = 4;
  w.call(20, 1, 4);  // 2..4
  w.call(20, 2, 4);
  w.NSK(20) = 5;
  w.call(20, 3, 5);  // 3..5: the range becomes 2..5, above the stages of this depth
  for (int L = 1; L <= 3; ++L) {
    EXPECT_EQ(w.r->ILOW(L, 20), 3) << L;
    EXPECT_EQ(w.r->IMAX(L, 20), 5) << L;
  }
  EXPECT_NE(w.out.text().find(" Te(NTZ) IS TOO LOW IMAX OF K="), std::string::npos) << w.out.text();
}

TEST(StageChoice, the_last_element_switches_elements_off_and_numbers_the_ion_slots) {
  // Four elements take part (the others have no levels in their top stage).
  World w(2, 40000.0, true);
  for (int K = 1; K <= 30; ++K)
    if (K != 1 && K != 2 && K != 6 && K != 22) w.iontab->NLEVEL(K, 8) = 0;
  w.NSK(1) = 1;
  w.NSK(2) = 2;
  std::vector<int> IS(30, 3);
  IS[0] = 1;
  IS[1] = 2;
  w.select(IS, 0);
  // Ti is switched off above 32000 K.
  EXPECT_EQ(w.iontab->NLEVEL(22, 1), 0);
  EXPECT_EQ(w.r->IMAX(1, 22), 0);
  // Slots: H I, then He I and II, then C II..IV, in order; nothing else.
  std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 1}, {2, 2}, {6, 2}, {6, 3}, {6, 4}};
  int n = 0;
  for (auto [K, J] : expected) EXPECT_EQ(w.ioncat->IONSLOT(w.ioncat->IONNO(K, J)), ++n) << K << " " << J;
  int used = 0;
  for (int i = 1; i <= 149; ++i) used += w.ioncat->IONSLOT(i) != 0;
  EXPECT_EQ(used, 6);

  // Thirty elements of three stages each are more than the 75 slots.
  World full(2, 40000.0, true);
  for (int K = 1; K <= 30; ++K)
    for (int J = 1; J <= 8; ++J) full.ioncat->IONNO(K, J) = (K - 1) * 3 + J <= 149 ? (K - 1) * 3 + J : 1;
  EXPECT_EQ(stop_text([&] { full.select(std::vector<int>(30, 3), 0); }), "BURST OF IELNO");
}

}  // namespace
