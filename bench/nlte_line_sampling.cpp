// \brief Time of one opacity-sampling pass of the NLTE program over a
// synthetic list of one million lines (20 blocks of 50000, wavelengths
// spread evenly in ln(wavelength) over 500..20000 Angstrom, gf log-uniform
// over 1e-6..10) on 1000 logarithmic sampling points from 1000 to 10000
// Angstrom, 41 depth points of a beta = 0.8 wind, with the default
// line-shift box profile; one thread and all cores. Ten elements in two
// stages of twenty levels each are treated; the blocks are read once into
// memory, so the time is that of the sampling alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/parallel.hpp"
#include "nlterun/blocking/sampling.hpp"

namespace {

using namespace nlte;

// Builds a synthetic wind, its level populations and a line list in memory, then times the
// sampling of the whole list. The constructor fills the sampling grid, the depth factors, the
// level tables and the line blocks once; each pass then hands the blocks to BLTBLOCK in order of
// rising wavelength, with one grid, work area and set of counters for all of them. The benchmark
// keeps a single static instance for its runs, so the set-up stays outside the timed loop.
struct SyntheticPass {
  static constexpr int NTZ = 41, NBLOCKS = 20, NLEV = 20;
  Options opt;
  std::unique_ptr<SetupBlocks> setup = std::make_unique<SetupBlocks>();
  std::unique_ptr<AtomicData> atoms = std::make_unique<AtomicData>();
  std::unique_ptr<GridBlocks> grid = std::make_unique<GridBlocks>();
  core::Array3<double> OCC{151, NELEM, NDMAX}, DEPCO{151, NELEM, NDMAX};
  core::Array2<int> ILOW{NDMAX, NELEM}, IMAX{NDMAX, NELEM}, NLEVST{NELEM, 8};
  core::Array2<double> XJ2{NFMAX, NDMAX};
  std::unique_ptr<LBPREP> lb = std::make_unique<LBPREP>();
  LevelOffsets LEVOFF{NELEM, 8};
  std::vector<LineBuffers> blocks = std::vector<LineBuffers>(NBLOCKS);
  std::unique_ptr<SamplingWork> work = std::make_unique<SamplingWork>();
  LineCounters counts;

