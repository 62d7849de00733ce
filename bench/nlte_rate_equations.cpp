// \brief Time of one pass of the rate equations in a fixed radiation field
// over the 41 depth points of a wind: for every element of the shipped data
// (its three highest stages with a slot) the set-up and the solution of the
// statistical equilibrium, depth point 1 first with the bound-free refresh
// of all depth points, then depth points 2..41 as items of the parallel
// loop, each with its own system; on 1 thread and on all cores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/parallel.hpp"
#include "nlterun/rates/rate_matrix_fixture.hpp"
#include "one_blas_thread_main.hpp"

namespace {

using namespace nlte;

struct Wind {
  rmtest::AllAtoms atoms;
  std::unique_ptr<bftest::Depths> d;
  std::vector<std::unique_ptr<rmtest::Element>> elements;
  std::vector<std::unique_ptr<RateWork>> work;  // one system per depth point
  int variables = 0;
  long new_densities = 0;  // passes that took a new electron density

  Wind() {
    d = bftest::wind_depths();
    for (int K = 1; K <= core::NELEM; ++K) {
      int JHIGH = 0;
      while (JHIGH < atoms.iontab.NSTMAX(K) && atoms.ioncat.IONNO(K, JHIGH + 1) != 0 &&
             atoms.ioncat.IONSLOT(atoms.ioncat.IONNO(K, JHIGH + 1)) != 0)
        ++JHIGH;
      if (JHIGH == 0) continue;
      elements.push_back(std::make_unique<rmtest::Element>(K, std::max(1, JHIGH - 2), JHIGH, atoms, *d));
    }
    for (int L = 0; L <= core::NDMAX; ++L) work.push_back(std::make_unique<RateWork>());
  }

  // One pass in iteration NIT of phase 2: depth point 1 serially, then the
  // others in the parallel loop.
  void pass(core::OutputChannel& out, int NIT = 2) {
    for (auto& e : elements) e->solve(1, 2, NIT, *work[1], out);
    core::parallel_for(2, d->NTZ, out, [&](int L, core::OutputChannel& item) {
      for (auto& e : elements) e->solve(L, 2, NIT, *work[L], item);
    });
  }
};

Wind& wind() {
  static auto w = std::make_unique<Wind>();
  return *w;
}

void BM_fixed_field_pass(benchmark::State& state) {
  Wind& w = wind();
  const int previous = core::set_parallel_threads(static_cast<int>(state.range(0)));
  core::OutputChannel out;
  for (auto _ : state) {
    w.pass(out);
    out.clear();
    benchmark::DoNotOptimize(w.work[2]->sys.XVEC(1));
  }
  core::set_parallel_threads(previous);
  state.counters["elements"] = static_cast<double>(w.elements.size());
  state.counters["depths"] = w.d->NTZ;
  // The memory of the level pairs' temperature factors kept per depth point.
  std::size_t bytes = 0;
  for (const auto& work : w.work) bytes += work->pairs.bytes();
  state.counters["pair_factor_MB"] = static_cast<double>(bytes) / 1e6;
}

// The same pass in a late iteration (7 of phase 2), where the lines' radiative
// rates enter in the mean-intensity form: the lines' optical depths, escape
// probabilities and Einstein coefficients are set up besides the collisions.
void BM_fixed_field_pass_with_lines(benchmark::State& state) {
  Wind& w = wind();
  const int previous = core::set_parallel_threads(static_cast<int>(state.range(0)));
  core::OutputChannel out;
  for (auto _ : state) {
    w.pass(out, 7);
    out.clear();
    benchmark::DoNotOptimize(w.work[2]->sys.XVEC(1));
  }
  core::set_parallel_threads(previous);
}

// The same late pass with the electron density of every depth point a
// little different in every pass, as each rate iteration leaves it: the
// collision rates of the pairs (collision strength 1 and van Regemorter's
// rate of the lines) are made anew in every pass, the Boltzmann factors kept.
void BM_fixed_field_pass_with_lines_new_electron_density(benchmark::State& state) {
  Wind& w = wind();
  const int previous = core::set_parallel_threads(static_cast<int>(state.range(0)));
  core::OutputChannel out;
  for (auto _ : state) {
    const double f = ++w.new_densities % 2 == 0 ? 1.0 : 1.0 + 1e-9;
    for (auto& e : w.elements)
      for (int L = 1; L <= w.d->NTZ; ++L) e->depth->EDENH(L) = w.d->EDENH(L) * f;
    w.pass(out, 7);
    out.clear();
    benchmark::DoNotOptimize(w.work[2]->sys.XVEC(1));
  }
  core::set_parallel_threads(previous);
}

const int all_cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

}  // namespace

BENCHMARK(BM_fixed_field_pass)->Arg(1)->Arg(all_cores)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fixed_field_pass_with_lines)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fixed_field_pass_with_lines_new_electron_density)
    ->Arg(1)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) { return bench::run_on_one_blas_thread(argc, argv); }
