// \brief Cost of the 1-based array accessor: one update sweep over a
// 50 x 30 x 60 block (levels x elements x depths, as OCC) through Array3,
// through a view of it, through a block view of a larger array (strides
// that are not the extents) and through a raw pointer with the same index
// arithmetic written out (on the same and on the larger arrays); the time
// ratios against the raw pointer are printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "median_report.hpp"

namespace {

constexpr int NI = 50, NK = 30, NL = 60;

// Start values and the field the sweep relaxes them to: the update
// occ = (occ + dep)/2 stays away from overflow and subnormals however
// often it runs.
void fill(core::ArrayView<double, 3> occ, core::ArrayView<double, 3> dep) {
  for (int l = 1; l <= NL; ++l)
    for (int k = 1; k <= NK; ++k)
      for (int i = 1; i <= NI; ++i) {
        occ(i, k, l) = 1.0 + std::sin(i + 7.0 * k + 13.0 * l);
        dep(i, k, l) = 1.0 + std::cos(i - 3.0 * k + 5.0 * l);
      }
}

// Each sweep is a routine of its own that receives its arrays from the
// caller, as the program's routines do: the compiler knows nothing of where
// they point, whichever way they are handed over.
[[gnu::noinline]] void sweep(core::Array3<double>& occ, const core::Array3<double>& dep) {
  for (int l = 1; l <= NL; ++l)
    for (int k = 1; k <= NK; ++k)
      for (int i = 1; i <= NI; ++i) occ(i, k, l) = 0.5 * (occ(i, k, l) + dep(i, k, l));
}

[[gnu::noinline]] void sweep(core::ArrayView<double, 3> occ, core::ArrayView<const double, 3> dep) {
  for (int l = 1; l <= NL; ++l)
    for (int k = 1; k <= NK; ++k)
      for (int i = 1; i <= NI; ++i) occ(i, k, l) = 0.5 * (occ(i, k, l) + dep(i, k, l));
}

// A hand-written routine with the leading dimensions handed in: the column
// (k, l) located once, the inner loop running down it.
[[gnu::noinline]] void sweep(double* occ, const double* dep, int LD1, int LD2) {
  for (int l = 0; l < NL; ++l)
    for (int k = 0; k < NK; ++k) {
      const std::ptrdiff_t col = static_cast<std::ptrdiff_t>(LD1) * (k + static_cast<std::ptrdiff_t>(LD2) * l);
      double* o = occ + col;
      const double* d = dep + col;
      for (int i = 0; i < NI; ++i) o[i] = 0.5 * (o[i] + d[i]);
    }
}

// One set of arrays for every benchmark, so that they differ only in the
// way the sweep reaches the elements, not in where the storage lies.
struct Fields {
  core::Array3<double> occ{NI, NK, NL}, dep{NI, NK, NL};
  // Dimensioned for more levels and elements, as the program's arrays are.
  core::Array3<double> occ_big{64, 32, NL}, dep_big{64, 32, NL};
  Fields() {
    fill(occ, dep);
    fill(block(occ_big), block(dep_big));
  }
  static core::ArrayView<double, 3> block(core::Array3<double>& a) {
    return a.section(core::Range{1, NI}, core::Range{1, NK}, core::all);
  }
};

Fields& fields() {
  static Fields f;
  return f;
}

void BM_raw_pointer(benchmark::State& state) {
  Fields& f = fields();
  for (auto _ : state) {
    sweep(f.occ.data(), f.dep.data(), NI, NK);
    benchmark::ClobberMemory();
  }
}

void BM_Array3(benchmark::State& state) {
  Fields& f = fields();
  for (auto _ : state) {
    sweep(f.occ, f.dep);
    benchmark::ClobberMemory();
  }
}

void BM_view(benchmark::State& state) {
  Fields& f = fields();
  for (auto _ : state) {
    sweep(f.occ.view(), f.dep.view());
    benchmark::ClobberMemory();
  }
}

// The block OCC(1:NI, 1:NK, :) of the larger arrays as a routine receives it,
// and the raw pointer on the same storage.
void BM_block_view(benchmark::State& state) {
  Fields& f = fields();
  const auto occ = Fields::block(f.occ_big), dep = Fields::block(f.dep_big);
  for (auto _ : state) {
    sweep(occ, dep);
    benchmark::ClobberMemory();
  }
}

void BM_raw_pointer_block(benchmark::State& state) {
  Fields& f = fields();
  for (auto _ : state) {
    sweep(f.occ_big.data(), f.dep_big.data(), 64, 32);
    benchmark::ClobberMemory();
  }
}

#define CORVANE_BENCH(name) BENCHMARK(name)->Repetitions(15)->DisplayAggregatesOnly(true)
CORVANE_BENCH(BM_raw_pointer);
CORVANE_BENCH(BM_Array3);
CORVANE_BENCH(BM_view);
CORVANE_BENCH(BM_raw_pointer_block);
CORVANE_BENCH(BM_block_view);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_Array3", "BM_raw_pointer"}, {"BM_view", "BM_raw_pointer"}, {"BM_block_view", "BM_raw_pointer_block"}};
  std::printf("\nMedian time ratio against the raw pointer (1.00: no overhead)\n");
  for (const auto& [ours, raw] : pairs) {
    const double t = reporter.time(ours), r = reporter.time(raw);
    if (t > 0.0 && r > 0.0) std::printf("  %-16s %-22s %6.2f\n", ours, raw, t / r);
  }
  benchmark::Shutdown();
  return 0;
}
