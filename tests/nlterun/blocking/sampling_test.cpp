// \brief Tests of the opacity sampling: one line sampled on a fine grid
// carries its whole opacity, (pi e^2 / m c) gf n_l, for each profile; the
// line selection by gf and stage; an inverted line stays out farther out;
// the lines a pass keeps from the list are those a fresh read takes; work
// arrays kept from other lists change nothing.
#include "nlterun/blocking/sampling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/parallel.hpp"
#include "fortio/record_file.hpp"

namespace {

using namespace nlte;

constexpr double C = 2.997925e10;

// A three-point wind with one hydrogen line at 5000 Angstrom on a linear
// sampling grid of 0.02 Angstrom steps from 4980 to 5020 Angstrom.
struct OneLine {
  Options opt;
  SetupBlocks setup;
  std::unique_ptr<AtomicData> atoms = std::make_unique<AtomicData>();
  std::unique_ptr<GridBlocks> grid = std::make_unique<GridBlocks>();
  core::Array3<double> OCC{151, NELEM, NDMAX}, DEPCO{151, NELEM, NDMAX};
  core::Array2<int> ILOW{NDMAX, NELEM}, IMAX{NDMAX, NELEM}, NLEVST{NELEM, 8};
  core::Array2<double> XJ2{NFMAX, NDMAX};
  LBPREP lb;
  LevelOffsets LEVOFF{NELEM, 8};
  LineBuffers buf;
  std::unique_ptr<SamplingWork> work = std::make_unique<SamplingWork>();
  LineCounters counts;
  static constexpr int NTZ = 3;

  OneLine() {
    opt.depthctl.NTZ = NTZ;
    opt.blksamp.NSAMP = 2000;
    grid->sampidx.SLSTEP = 0.02;
    grid->sampidx.SLSTART = 4980.0 + 0.01;
    grid->sampidx.OPTLOGS = false;
    for (int I = 1; I <= 2000; ++I) {
      grid->sampopa.sample.XSAMP(I) = grid->sampidx.SLSTART + (I - 1) * grid->sampidx.SLSTEP;
      grid->sampidx.IXSAMP(I) = 1;
    }
    atoms->ioncat.IONNO(1, 1) = 1;
    atoms->levdat.XLEVEL(2, 1) = 1e8 / 5000.0;
    atoms->levdat.NQLEV(2, 1) = 2;
    NLEVST(1, 1) = 5;
    for (int L = 1; L <= NTZ; ++L) {
      ILOW(L, 1) = IMAX(L, 1) = 1;
      setup.depthstr.HYDN(L) = 1e10 * L;
      setup.depthstr.WDIL(L) = 0.5;
      setup.starcon.HCKT(L) = 1.4388 / 20000.0;
      setup.depcon.SOBFAC(L) = 1.0;
      lb.DOPREL(1, L) = 4e-5 * (1.0 + 0.5 * L);  // 24 to 40 km/s
      lb.DOPRNG(1, L) = opt.blkpar.RANGE * lb.DOPREL(1, L);
      lb.TAUKFC(1, L) = 1e-3;
      lb.CHIFAC(L) = setup.depthstr.HYDN(L) * 0.03186;
      lb.ETAFAC(L) = setup.depthstr.HYDN(L) * 12657960.0;
      OCC(1, 1, L) = 1e-6;  // the upper level empty: no stimulated emission
    }
    lb.NJCH1 = NTZ + 1;
    for (int L = 0; L <= NDMAX; ++L) lb.SHIFTF(L) = 1.0;
  }

  void set_line(int i, double wav, double gf, int id) {
    buf.WAV[i - 1] = static_cast<float>(wav);
    buf.GF[i - 1] = static_cast<float>(gf);
    buf.ID[i - 1] = id;
  }

  void sample(int MREAD) {
    const NlteSolution nlte{OCC, DEPCO, ILOW, IMAX, NLEVST};
    const SamplingInputs in{opt, setup, *atoms, nlte, XJ2, lb, LEVOFF};
    core::OutputChannel out;
    BLTBLOCK(1, MREAD, buf, in, *work, counts, *grid, out);
  }

  // Integral of the sampled opacity over frequency (Hz) at depth L.
  double integrated_opacity(int L) const {
    double s = 0.0;
    for (int I = 1; I <= opt.blksamp.NSAMP; ++I) {
      const double lam = grid->sampopa.sample.XSAMP(I);
      s += grid->sampopa.sample.OPAS1(L, I) * C * 1e8 * grid->sampidx.SLSTEP / (lam * lam);
    }
    return s;
  }
};

}  // namespace

TEST(OpacitySampling, one_line_carries_its_whole_opacity_with_every_profile) {
  struct Case {
    bool shift, voigt;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    OneLine t;
    t.opt.modopt.OPTSHIFT = c.shift;
    t.opt.modopt.OPTVOIGT = c.voigt;
    if (c.voigt)
      for (int L = 1; L <= OneLine::NTZ; ++L) t.lb.DOPRNG(1, L) *= 25.0;
    if (c.shift) {
      // Velocity steps of 20 km/s between the depth points.
      for (int L = 1; L <= OneLine::NTZ; ++L) {
        t.lb.SHIFTF(L) = 1.0 - 20e5 * L / C;
        t.lb.DVSTEP(L) = 20e5;
        t.lb.BOXNRM(L) = 5e-9 / t.lb.DVSTEP(L);
        t.lb.DVDOP(1, L) = t.lb.DVSTEP(L) / (t.lb.DOPREL(1, L) * C);
      }
    }
    t.set_line(1, 5000.0, 0.5, 1100102);
    t.sample(1);
    EXPECT_EQ(t.counts.NLBUSE, 1);
    for (int L = 1; L <= OneLine::NTZ; ++L) {
      // pi e^2/(m c) = 0.026540 cm^2/s times gf times the lower level's
      // density 1.2 N(H) OCC per statistical weight.
      const double total = 0.026540 * 0.5 * 1.2 * t.setup.depthstr.HYDN(L) * 1e-6;
      EXPECT_NEAR(t.integrated_opacity(L) / total, 1.0, 0.01)
          << "shift " << c.shift << " voigt " << c.voigt << " L " << L;
      EXPECT_EQ(t.counts.LINBNL(L), 1);
    }
  }
}

