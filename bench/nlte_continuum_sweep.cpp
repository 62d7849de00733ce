// \brief Time of one continuum sweep of the NLTE program (CONTTH) on the
// sample size: 41 depth points on 41 integration points, 5 core rays, the
// grid of the edges of six hydrogenic ions merged with the flux
// wavelengths, a hot wind (Teff 50000 K, R = 10 Rsun, beta = 0.8, 1e-6
// Msun/yr) in LTE; on one thread and on all cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "core/parallel.hpp"
#include "nlterun/grid/continuum_fixture.hpp"
#include "nlterun/transfer/continuum_sweep.hpp"
#include "nlterun/transfer/sweep_fixture.hpp"
#include "numerics/blas_threads.hpp"

namespace {

using namespace nlte;

constexpr double TEFF = 50000.0, RSTAR = 10.0 * 6.96e10;

struct SampleWind : sweeptest::SweepState {
  atomic::FLUXTAB flux = gridtest::shipped_flux_wavelengths();

  SampleWind() {
    numerics::use_one_blas_thread();  // BLAS inside the items, as in the program
    constexpr int ND = NDMAX;
    const double Mdot = 1e-6 * 1.989e33 / 3.1558e7;
    opt->depthctl.NTZ = ND;
    opt->depthctl.NTZ0 = ND;
    opt->optsel.OPTBL1 = false;
    opt->optsel.OPTSELF = false;
    opt->shockpar.OSHOCK2 = false;
    opt->modopt.OPTLB3 = false;
    sc->TEFF = TEFF;
    sc->HSTAR = gridtest::SIGMA_SB * std::pow(TEFF, 4) / (4.0 * std::numbers::pi);
    sp.LOGG = 4.0;
    SlotEdges& slots = grid->slots;
    slots.NSLOT = {6, 6};
    FreeFreeList& ff = grid->ff;
    ff.NFF = 1;
    ff.FFZ(1) = 2;
    ff.FFEL(1) = 1;
    for (int L = 1; L <= ND; ++L) {
      const double r = 1.0 + 0.03 * (L - 1) * (L - 1);
      const double v = 2000e5 * std::pow(1.0 - 0.99 / r, 0.8) + 1e5;
      const double ne = 1.2 * Mdot / (4.0 * std::numbers::pi * r * r * RSTAR * RSTAR * v) / 2.3e-24;
      const double T = TEFF * (0.9 + 0.1 / r);
      opt->tdepth.T(L) = run_state.T(L) = T;
      sc->HCKT(L) = gridtest::C2 / T;
      dc->HCKT2(L) = gridtest::C2 / (T * T);
      dc->T15(L) = 1.5 / T;
      dc->RKT2(L) = 7.242702976750924e15 / (T * T);
      depth->RG(L) = r * RSTAR;
      depth->HYDN(L) = ne;
      depth->EDENH(L) = 1.0;
      depth->MUSTAR(L) = std::sqrt(1.0 - 1.0 / (r * r));
      depth->WDIL(L) = 0.5 * (1.0 - depth->MUSTAR(L));
      ff.FFW(L, 1) = ne;
      for (int i = 1; i <= 6; ++i)
        for (int n = 1; n <= 5; ++n) {
          // A small LTE-like population of each level of a hydrogenic ion of charge i.
          const double x = gridtest::C2 * 109677.6 * i * i / (n * n) / T;
          slots.EDGOCC(L, n, i) = slots.EDGLTE(L, n, i) = ne * 1e-4 / i * n * n * std::exp(std::min(x, 50.0) - 50.0);
        }
    }
    for (int i = 1; i <= 6; ++i) {
      slots.IONSYM(i) = "H ";
      slots.IONSLT(i) = 1;
      slots.ELMSLT(i) = 1;
      slots.NLEVSL(i) = 4;
      for (int n = 1; n <= 5; ++n) {
        slots.EDGFRQ(n, i) = 109677.6 * i * i / (n * n);
        slots.EDGALF(n, i) = 7.907e-18 * n / (i * i);
        slots.EDGBET(n, i) = 1.0;
        slots.EDGS(n, i) = 3.0;
      }
    }
    basic->STRING1(1) = "H ";
    ioncat->IONNO(1, 1) = 1;
    ioncat->IONELM(1) = 1;
    ioncat->IONSTG(1) = 1;
    rates->alisel.CELTXT[0] = "H ";
    rates->alisel.ISTTHR(1) = 1;
    run(1);  // the grid of the first iteration
  }

  void run(int NIT) {
    core::OutputChannel out;
    sweep_once(NIT, flux, {RSTAR, 109677.6, {6, 6}, opt->tdepth.T(1)}, {}, out);
  }
};

void BM_ContinuumSweep(benchmark::State& state) {
  static SampleWind w;
  const int threads = state.range(0) == 0 ? core::parallel_threads() : static_cast<int>(state.range(0));
  const int before = core::set_parallel_threads(threads);
  for (auto _ : state) w.run(2);
  core::set_parallel_threads(before);
  state.counters["threads"] = threads;
  state.counters["frequencies"] = w.grid->freqgrid.NF;
}
BENCHMARK(BM_ContinuumSweep)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
