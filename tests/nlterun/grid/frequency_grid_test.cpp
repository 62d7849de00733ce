// \brief The continuum frequency grid: the gap rules, the dropped point
// below a close edge, the tail and the X-ray range on synthetic edge lists;
// the merge with the flux wavelengths; the capacity stops; the weights
// against the integral of the Planck function; duplicate shock frequencies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "nlterun/grid/continuum_fixture.hpp"
#include "nlterun/grid/frequency_grid.hpp"
#include "nlterun/grid/sampling_points.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;
using namespace gridtest;
using testsupport::stop_of;

// The edges of hydrogen (n = 1..5), He I and He II, sorted.
const std::vector<double> STAR_EDGES = {4387.1, 6092.4, 12186.2, 27419.4, 109677.6, 198310.8, 438908.9};

std::unique_ptr<EdgeList> edge_list(const std::vector<double>& nu) {
  auto e = std::make_unique<EdgeList>();
  e->NLEVT = e->NEDGE = static_cast<int>(nu.size());
  for (int k = 1; k <= e->NLEVT; ++k) {
    e->EDFRQ(k) = nu[k - 1];
    e->EDLEV(k) = 1;
    e->EDION(k) = k;
    e->EDSYM(k) = "X";
  }
  return e;
}

struct GridRun {
  std::unique_ptr<GridBlocks> grid = std::make_unique<GridBlocks>();
  Options opt;
  IterationFlags flags;
  GridIteration it;
  core::OutputChannel out;
  atomic::FLUXTAB flux = shipped_flux_wavelengths();

  GridRun(int NITC, bool OPTFBIG) {
    it.NITC = NITC;
    it.NIT = 2;
    opt.optsel.OPTFBIG = OPTFBIG;
    opt.shockpar.OSHOCK2 = false;
    opt.modopt.ITBLOCK = 0;
  }
  void build(const EdgeList& e, double TEFF = 30000.0, const XrayServices* xray = nullptr) {
    FREGRID(it, e, {opt.modopt, flags, opt.optsel, opt.shockpar, 3, TEFF}, opt.blksamp, flux, xray, *grid, out);
  }
  const FREQGRID& fg() const { return grid->freqgrid; }
};

TEST(FrequencyGrid, working_grid_follows_the_gap_rules) {
  // Points above the last fixed point (48756.7) or, for the edges at 1e4
  // and 2e4, above the fixed point 2857, each with its edge label; in
  // phase 2 three points up to 2e6 Kayser follow from the last one.
  const auto xray = [](double x0) {
    const double s = (2e6 - x0) / 3.0;
    return std::vector<double>{x0 + s, x0 + 2 * s, x0 + 3 * s};
  };
  const struct {
    const char* rule;
    int NITC;
    std::vector<double> edges;
    int fixed;
    std::vector<std::pair<double, int>> points;
  } cases[] = {
      {"close edges: the point below and the edge", 2, {50000, 50100, 50200}, 13,
       {{49999.5, 0}, {50000, 1}, {50099.5, 1}, {50100, 2}, {50199.5, 2}, {50200, 3},
        {50250, 3}, {50300, 3}, {50400, 3}, {50500, 3}}},
      {"point within 5d of the last one dropped", 2, {50000, 50002}, 13,
       {{49999.5, 0}, {50000, 1}, {50002, 2}, {50003, 2}, {50004, 2}, {50006, 2}, {50008, 2}}},
      {"an edge on the last point adds nothing", 2, {50000, 50000}, 13,
       {{49999.5, 0}, {50000, 1}, {50000, 2}, {50000, 2}, {50000, 2}, {50000, 2}}},
      {"one midpoint for a moderate gap", 2, {50000, 51000}, 13,
       {{49999.5, 0}, {50000, 1}, {50500, 1}, {50999.5, 1}, {51000, 2}, {51500, 2}, {52000, 2}, {53000, 2}, {54000, 2}}},
      {"sixteen gap points in phase 1 of a cool star", 1, {10000, 20000}, 9,
       {{9999.5, 0},  {10000, 1}, {10200, 1}, {10400, 1}, {10600, 1}, {10800, 1}, {11000, 1}, {11200, 1},
        {11400, 1},   {11600, 1}, {11800, 1}, {12000, 1}, {12400, 1}, {13600, 1}, {14800, 1}, {16000, 1},
        {17200, 1},   {18400, 1}, {19999.5, 1}, {20000, 2}, {20100, 2}, {20200, 2}, {20400, 2}, {20600, 2},
        {21200, 2},   {21800, 2}, {22400, 2}}},
      {"four gap points in phase 2", 2, {10000, 20000}, 9,
       {{9999.5, 0}, {10000, 1}, {11250, 1}, {12500, 1}, {15000, 1}, {17500, 1}, {19999.5, 1}, {20000, 2},
        {20625, 2}, {21250, 2}, {22500, 2}, {23750, 2}}},
  };
  for (const auto& c : cases) {
    GridRun r(c.NITC, false);
    r.build(*edge_list(c.edges));
    std::vector<std::pair<double, int>> want = c.points;
    // Equal points are not added: the duplicate edge case holds each value once.
    want.erase(std::unique(want.begin(), want.end(), [](auto a, auto b) { return a.first == b.first; }), want.end());
    const int N = static_cast<int>(want.size());
    const auto top = c.NITC == 2 ? xray(want.back().first) : std::vector<double>{};
    ASSERT_EQ(r.fg().NF, c.fixed + N + static_cast<int>(top.size())) << c.rule;
    for (int i = 1; i <= c.fixed; ++i) EXPECT_EQ(r.grid->gridlab.NEFREQ(i), 0) << c.rule;
    for (int m = 1; m <= N; ++m) {
      EXPECT_NEAR(r.fg().FREQ(c.fixed + m), want[m - 1].first, 1e-9) << c.rule << " point " << m;
      EXPECT_EQ(r.grid->gridlab.NEFREQ(c.fixed + m), want[m - 1].second) << c.rule << " point " << m;
    }
    for (int m = 1; m <= static_cast<int>(top.size()); ++m)
      EXPECT_NEAR(r.fg().FREQ(c.fixed + N + m), top[m - 1], 1e-6) << c.rule;
  }
}