TEST(OpacitySampling, takes_lines_of_treated_stages_from_gf_of_one_in_ten_million) {
  OneLine t;
  t.opt.modopt.OPTSHIFT = false;
  t.set_line(1, 4990.0, 1e-7, 1100102);            // taken
  t.set_line(2, 4995.0, 0.99999e-7, 1100102);      // too weak
  t.set_line(3, 5000.0, 0.5, 1200102);             // stage 2 not treated
  t.set_line(4, 5005.0, 0.5, 2100102);             // helium not treated
  t.set_line(5, 5030.0, 0.5, 1100102);             // redward of the grid
  t.sample(5);
  EXPECT_EQ(t.counts.NLBUSE, 2);
  for (int L = 1; L <= OneLine::NTZ; ++L) EXPECT_EQ(t.counts.LINOUT(L), 1) << L;
  double near_5000 = 0.0;
  for (int I = 1; I <= 2000; ++I)
    if (std::abs(t.grid->sampopa.sample.XSAMP(I) - 5000.0) < 3.0) near_5000 += t.grid->sampopa.sample.OPAS1(1, I);
  EXPECT_EQ(near_5000, 0.0);
}

TEST(OpacitySampling, an_inverted_line_adds_nothing_there_and_farther_out) {
  OneLine t;
  t.opt.modopt.OPTSHIFT = false;
  // Upper level overpopulated at depth 2 only.
  t.OCC(2, 1, 2) = 1e-5;
  t.set_line(1, 5000.0, 0.5, 1100102);
  t.sample(1);
  EXPECT_GT(t.integrated_opacity(1), 0.0);
  EXPECT_EQ(t.integrated_opacity(2), 0.0);
  EXPECT_EQ(t.integrated_opacity(3), 0.0);
  EXPECT_EQ(t.counts.LINOUT(1), 0);
  EXPECT_EQ(t.counts.LINOUT(2), 0);
  EXPECT_EQ(t.counts.LINOUT(3), 1);
}

// A line inverted at depth 2 counts at depth 3 as off the grid and under
// none of the marks it has there (a two-level line with the field continued
// from inside), while a line beside it keeps its marks; at and below its
// inversion both count as lines with both levels in NLTE. At depths 2 and
// 3 the opacities are those of the other line alone, to the last bit.
TEST(OpacitySampling, a_line_inverted_farther_in_leaves_the_counters_of_its_marks) {
  auto run = [](bool with_inverted) {
    OneLine t;
    t.opt.modopt.OPTSHIFT = false;
    for (int L = 1; L <= OneLine::NTZ; ++L) {
      t.lb.HCKTA(L) = t.setup.starcon.HCKT(L) * 1e8;
      t.lb.COLFAC(L) = 1e-12;
      t.lb.SOBANG(L) = 1.0;
    }
    // At depth 3 the lines are thick to electron scattering and in their
    // Sobolev depth: two-level lines with the field from the point inside.
    t.lb.NJCH1 = 3;
    t.lb.TAUKFC(1, 3) = 1e9;
    t.setup.depcon.SOBFAC(3) = 1e4;
    t.OCC(3, 1, 2) = 1.0;  // level 3 overpopulated at depth 2
    t.set_line(1, 4990.0, 0.5, 1100102);
    if (with_inverted) t.set_line(2, 5000.0, 0.5, 1100103);
    t.sample(with_inverted ? 2 : 1);
    return t;
  };
  const auto both = std::make_unique<OneLine>(run(true));
  const auto alone = std::make_unique<OneLine>(run(false));
  struct Count {
    int L, out, bnl, tla, hcn;
  };
  for (const Count& e : {Count{1, 0, 2, 0, 0}, Count{2, 0, 2, 0, 0}, Count{3, 1, 0, 1, 1}}) {
    EXPECT_EQ(both->counts.LINOUT(e.L), e.out) << e.L;
    EXPECT_EQ(both->counts.LINBNL(e.L), e.bnl) << e.L;
    EXPECT_EQ(both->counts.LINTLA(e.L), e.tla) << e.L;
    EXPECT_EQ(both->counts.LINHCN(e.L), e.hcn) << e.L;
  }
  EXPECT_GT(both->integrated_opacity(1), 1.5 * alone->integrated_opacity(1));
  for (int L = 2; L <= 3; ++L) {
    EXPECT_GT(both->integrated_opacity(L), 0.0);
    for (int I = 1; I <= both->opt.blksamp.NSAMP; ++I) {
      EXPECT_EQ(both->grid->sampopa.sample.OPAS1(L, I), alone->grid->sampopa.sample.OPAS1(L, I)) << L << " " << I;
      EXPECT_EQ(both->grid->sampopa.sample.OPAS2(L, I), alone->grid->sampopa.sample.OPAS2(L, I)) << L << " " << I;
    }
  }
}