  SyntheticPass() {
    opt.depthctl.NTZ = NTZ;
    auto& bs = opt.blksamp;
    bs.NSAMP = 1000;
    auto& sg = grid->sampidx;
    // The points sit at the middles of 1000 equal steps in ln(wavelength), hence the half step in
    // SLSTART: the first is near 1001.2 Angstrom and the last near 9988.5.
    sg.SLSTEP = std::log(10.0) / bs.NSAMP;
    sg.SLSTART = std::log(1000.0) + sg.SLSTEP / 2.0;
    for (int I = 1; I <= bs.NSAMP; ++I) {
      grid->sampopa.sample.XSAMP(I) = std::exp(sg.SLSTART + (I - 1) * sg.SLSTEP);
      grid->sampidx.IXSAMP(I) = 1000 + bs.NSAMP - I;
    }
    const double c = 2.997925e10, RSTAR = 10.0 * 6.96e10, Mdot = 0.7e-6 * 1.989e33 / 3.1558e7;
    for (int L = 1; L <= NTZ; ++L) {
      const double r = 1.0 + 0.03 * (L - 1) * (L - 1);
      // The factor 0.99 and the added 1e5 cm/s keep v above zero at r = 1 (about 51 km/s there),
      // since the density divides by it.
      const double v = 2000e5 * std::pow(1.0 - 0.99 / r, 0.8) + 1e5;
      const double nH = Mdot / (4.0 * M_PI * r * r * RSTAR * RSTAR * v) / 2.3e-24;
      const double T = 40000.0 * (0.75 + 0.25 / r);
      setup->depthstr.HYDN(L) = nH;
      setup->depthstr.WDIL(L) = 0.5 * (1.0 - std::sqrt(1.0 - 1.0 / (r * r)));
      setup->starcon.HCKT(L) = 1.4388 / T;
      setup->depcon.SOBFAC(L) = 2.654e-10 * r * RSTAR * nH * 1.2 / v;
      lb->HCKTA(L) = setup->starcon.HCKT(L) * 1e8;
      lb->SOBANG(L) = 1.0;
      lb->COLFAC(L) = nH * 1.2 * 1.034e-23 / std::sqrt(T);
      lb->CHIFAC(L) = nH * 0.03186;
      lb->ETAFAC(L) = nH * 12657960.0;
      lb->SHIFTF(L) = 1.0 - v / c;
      // The difference of the shift factors times c is the rise in speed since the previous depth
      // point, positive because v grows with L; BOXNRM divides by it. Depth point 1 takes v
      // itself, because SHIFTF(0) is set only after the loop.
      lb->DVSTEP(L) = L == 1 ? v : (lb->SHIFTF(L - 1) - lb->SHIFTF(L)) * c;
      lb->BOXNRM(L) = 5e-9 / lb->DVSTEP(L);
      for (int k = 1; k <= NELEM; ++k) {
        lb->DOPREL(k, L) = std::sqrt(1e12 + 1.65e8 * T / (k + 1)) / c;
        lb->DOPRNG(k, L) = 4.0 * lb->DOPREL(k, L);
        lb->TAUKFC(k, L) = 1e-2;
        lb->DVDOP(k, L) = lb->DVSTEP(L) / (lb->DOPREL(k, L) * c);
      }
      for (int k = 1; k <= 10; ++k)
        for (int m = 1; m <= 2 * NLEV + 1; ++m) {
          OCC(m, k, L) = 1e-8 * std::exp(-0.3 * m) / k;
          DEPCO(m, k, L) = 1.0;
        }
    }
    lb->SHIFTF(0) = 1.0;
    lb->NJCH1 = NTZ + 1;
    for (int k = 1; k <= 10; ++k) {
      for (int L = 1; L <= NTZ; ++L) {
        ILOW(L, k) = 2;
        IMAX(L, k) = 3;
      }
      NLEVST(k, 2) = NLEVST(k, 3) = NLEV;
      LEVOFF(k, 3) = NLEV;
      for (int j = 2; j <= 3; ++j) {
        // The numbers stay unique for ten elements: stage 2 takes 21 to 30 and stage 3 takes 31 to
        // 40. An eleventh element would collide at 31.
        const int ion = 10 * j + k;
        atoms->ioncat.IONNO(k, j) = ion;
        for (int m = 1; m <= NLEV; ++m) {
          atoms->levdat.XLEVEL(m, ion) = 1e4 * (m - 1);
          atoms->levdat.NQLEV(m, ion) = 2 + m / 3;
        }
      }
    }
    for (int K = 1; K <= NFMAX; ++K)
      for (int L = 1; L <= NTZ; ++L) XJ2(K, L) = 1e-5;
    // The list: evenly in ln(wavelength), a deterministic scramble of
    // elements, stages, levels and strengths.
    const int N = NBLOCKS * NLINBLK;
    for (int n = 0; n < N; ++n) {
      LineBuffers& b = blocks[n / NLINBLK];
      const int i = n % NLINBLK;
      const unsigned h = static_cast<unsigned>(n) * 2654435761u;
      b.WAV[i] = static_cast<float>(500.0 * std::exp(std::log(40.0) * (n + 0.5) / N));
      b.GF[i] = static_cast<float>(std::pow(10.0, -6.0 + 7.0 * ((h >> 8) % 1000) / 1000.0));
      const int k = 1 + static_cast<int>(h % 12);  // elements 11, 12 are not treated
      const int j = 2 + static_cast<int>((h >> 4) % 2);
      const int lo = 1 + static_cast<int>((h >> 12) % (NLEV - 1));
      // About one line in five gets upper level 0; the others go to the next level, at most 20
      // because lo ends at 19.
      const int up = (h >> 20) % 5 == 0 ? 0 : lo + 1;
      // Decimal fields hold element, stage, lower and upper level: 3, 2, 5 and 6 give 3200506.
      b.ID[i] = k * 1000000 + j * 100000 + lo * 100 + up;
    }
  }

  void pass() {
    const NlteSolution nlte{OCC, DEPCO, ILOW, IMAX, NLEVST};
    const SamplingInputs in{opt, *setup, *atoms, nlte, XJ2, *lb, LEVOFF};
    core::OutputChannel out;
    // Starts from zero so that lines_taken reports one pass, not the sum over the iterations.
    counts.NLBUSE = 0;
    for (const LineBuffers& b : blocks) BLTBLOCK(1, NLINBLK, b, in, *work, counts, *grid, out);
  }
};

const int kCores = core::parallel_threads();

void BM_line_sampling_pass(benchmark::State& state) {
  static SyntheticPass p;
  const int previous = core::set_parallel_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    p.pass();
    benchmark::DoNotOptimize(p.grid->sampopa.sample.OPAS1(20, 500));
  }
  state.counters["lines_taken"] = p.counts.NLBUSE;
  core::set_parallel_threads(previous);
}

}  // namespace

// Wall-clock time is needed because the main thread's CPU time would leave out the work of the
// other threads.
BENCHMARK(BM_line_sampling_pass)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(kCores)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
