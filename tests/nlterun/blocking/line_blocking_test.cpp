// \brief Tests of the blocking factors on the continuum grid: when they
// apply, the covered range, matched, interpolated and edge-side factors,
// and the supernova window.
#include "nlterun/blocking/line_blocking.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/stops.hpp"

namespace {

using namespace nlte;

// A blocking grid at 10, 20, 30, 40 Kayser with factors 0.1 i (J) and
// 0.2 i (H) at depth 1 and twice that at depth 2; continuum points 5, 10,
// 15, ..., 60.
struct Grid {
  std::unique_ptr<FREQGRID> fg = std::make_unique<FREQGRID>();
  core::Array1<double> FREQBL{4};
  core::Array2<double> BFJ{4, 2}, BFH{4, 2};
  Grid() {
    fg->NF = 12;
    for (int k = 1; k <= 12; ++k) fg->FREQ(k) = 5.0 * k;
    for (int i = 1; i <= 4; ++i) {
      FREQBL(i) = 10.0 * i;
      for (int L = 1; L <= 2; ++L) {
        BFJ(i, L) = 0.1 * i * L;
        BFH(i, L) = 0.2 * i * L;
      }
    }
  }
  BlockingFactors factors() const { return {4, FREQBL, BFJ, BFH}; }
};

}  // namespace

TEST(DynamicBlocking, applies_from_the_scheduled_iteration_and_finds_the_covered_range) {
  struct Case {
    int NIT, NITC, NITB;
    bool active;
  };
  const Grid g;
  MODOPT mo;
  for (const Case c : {Case{7, 2, 0, false}, Case{8, 2, 0, true}, Case{39, 1, 0, false}, Case{40, 1, 0, true},
                       Case{9, 1, 1, false}, Case{10, 1, 1, true}}) {
    DynamicBlocking dyn;
    core::OutputChannel out;
    BLOCKINIT(dyn, false, c.NIT, c.NITC, c.NITB, mo, 20, 4, *g.fg, g.factors(), out);
    EXPECT_EQ(dyn.OPTBLACT, c.active) << c.NIT << " " << c.NITC << " " << c.NITB;
    if (c.active) {
      EXPECT_EQ(dyn.NFBMIN, 2);  // 10 Kayser
      EXPECT_EQ(dyn.NFBMAX, 8);  // 40 Kayser
      EXPECT_EQ(dyn.IBL, 2);
      EXPECT_NE(out.text().find("EXTERNAL LINE BLOCKING INCLUDED AT NIT ="), std::string::npos);
    }
  }
}

// The fields JBLOCK works on: depth points 1 and 2 on blocking points 2
// and 1, every mean intensity J0, every flux 1.
struct JblockFields {
  DynamicBlocking dyn;
  core::Array1<int> IXINT{2};
  core::Array1<double> XJI{2}, XHI{2}, XHOUT{12};
  core::Array2<double> XJ2{NFMAX, NDMAX}, XH{NFMAX, NDMAX};
  explicit JblockFields(double J0) {
    dyn.IBL = 2;
    IXINT(1) = 2;
    IXINT(2) = 1;
    XJI.fill(J0);
    XHI.fill(1.0);
    XHOUT.fill(1.0);
    XJ2.fill(J0);
    XH.fill(1.0);
  }
};

TEST(DynamicBlocking, factors_matched_interpolated_or_from_below_an_edge) {
  struct Case {
    int K;
    double XHOUT_K, XHOUT_next, fJ1;
  };
  // The search starts at point 2: 15 Kayser lies between points 1 and 2;
  // 20 matches point 2; 25 interpolates, or takes point 2 alone when the
  // emergent flux drops by more than 3 just above it.
  for (const Case c : {Case{3, 1.0, 1.0, 0.15}, Case{4, 1.0, 1.0, 0.2}, Case{5, 1.0, 1.0, 0.25},
                       Case{5, 4.0, 1.0, 0.2}}) {
    Grid g;
    JblockFields f(1.0);
    auto& [dyn, IXINT, XJI, XHI, XHOUT, XJ2, XH] = f;
    XHOUT(c.K) = c.XHOUT_K;
    XHOUT(c.K + 1) = c.XHOUT_next;
    core::OutputChannel out;
    JBLOCK(2, c.K, dyn, IXINT, XJI, XHI, *g.fg, g.factors(), XHOUT, XJ2, XH, out);
    EXPECT_NEAR(XJ2(c.K, 1), c.fJ1, 1e-14) << c.K;
    EXPECT_NEAR(XJ2(c.K, 2), 2.0 * c.fJ1, 1e-14) << c.K;
    EXPECT_NEAR(XH(c.K, 1), 2.0 * c.fJ1, 1e-14) << c.K;
    EXPECT_NEAR(XJI(2), c.fJ1, 1e-14) << c.K;
    EXPECT_NEAR(XHI(1), 4.0 * c.fJ1, 1e-14) << c.K;
  }
}

