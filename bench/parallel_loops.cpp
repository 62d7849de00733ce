// \brief The parallel loop's cost between loops: runs of short loops on
// eight threads with a serial step of a given length between them, as the
// NLTE program's line blocking, opacity and depth loops follow one another.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "core/output_channel.hpp"
#include "core/parallel.hpp"

namespace {

// Busy work of about `us` microseconds on the calling thread.
double busy(double us) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::micro>(us);
  double x = 0.0;
  int k = 0;
  while (std::chrono::steady_clock::now() < until) x += std::sqrt(static_cast<double>(++k));
  return x;
}

// 100 loops of 82 items of 5 microseconds each (about 50 us per loop on
// eight threads, the size of a line-blocking loop over half depth points),
// each followed by a serial step of range(0) microseconds.
void BM_short_loops_with_serial_steps(benchmark::State& state) {
  const int previous = core::set_parallel_threads(8);
  const double gap = static_cast<double>(state.range(0));
  std::vector<double> out(83);
  core::OutputChannel listing;
  for (auto _ : state) {
    for (int loop = 0; loop < 100; ++loop) {
      core::parallel_for(1, 82, listing, [&](int i, core::OutputChannel&) { out[static_cast<std::size_t>(i)] = busy(5.0); });
      if (gap > 0.0) out[0] = busy(gap);
    }
    benchmark::DoNotOptimize(out.data());
  }
  core::set_parallel_threads(previous);
}
BENCHMARK(BM_short_loops_with_serial_steps)->Arg(0)->Arg(20)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 loops of 8 items on eight threads, one item of range(0) microseconds
// and seven of 50, each followed by a serial step of 200 microseconds: the
// caller runs out of items long before the loop ends, and what it does
// while it waits for the last one (watch or sleep, then be woken) shows in
// the time from that item's end to the serial step.
void BM_loops_ending_in_one_long_item(benchmark::State& state) {
  const int previous = core::set_parallel_threads(8);
  const double last = static_cast<double>(state.range(0));
  std::vector<double> out(9);
  core::OutputChannel listing;
  for (auto _ : state) {
    for (int loop = 0; loop < 100; ++loop) {
      core::parallel_for(1, 8, listing, [&](int i, core::OutputChannel&) {
        out[static_cast<std::size_t>(i)] = busy(i == 8 ? last : 50.0);
      });
      out[0] = busy(200.0);
    }
    benchmark::DoNotOptimize(out.data());
  }
  core::set_parallel_threads(previous);
}
BENCHMARK(BM_loops_ending_in_one_long_item)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