// The window ends' indices from the tabulated edges equal the direct
// formula int((f(x) - X0) / DX), clamped to -2 .. NSAMP: at every edge and its two
// neighbouring doubles (where a rounding slip would show), at random values
// over and beyond the grid, with hints from far away and from the bucket
// of the value alone, for points even in ln wavelength (the sample's grid:
// 1000 points from 192 to 1262 Angstrom) and in wavelength; and the edges
// are renewed when the grid changes and hold for their grid only.
TEST(OpacitySampling, window_index_equals_the_direct_formula_and_follows_the_grid) {
  struct Grid {
    double X0, DX;
    int NSAMP;
    bool logs;
  };
  const double lstep = (std::log(1262.11) - std::log(192.24)) / 999.0;
  const Grid grids[] = {{std::log(192.24) - 0.5 * lstep, lstep, 1000, true},
                        {4980.01, 0.02, 2000, false},
                        {-3.0, 0.7, 12, false}};
  SamplingWindowIndex w;
  std::uint64_t state = 12345;
  auto uniform = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  for (const Grid& g : grids) {
    EXPECT_TRUE(w.prepare(g.X0, g.DX, g.NSAMP, g.logs));
    EXPECT_FALSE(w.prepare(g.X0, g.DX, g.NSAMP, g.logs));
    auto check = [&](double x, int hint) {
      if (!(x > 0.0) || !std::isfinite(x)) return;
      const double q = ((g.logs ? std::log(x) : x) - g.X0) / g.DX;
      if (std::abs(q) > 1e9) {  // beyond the grid, where the direct formula's int would overflow
        int h = hint;
        ASSERT_EQ(w.index(x, h), q > 0.0 ? g.NSAMP : -2) << "x=" << x;
        ASSERT_EQ(w.index(x), q > 0.0 ? g.NSAMP : -2) << "x=" << x;
        return;
      }
      int h = hint;
      const int d = SamplingWindowIndex::direct(x, g.X0, g.DX, g.logs);
      ASSERT_EQ(w.index(x, h), std::clamp(d, -2, g.NSAMP)) << "x=" << x;
      ASSERT_EQ(w.index(x), std::clamp(d, -2, g.NSAMP)) << "x=" << x << " (from its bucket)";
      // x lies within the cell of its own index alone, and in no cell
      // off the table.
      const SamplingWindowIndex::View v = w.view();
      for (int m : {d - 1, d, d + 1, -2, -1, g.NSAMP - 1, g.NSAMP})
        ASSERT_EQ(v.within(x, m), m == d && m >= -1 && m < g.NSAMP) << "x=" << x << " m=" << m;
    };
    for (int m = -1; m <= g.NSAMP + 1; ++m) {
      // The grid value of index m, and the doubles around it.
      const double q = g.X0 + m * g.DX;
      const double x = g.logs ? std::exp(q) : q;
      for (double y : {x, std::nextafter(x, 0.0), std::nextafter(x, 1e300),
                       std::nextafter(std::nextafter(x, 0.0), 0.0)})
        for (int hint : {-1, g.NSAMP / 2, g.NSAMP - 1}) check(y, hint);
    }
    for (int r = 0; r < 20000; ++r) {
      const double q = g.X0 + (uniform() * 1.6 - 0.3) * (g.NSAMP + 2) * g.DX;
      check(g.logs ? std::exp(q) : q, static_cast<int>(uniform() * g.NSAMP) - 1);
    }
  }
  // Back to the first grid: the edges and buckets are found again, and
  // hold for that grid only.
  EXPECT_TRUE(w.prepare(grids[0].X0, grids[0].DX, grids[0].NSAMP, grids[0].logs));
  EXPECT_TRUE(w.holds(grids[0].X0, grids[0].DX, grids[0].NSAMP, grids[0].logs));
  EXPECT_FALSE(w.holds(std::nextafter(grids[0].X0, 1.0), grids[0].DX, grids[0].NSAMP, grids[0].logs));
  EXPECT_FALSE(w.holds(grids[0].X0, grids[0].DX, grids[0].NSAMP - 1, grids[0].logs));
  EXPECT_FALSE(w.holds(grids[0].X0, grids[0].DX, grids[0].NSAMP, false));
  int h = -1;
  for (const double x : {193.0, 500.0, 1261.0}) {
    EXPECT_EQ(w.index(x, h), SamplingWindowIndex::direct(x, grids[0].X0, grids[0].DX, true));
    EXPECT_EQ(w.index(x), SamplingWindowIndex::direct(x, grids[0].X0, grids[0].DX, true));
  }
  // Ends at or below zero take the direct formula (on a wavelength grid
  // starting below zero their index may lie on the grid).
  EXPECT_TRUE(w.prepare(-3.0, 0.7, 12, false));
  for (double x : {0.0, -0.5, -2.0, -10.0}) {
    EXPECT_EQ(w.index(x, h), SamplingWindowIndex::direct(x, -3.0, 0.7, false));
    EXPECT_EQ(w.index(x), SamplingWindowIndex::direct(x, -3.0, 0.7, false));
  }
  // A grid without points has no table: the direct formula.
  EXPECT_TRUE(w.prepare(0.0, 1.0, 0, false));
  h = -1;
  EXPECT_EQ(w.index(2.5, h), 2);
}

namespace {

// A grid even in ln(wavelength) from `first` to `last` with NSAMP points
// and lines of two elements on the grid's edges and the floats beside
// them, where a window end falls on an edge, beyond both ends of the grid
// and twice at one wavelength; the depth points have velocity steps
// between them, and at one of them hydrogen's window is wider than a step.
struct EdgeLines {
  struct Grid {
    double first, last;
    int NSAMP;
  };
  std::unique_ptr<OneLine> t = std::make_unique<OneLine>();
  std::vector<double> wav;

