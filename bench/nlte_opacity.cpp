// \brief Time of one full continuum-opacity evaluation of the NLTE program
// (all frequencies, all 41 depth points) for the sample star (Teff 40000 K,
// R = 10 Rsun, a beta = 0.8 wind of 0.7e-6 Msun/yr) on the grid of a
// blocking pass (edges, flux wavelengths, 1000 sampling points), on one
// thread and on all cores. The edges are those of twelve hydrogenic ions
// with five levels each, their populations from the Saha-Boltzmann relation
// at the depth's temperature.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "atomic/flux_grid.hpp"
#include "core/parallel.hpp"
#include "nlterun/grid/continuum_opacity.hpp"
#include "nlterun/grid/edges.hpp"
#include "nlterun/grid/frequency_grid.hpp"

namespace {

using namespace nlte;

// Times repeated evaluations of the continuum opacity of a model wind whose inputs are made
// beforehand. The constructor sets temperatures, densities and edge tables, ORDER makes the edge
// list from those tables, and FREGRID then builds the frequency grid from that list, so this order
// must stay. evaluate() hands the finished blocks to OPACITY, and the static star is shared by the
// runs on one thread and on all cores.
struct SampleStar {
  std::unique_ptr<GridBlocks> grid = std::make_unique<GridBlocks>();
  Options opt;
  IterationFlags flags;
  STARCON sc;
  std::unique_ptr<DEPCON> dc = std::make_unique<DEPCON>();
  FreeFreeList ff;
  core::Array2<double> XJ2{NFMAX, NDMAX};
  std::unique_ptr<ContinuumOpacity> res = std::make_unique<ContinuumOpacity>();
  core::Array1<double> RSUMI{NDMAX}, RSUMD{NDMAX}, HEAT{NDMAX}, COOL{NDMAX}, DHEAT{NDMAX}, DCOOL{NDMAX};
  double RSUMSN = 0.0, RSTAR = 10.0 * 6.96e10;
  core::OutputChannel out;

