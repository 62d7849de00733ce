// \brief The stopwatch CPUTIME: the first call stores the process CPU time,
// every later call prints the CPU time used since then.
#pragma once

#include <iosfwd>

namespace core {

// Seconds of CPU time used by this process so far.
double process_cpu_seconds();

class CpuStopwatch {
 public:
  // First call: remembers the time, prints nothing. Later calls: the report
  // of the time since the first call.
  void operator()(std::ostream& out);

 private:
  bool first_ = true;
  double t0_ = 0.0;
};

// The program's one stopwatch, reporting on standard output.
void CPUTIME();

}  // namespace core