  explicit EdgeLines(const Grid& g) {
    auto& sg = t->grid->sampidx;
    t->opt.blksamp.NSAMP = g.NSAMP;
    t->opt.modopt.OPTSHIFT = true;
    sg.OPTLOGS = true;
    sg.SLSTEP = std::log(g.last / g.first) / g.NSAMP;
    sg.SLSTART = std::log(g.first) + 0.5 * sg.SLSTEP;
    const double DX = sg.SLSTEP;
    for (int I = 1; I <= g.NSAMP; ++I) t->grid->sampopa.sample.XSAMP(I) = std::exp(sg.SLSTART + (I - 1) * DX);
    t->atoms->ioncat.IONNO(2, 1) = 3;
    t->atoms->levdat.XLEVEL(2, 3) = 1e8 / 5000.0;
    t->NLEVST(2, 1) = 5;
    // Doppler ranges in steps of the grid, hydrogen's and helium's.
    const double range[2][OneLine::NTZ] = {{0.05, 0.15, 0.6}, {0.1, 0.3, 0.02}};
    for (int L = 1; L <= OneLine::NTZ; ++L) {
      t->ILOW(L, 2) = t->IMAX(L, 2) = 1;
      t->OCC(1, 2, L) = 1e-6;
      t->lb.SHIFTF(L) = 1.0 - 0.2 * DX * L;
      t->lb.DVSTEP(L) = 0.2 * DX * C;
      t->lb.BOXNRM(L) = 5e-9 / t->lb.DVSTEP(L);
      for (int k = 1; k <= 2; ++k) {
        t->lb.DOPRNG(k, L) = range[k - 1][L - 1] * DX;
        t->lb.DOPREL(k, L) = t->lb.DOPRNG(k, L) / t->opt.blkpar.RANGE;
        t->lb.TAUKFC(k, L) = 1e-3;
        t->lb.DVDOP(k, L) = t->lb.DVSTEP(L) / (t->lb.DOPREL(k, L) * C);
      }
    }
    for (int m = -1; m <= g.NSAMP + 1; ++m) {
      const double edge = std::exp(sg.SLSTART + m * DX);
      const float x = static_cast<float>(edge);
      for (float y : {x, std::nextafter(x, 0.0f), std::nextafter(x, 1e9f)}) wav.push_back(y);
      for (int L = 1; L <= OneLine::NTZ; ++L)
        for (int k = 1; k <= 2; ++k) {
          const double shift = t->lb.SHIFTF(L), d = t->lb.DOPRNG(k, L);
          wav.push_back(edge / (shift * (1.0 - d)));                // the blue end on the edge
          wav.push_back(edge / (t->lb.SHIFTF(L - 1) + shift * d));  // the red end on the edge
        }
    }
    wav.push_back(0.5 * g.first);
    wav.push_back(2.0 * g.last);
    wav.push_back(5000.0);
    wav.push_back(5000.0);
    std::sort(wav.begin(), wav.end());
  }

  // The element of line i (from 1) of the list.
  static int element(int i) { return i % 2 ? 1 : 2; }
  static int id(int i) { return i % 2 ? 1100102 : 2100102; }

  // The window I1..I2 of a line at depth L by the plain formula (a
  // logarithm and a division); I1 > I2: off the grid.
  std::pair<int, int> window(double lam, int k, int L) const {
    const auto& sg = t->grid->sampidx;
    const int NSAMP = t->opt.blksamp.NSAMP;
    const double shift = t->lb.SHIFTF(L), W = lam * shift * t->lb.DOPRNG(k, L);
    auto index = [&](double x) {
      return std::clamp(SamplingWindowIndex::direct(x, sg.SLSTART, sg.SLSTEP, true), -2, NSAMP);
    };
    return {std::max(1, index(lam * shift - W) + 2), std::min(NSAMP, index(lam * t->lb.SHIFTF(L - 1) + W) + 1)};
  }
};

constexpr EdgeLines::Grid EDGE_GRIDS[] = {{4900.0, 5100.0, 100}, {4950.0, 5050.0, 37}};

}  // namespace

// On a grid even in ln(wavelength) the lines whose window lies between two
// sampling points are told apart by their places on the grid, unsearched:
// the lines out of the grid at every depth point are those whose window
// ends the plain formula puts in one cell.
TEST(OpacitySampling, windows_put_off_the_grid_by_their_places_are_those_of_the_plain_formula) {
  for (const EdgeLines::Grid& g : EDGE_GRIDS) {
    EdgeLines e(g);
    OneLine& t = *e.t;
    const int n = static_cast<int>(e.wav.size());
    for (int i = 1; i <= n; ++i) t.set_line(i, e.wav[static_cast<std::size_t>(i - 1)], 0.5, EdgeLines::id(i));
    t.sample(n);
    ASSERT_EQ(t.counts.NLBUSE, n);
    for (int L = 1; L <= OneLine::NTZ; ++L) {
      int out = 0;
      for (int i = 1; i <= n; ++i) {
        const auto [I1, I2] = e.window(t.buf.WAV[i - 1], EdgeLines::element(i), L);
        out += I1 > I2;
      }
      EXPECT_EQ(t.counts.LINOUT(L), out) << g.NSAMP << " points, depth " << L;
      EXPECT_GT(out, n / 10);
      EXPECT_LT(out, n - n / 10);
    }
  }
}

