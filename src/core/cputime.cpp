// \brief The process CPU-time stopwatch.
#include "core/cputime.hpp"

#include <ctime>
#include <string>

namespace core {

namespace {

// Constant-initialised, so it exists before any thread can call CPUTIME.
constinit CpuStopwatch process_stopwatch;

}  // namespace

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void CpuStopwatch::operator()(OutputChannel& out) {
  bool starting = false;
  std::call_once(started_, [&] {
    t0_ = process_cpu_seconds();
    starting = true;
  });
  if (starting) return;
  const double used = process_cpu_seconds() - t0_;
  const std::string stars(30, '*');
  out.print("(17X,A)", stars);
  out.print("(17X,'CPU-TIME: ',F9.1,' SEC')", used);
  out.print("(17X,A)", stars);
}

void CPUTIME(OutputChannel& out) { process_stopwatch(out); }

}  // namespace core
