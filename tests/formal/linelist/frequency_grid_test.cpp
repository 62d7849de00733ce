// \brief Tests of the wavelength grid of the formal solution (step counts,
// the capacity of 4375 points, boundary-table points, windows) and of the
// line index: monotone, and every line that can act at a point is in its
// span.
#include "formal/linelist/frequency_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "support/stops.hpp"

namespace {

using namespace formal;

// Checks the wavelength grid in its several modes and then the index that maps a grid point and a
// velocity bin to a span of the sorted line list. GridInputs owns the boundary table and the
// window settings and packs them into a request; the grid that frequency_grid returns is also the
// input of line_index. Grid checks compare end points and counts with worked cases and the inner
// spacing with expect_subinterval_structure. The line index is compared with a plain search
// through the list. C is in cm/s; in the spacing checks it is a common factor, so wavelengths in
// Angstrom can be used directly.
constexpr double C = 2.997925e10;

struct GridInputs {
  std::unique_ptr<BoundaryTable> boundary = std::make_unique<BoundaryTable>();
  std::unique_ptr<FORMCTL> ctl = std::make_unique<FORMCTL>();
  int NFLXIN = 0;
  // A boundary table of n points 1000, 1010, ... Angstrom (in cm).
  void table(int n) {
    NFLXIN = n;
    // The table is in cm while limits and grid are in Angstrom. With n = 100 it ends at 1990
    // Angstrom.
    for (int i = 1; i <= n; ++i) boundary->WAVEKUR(i) = (1000.0 + 10.0 * (i - 1)) * 1e-8;
  }
  // RESOL also selects the mode: a positive value is the step in Angstrom, 0 fills the full
  // capacity between the limits, -1 takes the points of the boundary table and -2 the windows in
  // ctl.
  GridRequest request(double RESOL, double AMI, double AMA, double WL005 = 0.0, double WL995 = 0.0) const {
    return {RESOL, AMI, AMA, WL005, WL995, *boundary, NFLXIN, *ctl};
  }
};

// The four inner points of every subinterval of five steps are equidistant
// in frequency, and the boundaries of the subintervals of one range have a
// common ratio.
void expect_subinterval_structure(const core::Array1<double>& W, int first, int NP) {
  // Integer division leaves out up to four points after the last whole subinterval, so a caller
  // has to check those itself.
  const int NS = (NP - 1) / 5;
  for (int k = 0; k < NS; ++k) {
    const int a = first + 5 * k;
    // Neighbouring subintervals share a boundary point. Frequency falls as the index rises, so d
    // is positive.
    const double d = (C / W(a) - C / W(a + 5)) / 5.0;
    for (int m = 1; m <= 5; ++m) EXPECT_NEAR(C / W(a + m - 1) - C / W(a + m), d, 1e-9 * d) << a + m;
    if (k > 0) {
      // A common ratio means that the boundaries are equidistant in the logarithm of wavelength,
      // unlike the points between them.
      EXPECT_NEAR(W(a + 5) / W(a), W(a) / W(a - 5), 1e-12);
    }
  }
}

}  // namespace

TEST(FormalGrid, step_counts_are_raised_to_whole_subintervals) {
  struct Case {
    double W1, W2, R;
    int points;
  };
  // 12.7 steps become 15 and so 16 points, and 4.99 become 5 and so 6 points, but half a step
  // counts as none and leaves one point. The last case gives 10001 points, so the capacity of the
  // grid is not applied in this function.
  const Case cases[] = {{1000.0, 1012.7, 1.0, 16}, {1000.0, 1010.0, 1.0, 11}, {1000.0, 1005.0, 1.0, 6},
                        {1000.0, 1004.99, 1.0, 6}, {1000.0, 1000.5, 1.0, 1},  {0.0, 10000.0, 1.0, 10001}};
  for (const Case& c : cases) EXPECT_EQ(points_for_step(c.W1, c.W2, c.R), c.points) << c.W2;
}

