// \brief The CPU stopwatch: silent first call, then reports since the start.
#include "core/cputime.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Cputime, first_call_is_silent_and_second_reports_near_zero) {
  core::CpuStopwatch watch;
  std::ostringstream out;
  watch(out);
  EXPECT_EQ(out.str(), "");
  watch(out);
  const std::string stars = std::string(17, ' ') + std::string(30, '*') + "\n";
  EXPECT_EQ(out.str(), stars + "                 CPU-TIME:       0.0 SEC\n" + stars);
}

TEST(Cputime, reports_time_since_the_first_call) {
  core::CpuStopwatch watch;
  std::ostringstream out;
  watch(out);
  const double start = core::process_cpu_seconds();
  volatile double sink = 0.0;
  while (core::process_cpu_seconds() - start < 0.25) sink = sink + 1.0;
  watch(out);
  const auto pos = out.str().find("CPU-TIME:");
  ASSERT_NE(pos, std::string::npos);
  const double reported = std::stod(out.str().substr(pos + 9, 10));
  EXPECT_GE(reported, 0.2);
  EXPECT_LT(reported, 5.0);
}

}  // namespace
