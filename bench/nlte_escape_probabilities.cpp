// \brief Time of the lines' escape probabilities corrected for their overlap
// with the continuum of the last sweep (INTERPSC) at the depth points
// beyond the first of a 41-point wind: twelve ion slots of 400 lines each,
// placed once at depth point 1, then read at depth points 2..41 with each
// depth point's own copies of the sweep's columns and of its escape tables,
// as the rate equations call them in every iteration; and the copies of the
// sweep's columns made anew after a sweep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/output_channel.hpp"
#include "nlterun/rates/escape_probabilities.hpp"
#include "numerics/integration_weights.hpp"

namespace {

using namespace nlte;

constexpr int NTZ = 41, NF = 1500, SLOTS = 12, NLIN = 400;

// The depth structure and escape tables of a wind, and its dilution factors.
struct Wind {
  DEPTHSTR d;
  std::unique_ptr<MUETAB> tab = std::make_unique<MUETAB>();
  HYDGRID hyd;
  Wind() {
    for (int L = 1; L <= NTZ; ++L) {
      const double x = (L - 1.0) / (NTZ - 1.0);
      const double mu = 0.05 + 0.9 * x;  // the core's cone opens inward
      d.SIGSOB(L) = 1.5 - 2.0 * x;
      d.MUSTAR(L) = mu;
      d.WDIL(L) = (1.0 - std::sqrt(1.0 - mu * mu)) / 2.0 + 0.01;
      hyd.dilm(5, L) = (1.0 - mu * mu * mu) / 2.0;
      hyd.dilm(6, L) = (1.0 - mu * mu) / 4.0;
      hyd.dilm(7, L) = d.WDIL(L);
      hyd.dilm(8, L) = (1.0 + mu * mu * mu) / 2.0;
      hyd.dilm(9, L) = (1.0 + mu) / 2.0;
      hyd.dilm(15, L) = mu;
      hyd.dilm(16, L) = 1.0;
      hyd.dilm(17, L) = 1.0;
    }
    core::Array1<double> WB{9};
    numerics::GWEIGHT(WB);
    OPTSEL o;
    core::OutputChannel out;
    MUEINT(NTZ, d, o, WB, *tab, out);  // takes the tables' key
  }
};

// The continuum of one sweep on a geometric grid of 1000..300000 Kayser.
struct Sweep {
  std::unique_ptr<FREQGRID> fg = std::make_unique<FREQGRID>();
  std::array<core::Array2<double>, 4> C{core::Array2<double>(NTZ, NF), core::Array2<double>(NTZ, NF),
                                        core::Array2<double>(NTZ, NF), core::Array2<double>(NTZ, NF)};
  core::Array2<double> S{NTZ, NF}, CHI{NTZ, NF};
  Sweep() {
    fg->NF = NF;
    for (int i = 1; i <= NF; ++i) fg->FREQ(i) = 1000.0 * std::pow(300.0, (i - 1.0) / (NF - 1.0));
    for (int L = 1; L <= NTZ; ++L)
      for (int i = 1; i <= NF; ++i) {
        const double x = 1.0 + 0.37 * std::sin(0.1 * i + L);
        C[0](L, i) = -0.2 * x;
        C[1](L, i) = 0.5 * x;
        C[2](L, i) = 0.4 * x;
        C[3](L, i) = 1.0 * x;
        S(L, i) = 2.0 * x;
        // Continuum extinction over five decades, so that the lines meet
        // every column of the overlap table.
        CHI(L, i) = 1e-9 * std::pow(10.0, 5.0 * (0.5 + 0.5 * std::sin(0.37 * i + 0.2 * L)));
      }
  }
};

// The lines of the slots, spread over the grid, with optical depths from
// 1e-6 to 1e6 and a few inversions, and the slots' tables of places.
struct Lines {
  core::Array2<double> TAUS{atomic::LINM, SLOTS}, OPLIN{atomic::LINM, SLOTS}, TAUL{atomic::LINM, SLOTS},
      FRQL{atomic::LINM, SLOTS}, FRLO{atomic::LINM, SLOTS}, FRHI{atomic::LINM, SLOTS}, LINPA{atomic::LINM, SLOTS};
  core::Array1<double> BETA{atomic::LINM}, BETAC{atomic::LINM};
  core::Array2<int> LINIF1{atomic::LINM, atomic::NSLOT}, LINIF2{atomic::LINM, atomic::NSLOT};
  core::Array1<std::uint64_t> PLACED{atomic::NSLOT};
  core::Array2<double> XMULTIJ{atomic::LINM, atomic::NSLOT};
  bool RECOMP = true;
  Lines() {
    std::uint64_t r = 12345;
    auto uniform = [&r] {
      r = r * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(r >> 11) / 9007199254740992.0;
    };
    for (int s = 1; s <= SLOTS; ++s)
      for (int j = 1; j <= NLIN; ++j) {
        const double nu = 1100.0 * std::pow(250.0, uniform());
        TAUS(j, s) = std::pow(10.0, -6.0 + 12.0 * uniform()) * (uniform() < 0.03 ? -1e-3 : 1.0);
        OPLIN(j, s) = std::pow(10.0, -6.0 + 4.0 * uniform());
        TAUL(j, s) = 10.0 * TAUS(j, s);
        FRQL(j, s) = nu;
        FRLO(j, s) = nu * 0.9995;
        FRHI(j, s) = nu * 1.0005;
        LINPA(j, s) = 1e8 / nu;
      }
  }
  SlotLines slot(int s) const {
    const core::Range r{1, NLIN};
    return {NLIN,
            TAUS.section(r, s),
            OPLIN.section(r, s),
            TAUL.section(r, s),
            FRQL.section(r, s),
            FRLO.section(r, s),
            FRHI.section(r, s),
            LINPA.section(r, s)};
  }
  SlotEscape results() {
    const core::Range r{1, NLIN};
    return {BETA.section(r), BETAC.section(r), {}};
  }
};

double intensity(double lambda_cm) { return 1e-5 * lambda_cm * lambda_cm; }

// What one depth point keeps for itself between calls.
struct DepthCopies {
  SweepColumns columns;
  EscapeTableSlice slice;
  core::Array1<double> own{atomic::LINM};
};

struct Setup {
  Wind wind;
  Sweep sweep;
  Lines lines;
  std::vector<std::unique_ptr<DepthCopies>> depth;
  std::vector<EscapeContext> ctx;
  SweepContinuum cont{*sweep.fg, NF, 1, sweep.C, sweep.S, sweep.CHI, new_sweep_key()};
  EscapeSettings set;
  Setup() {
    set.NTZ = NTZ;
    set.NJCT = 1;
    for (int L = 0; L <= NTZ; ++L) {
      depth.push_back(std::make_unique<DepthCopies>());
      ctx.push_back(context(std::max(L, 1)));
    }
    // Depth point 1 places the lines of every slot.
    SlotLineState st{lines.LINIF1, lines.LINIF2, lines.PLACED, lines.XMULTIJ, lines.RECOMP};
    for (int s = 1; s <= SLOTS; ++s)
      INTERPSC(8, 1, s, lines.slot(s), lines.results(), true, true, context(1), st);
  }
  // The grids' key is worked out once per set-up, as the rate equations do.
  EscapeContext context(int L) const {
    EscapeContext ctx{EscapeDepth{L, *wind.tab, wind.d}, wind.hyd, set, &cont, nullptr, nullptr, intensity};
    ctx.grid_key = line_grid_key(cont, set, nullptr);
    return ctx;
  }
};

Setup& setup() {
  static auto s = std::make_unique<Setup>();
  return *s;
}

void BM_overlap_escape_depth_points(benchmark::State& state) {
  Setup& s = setup();
  const SlotLineTables st{s.lines.LINIF1, s.lines.LINIF2, s.lines.PLACED, s.lines.XMULTIJ};
  double sum = 0.0;
  for (auto _ : state) {
    for (int L = 2; L <= NTZ; ++L) {
      DepthCopies& c = *s.depth[static_cast<std::size_t>(L)];
      const EscapeContext& ctx = s.ctx[static_cast<std::size_t>(L)];
      for (int k = 1; k <= SLOTS; ++k) {
        INTERPSC(8, L, k, s.lines.slot(k), s.lines.results(), true, ctx, st, c.own, &c.columns, &c.slice);
        sum += s.lines.BETA(NLIN);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["lines"] = static_cast<double>(SLOTS) * NLIN * (NTZ - 1);
  state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(SLOTS) * NLIN * (NTZ - 1),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The sweep's columns copied in frequency order at depth points 2..41 after
// every sweep (a new key each time), as the first slot of each depth point
// asks for them.
void BM_sweep_columns_after_a_sweep(benchmark::State& state) {
  Setup& s = setup();
  double sum = 0.0;
  for (auto _ : state) {
    SweepContinuum cont = s.cont;
    cont.key = new_sweep_key();
    for (int L = 2; L <= NTZ; ++L) {
      const SweepColumn* row = s.depth[static_cast<std::size_t>(L)]->columns.row(cont, s.wind.hyd, L);
      sum += row[NF / 2].c[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns_per_column"] = benchmark::Counter(static_cast<double>(NF) * (NTZ - 1),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_overlap_escape_depth_points)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sweep_columns_after_a_sweep)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