TEST(FormalGrid, one_range_spans_its_limits_and_enlarges_a_step_beyond_the_capacity) {
  struct Case {
    const char* name;
    double RESOL, W1, W2, WL005, WL995;
    int NFACT;
    double lo, hi, resol_out;
    bool enlarged;
  };
  // 10000 steps do not fit, so the step becomes 1000 / 4374 Angstrom and the 4375 points are used
  // up. With RESOL = 0 the force range can widen the limits but not narrow them: 900 to 2100
  // replaces 1000 to 2000, while 1200 to 1800 changes nothing.
  const Case cases[] = {
      {"step of 100 A", 100.0, 1000.0, 2000.0, 0.0, 0.0, 11, 1000.0, 2000.0, 100.0, false},
      {"step of 12.7 steps", 1.0, 1000.0, 1012.7, 0.0, 0.0, 16, 1000.0, 1012.7, 1.0, false},
      {"10000 steps", 0.1, 1000.0, 2000.0, 0.0, 0.0, 4375, 1000.0, 2000.0, 1000.0 / 4374.0, true},
      {"force range inside", 0.0, 1000.0, 2000.0, 1200.0, 1800.0, 4375, 1000.0, 2000.0, 0.0, false},
      {"force range wider", 0.0, 1000.0, 2000.0, 900.0, 2100.0, 4375, 900.0, 2100.0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridInputs s;
    core::OutputChannel out;
    const WavelengthGrid g = frequency_grid(s.request(c.RESOL, c.W1, c.W2, c.WL005, c.WL995), out);
    EXPECT_EQ(g.NFACT, c.NFACT);
    EXPECT_EQ(g.ANGSTMI, c.lo);
    EXPECT_EQ(g.ANGSTMA, c.hi);
    EXPECT_DOUBLE_EQ(g.RESOL, c.resol_out);
    EXPECT_EQ(out.text().find(" CHOOSEN RESOLUTION TO SMALL, USED VALUE = ") != std::string::npos, c.enlarged);
    const int NS = (g.NFACT - 1) / 5;
    EXPECT_DOUBLE_EQ(g.WAVEL(1), c.lo);
    // The upper limit is met at the end of the last whole subinterval, not always at the last
    // point. With NFACT = 4375, NS is 874 and the limit falls on point 4371; the four points after
    // it lie beyond the limit.
    EXPECT_NEAR(g.WAVEL(5 * NS + 1), c.hi, 1e-9 * c.hi);
    for (int j = 2; j <= g.NFACT; ++j) ASSERT_GT(g.WAVEL(j), g.WAVEL(j - 1)) << j;
    expect_subinterval_structure(g.WAVEL, 1, g.NFACT);
    // Points beyond whole subintervals continue the last frequency step.
    for (int j = 5 * NS + 2; j <= g.NFACT; ++j)
      EXPECT_NEAR(C / g.WAVEL(j - 1) - C / g.WAVEL(j), C / g.WAVEL(5 * NS) - C / g.WAVEL(5 * NS + 1),
                  1e-9 * C / g.WAVEL(j));
  }
}

TEST(FormalGrid, boundary_table_points_between_the_limits) {
  struct Case {
    double AMI, AMA;
    int NFACT;
    double first, last;
    const char* stop;
  };
  // A limit selects the first table point at or above it. 1021 and 1099 therefore give 1030 to
  // 1100, eight points, with the last one outside the requested range. A limit above 1990 finds no
  // point and stops the run, with a message that tells the lower limit from the upper one.
  const Case cases[] = {
      {1000.0, 1990.0, 100, 1000.0, 1990.0, nullptr},  // the whole table
      {1020.0, 1100.0, 9, 1020.0, 1100.0, nullptr},    // limits on table points
      {1021.0, 1099.0, 8, 1030.0, 1100.0, nullptr},    // first points at or above the limits
      {2000.0, 2100.0, 0, 0.0, 0.0, "ANGSTMI NOT FOUND IN WAVEKUR"},
      {1500.0, 2100.0, 0, 0.0, 0.0, "ANGSTMA NOT FOUND IN WAVEKUR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.AMI);
    GridInputs s;
    s.table(100);
    core::OutputChannel out;
    if (c.stop) {
      EXPECT_EQ(testsupport::stop_text([&] { frequency_grid(s.request(-1.0, c.AMI, c.AMA), out); }), c.stop);
      continue;
    }
    const WavelengthGrid g = frequency_grid(s.request(-1.0, c.AMI, c.AMA), out);
    EXPECT_EQ(g.NFACT, c.NFACT);
    EXPECT_NEAR(g.WAVEL(1), c.first, 1e-9);
    EXPECT_NEAR(g.WAVEL(g.NFACT), c.last, 1e-9);
  }
}

TEST(FormalGrid, windows_are_appended_in_order_up_to_the_capacity) {
  struct Window {
    double lo, hi, res;
  };
  struct Case {
    std::vector<Window> windows;
    int NFACT;  // 0: the run stops
  };
  // The first case needs 302 points. The second would need 4403, more than 4375, and stops; a
  // single window of 4371 still fits.
  const Case cases[] = {
      {{{1000.0, 1100.0, 1.0}, {1200.0, 1300.0, 0.5}}, 101 + 201},
      {{{1000.0, 1500.0, 1.0}, {2000.0, 3000.0, 1.0}, {4000.0, 6900.0, 1.0}}, 0},  // 501 + 1001 + 2901
      {{{1000.0, 5370.0, 1.0}}, 4371},
      {{}, 0},
  };
  for (const Case& c : cases) {
    GridInputs s;
    s.ctl->NWIN = static_cast<int>(c.windows.size());
    for (int w = 1; w <= s.ctl->NWIN; ++w) {
      s.ctl->WINLO(w) = c.windows[static_cast<std::size_t>(w - 1)].lo;
      s.ctl->WINHI(w) = c.windows[static_cast<std::size_t>(w - 1)].hi;
      s.ctl->WINRES(w) = c.windows[static_cast<std::size_t>(w - 1)].res;
    }
    core::OutputChannel out;
    if (c.NFACT == 0) {
      const std::string stop = testsupport::stop_text([&] { frequency_grid(s.request(-2.0, 0.0, 0.0), out); });
      // Of the two stopping cases, the one with three windows is the overflow and the other has no
      // window at all.
      EXPECT_EQ(stop, s.ctl->NWIN == 3 ? "TOO MANY FREQUENCY POINTS" : "OPAIND: NO SPECTRAL WINDOW FOR THE GRID");
      continue;
    }
    const WavelengthGrid g = frequency_grid(s.request(-2.0, 0.0, 0.0), out);
    EXPECT_EQ(g.NFACT, c.NFACT);
    // Windows may differ in step, and the grid reports the step of the last one, 0.5 in the first
    // case.
    EXPECT_EQ(g.RESOL, c.windows.back().res);
    int first = 1;
    for (const Window& w : c.windows) {
      const int NP = points_for_step(w.lo, w.hi, w.res);
      EXPECT_DOUBLE_EQ(g.WAVEL(first), w.lo);
      EXPECT_NEAR(g.WAVEL(first + NP - 1), w.hi, 1e-9 * w.hi);
      expect_subinterval_structure(g.WAVEL, first, NP);
      // Windows do not share points: the first one fills points 1 to 101, so the second starts at
      // 102.
      first += NP;
    }
    for (int j = 2; j <= g.NFACT; ++j) ASSERT_GT(g.WAVEL(j), g.WAVEL(j - 1));
    EXPECT_NE(out.text().find(" (MAX         4375 )"), std::string::npos) << out.text();
  }
}

TEST(LineIndex, is_monotone_and_spans_every_line_that_can_act) {
  // A grid of 1000..1100 A and random lines over 990..1110 A; VMAX 2000
  // km/s, core half-width 3e-5 c.
  GridInputs s;
  core::OutputChannel out;
  const WavelengthGrid g = frequency_grid(s.request(0.5, 1000.0, 1100.0), out);
  std::mt19937 rng(5);
  // VMAX shifts a line at 1100 Angstrom by about 7.3 Angstrom, less than the margin of 10, so
  // windows near the ends of the grid still find lines.
  std::uniform_real_distribution<double> u(990.0, 1110.0);
  std::vector<float> W(3000);
  for (float& w : W) w = static_cast<float>(u(rng));
  // The index stores positions of a first and a last line, which describe a span of wavelengths
  // only in an ascending list.
  std::sort(W.begin(), W.end());
  const double VMAX = 2e8, A = 3e-5;
  const VelocityBins VFRAC = velocity_bin_edges();
  const LineIndex li = line_index(g, W, VFRAC, VMAX, A, out);
  const int NL = static_cast<int>(W.size());
  int maxnl = 0;
  for (int j = 1; j <= g.NFACT; ++j) {
    for (int k = 1; k <= NVBIN; ++k) {
      if (k > 1) {
        EXPECT_GE(li.IVECTOR(j, k, 1), li.IVECTOR(j, k - 1, 1));
        EXPECT_GE(li.IVECTOR(j, k, 2), li.IVECTOR(j, k - 1, 2));
      }
      if (j > 1) {
        EXPECT_GE(li.IVECTOR(j, k, 1), li.IVECTOR(j - 1, k, 1));
        EXPECT_GE(li.IVECTOR(j, k, 2), li.IVECTOR(j - 1, k, 2));
      }
      // Lines in the bin's window, found one by one.
      const double lo = g.WAVEL(j) * (1.0 + VMAX * VFRAC[static_cast<std::size_t>(k - 1)] / C - A);
      const double hi = g.WAVEL(j) * (1.0 + VMAX * VFRAC[static_cast<std::size_t>(k)] / C + A);
      int first = 0, last = 0;
      for (int i = 1; i <= NL; ++i) {
        if (W[static_cast<std::size_t>(i - 1)] >= lo && W[static_cast<std::size_t>(i - 1)] <= hi) {
          if (first == 0) first = i;
          last = i;
        }
      }
      // A narrow window may contain no line. Its stored span is then held only to the monotone
      // order checked above.
      if (first > 0) {
        EXPECT_EQ(li.IVECTOR(j, k, 1), first) << j << " " << k;
        EXPECT_EQ(li.IVECTOR(j, k, 2), last) << j << " " << k;
      }
    }
    // The widest span runs from the first line of the first bin to the last line of the last bin,
    // both included.
    maxnl = std::max(maxnl, li.IVECTOR(j, NVBIN, 2) - li.IVECTOR(j, 1, 1) + 1);
  }
  EXPECT_EQ(li.MAXNL, maxnl);
  EXPECT_GT(li.MAXNL, 10);
}

TEST(LineIndex, an_empty_list_gives_zero_spans_of_one) {
  GridInputs s;
  core::OutputChannel out;
  const WavelengthGrid g = frequency_grid(s.request(10.0, 1000.0, 1100.0), out);
  const LineIndex li = line_index(g, std::vector<float>{}, velocity_bin_edges(), 2e8, 1e-5, out);
  // With both ends zero, last - first + 1 is 0 - 0 + 1 = 1, so MAXNL is 1 although there are no
  // lines.
  EXPECT_EQ(li.MAXNL, 1);
  for (int j = 1; j <= g.NFACT; ++j)
    for (int k = 1; k <= NVBIN; ++k) EXPECT_EQ(li.IVECTOR(j, k, 1) + li.IVECTOR(j, k, 2), 0);
  EXPECT_NE(out.text().find(" MIN. NUMBER OF LINES =            0"), std::string::npos) << out.text();
}

TEST(LineIndex, bin_edges_are_sums_of_fifths) {
  const VelocityBins VFRAC = velocity_bin_edges();
  EXPECT_EQ(VFRAC[0], -1.0);
  // Adding fifths to -1 in binary arithmetic leaves a tiny remainder at the middle edge. This line
  // holds the edges to that running sum, so code that uses them must not test for an exact zero.
  EXPECT_NE(VFRAC[5], 0.0);
  EXPECT_LT(std::fabs(VFRAC[5]), 1e-15);
  EXPECT_NEAR(VFRAC[10], 1.0, 1e-15);
  EXPECT_EQ(VFRAC[11], 1.01);
}
