// \brief The free-free list built from hand-made stage populations: which
// ions enter, with what density, and how the kept count carries the first
// two elements' entries into the iterations that treat only the others.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "nlterun/alisel/free_free.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

struct Element {
  int K, ILOW, IMAX;
  std::array<double, 9> P;
};

// Stage populations 1/10^J relative to hydrogen, so each entry's density
// names its stage.
std::array<double, 9> decades() {
  std::array<double, 9> p{};
  for (int J = 1; J <= 9; ++J) p[static_cast<std::size_t>(J - 1)] = std::pow(10.0, -J);
  return p;
}

core::Array1<double> hydrogen_density() {
  core::Array1<double> h(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) h(L) = 1e10 * L;
  return h;
}

TEST(FreeFree, ListContents) {
  struct Expect {
    int K, J;
  };
  struct Case {
    const char* what;
    bool OPTFF;
    std::vector<Element> elements;
    std::vector<Expect> list;
  };
  const auto p = decades();
  const std::vector<Case> cases = {
      {"hydrogen gives the proton", true, {{1, 1, 1, p}}, {{1, 2}}},
      {"the lowest stage never enters", true, {{6, 1, 3, p}}, {{6, 2}, {6, 3}, {6, 4}}},
      {"from the lowest treated stage up to the one above the highest", true, {{8, 3, 5, p}},
       {{8, 3}, {8, 4}, {8, 5}, {8, 6}}},
      {"elements are appended in call order", true, {{1, 1, 1, p}, {2, 1, 2, p}, {26, 2, 3, p}},
       {{1, 2}, {2, 2}, {2, 3}, {26, 2}, {26, 3}, {26, 4}}},
      {"without OPTFF only hydrogen and helium", false, {{1, 1, 1, p}, {6, 1, 3, p}, {2, 1, 2, p}},
       {{1, 2}, {2, 2}, {2, 3}}},
  };
  const auto HYDN = hydrogen_density();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeFreeContributors ffc(c.OPTFF, false, 10);
    FreeFreeList ff;
    for (int L : {1, 7}) {
      ffc.restore(0, ff);
      for (const Element& e : c.elements) ffc.add(ff, e.K, L, e.P, e.ILOW, e.IMAX, HYDN);
      ASSERT_EQ(ff.NFF, static_cast<int>(c.list.size()));
      for (int n = 1; n <= ff.NFF; ++n) {
        const Expect& x = c.list[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(ff.FFEL(n), x.K);
        EXPECT_EQ(ff.FFZ(n), x.J);
        EXPECT_DOUBLE_EQ(ff.FFW(L, n), std::pow(10.0, -x.J) * 1e10 * L);
      }
    }
  }
}

// Phase 2 starts with all elements (count kept at iteration 1, or KILL4 with
// OPT6); iterations treating only the later elements start from that count.
TEST(FreeFree, KeptCountOfTheFirstElements) {
  struct Case {
    bool OPT6;
    int NITC, NIT;
    int after_restore2;  // count after restore(2)
  };
  const std::vector<Case> cases = {
      {false, 2, 1, 3},  {false, 1, 1, 0}, {false, 2, 2, 0},
      {true, 2, 10, 3},  {true, 2, 9, 0},  {false, 2, 10, 0},
  };
  const auto HYDN = hydrogen_density();
  const auto p = decades();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "OPT6 " << c.OPT6 << " NITC " << c.NITC << " NIT " << c.NIT);
    FreeFreeContributors ffc(true, c.OPT6, 10);
    FreeFreeList ff;
    ffc.add(ff, 1, 1, p, 1, 1, HYDN);
    ffc.add(ff, 2, 1, p, 1, 2, HYDN);
    ffc.save(c.NITC, c.NIT, ff);
    ffc.add(ff, 6, 1, p, 2, 4, HYDN);
    ASSERT_EQ(ff.NFF, 7);
    ffc.restore(2, ff);
    EXPECT_EQ(ff.NFF, c.after_restore2);
    ffc.restore(0, ff);
    EXPECT_EQ(ff.NFF, 0);
  }
}

TEST(FreeFree, FullListStops) {
  FreeFreeContributors ffc(true, false, 10);
  FreeFreeList ff;
  const auto HYDN = hydrogen_density();
  const auto p = decades();
  ff.NFF = NFFMAX - 1;
  ffc.add(ff, 1, 3, p, 1, 1, HYDN);
  EXPECT_EQ(ff.NFF, NFFMAX);
  EXPECT_EQ(testsupport::stop_text([&] { ffc.add(ff, 1, 3, p, 1, 1, HYDN); }), "OCCFF: FREE-FREE LIST FULL");
  ff.NFF = 0;
  EXPECT_EQ(testsupport::stop_text([&] { ffc.add(ff, 6, 3, p, 1, 9, HYDN); }), "OCCFF: STAGE OUT OF RANGE");
}

}  // namespace
