// \brief The parallel loop: items on OpenMP threads, per-item listings
// emitted in item order, the lowest failing item's stop rethrown.
#include "core/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <optional>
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

namespace {

// Items first..last in runs of consecutive items: run r holds items
// start[r]..start[r + 1] - 1 and prints into one channel, made by the thread
// that takes the run. The runs are handed to the threads in the order
// `handout`. An item after a failed one in its run is skipped (it lies above
// the failure), so a run's channel ends with its failing item's output, and
// the runs' channels in item order up to that item are the serial listing.
void run_in_runs(int first, const std::vector<int>& start, const std::vector<int>& handout, OutputChannel& out,
                 const std::function<void(int, OutputChannel&)>& body) {
  const std::size_t runs = start.size() - 1;
  std::vector<std::optional<OutputChannel>> run_out(runs);
  std::vector<std::exception_ptr> failure(runs);
  std::atomic<int> lowest_failed{std::numeric_limits<int>::max()};

#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 1) num_threads(parallel_threads())
#endif
  for (int p = 0; p < static_cast<int>(runs); ++p) {
    const auto r = static_cast<std::size_t>(handout[static_cast<std::size_t>(p)]);
    OutputChannel& o = run_out[r].emplace();
    for (int k = start[r]; k < start[r + 1]; ++k) run_item(first + k, o, failure[r], lowest_failed, body);
  }

  const int stop_at = lowest_failed.load();
  for (std::size_t r = 0; r < runs; ++r) {
    out.write(run_out[r]->text());
    if (stop_at - first >= start[r] && stop_at - first < start[r + 1]) std::rethrow_exception(failure[r]);
  }
}

// Runs the loop serially where threads would not help (an empty loop, one
// item, one thread, inside an item of another loop) and says whether it did.
// The serial loop prints straight into the caller's channel; a stop leaves
// it as it leaves the serial code.
bool ran_serially(int first, int last, OutputChannel& out, const std::function<void(int, OutputChannel&)>& body) {
  if (last < first) return true;
  if (last > first && parallel_threads() > 1 && !in_parallel_item()) return false;
  for (int i = first; i <= last; ++i) body(i, out);
  return true;
}

}  // namespace

void parallel_for(int first, int last, OutputChannel& out, const std::function<void(int, OutputChannel&)>& body) {
  if (ran_serially(first, last, out, body)) return;
  const int n = last - first + 1;
  // Runs of equal length, enough of them for the threads to even out
  // items of unequal work.
  const int runs = std::min(n, 8 * parallel_threads());
  std::vector<int> start(static_cast<std::size_t>(runs) + 1), handout(static_cast<std::size_t>(runs));
  for (int r = 0; r <= runs; ++r)
    start[static_cast<std::size_t>(r)] = static_cast<int>(static_cast<long long>(n) * r / runs);
  for (int r = 0; r < runs; ++r) handout[static_cast<std::size_t>(r)] = r;
  run_in_runs(first, start, handout, out, body);
}

void parallel_for(int first, int last, const std::vector<int>& order, OutputChannel& out,
                  const std::function<void(int, OutputChannel&)>& body) {
  if (ran_serially(first, last, out, body)) return;
  const int n = last - first + 1;
  std::vector<int> start(static_cast<std::size_t>(n) + 1), handout;
  for (int k = 0; k <= n; ++k) start[static_cast<std::size_t>(k)] = k;
  // The given order, then any item it leaves out, in item order.
  std::vector<char> seen(static_cast<std::size_t>(n), 0);
  handout.reserve(static_cast<std::size_t>(n));
  for (const int i : order)
    if (i >= first && i <= last && !seen[static_cast<std::size_t>(i - first)]) {
      seen[static_cast<std::size_t>(i - first)] = 1;
      handout.push_back(i - first);
    }
  for (int k = 0; k < n; ++k)
    if (!seen[static_cast<std::size_t>(k)]) handout.push_back(k);
  run_in_runs(first, start, handout, out, body);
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
