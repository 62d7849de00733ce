// \brief Time of the formal solution's ray integration per 1000 wavelength
// points on the sample size (41 depth points, 5 core rays, 45 rays):
// blocking mode (both branches of every ray, moments at every depth) and
// window mode, the line pass with about 50 acting lines per point (one line
// per Angstrom over 4000..4100 Angstrom, Sobolev optical depths log-uniform
// over 1e-2..1e2, a 2000 km/s beta-law wind), on one thread and on all.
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
#include "formal/model/lower_boundary.hpp"
#include "formal/spectrum/ray_integration.hpp"

namespace {

using namespace formal;

constexpr int N = NDMAX;
constexpr int NFACT = 1000;

struct Sample {
  core::Array1<double> RR{N}, VEL{N}, TEMP{N};
  std::unique_ptr<RayGrid> rays = std::make_unique<RayGrid>(N, 5);
  core::Array2<double> DOPRAT{NELEM, N};
  core::Array1<double> WAVEL{NFLXMAX}, YOPAC{NFLXMAX};
  core::Array1<int> KOPAC{NFLXMAX};
  core::Array2<double> COPAC{N, 2}, CEMIS{N, 2}, CEMISC{N, 2};
  core::Array1<double> COPBOT{2}, OPRATIO{2};
  ContinuumTables cont{COPAC, CEMIS, CEMISC, COPBOT, OPRATIO};
  std::unique_ptr<BoundaryTable> boundary = std::make_unique<BoundaryTable>();
  std::unique_ptr<FORMCTL> ctl = std::make_unique<FORMCTL>();
  std::unique_ptr<FORMPAR> par = std::make_unique<FORMPAR>();
  std::unique_ptr<LineIndex> index = std::make_unique<LineIndex>();
  std::unique_ptr<LineOpacityTable> lines;

  Sample() {
    const double VMAX = 2e8, VDOP = 2e6;
    for (int L = 1; L <= N; ++L) {
      const double t = (N - L) / (N - 1.0);
      RR(L) = 1.0 + 99.0 * t * t * t;
      VEL(L) = 0.01 + 0.99 * std::pow(1.0 - 1.0 / RR(L), 0.8);
      TEMP(L) = 30000.0;
      for (int k = 1; k <= NELEM; ++k) DOPRAT(k, L) = 1.0;
      const double chi = 0.05 / (RR(L) * RR(L) * VEL(L)) + 200.0 * std::exp(-200.0 * (RR(L) - 1.0));
      const double S = BNUE2(4050.0, 30000.0) * (0.5 - 0.5 * std::sqrt(1.0 - 1.0 / (RR(L) * RR(L))) + 0.1);
      for (int c = 1; c <= 2; ++c) {
        COPAC(L, c) = chi;
        CEMIS(L, c) = CEMISC(L, c) = chi * S;
      }
    }
    COPBOT(1) = COPBOT(2) = OPRATIO(1) = OPRATIO(2) = 1.0;
    PZGRID(RR, VEL, *rays);
    WEIGH12(RR, *rays);
    for (int K = 1; K <= NFACT; ++K) WAVEL(K) = 4000.0 + 0.1 * (K - 1);
    core::Array1<double> WOPAC{2};
    WOPAC(1) = 3900.0;
    WOPAC(2) = 4200.0;
    FREOPAC(WAVEL, NFACT, WOPAC, 2, YOPAC, KOPAC);
    boundary->WLFIRST = 1e30;
    boundary->TRADMIN = 32000.0;
    par->VMAX = VMAX;
    par->COVERV = FCONST::CLIGHT / VMAX;

    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<float> WLINE;
    for (double w = 3970.0; w < 4130.0; w += 1.0) WLINE.push_back(static_cast<float>(w + 0.5 * u(rng)));
    const int NL = static_cast<int>(WLINE.size());
    lines = std::make_unique<LineOpacityTable>(NL, N);
    for (int j = 1; j <= NL; ++j) {
      const double tau = std::pow(10.0, -2.0 + 4.0 * u(rng));
      for (int L = 1; L <= N; ++L) {
        // Sobolev depth tau at the outer wind, rising inward with the density
        lines->OPAL(L, j) = tau / (RR(L) * RR(L) * VEL(L)) * 0.01;
        lines->SLINE(L, j) = 0.5 * BNUE2(4050.0, 30000.0) / (RR(L) * RR(L));
      }
      lines->VRATIO(j) = VMAX / VDOP;
      lines->WLSLOT(j) = WLINE[static_cast<std::size_t>(j - 1)];
      lines->KEL(j) = 26;
      lines->IELION(j) = 263;
    }
    WavelengthGrid grid;
    grid.NFACT = NFACT;
    for (int K = 1; K <= NFACT; ++K) grid.WAVEL(K) = WAVEL(K);
    core::OutputChannel out;
    *index = line_index(grid, std::span<const float>(WLINE), velocity_bin_edges(), VMAX, VDOP * 3.0 / FCONST::CLIGHT,
                        out);
  }
  SpectrumSetup setup(bool block) const {
    return SpectrumSetup{*rays, RR,     TEMP,    DOPRAT, WAVEL, YOPAC, KOPAC, cont, *boundary,
                         *ctl,  *par,   *index,  *lines, 3.0,   block, {}};
  }
};

const Sample& sample() {
  static const Sample s;
  return s;
}

// Arguments: threads, blocking mode (1) or window mode (0).
void BM_line_pass(benchmark::State& state) {
  const Sample& s = sample();
  const int old = core::set_parallel_threads(static_cast<int>(state.range(0)));
  const SpectrumSetup setup = s.setup(state.range(1) != 0);
  for (auto _ : state) {
    core::OutputChannel out;
    benchmark::DoNotOptimize(formal_pass(NFACT, false, setup, out));
  }
  state.counters["points"] = NFACT;
  core::set_parallel_threads(old);
}

const int kCores = core::parallel_threads();
BENCHMARK(BM_line_pass)
    ->ArgsProduct({{1, kCores}, {1, 0}})
    ->ArgNames({"threads", "blocking"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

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
