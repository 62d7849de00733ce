// \brief The sorted edge list and its change flag, and the sampling points
// merged into the grid with their line values.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "nlterun/grid/edges.hpp"
#include "nlterun/grid/sampling_points.hpp"

namespace {

using namespace nlte;

// Two slots: ion 3 with edges at 300 and 100 Kayser, ion 7 with one at 200.
std::unique_ptr<SlotEdges> two_slots(int ion_a = 3, int ion_b = 7) {
  auto s = std::make_unique<SlotEdges>();
  s->NSLOT = {2, 1};
  const struct {
    int ion, nlev;
    double nu[2];
  } slot[] = {{ion_a, 2, {300.0, 100.0}}, {ion_b, 1, {200.0, 0.0}}};
  for (int i = 1; i <= 2; ++i) {
    s->IONSLT(i) = slot[i - 1].ion;
    s->IONSYM(i) = i == 1 ? "C" : "N";
    s->NLEVSL(i) = slot[i - 1].nlev - 1;
    for (int j = 1; j <= slot[i - 1].nlev; ++j) {
      s->EDGFRQ(j, i) = slot[i - 1].nu[j - 1];
      s->EDGALF(j, i) = 1e-18 * j;
      for (int L = 1; L <= 2; ++L) {
        s->EDGOCC(L, j, i) = 10.0 * i + j + L;
        s->EDGLTE(L, j, i) = 5.0 * i + j;
      }
    }
  }
  return s;
}

TEST(IonisationEdges, sorted_by_threshold_with_their_levels_and_energies) {
  EdgeList e;
  ORDER(1, 1, 0, 10, {false, false, false, true}, false, 2, *two_slots(), e);
  ASSERT_EQ(e.NEDGE, 3);
  const struct {
    double nu;
    int ion, lev;
    double occ1;
  } want[] = {{100.0, 3, 2, 13.0}, {200.0, 7, 1, 22.0}, {300.0, 3, 1, 12.0}};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(e.EDFRQ(k), want[k - 1].nu);
    EXPECT_EQ(e.EDION(k), want[k - 1].ion);
    EXPECT_EQ(e.EDLEV(k), want[k - 1].lev);
    EXPECT_EQ(e.EDOCC(1, k), want[k - 1].occ1);
    EXPECT_DOUBLE_EQ(e.EDENG(k), want[k - 1].nu * 6.6262e-27 * 2.997925e10);
    EXPECT_DOUBLE_EQ(e.EDBDEP(k), e.EDOCC(1, k) / e.EDLTE(1, k));
  }
  // Without EXSW(4) one ground edge per slot; phase 2 takes NSLOT(2) + 1 slots.
  EdgeList g;
  ORDER(2, 1, 0, 10, {false, false, false, false}, false, 2, *two_slots(), g);
  EXPECT_EQ(g.NEDGE, 2);
  EXPECT_EQ(g.EDFRQ(1), 200.0);
  EXPECT_EQ(g.EDFRQ(2), 300.0);
}

TEST(IonisationEdges, new_edge_list_flag) {
  const struct {
    const char* when;
    int NIT, NITB, ion_b;
    bool set;
  } cases[] = {{"first iteration", 1, 0, 7, true},
               {"same ions", 2, 0, 7, false},
               {"another ion", 2, 0, 8, true},
               {"iteration KILL4 of a later pass", 10, 1, 7, true},
               {"iteration KILL4 of the first pass", 10, 0, 7, false}};
  for (const auto& c : cases) {
    EdgeList e;
    ORDER(1, 1, 0, 10, {false, false, false, true}, false, 2, *two_slots(), e);
    e.EDGNEW = false;  // cleared by the iteration control
    ORDER(1, c.NIT, c.NITB, 10, {false, false, false, true}, false, 2, *two_slots(3, c.ion_b), e);
    EXPECT_EQ(e.EDGNEW, c.set) << c.when;
  }
}

