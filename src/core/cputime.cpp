// \brief The process CPU-time stopwatch.
#include "core/cputime.hpp"

#include <ctime>
#include <iostream>
#include <string>

#include "fortio/format.hpp"

namespace core {

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void CpuStopwatch::operator()(std::ostream& out) {
  const double t = process_cpu_seconds();
  if (first_) {
    first_ = false;
    t0_ = t;
    return;
  }
  const std::string stars(30, '*');
  fortio::write(out, "(17X,A)", stars);
  fortio::write(out, "(17X,'CPU-TIME: ',F9.1,' SEC')", t - t0_);
  fortio::write(out, "(17X,A)", stars);
}

void CPUTIME() {
  static CpuStopwatch watch;
  watch(std::cout);
}

}  // namespace core
