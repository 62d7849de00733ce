// \brief The continuum-source list from hand-made stage populations: which
// stages of which elements enter, in what order, with how many levels, how
// the other depths follow depth 1, the 27-entry limit, the stop when a
// listed stage is empty further out, and the LTE ratios against the Saha
// equation written with the physical constants.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "nlterun/alisel/ali_selection.hpp"
#include "nlterun/rates/blocks.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

constexpr int NTZ = 4;
constexpr double UNSET = -7.0;  // marks what a call must leave alone

// The model, the lists and the rate work of one element at a time. Stage J
// of an element has ground population pop[J-1] (relative units) before and
// after the solution.
struct Rig {
  DEPTHSTR depth;
  STARCON starcon;
  TDEPTH tdepth;
  OPTSEL optsel;
  atomic::BASICDAT basic;
  ALISEL alisel;
  IONRANGE ionrange;
  AliLevelCounts counts;
  RateWork work;
  std::array<bool, 4> SW{};
  int IE = 1;

  Rig() {
    const char* sym[] = {"H ", "HE", "LI", "BE", "B ", "C ", "N ", "O "};
    for (int K = 1; K <= 8; ++K) basic.STRING1(K) = sym[K - 1];
    for (int L = 1; L <= NTZ; ++L) {
      depth.HYDN(L) = 1e12;
      depth.EDENH(L) = 1.1;
      tdepth.T(L) = 20000.0;
      starcon.HCKT(L) = 1.4388 / 20000.0;
    }
    for (double& v : alisel.OCCG) v = UNSET;
    for (int& v : alisel.KELTHR) v = -7;
    for (int& v : counts.LEVELEX) v = -7;
  }

  void range(int K, int IMAX) {
    for (int L = 1; L <= NTZ; ++L) {
      ionrange.ILOW(L, K) = std::max(1, IMAX - 2);
      ionrange.IMAX(L, K) = IMAX;
    }
  }

  // Ground populations of the stages (and the stage above), level i of a
  // stage at i times a tenth of its ground population.
  void populations(const std::vector<double>& pop) {
    for (double& v : work.OCCST1) v = 0.0;
    for (double& v : work.OCCST2) v = 0.0;
    for (std::size_t J = 1; J <= pop.size(); ++J)
      for (int i = 1; i <= NALILEV; ++i) {
        work.OCCST2(i, static_cast<int>(J)) = pop[J - 1] * (i == 1 ? 1.0 : 0.1 * i);
        work.OCCST1(i, static_cast<int>(J)) = 0.5 * work.OCCST2(i, static_cast<int>(J));
      }
  }

  void select(int K, int L) {
    SelectionModel m{depth, starcon, tdepth, tdepth.T, optsel, basic, NTZ};
    SelectionLists lists{alisel, ionrange, counts};
    SELOPA(K, L, IE, SW, solved_stages(work), m, lists);
  }
};

struct Element {
  int K, IMAX;
  std::vector<double> pop;  // ground populations of stages 1..IMAX+1
};

// Stages ranked by hand: helium 2, 3, 1; carbon (stage 1 untreated) 3, 4, 2.
const Element hydrogen{1, 1, {0.3, 0.7}};
const Element helium{2, 3, {0.1, 0.7, 0.2, 0.05}};
const Element carbon{6, 4, {0.0, 0.2, 0.5, 0.3, 0.01}};