// The sampling points of a window that meets the grid, most of them found
// from the line's place without a search, are those of the plain formula:
// each line sampled alone, with a Doppler width so large that its profile
// is all but flat, puts opacity on exactly the points of its window at
// every depth point.
TEST(OpacitySampling, windows_on_the_grid_found_by_their_places_hold_the_points_of_the_plain_formula) {
  for (const EdgeLines::Grid& g : EDGE_GRIDS) {
    EdgeLines e(g);
    OneLine& t = *e.t;
    t.opt.modopt.OPTSHIFT = false;
    for (int L = 1; L <= OneLine::NTZ; ++L)
      for (int k = 1; k <= 2; ++k) t.lb.DOPREL(k, L) = 1.0;
    int on_grid = 0;
    for (std::size_t j = 0; j < e.wav.size(); ++j) {
      const int i = static_cast<int>(j) + 1;
      for (int L = 1; L <= OneLine::NTZ; ++L)
        for (int I = 1; I <= g.NSAMP; ++I) t.grid->sampopa.sample.OPAS1(L, I) = 0.0;
      t.set_line(1, e.wav[j], 0.5, EdgeLines::id(i));
      t.sample(1);
      for (int L = 1; L <= OneLine::NTZ; ++L) {
        const auto [I1, I2] = e.window(t.buf.WAV[0], EdgeLines::element(i), L);
        on_grid += I1 <= I2;
        for (int I = 1; I <= g.NSAMP; ++I)
          ASSERT_EQ(t.grid->sampopa.sample.OPAS1(L, I) > 0.0, I >= I1 && I <= I2)
              << g.NSAMP << " points, line " << i << " at " << e.wav[j] << ", depth " << L << ", point " << I;
      }
    }
    EXPECT_GT(on_grid, static_cast<int>(e.wav.size()) / 2);
  }
}

namespace {

// A whole sampling pass over a line list on disk: the one-line wind with
// the per-pass set-up's inputs, hydrogen's stage 1 (five levels) treated
// and stage 2 (levels 6 on) ready to be.
struct ListPass : OneLine {
  std::filesystem::path ABDIR;
  core::Array1<double> T{NDMAX};

  explicit ListPass(const std::string& name)
      : ABDIR(std::filesystem::temp_directory_path() / ("corvane-sampling-" + name)) {
    std::filesystem::remove_all(ABDIR);
    opt.modopt.OPTSHIFT = false;
    opt.blksamp.WAVBLUE = 4980.0;
    opt.blksamp.WAVRED = 5020.0;
    grid->sampidx.SLFIRST = 4980.0;
    grid->sampidx.SLLAST = 5020.0;
    auto& fg = grid->freqgrid;
    fg.NF = 2;
    fg.FREQ(1) = 1e8 / 4000.0;
    fg.FREQ(2) = 1e8 / 3000.0;
    for (int k = 1; k <= NELEM; ++k) atoms->basicdat.AWEIGHT(k) = 1.008;
    NLEVST(1, 2) = 3;
    atoms->ioncat.IONNO(1, 2) = 2;
    atoms->levdat.XLEVEL(2, 2) = 1e8 / 5010.0;
    for (int L = 1; L <= NTZ; ++L) {
      T(L) = 20000.0;
      setup.depthstr.EDENH(L) = 1.2;
      setup.depthstr.VG(L) = 1e7;
      setup.depcon.ESCN(L) = 1.0;
      for (int k = 1; k <= NELEM; ++k) setup.depcon.VGTH(L, k) = 1.0;
      OCC(6, 1, L) = 2e-6;  // stage 2, level 1
    }
  }
  ~ListPass() { std::filesystem::remove_all(ABDIR); }

  // One record of lines, written anew; the files' times are set one
  // second on from those they had, as a rewrite within the same second
  // still changes the list.
  void write_list(const std::vector<float>& wav, const std::vector<float>& gf, const std::vector<std::int32_t>& id) {
    const auto dir = ABDIR / "Line-List-Bin-Source";
    std::filesystem::create_directories(dir);
    auto one = [&](const char* name, auto put) {
      const auto path = dir / name;
      const bool existed = std::filesystem::exists(path);
      const auto before = existed ? std::filesystem::last_write_time(path) : std::filesystem::file_time_type{};
      fortio::SequentialFile f;
      fortio::RecordBuilder r;
      put(r);
      ASSERT_TRUE(f.open(path, fortio::SequentialFile::Mode::Write).ok());
      ASSERT_TRUE(f.write(r).ok());
      ASSERT_TRUE(f.close().ok());
      if (existed) std::filesystem::last_write_time(path, before + std::chrono::seconds(1));
    };
    one("nl3i", [&](fortio::RecordBuilder& r) { r.put_int32s(id); });
    one("nl3a", [&](fortio::RecordBuilder& r) { r.put_floats(wav); });
    one("nl3g", [&](fortio::RecordBuilder& r) { r.put_floats(gf); });
    atoms->fluxtab.NBLK = 0;
    atoms->fluxtab.NLAST = atoms->fluxtab.NLINES = static_cast<int>(wav.size());
  }

  // A list of several records, full blocks and a shorter last one, written
  // anew.
  void write_blocks(const std::vector<float>& wav, const std::vector<float>& gf,
                    const std::vector<std::int32_t>& id) {
    const auto dir = ABDIR / "Line-List-Bin-Source";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::size_t n = wav.size(), len = atomic::NBLKLEN;
    auto file = [&](const char* name, auto put) {
      fortio::SequentialFile f;
      ASSERT_TRUE(f.open(dir / name, fortio::SequentialFile::Mode::Write).ok());
      for (std::size_t b = 0; b < n; b += len) {
        fortio::RecordBuilder r;
        put(r, b, std::min(n, b + len));
        ASSERT_TRUE(f.write(r).ok());
      }
      ASSERT_TRUE(f.close().ok());
    };
    auto part = [](const auto& v, std::size_t a, std::size_t b) {
      return std::vector<typename std::decay_t<decltype(v)>::value_type>(v.begin() + a, v.begin() + b);
    };
    file("nl3i", [&](fortio::RecordBuilder& r, std::size_t a, std::size_t b) { r.put_int32s(part(id, a, b)); });
    file("nl3a", [&](fortio::RecordBuilder& r, std::size_t a, std::size_t b) { r.put_floats(part(wav, a, b)); });
    file("nl3g", [&](fortio::RecordBuilder& r, std::size_t a, std::size_t b) { r.put_floats(part(gf, a, b)); });
    atoms->fluxtab.NBLK = static_cast<int>((n - 1) / len);
    atoms->fluxtab.NLAST = static_cast<int>(n - len * ((n - 1) / len));
    atoms->fluxtab.NLINES = static_cast<int>(n);
  }