TEST(FrequencyGrid, shock_points_without_detailed_spectra_extend_the_grid_and_missing_xray_data_stop) {
  GridRun r(2, false);
  r.opt.shockpar.OSHOCK = true;
  r.build(*edge_list({50000}));
  const std::vector<double> top = {2e6, 4e6, 6e6, 8e6, 1.2e7};
  for (int m = 0; m < 5; ++m) EXPECT_NEAR(r.fg().FREQ(r.fg().NF - 4 + m), top[m], 1e-6);
  GridRun d(2, false);
  d.opt.shockpar.OSHOCK = d.opt.shockpar.OSHOCK2 = true;
  EXPECT_EQ(stop_of([&] { d.build(*edge_list({50000})); }).stop_text(), "FREGRID: SHOCK FREQUENCY POINTS MISSING");
}

TEST(FrequencyGrid, flux_wavelengths_fill_the_grid_apart_from_close_and_far_infrared_points) {
  GridRun r(2, true);
  r.it.NIT = 1;
  r.build(*edge_list(STAR_EDGES));
  const FREQGRID& fg = r.fg();
  const FGRIDOUT& g = r.grid->fgridout;
  int working = 0;
  for (int i = 2; i <= fg.NF; ++i) ASSERT_GT(fg.FREQ(i), fg.FREQ(i - 1)) << i;
  for (int i = 1; i <= fg.NF; ++i) {
    bool is_working = false;
    for (int j = 1; j <= NFWMAX && g.FREQW(j) > 0.0; ++j) is_working = is_working || g.FREQW(j) == fg.FREQ(i);
    if (is_working) {
      ++working;
      continue;
    }
    // A flux point: shortward of 50000 Angstrom and its label that of the
    // next working point (the edges at or below it).
    EXPECT_LE(1e8 / fg.FREQ(i), 50000.0) << i;
    int below = 0;
    for (double e : STAR_EDGES) below += e <= fg.FREQ(i);
    EXPECT_EQ(r.grid->gridlab.NEFREQ(i), below) << fg.FREQ(i);
  }
  int nw = 0;
  while (g.FREQW(nw + 1) > 0.0) ++nw;
  EXPECT_EQ(working, nw);
  EXPECT_GT(fg.NF, nw + 100);
  // Up to the last working point every wavelength is more than 3 Angstrom
  // from its neighbours, except where two working points are closer; above
  // it the flux points follow as they are.
  for (int i = 2; i <= fg.NF && fg.FREQ(i) <= g.FREQW(nw); ++i) {
    const double dl = 1e8 / fg.FREQ(i - 1) - 1e8 / fg.FREQ(i);
    if (dl <= 3.0) {
      bool both_working = false;
      for (int j = 2; j <= nw; ++j) both_working = both_working || (g.FREQW(j) == fg.FREQ(i) && g.FREQW(j - 1) == fg.FREQ(i - 1));
      EXPECT_TRUE(both_working) << fg.FREQ(i - 1) << " " << fg.FREQ(i) << " labels " << r.grid->gridlab.NEFREQ(i);
    }
  }
  // The band limits and their lines.
  int j = 1;
  while (1e8 / fg.FREQ(j) >= 10000.0) ++j;
  EXPECT_EQ(fg.FRQLIM(1), fg.FREQ(j - 1));
  EXPECT_NE(r.out.text().find(" WFR =  10000.00 FR("), std::string::npos) << r.out.text();
}

