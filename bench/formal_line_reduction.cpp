// \brief Time of the line-list reduction of the formal solution over a
// synthetic list of one million lines (wavelengths spread evenly in
// ln(wavelength) over 900..9000 Angstrom with a small random jitter): the
// overlap-interval reduction alone, every line kept with strengths
// log-uniform over six decades and the overlap factor of a 2000 km/s wind
// (about 6000 lines per overlap interval, all tested); and the whole pass,
// 20 blocks of 50000 lines of ten elements in two stages each measured at
// 41 depth points (gf log-uniform over 1e-6..10, populations falling
// with the level), kept against a minimum strength and then reduced.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <memory>

#include "core/output_channel.hpp"
#include "formal/linelist/line_reduction.hpp"
#include "formal/linelist/overlap_reduction.hpp"

namespace {

using namespace formal;

std::vector<KeptLine> synthetic_list(int n) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> lnw(static_cast<std::size_t>(n));
  const double a = std::log(900.0), b = std::log(9000.0);
  for (int i = 0; i < n; ++i) lnw[static_cast<std::size_t>(i)] = a + (b - a) * (i + 0.9 * u(rng)) / n;
  std::vector<KeptLine> L(static_cast<std::size_t>(n));
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    KeptLine& l = L[static_cast<std::size_t>(i)];
    l.WAV = static_cast<float>(std::exp(lnw[static_cast<std::size_t>(i)]));
    l.SLM = std::pow(10.0, 6.0 * u(rng));
    l.FM = 1e-3 * l.SLM;
    l.FMC = (sum += l.FM);
  }
  return L;
}

void BM_overlap_reduction(benchmark::State& state) {
  const std::vector<KeptLine> L = synthetic_list(1000000);
  const double c = 2.997925e10, VMAX = 2e8, VDOP = 1e6, XC = 3.0;
  const double FAC = (1.0 + 1.01 * VMAX / c + XC * VDOP / c) / (1.0 - VMAX / c - XC * VDOP / c);
  std::size_t kept = 0;
  for (auto _ : state) {
    ScratchLists lists;
    lists.full = L;
    core::OutputChannel out;
    benchmark::DoNotOptimize(L200(lists, FAC, L.back().FMC, 9000.0, 1e6, out));
    kept = lists.reduced.size();
  }
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_overlap_reduction)->Unit(benchmark::kMillisecond);

// The model of the whole pass: 41 depth points of a beta-law wind, ten
// elements (6, 7, 8, 10, 12, 14, 16, 18, 20, 26) in stages 2 and 3 of
// twenty levels each.
struct SyntheticRun {
  static constexpr int ND = NDMAX, NLEV = 20;
  std::unique_ptr<FORMCTL> ctl = std::make_unique<FORMCTL>();
  std::unique_ptr<FORMPAR> par = std::make_unique<FORMPAR>();
  std::unique_ptr<FLINES> flines = std::make_unique<FLINES>();
  core::Array1<double> XNEF{ND}, HYDN{ND};
  core::Array2<int> ILOW{ND, NELEM}, IMAX{ND, NELEM};
  core::Array3<double> OCC{151, NELEM, ND}, DEPCO{151, NELEM, ND};
  core::Array2<double> XJ2{nlte::NFMAX, ND};
  std::unique_ptr<nlte::FREQGRID> fg = std::make_unique<nlte::FREQGRID>();
  core::Array1<double> XSAMP{2000};
  core::Array1<int> IXSAMP{2000};
  core::Array1<double> ones{ND};
  StrengthModel model{XNEF, HYDN, ILOW, IMAX, *flines, *ctl, *par, ND};
  StrengthField field{OCC, DEPCO, XJ2, *fg, XSAMP, IXSAMP, true, 0, 0.0, 0.0, ones, ones, ones, ones, ones, 1, false};
  std::vector<LineBlock> blocks = std::vector<LineBlock>(20);

  SyntheticRun() {
    const int elements[] = {6, 7, 8, 10, 12, 14, 16, 18, 20, 26};
    for (int k = 1; k <= ND; ++k) {
      const double r = 1.0 + 0.03 * (ND - k) * (ND - k);
      HYDN(k) = 1e12 / (r * r);
      XNEF(k) = 1.2 * HYDN(k);
      ones(k) = 1.0;
      for (int K : elements) {
        ILOW(k, K) = 2;
        IMAX(k, K) = 3;
        for (int i = 1; i <= 2 * NLEV; ++i) OCC(i, K, ND + 1 - k) = 1e-4 * std::exp(-0.5 * ((i - 1) % NLEV));
      }
    }
    for (int K : elements) {
      flines->NLEVF(K, 2) = flines->NLEVF(K, 3) = NLEV;
      flines->LEVOFF(K, 3) = NLEV;
    }
    for (int K = 1; K <= NELEM; ++K) par->VDOP(K) = 1e6;
    par->VMAX = 2e8;
    par->LGRADMAX = 20;
    par->TFLOW = 1e5;
    par->GRADMAX = 2.0;
    ctl->STRMIN1 = ctl->STRMIN2 = 1e7;
    ctl->ASWITCH = 0.0;
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double a = std::log(900.0), b = std::log(9000.0);
    const int n = 20 * NLINBLK;
    for (int i = 0; i < n; ++i) {
      LineBlock& blk = blocks[static_cast<std::size_t>(i / NLINBLK)];
      const std::size_t j = static_cast<std::size_t>(i % NLINBLK);
      blk.WLINE[j] = static_cast<float>(std::exp(a + (b - a) * (i + 0.9 * u(rng)) / n));
      blk.GFLINE[j] = static_cast<float>(std::pow(10.0, -6.0 + 7.0 * u(rng)));
      const int low = 1 + static_cast<int>(10 * u(rng));
      blk.IDLINE[j] = LineId{elements[i % 10], 2 + (i / 10) % 2, low, low + 1 + static_cast<int>(9 * u(rng))}.encode();
    }
  }
};

void BM_reduction_pass(benchmark::State& state) {
  const SyntheticRun run;
  ReductionSettings set;
  set.WLMIN = 900.0;
  set.WLMAX = set.ANGSTMA = 9000.0;
  set.TEFF = 40000.0;
  set.OPTNOP = true;
  const BoundaryIntensity XIPHOT = [](double) { return 1e-5; };
  int kept = 0, reduced = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<LineBlock> blocks = run.blocks;  // the reduction rewrites its blocks
    state.ResumeTiming();
    LineReduction red(set, run.model, run.field, XIPHOT);
    core::OutputChannel out;
    for (LineBlock& b : blocks)
      if (red.LREDUC(1, NLINBLK, b, out)) break;
    red.end_of_list(out);
    kept = static_cast<int>(red.lists().full.size());
    reduced = red.NLINES();
  }
  state.counters["kept"] = kept;
  state.counters["reduced"] = reduced;
}
BENCHMARK(BM_reduction_pass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