  // What a pass leaves: the sampled opacities and emissivities, the
  // counters, and the listing's reports of the list.
  struct Result {
    std::vector<double> opas;
    std::vector<int> counts;
    std::string reports;
    bool operator==(const Result&) const = default;
  };

  Result pass(SamplingWork& kept) {
    atomic::LineList list(ABDIR.string(), atoms->fluxtab);
    const NlteSolution nlte{OCC, DEPCO, ILOW, IMAX, NLEVST};
    LineBlocking blk;
    core::OutputChannel out;
    LINEB(false, 1, T, list, opt, setup, *atoms, nlte, XJ2, *grid, blk, kept, ABDIR, out);
    Result r;
    for (int I = 1; I <= opt.blksamp.NSAMP; ++I)
      for (int L = 1; L <= NTZ; ++L) {
        r.opas.push_back(grid->sampopa.sample.OPAS1(L, I));
        r.opas.push_back(grid->sampopa.sample.OPAS2(L, I));
      }
    r.counts.push_back(blk.counts.NLBUSE);
    for (int L = 1; L <= NTZ; ++L)
      for (const auto* c : {&blk.counts.LINOUT, &blk.counts.LINBNL, &blk.counts.LINTLA, &blk.counts.LINHCN,
                            &blk.counts.LINJCN})
        r.counts.push_back((*c)(L));
    std::istringstream text(out.text());
    for (std::string line; std::getline(text, line);)
      if (line.find("LINEB") != std::string::npos) r.reports += line + "\n";
    return r;
  }

  Result fresh_pass() {
    auto work = std::make_unique<SamplingWork>();
    return pass(*work);
  }
};

}  // namespace

// A sampling pass keeps the lines it took from the list for the next one:
// the kept lines give, to the last bit, the opacities, counters and
// reports of a pass that reads the list afresh, and they are taken anew
// when the list on disk changes (same size, later time) or when the
// treated stages change.
TEST(OpacitySampling, lines_kept_from_pass_to_pass_are_those_a_fresh_read_takes) {
  ListPass t("kept");
  t.write_list({4990.0f, 5000.0f, 5010.0f}, {0.5f, 0.3f, 0.8f}, {1100102, 1100103, 1200102});
  auto kept = std::make_unique<SamplingWork>();
  const ListPass::Result first = t.pass(*kept);
  EXPECT_EQ(first, t.fresh_pass());
  EXPECT_EQ(first.counts[0], 2);  // stage 2 not treated
  EXPECT_NE(first.reports.find("end of NL3 reached"), std::string::npos) << first.reports;
  EXPECT_EQ(t.pass(*kept), first);

  // The list rewritten: another strength of the line at 5000 Angstrom.
  t.write_list({4990.0f, 5000.0f, 5010.0f}, {0.5f, 0.03f, 0.8f}, {1100102, 1100103, 1200102});
  const ListPass::Result rewritten = t.pass(*kept);
  EXPECT_EQ(rewritten, t.fresh_pass());
  EXPECT_NE(rewritten.opas, first.opas);

  // Stage 2 treated as well: its line enters.
  for (int L = 1; L <= OneLine::NTZ; ++L) t.IMAX(L, 1) = 2;
  const ListPass::Result both = t.pass(*kept);
  EXPECT_EQ(both, t.fresh_pass());
  EXPECT_EQ(both.counts[0], 3);
  EXPECT_EQ(t.pass(*kept), both);
}

// The lines a pass packs (with their levels' places in the populations and
// the energy gap to their upper level) are kept for the next pass over the
// same list: after a change of the level energies, or of a stage's level
// count (which moves the next stage's levels), a pass with the kept work
// gives to the last bit what a pass with new work gives, and the change
// shows in what it gives.
TEST(OpacitySampling, packed_lines_kept_from_pass_to_pass_follow_the_level_tables) {
  ListPass t("packed");
  for (int L = 1; L <= OneLine::NTZ; ++L) {
    t.IMAX(L, 1) = 2;  // stage 2 (levels 6 on) treated
    t.OCC(2, 1, L) = 2e-8;
    t.OCC(3, 1, L) = 1e-8;
    t.OCC(5, 1, L) = 3e-6;
    t.OCC(7, 1, L) = 1e-8;
    for (int m = 1; m <= 8; ++m) t.DEPCO(m, 1, L) = 1.0;
  }
  t.atoms->levdat.XLEVEL(3, 1) = 1e8 / 4800.0;
  t.atoms->levdat.XLEVEL(2, 2) = 1e8 / 5010.0;
  t.write_list({4990.0f, 5000.0f, 5010.0f}, {0.5f, 0.3f, 0.8f}, {1100102, 1100103, 1200102});
  auto kept = std::make_unique<SamplingWork>();
  ListPass::Result before = t.pass(*kept);
  EXPECT_EQ(before, t.fresh_pass());
  EXPECT_EQ(before.counts[0], 3);
  const std::vector<std::function<void()>> changes = {
      [&] { t.atoms->levdat.XLEVEL(2, 1) = 1e8 / 4985.0; },  // the gap of the line at 4990 Angstrom
      [&] { t.NLEVST(1, 1) = 4; },                          // stage 2 starts at level 5
  };
  for (std::size_t c = 0; c < changes.size(); ++c) {
    changes[c]();
    const ListPass::Result after = t.pass(*kept);
    EXPECT_EQ(after, t.fresh_pass()) << "change " << c;
    EXPECT_NE(after.opas, before.opas) << "change " << c;
    before = after;
  }
}