// A grid of ten points and four sampling points in the window 900..1100
// Angstrom (ln-spaced), one of them placed on a grid point. The grid's edge
// labels count the edges at or below each point: one edge at the first
// point, one at 120000 Kayser, beyond the sampling window.
struct Sampling {
  std::unique_ptr<SAMPOPA> s = std::make_unique<SAMPOPA>();
  std::unique_ptr<COMLB4> lb = std::make_unique<COMLB4>();
  FREQGRID fg;
  GRIDLAB lab;
  SAMPIDX idx;
  BLKSAMP b;
  std::vector<double> old = {80000, 90000, 95000, 100000, 102000, 104000, 106000, 108000, 120000, 130000};
  std::vector<int> labels = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

  Sampling() {
    b.NSAMP = 4;
    b.WAVBLUE = 900.0;
    b.WAVRED = 1100.0;
    for (int k = 1; k <= 4; ++k)
      for (int L = 1; L <= 2; ++L) {
        s->sample.OPAS1(L, k) = 10.0 * k + L;
        s->sample.OPAS2(L, k) = 100.0 * k + L;
      }
  }
  void run() {
    fg.NF = static_cast<int>(old.size());
    for (int i = 1; i <= fg.NF; ++i) {
      fg.FREQ(i) = old[i - 1];
      lab.NEFREQ(i) = labels[i - 1];
    }
    FRESAMP(2, b, *s, fg, lab, idx, *lb);
  }
};

TEST(SamplingPoints, merged_in_ascending_order_with_labels_and_line_values) {
  Sampling m;
  m.run();
  const double step = std::log(1100.0 / 900.0) / 4.0;
  EXPECT_DOUBLE_EQ(m.idx.SLSTEP, step);
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(m.s->sample.XSAMP(k), 900.0 * std::exp((k - 0.5) * step), 1e-9);
  ASSERT_EQ(m.fg.NF, 14);
  for (int i = 2; i <= m.fg.NF; ++i) EXPECT_GT(m.fg.FREQ(i), m.fg.FREQ(i - 1));
  for (int k = 1; k <= 4; ++k) {
    const int p = m.idx.IXSAMP(k);
    EXPECT_EQ(m.idx.KSAMP(p), k);
    EXPECT_NEAR(m.fg.FREQ(p), 1e8 / m.s->sample.XSAMP(k), 1e-6);
    // The label of the old point that follows it.
    EXPECT_EQ(m.lab.NEFREQ(p), m.lab.NEFREQ(p + 1));
    EXPECT_EQ(m.lb->CHILB(2, p), m.s->sample.OPAS1(2, k));
    EXPECT_EQ(m.lb->ETALB(1, p), m.s->sample.OPAS2(1, k));
  }
  // Old points between the sampling points (not the two highest): linear
  // in wavenumber; outside and between the two highest: zero.
  for (int i = 1; i <= m.fg.NF; ++i) {
    if (m.idx.KSAMP(i) != 0) continue;
    const double nu = m.fg.FREQ(i);
    const int lo = m.idx.IXSAMP(4), second = m.idx.IXSAMP(2), hi = m.idx.IXSAMP(1);
    if (i > lo && i < second) {
      int a = i - 1, c = i + 1;
      while (m.idx.KSAMP(a) == 0) --a;
      while (m.idx.KSAMP(c) == 0) ++c;
      const double w = (nu - m.fg.FREQ(a)) / (m.fg.FREQ(c) - m.fg.FREQ(a));
      EXPECT_NEAR(m.lb->CHILB(1, i), (1 - w) * m.lb->CHILB(1, a) + w * m.lb->CHILB(1, c), 1e-9) << nu;
    } else {
      EXPECT_EQ(m.lb->CHILB(1, i), 0.0) << nu << " " << (i > second && i < hi);
    }
  }
  EXPECT_EQ(m.lb->NSFIRST, m.idx.IXSAMP(4));
  EXPECT_EQ(m.lb->NSLAST, m.idx.IXSAMP(1));
}

