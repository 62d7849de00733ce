// \brief Time of the formal solution's ray integration per 1000 wavelength
// points on the sample size (41 depth points, 5 core rays, 45 rays):
// blocking mode (both branches of every ray, moments at every depth) and
// window mode, the line pass with about 50 acting lines per point (one line
// per Angstrom over 4000..4100 Angstrom, Sobolev optical depths log-uniform
// over 1e-2..1e2, a 2000 km/s beta-law wind), on one thread and on all;
// and on one thread a dense list, three lines per Angstrom (about 180
// acting lines per point, some 16 per velocity bin, most of them far from
// their Doppler core at any position), and the continuum pass that comes
// before the line pass in blocking mode.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "core/output_channel.hpp"
#include "median_report.hpp"
#include "core/parallel.hpp"
#include "formal/spectrum/spectrum_world.hpp"

namespace {

using namespace formal;

constexpr int N = NDMAX;
constexpr int NPOINTS = 1000;

struct Sample : formaltest::SpectrumWorld {
  static constexpr double VMAX = 2e8, VDOP = 2e6;
  static std::vector<double> grid() {
    std::vector<double> g;
    for (int K = 1; K <= NPOINTS; ++K) g.push_back(4000.0 + 0.1 * (K - 1));
    return g;
  }
  explicit Sample(int per_angstrom)
      : SpectrumWorld(
            NDMAX, 5, [](double t) { return 1.0 + 99.0 * t * t * t; },
            [](double r) { return 0.01 + 0.99 * std::pow(1.0 - 1.0 / r, 0.8); }, grid(), 32000.0, VMAX) {
    const double B = BNUE2(4050.0, 30000.0);
    continuum(
        [&](int L) { return 0.05 / (RR(L) * RR(L) * VEL(L)) + 200.0 * std::exp(-200.0 * (RR(L) - 1.0)); },
        [&](int L) { return B * (0.6 - 0.5 * std::sqrt(1.0 - 1.0 / (RR(L) * RR(L)))); });
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<float> WLINE;
    const double step = 1.0 / per_angstrom;
    for (double w = 3970.0; w < 4130.0; w += step) WLINE.push_back(static_cast<float>(w + 0.5 * step * u(rng)));
    const int NL = static_cast<int>(WLINE.size());
    lines = std::make_unique<LineOpacityTable>(NL, N);
    for (int j = 1; j <= NL; ++j) {
      const double tau = std::pow(10.0, -2.0 + 4.0 * u(rng));
      for (int L = 1; L <= N; ++L) {
        // Sobolev depth tau at the outer wind, rising inward with the density
        lines->OPAL(L, j) = tau / (RR(L) * RR(L) * VEL(L)) * 0.01;
        lines->SLINE(L, j) = 0.5 * B / (RR(L) * RR(L));
      }
      lines->VRATIO(j) = VMAX / VDOP;
      lines->WLSLOT(j) = WLINE[static_cast<std::size_t>(j - 1)];
      lines->KEL(j) = 26;
      lines->IELION(j) = 263;
    }
    WavelengthGrid g;
    g.NFACT = NPOINTS;
    for (int K = 1; K <= NPOINTS; ++K) g.WAVEL(K) = WAVEL(K);
    core::OutputChannel out;
    *index = line_index(g, std::span<const float>(WLINE), velocity_bin_edges(), VMAX, VDOP * XCORE / FCONST::CLIGHT,
                        out);
  }
  SpectrumSetup setup(bool block) {
    OPTBLOCK = block;
    return SpectrumWorld::setup();
  }
};

Sample& sample() {
  static Sample s(1);
  return s;
}

Sample& dense_sample() {
  static Sample s(3);
  return s;
}

// One line pass (or continuum pass, CONTPASS) after another over NPOINTS
// points of sample s on `threads` threads, in blocking or window mode.
void run_line_pass(benchmark::State& state, Sample& s, int threads, bool blocking, bool CONTPASS = false) {
  const int old = core::set_parallel_threads(threads);
  const SpectrumSetup setup = s.setup(blocking);
  for (auto _ : state) {
    core::OutputChannel out;
    benchmark::DoNotOptimize(formal_pass(NPOINTS, CONTPASS, setup, out));
  }
  state.counters["points"] = NPOINTS;
  core::set_parallel_threads(old);
}

// Arguments: threads, blocking mode (1) or window mode (0).
void BM_line_pass(benchmark::State& state) {
  run_line_pass(state, sample(), static_cast<int>(state.range(0)), state.range(1) != 0);
}

// Arguments: blocking mode (1) or window mode (0); one thread.
void BM_dense_line_pass(benchmark::State& state) { run_line_pass(state, dense_sample(), 1, state.range(0) != 0); }

// The continuum pass of blocking mode on one thread.
void BM_continuum_pass(benchmark::State& state) { run_line_pass(state, sample(), 1, true, true); }

const int kCores = core::parallel_threads();
BENCHMARK(BM_line_pass)
    ->ArgsProduct({{1, kCores}, {1, 0}})
    ->ArgNames({"threads", "blocking"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_dense_line_pass)
    ->ArgsProduct({{1, 0}})
    ->ArgNames({"blocking"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_continuum_pass)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int block : {1, 0}) {
    const std::string tail = "/blocking:" + std::to_string(block) + "/real_time";
    const double t1 = reporter.time("BM_line_pass/threads:1" + tail);
    const double tn = reporter.time("BM_line_pass/threads:" + std::to_string(kCores) + tail);
    if (t1 > 0.0 && tn > 0.0)
      std::printf("%s mode speed-up on %d threads: %.2f\n", block ? "blocking" : "window", kCores, t1 / tn);
  }
  benchmark::Shutdown();
  return 0;
}
