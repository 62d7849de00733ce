// \brief Time of the bound-free refresh of one element at depth point 1: the
// rates of every bound-free transition of every stage of carbon (shipped
// data, six stages) at all 41 depth points of a wind, in the continuum field
// of a grid of about 2500 frequencies that holds every threshold; with and
// without the heating and cooling terms of the temperature correction. The
// refresh of one element runs on one thread (it is one item of the loop
// over elements at depth point 1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "nlterun/rates/bound_free_fixture.hpp"
#include "one_blas_thread_main.hpp"

namespace {

using namespace nlte;

struct Carbon {
  bftest::ShippedAtoms atoms;
  std::unique_ptr<bftest::Depths> d;
  core::OutputChannel out;
  std::unique_ptr<bftest::ElementSetup> e;
  std::unique_ptr<atomic::FLUXTAB> flux = bftest::blackbody_flux(40000.0);
  std::unique_ptr<PhotosphericIntensity> ph;
  bftest::RateBlocks b;
  std::unique_ptr<BoundFreeRateTables> tables = std::make_unique<BoundFreeRateTables>();

  Carbon() {
    d = bftest::wind_depths(0.5);
    e = std::make_unique<bftest::ElementSetup>(6, atoms, *d, out, 2000);
    // A field below the local Planck function, as in the outer wind.
    e->field.fill(*d, [&](double nu, int L) { return 0.5 * bftest::planck(nu, 0.9 * d->T(L)); });
    ph = std::make_unique<PhotosphericIntensity>(*flux, 40000.0, d->T, d->NTZ, out);
    for (int L = 1; L <= d->NTZ; ++L)
      for (int i = 1; i <= NLEVMAX; ++i) b.occ->OCC(i, 6, L) = 1e-6;
  }

  // BFRCF over every transition of the element, as the refresh at depth 1.
  int refresh(bool HCFLAG) {
    int n = 0;
    BoundFreeSwitches sw;
    sw.NIT = 5;
    sw.LASTIT = 20;
    sw.HCFLAG = HCFLAG;
    sw.SW4 = true;
    int off = 0;
    for (int J = 1; J <= e->JHIGH; ++J) {
      const int i = atoms.ioncat.IONNO(6, J), s = e->slot(atoms, J), NL = atoms.NLEVST(6, J);
      b.ion.NDRGRP = atoms.atdr.NDRLEV(i);
      b.ion.NDRTR = atoms.atdr.NDRTR(i);
      b.IDR = 1;
      const BoundFreeAtoms at{*e->photab, e->up[J], atoms.lev, atoms.ionpot, atoms.NLEVST, atoms.atdr, nullptr};
      const BoundFreeRadiation rad{{*e->field.fg, *e->field.bfg, e->field.XJ2, e->field.XJ}, e->KDR, *ph};
      for (int I = 1; I <= NL; ++I)
        for (int k = 1; k <= e->photab->MERKL(I, s); ++k) {
          const BoundFreeTransition t{I, 6, J, i, s, k, off + I, off + NL + 1};
          BFRCF(t, sw, at, rad, d->view(), {*b.alisel, *b.occ}, b.ion, *b.counts, *b.edge, b.IDR, *b.work, out);
          // The transition's number in the slot tables: the first of level
          // I is I, the further ones follow the position map.
          store_rates(e->photab->IPHPOS(I + 50 * (k - 1)), s, d->NTZ, *b.work, *tables);
          ++n;
        }
      off += NL;
    }
    return n;
  }
};

Carbon& carbon() {
  static auto c = std::make_unique<Carbon>();
  return *c;
}

void BM_bound_free_refresh(benchmark::State& state) {
  Carbon& c = carbon();
  const bool heating = state.range(0) != 0;
  int n = 0;
  for (auto _ : state) {
    n = c.refresh(heating);
    benchmark::DoNotOptimize(c.b.work->RIJ(1));
  }
  state.counters["transitions"] = n;
  state.counters["grid_points"] = c.e->field.fg->NF;
  state.counters["depths"] = c.d->NTZ;
}
BENCHMARK(BM_bound_free_refresh)->Arg(0)->Arg(1)->ArgName("heating")->Unit(benchmark::kMillisecond);

// The grid tables of an iteration's new field on the same grid and
// temperatures (PHOGFIX as every NLTE iteration calls it once before the
// refresh): the operator weights, the recombination factor and what the
// grid sums of every transition read.
void BM_grid_tables_of_a_new_field(benchmark::State& state) {
  Carbon& c = carbon();
  bftest::Field& f = c.e->field;
  // Two fields in turn, each iteration's new to the tables.
  core::Array2<double> other = f.XJ2;
  for (int L = 1; L <= c.d->NTZ; ++L)
    for (int i = 1; i <= f.fg->NF; ++i) other(i, L) *= 1.01;
  for (auto _ : state) {
    state.PauseTiming();
    std::swap(f.XJ2, other);
    state.ResumeTiming();
    nlte::PHOGFIX(c.d->NTZ, 1.0, *f.fg, c.d->HCKT, f.XJ2, *f.bfg, f.XJ);
    benchmark::DoNotOptimize(f.XJ(1, 1));
  }
  state.counters["grid_points"] = f.fg->NF;
}
BENCHMARK(BM_grid_tables_of_a_new_field)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_on_one_blas_thread(argc, argv); }
