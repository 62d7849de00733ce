// \brief The parallel loop over independent items (depth points,
// frequencies, wavelength points) on a pool of threads, with the listing and
// the fatal stops of the serial run.
#pragma once

#include <functional>
#include <vector>

#include "core/output_channel.hpp"

namespace core {

// Runs body(i, item_out) for i = first..last, on as many threads as
// parallel_threads() gives. The threads take the items in runs of
// consecutive items, a few runs per thread; every run prints into a memory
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

// Threads a parallel loop uses: 1 in a build without OpenMP.
int parallel_threads();

// Sets the threads of later parallel loops (at least 1); returns the
// previous count. For tests and benchmarks that compare thread counts; a
// program leaves it to OMP_NUM_THREADS.
int set_parallel_threads(int n);

// True when the code runs inside an item of a parallel loop.
bool in_parallel_item();

}  // namespace core
