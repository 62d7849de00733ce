// \brief Time of the overlap-interval reduction of the formal solution's line
// list over a synthetic list of one million kept lines (wavelengths spread
// evenly in ln(wavelength) over 900..9000 Angstrom with a small random
// jitter, strengths log-uniform over six decades), with the overlap factor
// of a 2000 km/s wind: about 6000 lines per overlap interval, all tested.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/output_channel.hpp"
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

}  // namespace

BENCHMARK_MAIN();