// Beyond a nebula's ionisation front the formal solution's continuum J is
// dark and its lines outshine it by 1e10: the lines' own light, J_line -
// J_cont of the formal solution, is an intensity that does not grow when
// the continuum field of a later iteration does. Where the formal
// continuum is the brighter one (factors interpolated across an edge from
// its bright side) the excess is no more than the factor gives the field.
// A factor below 1 (the lines block the continuum) scales with the field,
// as in a star.
TEST(DynamicBlocking, in_a_nebula_the_lines_own_light_is_added_and_does_not_grow_with_the_field) {
  struct Case {
    double fJ, Jc, Jnow;  // factor and formal continuum J at 20 Kayser, field now
    bool nebula;
    double expected;
  };
  for (const Case c : {
           // The dark zone: the field grew 1e10 over the formal solution's.
           // Old rule: 1e-20 x 1e10 = 1e-10, an ionising source of its own.
           Case{1e10, 1e-30, 1e-20, true, 1e-20 + (1e10 - 1.0) * 1e-30},
           // The same field in a star keeps the factor.
           Case{1e10, 1e-30, 1e-20, false, 1e-10},
           // Where the field is the formal solution's, both rules agree.
           Case{1e10, 1e-30, 1e-30, true, 1e-20},
           // Just shortward of the Lyman edge, factor and continuum J from
           // the bright side: adding 2 x 1e-18 would outshine the dark
           // field 1e10 times.
           Case{3.0, 1e-18, 1e-28, true, 3e-28},
           // Blocking lines scale with the field in a nebula as well.
           Case{0.25, 1e-3, 2e-3, true, 5e-4},
           Case{1.0, 1e-3, 2e-3, true, 2e-3},
       }) {
    Grid g;
    for (int L = 1; L <= 2; ++L) g.BFJ(2, L) = c.fJ;
    core::Array2<double> CONTJ{4, 2};
    CONTJ.fill(c.Jc);
    BlockingFactors bf = g.factors();
    bf.CONTJ = c.nebula ? &CONTJ : nullptr;
    JblockFields f(c.Jnow);
    auto& [dyn, IXINT, XJI, XHI, XHOUT, XJ2, XH] = f;
    core::OutputChannel out;
    JBLOCK(2, 4, dyn, IXINT, XJI, XHI, *g.fg, bf, XHOUT, XJ2, XH, out);  // 20 Kayser: blocking point 2
    for (int L = 1; L <= 2; ++L) {
      SCOPED_TRACE(testing::Message() << "fJ " << c.fJ << " Jc " << c.Jc << " J " << c.Jnow << " nebula "
                                      << c.nebula << " L " << L);
      EXPECT_NEAR(XJ2(4, L), c.expected, 1e-12 * c.expected);
      EXPECT_EQ(XJI(IXINT(L)), XJ2(4, L));
      EXPECT_NEAR(XH(4, L), 0.4 * L, 1e-14);  // the flux keeps its factor
    }
  }
}

TEST(DynamicBlocking, a_frequency_beyond_the_grid_stops) {
  Grid g;
  DynamicBlocking dyn;
  core::Array1<int> IXINT{2};
  IXINT(1) = IXINT(2) = 1;
  core::Array1<double> XJI{2}, XHI{2}, XHOUT{12};
  core::Array2<double> XJ2{NFMAX, NDMAX}, XH{NFMAX, NDMAX};
  core::OutputChannel out;
  EXPECT_THROW(JBLOCK(2, 9, dyn, IXINT, XJI, XHI, *g.fg, g.factors(), XHOUT, XJ2, XH, out), core::Stop);
  EXPECT_NE(out.text().find("FREQUENCY NOT FOUND IN JBLOCK"), std::string::npos);
}

TEST(DynamicBlocking, supernova_window_opens_at_the_threshold_and_closes_above_it) {
  DynamicBlocking dyn;
  core::OutputChannel out;
  CONTROLIB(2.0, 1.0, 5000e-8, 1, dyn, out);
  EXPECT_FALSE(dyn.SNWIN);
  CONTROLIB(1.0, 1.0, 4000e-8, 1, dyn, out);  // equal opens
  EXPECT_TRUE(dyn.SNWIN);
  EXPECT_DOUBLE_EQ(dyn.SNWAV1, 4000.0);
  CONTROLIB(1.5, 1.0, 3000e-8, 1, dyn, out);
  EXPECT_FALSE(dyn.SNWIN);
  EXPECT_DOUBLE_EQ(dyn.SNWAV2, 3000.0);
  CONTROLIB(0.5, 1.0, 2000e-8, 1, dyn, out);  // closed for this sweep
  EXPECT_FALSE(dyn.SNWIN);
  CONTROLIB2(1.0, 1.0, dyn);
  EXPECT_FALSE(dyn.SNWIN);
  CONTROLIB2(0.99, 1.0, dyn);
  EXPECT_TRUE(dyn.SNWIN);

  DynamicBlocking bad;
  CONTROLIB(0.5, 1.0, 3000e-8, 1, bad, out);
  EXPECT_THROW(CONTROLIB(1.5, 1.0, 4000e-8, 1, bad, out), core::Stop);
}
