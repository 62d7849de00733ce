// \brief The stopwatch CPUTIME: the first call starts it, every later call
// prints the CPU time the process has used since then.
#pragma once

#include <mutex>

#include "core/output_channel.hpp"

namespace core {

// Seconds of CPU time used by this process so far, all threads together.
double process_cpu_seconds();

// A stopwatch of the process's CPU time. The first call starts it and prints
// nothing; every later call prints the CPU time used since the start between
// two rows of stars. Calls may come from several threads at once: exactly
// one of them starts the watch, the others wait until it has and then
// report. Neither copied nor moved: an owner keeps its watch where it is.
class CpuStopwatch {
 public:
  constexpr CpuStopwatch() = default;
  CpuStopwatch(const CpuStopwatch&) = delete;
  CpuStopwatch& operator=(const CpuStopwatch&) = delete;

  void operator()(OutputChannel& out);

 private:
  std::once_flag started_;
  double t0_ = 0.0;
};

// The process's stopwatch, one for the whole run: the first call, from
// whichever thread, starts it; every later call prints to `out` the CPU time
// since that first call.
void CPUTIME(OutputChannel& out);

}  // namespace core