TEST(FrequencyGrid, weights_integrate_the_planck_function) {
  // The grid of a blocking pass: edges, flux wavelengths and 1000 sampling
  // points from 200 to 20000 Angstrom. (The flux wavelengths alone, 3.7 per
  // cent apart near the maximum, give 2 to 4e-4.)
  GridRun r(2, true);
  r.flags.BLKON = true;
  r.opt.blksamp.NSAMP = 1000;
  r.opt.blksamp.WAVBLUE = 200.0;
  r.opt.blksamp.WAVRED = 20000.0;
  r.build(*edge_list(STAR_EDGES));
  const FREQGRID& fg = r.fg();
  ASSERT_GT(fg.NF, 1200);
  EXPECT_NE(r.out.text().find(" FRESAMP WAS CALLED NITB="), std::string::npos);
  for (double T : {15000.0, 30000.0, 45000.0, 60000.0}) {
    double sum = 0.0;
    for (int i = 1; i <= fg.NF; ++i) sum += r.grid->fgridout.WFREQ(i) * planck(fg.FREQ(i), H * C * fg.FREQ(i) / (K * T));
    EXPECT_NEAR(sum / (SIGMA_SB * T * T * T * T / std::numbers::pi), 1.0, 1e-4) << T;
  }
  for (int i = 1; i <= fg.NF; ++i)
    EXPECT_NEAR(r.grid->fgridout.BNU3(i), 3.9729677e-16 * std::pow(fg.FREQ(i), 3), 1e-12 * r.grid->fgridout.BNU3(i));
}

// Shock frequencies merged as the shock emission merges them, one of them
// equal to a grid point (it goes after it).
struct DuplicatingShock : XrayServices {
  std::vector<double> points;
  void FRESH(core::Array1<double>& FREQ, core::Array1<int>& NEFREQ, int& NF, core::Array1<int>& KSAMP) const override {
    std::vector<std::pair<double, int>> merged;
    std::vector<int> marks;
    for (int i = 1; i <= NF; ++i) merged.push_back({FREQ(i), NEFREQ(i)}), marks.push_back(0);
    for (double s : points) {
      auto at = std::upper_bound(merged.begin(), merged.end(), s, [](double v, const auto& p) { return v < p.first; });
      const int label = at == merged.end() ? merged.back().second : at->second;
      marks.insert(marks.begin() + (at - merged.begin()), -1);
      merged.insert(at, {s, label});
    }
    NF = static_cast<int>(merged.size());
    for (int i = 1; i <= NF; ++i) {
      FREQ(i) = merged[i - 1].first;
      NEFREQ(i) = merged[i - 1].second;
      KSAMP(i) = marks[i - 1];
    }
  }
  int NSHFRQ() const override { return static_cast<int>(points.size()); }
  double SHFRQ(int k) const override { return points[k - 1]; }
  double XETA(int, int) const override { return 0.0; }
};

TEST(FrequencyGrid, a_duplicated_frequency_gets_finite_weights) {
  GridRun r(2, false);
  r.opt.shockpar.OSHOCK = r.opt.shockpar.OSHOCK2 = true;
  DuplicatingShock shock;
  shock.points = {109677.6, 3e5};  // the first is the hydrogen edge itself
  r.build(*edge_list(STAR_EDGES), 30000.0, &shock);
  const FREQGRID& fg = r.fg();
  int twice = 0;
  double sum = 0.0;
  for (int i = 1; i <= fg.NF; ++i) {
    ASSERT_TRUE(std::isfinite(r.grid->fgridout.WFREQ(i))) << i;
    EXPECT_GE(r.grid->fgridout.WFREQ(i), 0.0);
    sum += r.grid->fgridout.WFREQ(i);
    if (i > 1 && fg.FREQ(i) == fg.FREQ(i - 1)) ++twice;
  }
  EXPECT_EQ(twice, 1);
  EXPECT_NEAR(sum / (2.997965e10 * (fg.FREQ(fg.NF) - fg.FREQ(1))), 1.0, 1e-9);
}

TEST(FrequencyGrid, capacities_stop_the_run) {
  // The working grid holds 2833 points.
  FGRIDOUT g;
  int NW = 2;
  EXPECT_EQ(stop_of([&] { FRESTEP(1, 3000, 1, 0, 0.0, 1.0, NW, g); }).stop_text(),
            "FREGRID: MORE THAN 2833 WORKING FREQUENCIES");
  EXPECT_EQ(NW, NFWMAX + 1);
  // The merged grid holds 4375 points: 2500 points and 2000 sampling points.
  auto grid = std::make_unique<GridBlocks>();
  grid->freqgrid.NF = 2500;
  for (int i = 1; i <= 2500; ++i) grid->freqgrid.FREQ(i) = 100.0 * i;
  BLKSAMP b;
  b.NSAMP = 2000;
  b.WAVBLUE = 1000.0;
  b.WAVRED = 5000.0;
  EXPECT_EQ(stop_of([&] { FRESAMP(3, b, grid->sampopa, grid->freqgrid, grid->gridlab, grid->sampidx, grid->comlb4); })
                .stop_text(),
            "FRESAMP: TOO MANY FREQUENCIES");
}

}  // namespace
