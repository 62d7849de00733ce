// \brief The parallel loop: items on OpenMP threads, per-item listings
// emitted in item order, the lowest failing item's stop rethrown.
#include "core/parallel.hpp"

#include <atomic>
#include <exception>
#include <limits>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace core {

namespace {

// Runs one item, keeping its exception instead of letting it leave the
// thread; lowers `lowest_failed` to the item's index when it fails.
void run_item(int i, OutputChannel& item_out, std::exception_ptr& failure, std::atomic<int>& lowest_failed,
              const std::function<void(int, OutputChannel&)>& body) {
  if (i > lowest_failed.load(std::memory_order_relaxed)) return;
  try {
    body(i, item_out);
  } catch (...) {
    failure = std::current_exception();
    int seen = lowest_failed.load(std::memory_order_relaxed);
    while (i < seen && !lowest_failed.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
  }
}

}  // namespace

void parallel_for(int first, int last, OutputChannel& out, const std::function<void(int, OutputChannel&)>& body) {
  if (last < first) return;
  const int n = last - first + 1;
  if (n == 1 || parallel_threads() == 1 || in_parallel_item()) {
    // The serial loop prints straight into the caller's channel; a stop
    // leaves it as it leaves the serial code.
    for (int i = first; i <= last; ++i) body(i, out);
    return;
  }

  std::vector<OutputChannel> item_out(static_cast<std::size_t>(n));
  std::vector<std::exception_ptr> failure(static_cast<std::size_t>(n));
  std::atomic<int> lowest_failed{std::numeric_limits<int>::max()};

#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 1) num_threads(parallel_threads())
#endif
  for (int k = 0; k < n; ++k)
    run_item(first + k, item_out[static_cast<std::size_t>(k)], failure[static_cast<std::size_t>(k)], lowest_failed,
             body);

  const int stop_at = lowest_failed.load();
  for (int k = 0; k < n; ++k) {
    out.write(item_out[static_cast<std::size_t>(k)].text());
    if (first + k == stop_at) std::rethrow_exception(failure[static_cast<std::size_t>(k)]);
  }
}

#ifdef _OPENMP

namespace {
// The loops' own thread count, taken from OpenMP (OMP_NUM_THREADS or the
// cores) at first use. It is kept apart from OpenMP's global count, which
// the OpenMP build of OpenBLAS sets to its own thread count (one) and reads
// to decide how many threads a call outside a parallel loop may use.
std::atomic<int> loop_threads{0};
}  // namespace

int parallel_threads() {
  int n = loop_threads.load(std::memory_order_relaxed);
  if (n == 0) {
    int expected = 0;
    loop_threads.compare_exchange_strong(expected, omp_get_max_threads(), std::memory_order_relaxed);
    n = loop_threads.load(std::memory_order_relaxed);
  }
  return n;
}

int set_parallel_threads(int n) {
  const int previous = parallel_threads();
  loop_threads.store(n < 1 ? 1 : n, std::memory_order_relaxed);
  return previous;
}

bool in_parallel_item() { return omp_in_parallel() != 0; }

#else

int parallel_threads() { return 1; }
int set_parallel_threads(int) { return 1; }
bool in_parallel_item() { return false; }

#endif

}  // namespace core