// A pass over a list of three blocks (two full, one short) samples them one
// after another: the opacities are the sums of those of passes over each
// block's lines alone, and the counters add up exactly, on one thread and
// on four (to the last bit alike). Lines whose upper level is overpopulated
// at the middle depth point sit in every block, so each block has lines
// out of the grid from their inversion on, and the blocks alternate
// between the depth arrays that hold their windows.
TEST(OpacitySampling, a_pass_of_several_blocks_gives_the_sum_of_its_blocks) {
  const int len = atomic::NBLKLEN, n = 2 * len + 7000;
  std::vector<float> wav(static_cast<std::size_t>(n)), gf(wav.size());
  std::vector<std::int32_t> id(wav.size());
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    wav[k] = static_cast<float>(4982.0 + 36.0 * i / n);
    gf[k] = static_cast<float>(i % 8 == 0 ? 0.05 + 0.5 * ((i * 7919) % 97) / 97.0 : 1e-6);
    const int up = i % 11 == 0 ? 3 : (i % 5 == 0 ? 0 : 2);
    id[k] = 1100100 + up;
  }
  auto setup = [](ListPass& t) {
    for (int L = 1; L <= OneLine::NTZ; ++L)
      for (int m = 1; m <= 5; ++m) {
        t.OCC(m, 1, L) = 1e-6 * std::exp(-0.4 * m) * (1.0 + 0.1 * L);
        t.DEPCO(m, 1, L) = 1.0;
      }
    t.OCC(3, 1, 2) = 1.0;  // level 3 overpopulated at depth 2
  };
  auto whole = [&](int threads) {
    const int before = core::set_parallel_threads(threads);
    ListPass t("blocks-" + std::to_string(threads));
    setup(t);
    t.write_blocks(wav, gf, id);
    const ListPass::Result r = t.fresh_pass();
    core::set_parallel_threads(before);
    return r;
  };
  const ListPass::Result one = whole(1);
  EXPECT_EQ(whole(4), one);

  ListPass::Result sum;
  for (int b = 0; b < 3; ++b) {
    const auto a = static_cast<std::size_t>(b * len), e = std::min(wav.size(), a + static_cast<std::size_t>(len));
    ListPass t("block-" + std::to_string(b));
    setup(t);
    t.write_list({wav.begin() + a, wav.begin() + e}, {gf.begin() + a, gf.begin() + e},
                 {id.begin() + a, id.begin() + e});
    const ListPass::Result r = t.fresh_pass();
    if (b == 0) {
      sum = r;
      continue;
    }
    for (std::size_t i = 0; i < r.opas.size(); ++i) sum.opas[i] += r.opas[i];
    for (std::size_t i = 0; i < r.counts.size(); ++i) sum.counts[i] += r.counts[i];
  }
  EXPECT_EQ(one.counts, sum.counts);
  ASSERT_EQ(one.opas.size(), sum.opas.size());
  int lit = 0;
  for (std::size_t i = 0; i < one.opas.size(); ++i) {
    EXPECT_NEAR(one.opas[i], sum.opas[i], 1e-12 * std::abs(sum.opas[i])) << i;
    lit += one.opas[i] > 0.0;
  }
  EXPECT_GT(lit, static_cast<int>(one.opas.size()) / 2);
  // Lines out of the grid at the outermost point: those inverted at depth
  // 2, in every block.
  EXPECT_GT(one.counts[1 + 5 * 2], sum.counts[1 + 5 * 0]);
}

// Two hundred lines of two stages over the grid, some inverted at one depth
// point (and so out farther out), at one of them in the second half of the
// block alone: the
// sampled opacities, emissivities and counters on four threads are those
// of one thread, to the last bit, and every inverted line counts as out
// of the grid from its inversion on.
TEST(OpacitySampling, a_block_gives_the_same_on_one_thread_and_on_four) {
  auto run = [](int threads) {
    OneLine t;
    t.opt.modopt.OPTSHIFT = false;
    t.NLEVST(1, 2) = 3;
    t.LEVOFF(1, 2) = 5;  // stage 2 after the five levels of stage 1
    t.atoms->ioncat.IONNO(1, 2) = 2;
    for (int L = 1; L <= OneLine::NTZ; ++L) {
      t.IMAX(L, 1) = 2;
      for (int m = 1; m <= 8; ++m) {
        t.OCC(m, 1, L) = 1e-6 * std::exp(-0.4 * m) * (1.0 + 0.1 * L);
        t.DEPCO(m, 1, L) = 1.0;
      }
      t.lb.HCKTA(L) = t.setup.starcon.HCKT(L) * 1e8;
    }
    t.OCC(3, 1, 2) = 1.0;  // level 3 overpopulated at depth 2
    t.OCC(8, 1, 1) = 1.0;  // stage 2 level 3 overpopulated at the innermost point
    for (int i = 1; i <= 200; ++i) {
      const int stage = i % 3 == 0 && i > 100 ? 2 : 1;
      const int up = i % 7 == 0 ? 3 : (i % 5 == 0 ? 0 : 2);
      t.set_line(i, 4981.0 + 0.19 * i, 0.01 * (1 + i % 11), 1000000 + stage * 100000 + 100 + up);
    }
    const int previous = core::set_parallel_threads(threads);
    t.sample(200);
    core::set_parallel_threads(previous);
    std::vector<double> opas;
    std::vector<int> counts{t.counts.NLBUSE};
    for (int L = 1; L <= OneLine::NTZ; ++L) {
      for (int I = 1; I <= t.opt.blksamp.NSAMP; ++I) {
        opas.push_back(t.grid->sampopa.sample.OPAS1(L, I));
        opas.push_back(t.grid->sampopa.sample.OPAS2(L, I));
      }
      for (const auto* c : {&t.counts.LINOUT, &t.counts.LINBNL, &t.counts.LINTLA}) counts.push_back((*c)(L));
    }
    return std::make_pair(opas, counts);
  };
  const auto one = run(1), four = run(4);
  EXPECT_TRUE(one.first == four.first);
  EXPECT_EQ(one.second, four.second);
  // Lines to upper level 3 of stage 2 (i % 21 == 0, i > 100: 5 of them,
  // all in the second half of the block) are inverted at depth 1, those of
  // stage 1 (the other 23 with i % 7 == 0) at depth 2; every window lies on
  // the grid.
  const std::vector<int>& c = one.second;
  EXPECT_EQ(c[0], 200);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[4], 5);
  EXPECT_EQ(c[7], 5 + 23);
}

