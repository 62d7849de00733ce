// \brief Time of the spherical continuum transfer of the NLTE program
// (CONT1) on the sample size: 41 radial points, 5 core rays plus 40 tangent
// rays, over one set of 400 frequencies from optically thin to thick, with
// electron scattering. Per frequency with the run control's single untested
// iteration and with the full tested iteration; and the whole set through
// the parallel loop, one thread against all cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "core/parallel.hpp"
#include "median_report.hpp"
#include "nlterun/transfer/spherical_transfer.hpp"
#include "numerics/blas_threads.hpp"

namespace {

using namespace nlte;

constexpr int ND = 41, NCORE = 5, NP = NCORE + ND, NFREQ = 400;

struct SampleSphere {
  core::Array1<double> RINT{NDMAX}, PIMP{NCORE + NDMAX};
  core::Array2<double> ZRAY{NDMAX, NCORE + NDMAX};
  core::Array1<int> IXINT{NDMAX};
  core::Array1<double> WDIL{NDMAX};
  core::Array2<double> STHI{NDMAX, NFREQ}, OPAI{NDMAX, NFREQ}, SCRI{NDMAX, NFREQ};
  std::unique_ptr<RADFLD> radfld = std::make_unique<RADFLD>();
  std::unique_ptr<FREQGRID> freqgrid = std::make_unique<FREQGRID>();
  HYDGRID hydgrid;
  SphericalTransfer transfer;
  TransferOptions opt{.OPTTHIN = false, .OPTSELF = false};

  SampleSphere() {
    // Wind radii from the core to 49 stellar radii (depth point L = 1 at the
    // core), the transfer grid outermost first.
    for (int L = 1; L <= ND; ++L) {
      const double r = 1.0 + 0.03 * (L - 1) * (L - 1);
      RINT(ND + 1 - L) = r;
      IXINT(L) = ND + 1 - L;
      WDIL(L) = 0.5 * (1.0 - std::sqrt(1.0 - 1.0 / (r * r)));
    }
    for (int i = 1; i <= NCORE; ++i) PIMP(i) = 0.99 * (i - 1) / (NCORE - 1);
    for (int m = 1; m <= ND; ++m) PIMP(NCORE + m) = RINT(ND + 1 - m);
    for (int j = 1; j <= NP; ++j)
      for (int l = 1; l <= std::min(ND, NP + 1 - j); ++l)
        ZRAY(l, j) = std::sqrt(std::max(0.0, RINT(l) * RINT(l) - PIMP(j) * PIMP(j)));
    // Opacity per stellar radius from 1e-3 to 1e4 at the core, falling as
    // the density squared outward; the scattering fraction grows outward.
    for (int k = 1; k <= NFREQ; ++k) {
      const double kappa = std::pow(10.0, -3.0 + 7.0 * (k - 1) / (NFREQ - 1));
      freqgrid->FREQ(k) = 1e3 * k;
      for (int l = 1; l <= ND; ++l) {
        const double r = RINT(l), s = 1.0 - 0.5 / (r * r);
        OPAI(l, k) = kappa * (1.0 + 1e3 * std::exp(-(r - 1.0) * 50.0)) / (r * r);
        SCRI(l, k) = s;
        STHI(l, k) = (1.0 - s) * std::pow(r, -0.5);
      }
    }
    transfer.prepare(grid(), opt);
  }
  RayGrid grid() { return {.ND = ND, .NP = NP, .RINT = RINT, .PIMP = PIMP, .ZRAY = ZRAY}; }

  void solve(int k, bool full, TransferWork& work, TransferMoments& mom, FrequencyColumns& cols,
             core::OutputChannel& out) {
    const core::Range pts{1, ND};
    const TransferMedium med{.STHI = STHI.section(pts, k), .OPAI = OPAI.section(pts, k), .SCRI = SCRI.section(pts, k)};
    for (int L = 1; L <= ND; ++L) cols.OPAF(L) = OPAI(IXINT(L), k);
    TransferFrequency f{.K = k, .WAVEL = 1e8 / freqgrid->FREQ(k), .NITC = full ? 2 : 1, .NIT = full ? 5 : 2,
                        .LASTIT = 30};
    const TransferDepths depths{.NTZ = ND, .IXINT = IXINT, .WDIL = WDIL, .hydgrid = hydgrid, .cols = cols,
                                .freqgrid = *freqgrid};
    transfer.CONT1(grid(), {.continuum = med, .blocked = med}, {.XIB = 1.0}, f, opt, depths, work, mom, *radfld,
                   {}, out);
  }
};

SampleSphere& sphere() {
  static SampleSphere s;
  return s;
}

// All frequencies of the set in turn on one thread; arg 0: one untested
// iteration per pass, arg 1: up to ten tested iterations.
void BM_CONT1_frequency_set(benchmark::State& state) {
  numerics::use_one_blas_thread();
  SampleSphere& s = sphere();
  TransferWork work(NP);
  TransferMoments mom;
  FrequencyColumns cols;
  core::OutputChannel out;
  for (auto _ : state) {
    for (int k = 1; k <= NFREQ; ++k) s.solve(k, state.range(0) == 1, work, mom, cols, out);
    out.clear();
  }
  state.counters["frequencies"] = NFREQ;
  state.counters["s_per_frequency"] =
      benchmark::Counter(NFREQ, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The set through the parallel loop, each thread with its own scratch.
void BM_CONT1_sweep(benchmark::State& state) {
  numerics::use_one_blas_thread();
  SampleSphere& s = sphere();
  const int previous = core::set_parallel_threads(static_cast<int>(state.range(0)));
  core::OutputChannel out;
  for (auto _ : state) {
    core::parallel_for(1, NFREQ, out, [&](int k, core::OutputChannel& item_out) {
      thread_local TransferWork work(NP);
      thread_local TransferMoments mom;
      thread_local FrequencyColumns cols;
      s.solve(k, true, work, mom, cols, item_out);
    });
    out.clear();
  }
  core::set_parallel_threads(previous);
  state.counters["frequencies"] = NFREQ;
}

const int kCores = core::parallel_threads();
BENCHMARK(BM_CONT1_frequency_set)->ArgName("tested")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CONT1_sweep)->ArgName("threads")->Arg(1)->Arg(kCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double t1 = reporter.time("BM_CONT1_sweep/threads:1/real_time");
  const double tn = reporter.time("BM_CONT1_sweep/threads:" + std::to_string(kCores) + "/real_time");
  if (t1 > 0.0 && tn > 0.0) std::printf("sweep speed-up on %d threads: %.2f\n", kCores, t1 / tn);
  benchmark::Shutdown();
  return 0;
}