TEST(ContinuumSources, SelectionAtDepthOne) {
  struct Case {
    const char* what;
    bool OPTSELF, OAUGER, SW3;
    std::vector<int> K, J;  // element and stage of every entry
  };
  const std::vector<Case> cases = {
      {"two stages per element", false, false, false, {1, 2, 2, 6, 6}, {1, 2, 3, 3, 4}},
      {"three with OPTSELF", true, false, false, {1, 2, 2, 2, 6, 6, 6}, {1, 2, 3, 1, 3, 4, 2}},
      {"elements of the entries with OAUGER", false, true, false, {1, 2, 2, 6, 6}, {1, 2, 3, 3, 4}},
      {"excited levels with the third switch", true, true, true, {1, 2, 2, 2, 6, 6, 6}, {1, 2, 3, 1, 3, 4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.optsel.OPTSELF = c.OPTSELF;
    rig.optsel.OAUGER = c.OAUGER;
    rig.SW[2] = c.SW3;
    for (int J = 1; J <= atomic::KISN; ++J) {
      rig.counts.LEVEXK(2, J) = J % 3;  // 1, 2 and 0 excited levels for stages 1, 2, 3
      rig.counts.LEVEXK(6, J) = 4;
    }
    for (const Element& e : {hydrogen, helium, carbon}) {
      rig.range(e.K, e.IMAX);
      rig.populations(e.pop);
      const int before = rig.alisel.ITHR(1);
      rig.select(e.K, 1);
      EXPECT_EQ(rig.alisel.ITHRK(e.K, 1), before + 1);
      EXPECT_EQ(rig.alisel.NSTSEL(e.K), std::min(c.OPTSELF ? 3 : 2, e.IMAX));
    }
    const int n = static_cast<int>(c.K.size());
    ASSERT_EQ(rig.alisel.ITHR(1), n);
    for (int N = 1; N <= n; ++N) {
      SCOPED_TRACE(testing::Message() << "entry " << N);
      const int K = c.K[static_cast<std::size_t>(N - 1)], J = c.J[static_cast<std::size_t>(N - 1)];
      EXPECT_EQ(rig.alisel.ISTTHR(N), J);
      EXPECT_EQ(rig.alisel.CELTXT[static_cast<std::size_t>(N - 1)], rig.basic.STRING1(K));
      EXPECT_EQ(rig.alisel.KELTHR(N), c.OAUGER ? K : -7);
      const int nlev = c.SW3 ? rig.counts.LEVEXK(K, J) + 1 : 1;
      EXPECT_EQ(rig.counts.LEVELEX(N), c.SW3 ? nlev - 1 : -7);
      for (int i = 1; i <= NALILEV; ++i) EXPECT_EQ(rig.alisel.OCCG(i, N, 1) != UNSET, i <= nlev) << "level " << i;
    }
    // The whole stage list is ranked, not only the listed stages.
    EXPECT_EQ(rig.ionrange.ICMAX(1, 1, 1), 1);
    EXPECT_EQ(rig.ionrange.ICMAX(2, 1, 1), 0);
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(rig.ionrange.ICMAX(j, 6, 1), std::vector<int>({3, 4, 2, 1})[j - 1]);
  }
}

// Populations and edge data land in the entry: carbon's first entry is
// stage 3, whose levels carry the populations of stage 3 and the edge data
// of stage 3.
TEST(ContinuumSources, EntryHoldsItsStage) {
  Rig rig;
  rig.SW[2] = true;
  rig.counts.LEVEXK(6, 3) = 2;
  rig.range(6, 4);
  rig.populations(carbon.pop);
  for (int J = 1; J <= atomic::KISN; ++J)
    for (int i = 1; i <= NALILEV; ++i) {
      rig.work.edge.EDGEIP(i, J) = 1000.0 * J + i;
      rig.work.edge.EDGEFQ(i, J) = 2000.0 * J + i;
      rig.work.edge.EDGEA0(i, J) = 3000.0 * J + i;
      rig.work.edge.EDGESG(i, J) = 4000.0 * J + i;
    }
  rig.starcon.HCKT(1) = 0.0;  // keeps the LTE ratios finite with these numbers
  rig.select(6, 1);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(rig.alisel.OCCG(i, 1, 1), rig.work.OCCST2(i, 3));
    EXPECT_EQ(rig.alisel.OCCOG(i, 1, 1), rig.work.OCCST1(i, 3));
    EXPECT_EQ(rig.alisel.EIPG(i, 1), 3000.0 + i);
    EXPECT_EQ(rig.alisel.FQKTG(i, 1), 6000.0 + i);
    EXPECT_EQ(rig.alisel.ALF0G(i, 1), 9000.0 + i);
    EXPECT_EQ(rig.alisel.SAHG(i, 1), 12000.0 + i);
  }
}

// Further out the stages keep depth 1's order even where the populations
// rank them otherwise; each depth fills its own populations.
TEST(ContinuumSources, OuterDepthsFollowDepthOne) {
  for (const bool SW3 : {false, true}) {
    SCOPED_TRACE(SW3 ? "with excited levels" : "ground levels only");
    Rig rig;
    rig.optsel.OPTSELF = true;
    rig.SW[2] = SW3;
    rig.range(6, 4);
    rig.populations(carbon.pop);
    rig.select(6, 1);
    const std::vector<double> reversed = {0.0, 0.5, 0.2, 0.1, 0.3};  // would rank 2, 4, 3
    rig.populations(reversed);
    for (int L = 2; L <= NTZ; ++L) {
      rig.select(6, L);
      EXPECT_EQ(rig.alisel.ITHR(L), 3);
      EXPECT_EQ(rig.alisel.ITHRK(6, L), 1);
      for (int j = 1; j <= 4; ++j) EXPECT_EQ(rig.ionrange.ICMAX(j, 6, L), rig.ionrange.ICMAX(j, 6, 1));
      for (int N = 1; N <= 3; ++N) EXPECT_EQ(rig.alisel.OCCG(1, N, L), reversed[rig.alisel.ISTTHR(N) - 1]);
    }
  }
}

TEST(ContinuumSources, SingleStageElement) {
  Rig rig;
  rig.optsel.OPTSELF = true;
  rig.range(1, 1);
  rig.populations(hydrogen.pop);
  for (int L = 1; L <= 2; ++L) {
    rig.select(1, L);
    EXPECT_EQ(rig.alisel.NSTSEL(1), 1);
    EXPECT_EQ(rig.ionrange.ICMAX(1, 1, L), 1);
    EXPECT_EQ(rig.ionrange.ICMAX(2, 1, L), 0);
    EXPECT_EQ(rig.alisel.ITHR(L), 1);
  }
}

// Nine three-stage elements fill the list exactly; an element met with a
// full list, or the stage that would be the 28th, stays out at every depth.
TEST(ContinuumSources, TwentySevenEntriesAtMost) {
  struct Case {
    const char* what;
    int preset;  // entries already in the list
    int elements;
    int ITHR;
  };
  const std::vector<Case> cases = {
      {"nine elements fill it", 0, 9, 27},
      {"a tenth is left out", 0, 10, 27},
      {"the third stage of an element would be the 28th", 25, 1, 27},
      {"one entry short", 24, 1, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.optsel.OPTSELF = true;
    rig.populations(helium.pop);
    for (int L = 1; L <= 2; ++L) {
      rig.alisel.ITHR(L) = c.preset;
      for (int K = 1; K <= c.elements; ++K) {
        rig.range(K, 3);
        rig.select(K, L);
      }
      EXPECT_EQ(rig.alisel.ITHR(L), c.ITHR) << "depth " << L;
    }
    for (int N = c.preset + 1; N <= c.ITHR; ++N) EXPECT_NE(rig.alisel.OCCG(1, N, 2), UNSET) << "entry " << N;
    if (c.elements == 10) {
      EXPECT_GT(rig.alisel.ITHRK(10, 1), rig.alisel.ITHR(1));
      EXPECT_GT(rig.alisel.ITHRK(10, 2), rig.alisel.ITHR(2));
    }
  }
}

// A stage listed at depth 1 that is empty further out stops the run, with
// or without the excited levels.
TEST(ContinuumSources, EmptyStageFurtherOutStops) {
  struct Case {
    const char* what;
    bool SW3;
    int IMAX2;  // the range further out
    std::vector<double> pop2;
    std::string rank;  // the rank of the empty stage in the first line
  };
  const std::vector<Case> cases = {
      {"second stage empty", false, 4, {0.0, 0.2, 0.5, 0.0, 0.01}, "2"},
      {"second stage empty, levels listed", true, 4, {0.0, 0.2, 0.5, 0.0, 0.01}, "2"},
      {"first stage empty", false, 4, {0.0, 0.2, 0.0, 0.3, 0.01}, "1"},
      {"a stage that depth 1 did not rank", false, 2, {0.4, 0.2, 0.5, 0.3, 0.01}, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.SW[2] = c.SW3;
    // Depth 1 with one stage only ranks no second one.
    const bool single = c.IMAX2 != 4;
    rig.range(6, single ? 1 : 4);
    rig.populations(single ? std::vector<double>{0.4, 0.2, 0.5, 0.3, 0.01} : carbon.pop);
    rig.select(6, 1);
    rig.select(6, 2);
    rig.ionrange.IMAX(3, 6) = c.IMAX2;
    rig.populations(c.pop2);
    const core::Stop stop = testsupport::stop_of([&] { rig.select(6, 3); });
    EXPECT_EQ(stop.stop_text(), "DIFFERENT IONISATION STAGES IN T");
    ASSERT_EQ(stop.reason_lines().size(), 3u);
    const std::string& first = stop.reason_lines()[0];
    EXPECT_NE(first.find("STOP"), std::string::npos);
    EXPECT_NE(first.find(" " + c.rank + " : DIFFERENT IONISATION STAGES"), std::string::npos) << first;
    EXPECT_NE(stop.reason_lines()[1].find("NT="), std::string::npos);
    EXPECT_NE(stop.reason_lines()[2].find("IMAX(NT,K)="), std::string::npos);
  }
}

// The LTE population of a listed level relative to the ground level of the
// next stage is Saha's: n_i / (n_e n_+) = g_i / (2 g_+) (h^2 / (2 pi m_e k
// T))^(3/2) exp(h c nu / k T), here with g_i = 2 and g_+ = 1 for the ground
// level of hydrogen and g_i = 8 for its second level.
TEST(ContinuumSources, LteRatioIsSaha) {
  const double h = 6.62607015e-27, k = 1.380649e-16, me = 9.1093837015e-28, c = 2.99792458e10;
  const double pi = 3.14159265358979323846;
  const double nu1 = 109678.77, nu2 = nu1 / 4.0;
  Rig rig;
  rig.SW[2] = true;
  rig.counts.LEVEXK(1, 1) = 1;
  rig.range(1, 1);
  rig.populations(hydrogen.pop);
  rig.work.edge.EDGEIP(1, 1) = nu1;
  rig.work.edge.EDGEIP(2, 1) = nu2;
  rig.work.edge.EDGESG(1, 1) = 2.0 * 2.0707e-16;
  rig.work.edge.EDGESG(2, 1) = 8.0 * 2.0707e-16;
  const double T[2] = {30000.0, 12000.0};
  for (int L = 1; L <= 2; ++L) {
    rig.tdepth.T(L) = T[L - 1];
    rig.starcon.HCKT(L) = h * c / (k * T[L - 1]);
    rig.depth.EDENH(L) = 1.2 - 0.1 * L;
    rig.depth.HYDN(L) = 3e11 / L;
    rig.select(1, L);
    const double ne = rig.depth.EDENH(L) * rig.depth.HYDN(L);
    const double thermal = std::pow(h * h / (2.0 * pi * me * k * T[L - 1]), 1.5);
    for (int i = 1; i <= 2; ++i) {
      const double g = i == 1 ? 2.0 : 8.0, nu = i == 1 ? nu1 : nu2;
      const double y = g / 2.0 * thermal * ne * std::exp(h * c * nu / (k * T[L - 1]));
      EXPECT_NEAR(rig.alisel.OCCLG(i, 1, L) / (y * rig.work.OCCST2(1, 2)), 1.0, 2e-4) << "depth " << L;
      EXPECT_NEAR(rig.alisel.OCCLOG(i, 1, L) / (y * rig.work.OCCST1(1, 2)), 1.0, 2e-4) << "depth " << L;
    }
  }
}

// The caller's position in the calculation list moves on at depth 1 when
// the element is not the one it points at.
TEST(ContinuumSources, CalculationListPosition) {
  struct Case {
    int IE, K, L, after;
  };
  const std::vector<Case> cases = {{1, 1, 1, 1}, {1, 2, 1, 2}, {3, 6, 1, 3}, {3, 7, 1, 4}, {1, 2, 2, 1}};
  for (const Case& c : cases) {
    Rig rig;
    rig.range(c.K, 2);
    rig.populations(helium.pop);
    if (c.L > 1) rig.select(c.K, 1);
    rig.IE = c.IE;
    rig.select(c.K, c.L);
    EXPECT_EQ(rig.IE, c.after) << "IE " << c.IE << " K " << c.K << " L " << c.L;
  }
}

}  // namespace