// The packed lines and depth arrays a pass keeps for the next are not
// cleared: a pass over another list, after passes over a larger and a
// smaller one, gives to the last bit what a pass with new arrays gives.
// The lists differ in which lines are strong, which are inverted (upper
// level 3, overpopulated at depth 2) and which have no upper level in the
// model atom, so a value that a block read before writing it would come
// from a line of another kind; and a list longer than the arrays kept has
// them made anew.
TEST(OpacitySampling, work_arrays_kept_from_other_lists_give_what_new_ones_give) {
  ListPass t("depth-arrays");
  for (int L = 1; L <= OneLine::NTZ; ++L)
    for (int m = 1; m <= 5; ++m) {
      t.OCC(m, 1, L) = 1e-6 * std::exp(-0.4 * m) * (1.0 + 0.1 * L);
      t.DEPCO(m, 1, L) = 1.0;
    }
  t.OCC(3, 1, 2) = 1.0;
  // n lines over the grid; every `strong`-th line strong, every
  // `inverted`-th to level 3, every fifth other without an upper level.
  auto write = [&](int n, int strong, int inverted) {
    std::vector<float> wav(static_cast<std::size_t>(n)), gf(wav.size());
    std::vector<std::int32_t> id(wav.size());
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      wav[k] = static_cast<float>(4981.0 + 38.0 * (i + 0.5) / n);
      gf[k] = static_cast<float>(i % strong == 0 ? 0.05 + 0.5 * ((i * 7919) % 97) / 97.0 : 1e-6);
      const int up = i % inverted == 0 ? 3 : (i % 5 == 0 ? 0 : 2);
      id[k] = 1100100 + up;
    }
    t.write_blocks(wav, gf, id);
  };
  auto kept = std::make_unique<SamplingWork>();
  const int len = atomic::NBLKLEN;
  struct List {
    int n, strong, inverted;
  };
  for (const List& l : {List{3000, 3, 7}, List{len + 9000, 2, 11}, List{5000, 4, 3}, List{2000, 1, 13}}) {
    write(l.n, l.strong, l.inverted);
    const ListPass::Result r = t.pass(*kept);
    EXPECT_EQ(r, t.fresh_pass()) << l.n << " lines";
    EXPECT_GT(r.counts[1 + 5 * 2], 0) << "lines out of the grid from their inversion on";
  }
}

// The places of the lines on a grid even in ln(wavelength) are kept for
// the next pass over the same lines: when the grid moves by a part of a
// step, or its step changes, a pass with the kept work gives to the last
// bit what a pass with new work gives, and other lines fall off the grid.
TEST(OpacitySampling, places_kept_from_pass_to_pass_follow_the_grid) {
  ListPass t("places");
  auto& sg = t.grid->sampidx;
  sg.OPTLOGS = true;
  auto grid = [&](int NSAMP, double offset) {
    t.opt.blksamp.NSAMP = NSAMP;
    sg.SLSTEP = std::log(5020.0 / 4980.0) / NSAMP;
    sg.SLSTART = std::log(4980.0) + offset * sg.SLSTEP;
    for (int I = 1; I <= NSAMP; ++I) t.grid->sampopa.sample.XSAMP(I) = std::exp(sg.SLSTART + (I - 1) * sg.SLSTEP);
  };
  const int n = 400;
  std::vector<float> wav(n), gf(n, 0.3f);
  std::vector<std::int32_t> id(n, 1100102);
  for (int i = 0; i < n; ++i) wav[static_cast<std::size_t>(i)] = static_cast<float>(4981.0 + 38.0 * (i + 0.5) / n);
  t.write_list(wav, gf, id);
  auto kept = std::make_unique<SamplingWork>();
  grid(4, 0.5);
  ListPass::Result before = t.pass(*kept);
  EXPECT_EQ(before, t.fresh_pass());
  struct Move {
    int NSAMP;
    double offset;
  };
  for (const Move m : {Move{4, 0.8}, Move{5, 0.8}}) {
    grid(m.NSAMP, m.offset);
    const ListPass::Result after = t.pass(*kept);
    EXPECT_EQ(after, t.fresh_pass()) << m.NSAMP << " points from " << m.offset;
    EXPECT_NE(after.counts, before.counts) << m.NSAMP << " points from " << m.offset;
    EXPECT_GT(after.counts[1], 0);
    before = after;
  }
  // Other lines on the same grid: their places are found anew.
  for (float& w : wav) w += 0.3f * (5020.0f - 4980.0f) / 5.0f;
  t.write_list(wav, gf, id);
  const ListPass::Result moved = t.pass(*kept);
  EXPECT_EQ(moved, t.fresh_pass());
  EXPECT_NE(moved.counts, before.counts);
}