  SampleStar() {
    const int ND = NDMAX;
    const double Mdot = 0.7e-6 * 1.989e33 / 3.1558e7;
    auto slots = std::make_unique<SlotEdges>();
    const int charges[12] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};  // two stages per charge
    static const std::string SYMBOL = "X ";
    slots->NSLOT = {12, 11};
    for (int L = 1; L <= ND; ++L) {
      const double r = 1.0 + 0.03 * (L - 1) * (L - 1);
      const double v = 2000e5 * std::pow(1.0 - 0.99 / r, 0.8) + 1e5;
      const double ne = 1.2 * Mdot / (4.0 * std::numbers::pi * r * r * RSTAR * RSTAR * v) / 2.3e-24;
      const double T = 40000.0 * (0.75 + 0.25 / r);
      opt.tdepth.T(L) = T;
      sc.HCKT(L) = 1.4387521282682698 / T;
      dc->HCKT2(L) = sc.HCKT(L) / T;
      dc->T15(L) = 1.5 / T;
      dc->RKT2(L) = 7.242702976750924e15 / (T * T);
      grid->depthgrid.FFF(L) = 1.371e-23 * ne / std::sqrt(T);
      grid->depthgrid.OPAES(L) = 6.65e-25 * ne;
      for (int i = 1; i <= 12; ++i) {
        // The half added for even i keeps the two stages of one charge from having the same edges:
        // Z runs 1, 1.5, 2, 2.5 up to 6.5. Edges can still coincide, as Z = 1, n = 1 and Z = 2, n
        // = 2 both give 109677.6.
        const double Z = charges[i - 1] + (i % 2 == 0 ? 0.5 : 0.0);
        const double nion = ne * 1e-3 / i;
        for (int n = 1; n <= 5; ++n) {
          const double nu0 = 109677.6 * Z * Z / (n * n);
          // The exponent is largest for Z = 6.5 and n = 1, about 222 as T nears 30000 K, so the
          // exponential stays near 1e96, well within the range of a double.
          const double lte = ne * nion * n * n * 2.07e-16 * std::pow(T, -1.5) * std::exp(1.4387521282682698 * nu0 / T);
          slots->EDGOCC(L, n, i) = 0.5 * lte;
          slots->EDGLTE(L, n, i) = lte;
        }
      }
      for (int i = 1; i <= 12; ++i) ff.FFW(L, i) = ne * 1e-2 / i;
    }
    for (int i = 1; i <= 12; ++i) {
      const double Z = charges[i - 1] + (i % 2 == 0 ? 0.5 : 0.0);
      slots->IONSYM(i) = SYMBOL;
      slots->IONSLT(i) = i;
      slots->NLEVSL(i) = 4;
      for (int n = 1; n <= 5; ++n) {
        // Repeats the nu0 formula of the depth loop; both must change together, or the populations
        // no longer belong to their edges.
        slots->EDGFRQ(n, i) = 109677.6 * Z * Z / (n * n);
        slots->EDGALF(n, i) = 7.9e-18 * n / (Z * Z);
        slots->EDGBET(n, i) = 0.7;
        slots->EDGS(n, i) = 2.5;
      }
      ff.FFZ(i) = 2 + i % 7;
    }
    ff.NFF = 12;
    ORDER(2, 1, 0, 10, {false, false, false, true}, false, ND, *slots, grid->edges);
    atomic::FluxGridParameters p;
    // The flux wavelengths come from a data file under the source directory; if it cannot be read,
    // the run stops here, before the grid is built.
    if (!atomic::read_flux_grid_parameters(
            atomic::flux_grid_path(std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/", false), p))
      std::abort();
    atomic::FLUXTAB flux;
    for (int i = 1; i <= atomic::NFLUXW; ++i) flux.WAVEKUR(i) = p.WAVEKUR(i);
    opt.shockpar.OSHOCK2 = false;
    flags.BLKON = true;
    opt.blksamp.NSAMP = 1000;
    opt.blksamp.WAVBLUE = 200.0;
    opt.blksamp.WAVRED = 20000.0;
    grid->depthgrid.FBL1 = 1.0;
    GridIteration it;
    it.NITC = 2;
    it.NIT = 2;
    FREGRID(it, grid->edges, {opt.modopt, flags, opt.optsel, opt.shockpar, ND, 40000.0}, opt.blksamp, flux, nullptr, *grid,
            out);
    // Set after the grid is built, so FREGRID is called with these two flags as constructed and
    // OPACITY with both true.
    flags.TCCALL = true;
    flags.TCHANGED = true;
  }

  void evaluate() {
    OpacityInputs in{grid->freqgrid, grid->fgridout, grid->gridlab, grid->comlb4, grid->edges, ff,
                     grid->depthgrid, opt.tdepth.T, sc.HCKT, *dc, XJ2};
    // The 40000 K here, in the FREGRID call and in the temperature law describe one star, so all
    // three must change together.
    OpacityControl ctl{opt.modopt, flags, opt.optsel, opt.blksamp, NDMAX, 2, 2, 20, RSTAR, 0.0,
                       [this](double WL) { return EDDPLA(WL, 40000.0); }, nullptr, {}};
    OPACITY(in, ctl, grid->opacity, *res, {RSUMI, RSUMD, RSUMSN}, {HEAT, COOL, DHEAT, DCOOL}, out);
  }
};

void BM_nlte_opacity(benchmark::State& state) {
  static SampleStar star;
  const int previous = core::set_parallel_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) star.evaluate();
  core::set_parallel_threads(previous);
  state.counters["frequencies"] = star.grid->freqgrid.NF;
  state.counters["edges"] = star.grid->edges.NEDGE;
}

// Read during static initialisation, before a run changes the thread count, and placed above the
// registration because variables in one file are initialised in order of definition.
const int kCores = core::parallel_threads();
BENCHMARK(BM_nlte_opacity)->ArgName("threads")->Arg(1)->Arg(kCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
