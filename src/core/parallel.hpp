// \brief The parallel loop over independent items (depth points,
// frequencies, wavelength points) on a pool of threads, with the listing and
// the fatal stops of the serial run.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/output_channel.hpp"

namespace core {

// Runs body(i, item_out) for i = first..last, on as many threads as
// parallel_threads() gives. The threads take the items in runs of
// consecutive items, a few runs per thread, the last runs shorter down to
// single items; every run prints into a memory
// channel of its own (item_out only ever gains text), and after the loop
// the buffers are written to `out` in item order, so the listing is the
// serial one byte for byte. An item must write only its own
// slice of the data (see the rules of the NLTE program's loops): the loop
// adds no synchronisation of its own.
//
// A fatal stop (core::Stop) or any other exception raised in an item does
// not leave its thread. After the loop the buffers of the items before the
// lowest failing item and that item's own output up to its stop are
// emitted, and the lowest failing item's exception is rethrown: exactly what
// the serial run prints and stops with. Items after a known failure are
// skipped.
//
// Inside an item, a nested parallel_for runs serially on the item's thread.
// Items run BLAS on their own thread: inside an item the OpenMP thread count
// of the calling thread, which the OpenMP build of OpenBLAS reads, is one.
void parallel_for(int first, int last, OutputChannel& out, const std::function<void(int, OutputChannel&)>& body);

// The same loop with the items handed to the threads one by one in the
// order `order` (items of first..last it leaves out follow in item order):
// with the costliest items first the threads finish together. The listing
// and the stops are those of the serial run, as above.
void parallel_for(int first, int last, const std::vector<int>& order, OutputChannel& out,
                  const std::function<void(int, OutputChannel&)>& body);

// Runs body(i, slot) for every item i = first..last, handed to the threads
// one by one in the order `order` (items of first..last it leaves out
// follow in item order), for many short items whose work needs scratch
// space: `slot`, 0 <= slot < parallel_threads(), names the scratch of the
// thread that runs the item, and no two items run at the same time with
// the same slot. An item's result must not depend on the slot that ran it
// (what it leaves in the scratch is not read by the next item), and it
// writes only its own slice of the data. The items keep their listings
// themselves.
//
// An exception raised in an item does not leave its thread: items above a
// known failure are skipped, and after the loop the exception of the
// lowest failing item is rethrown. Run serially (one thread, inside an item
// of another loop) the items run in item order on slot 0 and the first
// failure stops the loop: the same items below the failure have run and
// the same exception leaves it.
void parallel_for_slots(int first, int last, const std::vector<int>& order, const std::function<void(int, int)>& body);

// Items first..last, those of the largest cost(i) first, ties in item order:
// the order for the loop above.
template <class Cost>
std::vector<int> costliest_first(int first, int last, const Cost& cost) {
  std::vector<int> order;
  for (int i = first; i <= last; ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cost(a) > cost(b); });
  return order;
}

// Lowers `lowest` to i where i is below it, atomically: the lowest of the
// items that failed in a loop whose threads record their failures side by
// side.
inline void lower_to(std::atomic<int>& lowest, int i) {
  int seen = lowest.load(std::memory_order_relaxed);
  while (i < seen && !lowest.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
  }
}

// A loop whose items run on the pool's workers while the calling thread goes
// on with work of its own, and takes each item's result when it needs it:
// work that a serial step will read later in a known order is worked out
// behind it. The items are handed out in the order `order` (item indices
// 0..count-1). With one thread, or inside an item of another loop, the
// items run at once on the calling thread, before the constructor returns.
//
// An item must write only its own results and read only what stays
// unchanged until it has run; the calling thread reads an item's results
// only after wait_for() of that item. A parallel_for of the calling thread
// meanwhile first waits for every item. An exception raised in an item is
// kept and rethrown by wait_for() of that item. The destructor waits for
// every item.
class BackgroundLoop {
 public:
  BackgroundLoop(const std::vector<int>& order, std::function<void(int)> body);
  ~BackgroundLoop();
  BackgroundLoop(const BackgroundLoop&) = delete;
  BackgroundLoop& operator=(const BackgroundLoop&) = delete;

  // Returns when item i has run; rethrows its exception.
  void wait_for(int i) const;
  // The same, with the calling thread sharing the work instead of waiting:
  // an item no thread has started yet it runs itself, at once; while a
  // worker runs item i it runs items not yet started, from the end of the
  // order (those the workers would reach last), one at a time until item i
  // has run. Every item still runs exactly once, and on the calling thread
  // as inside an item of a loop (nested loops serial, BLAS on one thread).
  void run_or_wait_for(int i) const;
  // Returns when every item has run.
  void wait_all() const;
  // Items that ran on the calling thread (run_or_wait_for).
  int run_by_caller() const;

 private:
  struct Items;  // the items' states, shared with the threads that run them
  std::shared_ptr<Items> items_;
};

// Threads a parallel loop uses: 1 in a build without OpenMP.
int parallel_threads();

// Sets the threads of later parallel loops (at least 1); returns the
// previous count. For tests and benchmarks that compare thread counts; a
// program leaves it to OMP_NUM_THREADS.
int set_parallel_threads(int n);

// True when the code runs inside an item of a parallel loop.
bool in_parallel_item();

}  // namespace core