TEST(SamplingPoints, a_point_on_a_grid_point_goes_just_below_it_and_the_wavelengths_stay) {
  Sampling m;
  m.run();
  Sampling again;
  again.idx = m.idx;
  again.s->sample.XSAMP = m.s->sample.XSAMP;
  again.old[3] = 1e8 / m.s->sample.XSAMP(2);  // an old point on sampling point 2
  again.b.WAVRED = 2000.0;             // a changed window leaves the sampling points
  again.run();
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(again.s->sample.XSAMP(k), m.s->sample.XSAMP(k));
  const int p = again.idx.IXSAMP(2);
  EXPECT_NEAR(again.fg.FREQ(p + 1) - again.fg.FREQ(p), 1e-8, 1e-9);
  EXPECT_EQ(again.idx.KSAMP(p + 1), 0);
}

// Six sampling points (ascending wavenumber 92442, 95586, 98837, 102199,
// 105674, 109268 Kayser for k = 6..1) and an old grid with edges at 94000
// and 95000 (both inside one sampling interval) and at 100000 Kayser (its
// point just below at 99995), and a strong line at sampling point 4, just
// longward of the edge at 100000.
TEST(SamplingPoints, line_values_stay_on_their_side_of_an_ionisation_edge) {
  Sampling m;
  m.b.NSAMP = 6;
  m.old = {80000, 93000, 93995, 94000, 94500, 94995, 95000, 95500, 97000, 99995, 100000,
           101000, 103000, 104000, 107000, 120000, 130000};
  m.labels = {1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5};
  for (int k = 1; k <= 6; ++k)
    for (int L = 1; L <= 2; ++L) {
      m.s->sample.OPAS1(L, k) = k == 4 ? 1e4 * L : 10.0 * k + L;
      m.s->sample.OPAS2(L, k) = k == 4 ? 3e4 * L : 100.0 * k + L;
    }
  m.run();
  ASSERT_EQ(m.fg.NF, 23);
  // Sampling point k takes the label of the old point that follows it.
  const int sampling_labels[6] = {5, 4, 4, 3, 3, 1};
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(m.lab.NEFREQ(m.idx.IXSAMP(k)), sampling_labels[k - 1]) << k;

  // What each old point takes: both neighbours k_hi, k_lo (linear in
  // wavenumber), one of them alone, or nothing.
  enum Take { BOTH, UPPER, LOWER, NONE };
  const struct {
    double nu;
    Take take;
    int k_hi;  // the sampling point above it; k_hi + 1 is the one below
  } cases[] = {
      {93000, LOWER, 5},   {93995, LOWER, 5},   {94000, NONE, 5},    {94500, NONE, 5},
      {94995, NONE, 5},    {95000, UPPER, 5},   {95500, UPPER, 5},   {97000, BOTH, 4},
      {99995, LOWER, 3},   {100000, UPPER, 3},  {101000, UPPER, 3},  {103000, BOTH, 2},
      {104000, BOTH, 2},   {107000, NONE, 1},   {80000, NONE, 0},    {120000, NONE, 0},
  };
  for (const auto& c : cases) {
    int p = 1;
    while (p <= m.fg.NF && m.fg.FREQ(p) != c.nu) ++p;
    ASSERT_LE(p, m.fg.NF) << c.nu;
    for (int L = 1; L <= 2; ++L) {
      double chi = 0.0, eta = 0.0;
      const auto& S = m.s->sample;
      if (c.take == BOTH) {
        const double lo = 1e8 / S.XSAMP(c.k_hi + 1), hi = 1e8 / S.XSAMP(c.k_hi);
        const double w = (c.nu - lo) / (hi - lo);
        chi = w * S.OPAS1(L, c.k_hi) + (1 - w) * S.OPAS1(L, c.k_hi + 1);
        eta = w * S.OPAS2(L, c.k_hi) + (1 - w) * S.OPAS2(L, c.k_hi + 1);
      } else if (c.take != NONE) {
        const int k = c.take == UPPER ? c.k_hi : c.k_hi + 1;
        chi = S.OPAS1(L, k);
        eta = S.OPAS2(L, k);
      }
      EXPECT_NEAR(m.lb->CHILB(L, p), chi, 1e-9 * std::abs(chi)) << c.nu << " L=" << L;
      EXPECT_NEAR(m.lb->ETALB(L, p), eta, 1e-9 * std::abs(eta)) << c.nu << " L=" << L;
    }
  }
}

}  // namespace
