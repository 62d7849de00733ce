// \brief The run-time choice of the vector build of the lane loops.
#include "numerics/vector_lanes.hpp"

#include <atomic>

namespace numerics {

namespace {

bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// -1 until the first question; then 1 for AVX2, 0 for SSE2.
std::atomic<int> chosen{-1};

}  // namespace

bool wide_vectors() {
  int c = chosen.load(std::memory_order_relaxed);
  if (c < 0) {
    c = processor_has_avx2() ? 1 : 0;
    chosen.store(c, std::memory_order_relaxed);
  }
  return c == 1;
}

bool set_wide_vectors(bool wide) {
  const bool previous = wide_vectors();
  chosen.store(wide && processor_has_avx2() ? 1 : 0, std::memory_order_relaxed);
  return previous;
}

}  // namespace numerics
