// \brief The CPU stopwatch: silent first call, then reports since the start;
// started exactly once when many threads call it at the same moment.
#include "core/cputime.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/cputime_report.hpp"

namespace {

const std::string STARS = std::string(17, ' ') + std::string(30, '*') + "\n";

// Calls `watch` once from each of `n` threads released at the same moment,
// each with a listing of its own; returns the listings.
std::vector<std::string> call_from_threads(int n, const std::function<void(core::OutputChannel&)>& watch) {
  std::vector<core::OutputChannel> listings(n);
  std::latch release(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      release.arrive_and_wait();
      watch(listings[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<std::string> texts;
  for (const core::OutputChannel& l : listings) texts.push_back(l.text());
  return texts;
}

// "starts=S reports=R others=O": listings left empty (the call that
// started the watch), holding one report, and holding anything else.
std::string tally(const std::vector<std::string>& texts) {
  int starts = 0, reports = 0, others = 0;
  for (const std::string& t : texts) {
    if (t.empty()) ++starts;
    else if (testsupport::is_cputime_report(t)) ++reports;
    else ++others;
  }
  return "starts=" + std::to_string(starts) + " reports=" + std::to_string(reports) +
         " others=" + std::to_string(others);
}

constexpr int THREADS = 64;

TEST(Cputime, first_call_is_silent_and_second_reports_near_zero) {
  core::CpuStopwatch watch;
  core::OutputChannel out;
  watch(out);
  EXPECT_EQ(out.text(), "");
  watch(out);
  EXPECT_EQ(out.text(), STARS + "                 CPU-TIME:       0.0 SEC\n" + STARS);
  EXPECT_TRUE(testsupport::is_cputime_report(out.text()));
}

TEST(Cputime, reports_time_since_the_first_call) {
  core::CpuStopwatch watch;
  core::OutputChannel out;
  watch(out);
  const double start = core::process_cpu_seconds();
  volatile double sink = 0.0;
  while (core::process_cpu_seconds() - start < 0.25) sink = sink + 1.0;
  watch(out);
  const auto pos = out.text().find("CPU-TIME:");
  ASSERT_NE(pos, std::string::npos);
  const double reported = std::stod(out.text().substr(pos + 9, 10));
  EXPECT_GE(reported, 0.2);
  EXPECT_LT(reported, 5.0);
}

TEST(Cputime, threads_calling_a_new_watch_at_once_start_it_exactly_once) {
  for (int round = 0; round < 20; ++round) {
    core::CpuStopwatch watch;
    const auto texts = call_from_threads(THREADS, [&](core::OutputChannel& out) { watch(out); });
    ASSERT_EQ(tally(texts), "starts=1 reports=" + std::to_string(THREADS - 1) + " others=0") << round;
  }
}

// The process's stopwatch can be started only once per process: the check
// runs in a fresh process of its own, where nothing has called CPUTIME yet.
TEST(Cputime, process_stopwatch_is_started_once_by_the_first_of_many_threads) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto texts = call_from_threads(THREADS, [](core::OutputChannel& out) { core::CPUTIME(out); });
        core::OutputChannel later;
        core::CPUTIME(later);
        const bool reported = testsupport::is_cputime_report(later.text());
        std::cerr << tally(texts) << " later=" << (reported ? "report" : "other") << std::endl;
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^starts=1 reports=63 others=0 later=report\n$");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
