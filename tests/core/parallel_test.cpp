// \brief The parallel loop: the listing and the stops of the serial run,
// whatever the number of threads.
#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.hpp"

namespace {

// Restores the thread count a test changed.
class ThreadCount {
 public:
  explicit ThreadCount(int n) : previous_(core::set_parallel_threads(n)) {}
  ~ThreadCount() { core::set_parallel_threads(previous_); }

 private:
  int previous_;
};

// An item with work of uneven length, so that threads finish out of order:
// it writes its own slot and prints a few formatted lines.
void item(int i, core::OutputChannel& out, std::vector<double>& result) {
  double x = 0.0;
  for (int k = 1; k <= 200 * (1 + (i * 7919) % 13); ++k) x += std::sin(i * 1e-3 * k) / k;
  result[static_cast<std::size_t>(i)] = x;
  out.print("(' ITEM',I5,E14.6)", i, x);
  if (i % 3 == 0) out.print_list(" multiple of three:", i);
}

struct LoopRun {
  std::string listing;
  std::vector<double> result;
};

// The loop over items 1..1000 on `threads` threads, the items handed out
// in `order` when one is given.
LoopRun run_items(int threads, int stop_at = 0, int stop_too = 0, const std::vector<int>* order = nullptr) {
  ThreadCount count(threads);
  LoopRun r;
  r.result.assign(1001, 0.0);
  core::OutputChannel out;
  const auto body = [&](int i, core::OutputChannel& item_out) {
    item(i, item_out, r.result);
    if (i == stop_at || i == stop_too) core::fatal({"FAILED AT " + std::to_string(i)}, "ITEM STOP");
  };
  try {
    if (order != nullptr)
      core::parallel_for(1, 1000, *order, out, body);
    else
      core::parallel_for(1, 1000, out, body);
  } catch (const core::Stop& s) {
    out.write(s.what());
  }
  r.listing = out.text();
  return r;
}

TEST(ParallelLoop, thousand_items_give_the_serial_listing_and_results_on_any_thread_count) {
  LoopRun serial;
  serial.result.assign(1001, 0.0);
  core::OutputChannel out;
  for (int i = 1; i <= 1000; ++i) item(i, out, serial.result);
  serial.listing = out.text();

  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    const LoopRun r = run_items(threads);
    EXPECT_EQ(r.listing, serial.listing);
    EXPECT_EQ(r.result, serial.result);
  }
}

TEST(ParallelLoop, stop_in_an_item_is_the_serial_stop_with_the_earlier_output) {
  struct Case {
    const char* name;
    int stop_at, stop_too;
  };
  for (const Case& c : {Case{"one item", 500, 0}, Case{"two items", 700, 300}, Case{"first item", 1, 0},
                        Case{"last item", 1000, 0}}) {
    SCOPED_TRACE(c.name);
    const LoopRun serial = run_items(1, c.stop_at, c.stop_too);
    const int first_stop = c.stop_too ? std::min(c.stop_at, c.stop_too) : c.stop_at;
    // The serial run: every item up to the failing one, then its stop.
    EXPECT_NE(serial.listing.find("FAILED AT " + std::to_string(first_stop) + "\nITEM STOP\n"), std::string::npos);
    EXPECT_EQ(serial.listing.find(fortio::format("(' ITEM',I5)", first_stop + 1)), std::string::npos);
    const LoopRun parallel = run_items(8, c.stop_at, c.stop_too);
    EXPECT_EQ(parallel.listing, serial.listing);
    const std::string last_line = "ITEM STOP\n";
    EXPECT_EQ(parallel.listing.substr(parallel.listing.size() - last_line.size()), last_line);
  }
}

TEST(ParallelLoop, items_handed_out_in_any_order_give_the_serial_listing_results_and_stops) {
  // Costliest first, reversed, and an order that names only some items
  // (and some outside the loop): the rest follow in item order.
  std::vector<int> costliest, reversed, partial{0, 5000, 999, 3, 3, 500};
  for (int i = 1; i <= 1000; ++i) costliest.push_back(i);
  std::stable_sort(costliest.begin(), costliest.end(), [](int a, int b) { return (a * 7919) % 13 > (b * 7919) % 13; });
  for (int i = 1000; i >= 1; --i) reversed.push_back(i);
  struct Case {
    int stop_at, stop_too;
  };
  for (const std::vector<int>* order : {&costliest, &reversed, &partial})
    for (const Case c : {Case{0, 0}, Case{700, 300}, Case{1000, 0}}) {
      SCOPED_TRACE(std::to_string(order->front()) + " " + std::to_string(c.stop_at));
      const LoopRun serial = run_items(1, c.stop_at, c.stop_too);
      const LoopRun parallel = run_items(8, c.stop_at, c.stop_too, order);
      EXPECT_EQ(parallel.listing, serial.listing);
      if (c.stop_at == 0) {
        EXPECT_EQ(parallel.result, serial.result);
      }
    }
}

TEST(ParallelLoop, other_exceptions_leave_the_loop_as_in_the_serial_run) {
  ThreadCount count(8);
  core::OutputChannel out;
  EXPECT_THROW(core::parallel_for(1, 100, out,
                                  [](int i, core::OutputChannel& item_out) {
                                    item_out.line("item " + std::to_string(i));
                                    if (i >= 40) throw std::out_of_range("index " + std::to_string(i));
                                  }),
               std::out_of_range);
  std::string expected;
  for (int i = 1; i <= 40; ++i) expected += "item " + std::to_string(i) + "\n";
  EXPECT_EQ(out.text(), expected);
}

TEST(ParallelLoop, nested_loop_runs_serially_inside_its_item) {
  ThreadCount count(8);
  core::OutputChannel out;
  core::parallel_for(1, 20, out, [](int i, core::OutputChannel& item_out) {
    EXPECT_TRUE(core::in_parallel_item() || core::parallel_threads() == 1);
    core::parallel_for(1, 3, item_out, [i](int j, core::OutputChannel& inner) {
      inner.line(std::to_string(i) + "." + std::to_string(j));
    });
  });
  std::string expected;
  for (int i = 1; i <= 20; ++i)
    for (int j = 1; j <= 3; ++j) expected += std::to_string(i) + "." + std::to_string(j) + "\n";
  EXPECT_EQ(out.text(), expected);
}

TEST(ParallelLoop, empty_range_runs_nothing) {
  core::OutputChannel out;
  int calls = 0;
  core::parallel_for(5, 4, out, [&](int, core::OutputChannel&) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(out.text(), "");
}

// CPU time of the whole process, all threads.
double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

TEST(ParallelLoop, threads_without_work_sleep_instead_of_spinning) {
  // One task sleeps for 0.3 s, the others end at once: threads that waited
  // for it by spinning would spend about 0.3 s of CPU time each.
  const ThreadCount threads(8);
  core::OutputChannel out;
  core::parallel_for(1, 8, out, [](int, core::OutputChannel&) {});  // the threads exist
  const double before = process_cpu_seconds();
  core::parallel_for(1, 8, out, [](int i, core::OutputChannel&) {
    if (i == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  EXPECT_LT(process_cpu_seconds() - before, 0.1);
}

TEST(ParallelLoop, every_worker_joins_each_of_many_loops_posted_back_to_back) {
  // Each item of a loop of as many items as threads waits (at most 10 s) at
  // a meeting point until all of them run at once: it is reached only when
  // every worker has joined the loop. Loops follow one another at once, and
  // between them a loop behind the caller runs on the workers: a lost or
  // late wake-up would leave an item waiting alone and its loop unmet.
  constexpr int threads = 4, loops = 100;
  const ThreadCount count(threads);
  core::OutputChannel out;
  int met = 0;
  std::vector<int> ran(threads + 1, 0);
  for (int loop = 0; loop < loops; ++loop) {
    std::atomic<int> arrived{0};
    std::atomic<bool> all_met{true};
    core::parallel_for(1, threads, out, [&](int i, core::OutputChannel&) {
      ++ran[static_cast<std::size_t>(i)];
      arrived.fetch_add(1);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (arrived.load() < threads && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      if (arrived.load() < threads) all_met = false;
    });
    met += all_met ? 1 : 0;
    if (loop % 10 == 0) {
      std::vector<int> order{2, 0, 1};
      std::vector<int> behind(3, 0);
      core::BackgroundLoop b(order, [&](int i) { behind[static_cast<std::size_t>(i)] = i + 1; });
      b.wait_all();
      EXPECT_EQ(behind, (std::vector<int>{1, 2, 3}));
    }
  }
  EXPECT_EQ(met, loops);
  for (int i = 1; i <= threads; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], loops) << i;
}

TEST(ParallelLoop, workers_that_watched_for_a_loop_and_fell_asleep_still_join_the_next) {
  // The gaps between the loops run from none to far beyond the time a
  // worker watches for the next loop before it sleeps, so that loops find
  // the workers still watching, just falling asleep, and asleep. Each loop
  // has as many items as threads, met only when every worker has joined.
  constexpr int threads = 4;
  const ThreadCount count(threads);
  core::OutputChannel out;
  const int gaps_us[] = {0, 5, 20, 100, 190, 200, 210, 400, 2000};
  int loops = 0, met = 0;
  for (int round = 0; round < 6; ++round)
    for (const int gap : gaps_us) {
      const auto resume = std::chrono::steady_clock::now() + std::chrono::microseconds(gap);
      while (std::chrono::steady_clock::now() < resume) {
      }
      std::atomic<int> arrived{0};
      std::atomic<bool> all_met{true};
      core::parallel_for(1, threads, out, [&](int, core::OutputChannel&) {
        arrived.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived.load() < threads && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        if (arrived.load() < threads) all_met = false;
      });
      ++loops;
      met += all_met ? 1 : 0;
    }
  EXPECT_EQ(met, loops);
}

TEST(ParallelLoop, many_short_loops_in_a_row_give_the_serial_sums) {
  // Thousands of loops of a few microseconds each, every one reading what
  // the one before wrote: a loop that returned before its last task ended,
  // or a task that ran twice or in the wrong loop, breaks the chain. The
  // per-item sums are added after each loop in item order, so the results
  // are those of the serial run to the last bit.
  constexpr int n = 24, loops = 3000;
  auto chain = [&](int threads) {
    const ThreadCount count(threads);
    core::OutputChannel out;
    std::vector<double> x(n + 1), y(n + 1);
    for (int i = 1; i <= n; ++i) x[static_cast<std::size_t>(i)] = 1.0 / i;
    std::vector<double> totals;
    for (int loop = 0; loop < loops; ++loop) {
      core::parallel_for(1, n, out, [&](int i, core::OutputChannel&) {
        const auto k = static_cast<std::size_t>(i);
        const double left = x[i > 1 ? k - 1 : static_cast<std::size_t>(n)];
        y[k] = 0.5 * (x[k] + left) + std::sin(x[k] * (loop + 1)) * 1e-3;
      });
      std::swap(x, y);
      double total = 0.0;
      for (int i = 1; i <= n; ++i) total += x[static_cast<std::size_t>(i)];
      totals.push_back(total);
    }
    return totals;
  };
  const std::vector<double> serial = chain(1);
  EXPECT_EQ(chain(8), serial);
  EXPECT_EQ(chain(3), serial);
}

TEST(ParallelLoop, threads_between_loops_watch_only_briefly_before_they_sleep) {
  // Loops 20 ms apart: threads that kept watching for the next loop through
  // the gaps would spend up to 5.6 s of CPU time in all (seven workers, 40
  // gaps; on a busy host a good part of that still, 2.2 s where the watch
  // outlasted the gaps at a load of 14 on 8 cores); a brief watch costs
  // each a small part of a millisecond per gap (0.05 s in all there).
  const ThreadCount threads(8);
  core::OutputChannel out;
  core::parallel_for(1, 8, out, [](int, core::OutputChannel&) {});  // the threads exist
  constexpr int loops = 40;
  const double before = process_cpu_seconds();
  for (int loop = 0; loop < loops; ++loop) {
    core::parallel_for(1, 8, out, [](int, core::OutputChannel&) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LT(process_cpu_seconds() - before, 0.2);
}

// The loop behind its caller: what each item wrote, and on which thread.
struct BehindRun {
  std::vector<double> result;
  std::vector<std::thread::id> ran_on;
};

TEST(ParallelLoop, items_behind_the_caller_run_on_the_workers_while_the_caller_goes_on) {
  const ThreadCount threads(4);
  constexpr int n = 200;
  BehindRun r{std::vector<double>(n, 0.0), std::vector<std::thread::id>(n)};
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = n - 1 - i;  // the last first
  std::atomic<bool> caller_went_on{false};
  std::atomic<bool> first_saw_caller{false};
  {
    core::BackgroundLoop loop(order, [&](int i) {
      const auto k = static_cast<std::size_t>(i);
      if (i == n - 1) {
        // The first item handed out waits (at most 5 s) for the caller to
        // pass the constructor: a loop that ran its items before returning
        // would never see it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!caller_went_on.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        first_saw_caller = caller_went_on.load();
      }
      if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // out of order
      r.result[k] = static_cast<double>(i) * i;
      r.ran_on[k] = std::this_thread::get_id();
    });
    caller_went_on = true;
    // The caller takes the results in its own order, each after waiting for it.
    for (int i = 0; i < n; ++i) {
      loop.wait_for(i);
      EXPECT_EQ(r.result[static_cast<std::size_t>(i)], static_cast<double>(i) * i) << i;
      EXPECT_NE(r.ran_on[static_cast<std::size_t>(i)], std::this_thread::get_id()) << i;
    }
  }
  EXPECT_TRUE(first_saw_caller);
}

TEST(ParallelLoop, items_behind_the_caller_keep_their_exceptions_and_later_loops_wait_for_them) {
  const ThreadCount threads(4);
  constexpr int n = 16;
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  std::vector<std::atomic<int>> ran(n);
  core::BackgroundLoop loop(order, [&](int i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ran[static_cast<std::size_t>(i)] = 1;
    if (i == 5) throw std::runtime_error("item 5 failed");
  });
  // A loop of the caller starts only once every item behind it has run.
  core::OutputChannel out;
  std::atomic<int> missing{0};
  core::parallel_for(1, 8, out, [&](int, core::OutputChannel&) {
    for (const std::atomic<int>& r : ran) missing += r.load() == 0 ? 1 : 0;
  });
  EXPECT_EQ(missing.load(), 0);
  // Only the failing item's wait rethrows its exception.
  loop.wait_for(4);
  try {
    loop.wait_for(5);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 5 failed");
  }
  loop.wait_for(6);
}

TEST(ParallelLoop, items_behind_the_caller_on_one_thread_run_before_the_constructor_returns) {
  const ThreadCount threads(1);
  std::vector<int> seen;
  const core::BackgroundLoop loop({2, 0, 1}, [&](int i) { seen.push_back(i); });
  EXPECT_EQ(seen, (std::vector<int>{2, 0, 1}));
  EXPECT_THROW(core::BackgroundLoop({0, 0}, [](int) {}), std::invalid_argument);
  EXPECT_THROW(core::BackgroundLoop({1}, [](int) {}), std::invalid_argument);
}

TEST(ParallelLoop, caller_sharing_the_items_behind_it_runs_each_once_and_takes_every_result) {
  // Two threads: one worker beside the caller. The first item handed out
  // holds its worker until the caller has run an item of its own (at most
  // 5 s): a caller that only waited would leave it waiting. The caller asks
  // for the items in its own order; those no thread has started it runs at
  // once, and while the worker runs the one it asks for it runs items from
  // the end of the order. The caller's first item in turn holds it until a
  // worker has started an item (at most 5 s), so that on a loaded host, where
  // a sleeping worker can take longer to wake than the caller takes for all
  // the items, the work is still shared.
  for (const int threads : {2, 4}) {
    const ThreadCount count(threads);
    constexpr int n = 120;
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    std::vector<std::atomic<int>> runs(n);
    std::vector<double> result(n, 0.0);
    std::vector<char> nested_serial(n, 0);
    std::atomic<bool> caller_ran{false}, worker_ran{false};
    const std::thread::id caller = std::this_thread::get_id();
    core::BackgroundLoop loop(order, [&](int i) {
      const auto k = static_cast<std::size_t>(i);
      if (std::this_thread::get_id() == caller) {
        if (!caller_ran.exchange(true)) {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          while (!worker_ran.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        }
        // Inside its item the caller runs a nested loop serially.
        core::OutputChannel nested_out;
        std::thread::id nested_on;
        core::parallel_for(1, 3, nested_out, [&](int, core::OutputChannel&) { nested_on = std::this_thread::get_id(); });
        nested_serial[k] = nested_on == caller && core::in_parallel_item();
      } else {
        worker_ran = true;
        nested_serial[k] = 1;
      }
      if (i == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!caller_ran.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(i % 5 == 0 ? 1000 : 200));
      result[k] = std::sqrt(static_cast<double>(i));
      runs[k].fetch_add(1);
    });
    for (int i = 0; i < n; ++i) {
      loop.run_or_wait_for(i);
      EXPECT_EQ(result[static_cast<std::size_t>(i)], std::sqrt(static_cast<double>(i))) << i;
    }
    EXPECT_FALSE(core::in_parallel_item());
    loop.wait_all();
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << i;
      EXPECT_TRUE(nested_serial[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_TRUE(caller_ran.load()) << threads;
    EXPECT_GT(loop.run_by_caller(), 0) << threads;
    EXPECT_LT(loop.run_by_caller(), n) << threads;
  }
}

TEST(ParallelLoop, caller_sharing_the_items_behind_it_gets_each_items_own_exception) {
  // Items that fail on the caller and on the worker: only the failing
  // item's wait rethrows, with that item's exception, whichever thread ran it.
  const ThreadCount count(2);
  constexpr int n = 40;
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  core::BackgroundLoop loop(order, [&](int i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (i % 4 == 3) throw std::runtime_error("item " + std::to_string(i));
  });
  for (int i = 0; i < n; ++i) {
    if (i % 4 != 3) {
      EXPECT_NO_THROW(loop.run_or_wait_for(i)) << i;
      continue;
    }
    try {
      loop.run_or_wait_for(i);
      ADD_FAILURE() << "no exception from item " << i;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "item " + std::to_string(i));
    }
  }
  EXPECT_THROW(loop.run_or_wait_for(n), std::out_of_range);
}

TEST(ParallelLoop, caller_sharing_on_one_thread_finds_every_item_run) {
  const ThreadCount threads(1);
  std::vector<int> seen;
  const core::BackgroundLoop loop({2, 0, 1}, [&](int i) { seen.push_back(i); });
  for (int i = 0; i < 3; ++i) loop.run_or_wait_for(i);
  EXPECT_EQ(seen, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(loop.run_by_caller(), 0);
}

}  // namespace

namespace {

// The loop over items 1..n with scratch per slot on `threads` threads:
// each item records the slot that ran it and checks that no other item
// holds its slot meanwhile; items in `fail` throw their own number.
struct SlotRun {
  std::vector<int> runs;       // times each item ran
  std::vector<double> result;  // each item's result
  bool slot_shared = false;    // two items held one slot at once
  bool slot_out_of_range = false;
  int thrown = 0;  // the item whose exception left the loop, 0 for none
};

SlotRun run_slots(int threads, int n, const std::vector<int>& order, const std::vector<int>& fail = {}) {
  ThreadCount count(threads);
  SlotRun r;
  r.runs.assign(static_cast<std::size_t>(n) + 1, 0);
  r.result.assign(static_cast<std::size_t>(n) + 1, 0.0);
  std::vector<std::atomic<int>> busy(static_cast<std::size_t>(std::max(threads, 1)));
  // Scratch per slot, deliberately left dirty by each item: an item must
  // set what it reads.
  std::vector<std::vector<double>> scratch(static_cast<std::size_t>(std::max(threads, 1)), std::vector<double>(64, 0.0));
  std::atomic<bool> shared{false}, out_of_range{false};
  try {
    core::parallel_for_slots(1, n, order, [&](int i, int slot) {
      if (slot < 0 || slot >= std::max(threads, 1)) {
        out_of_range = true;
        return;
      }
      if (busy[static_cast<std::size_t>(slot)].fetch_add(1) != 0) shared = true;
      std::vector<double>& s = scratch[static_cast<std::size_t>(slot)];
      for (std::size_t k = 0; k < s.size(); ++k) s[k] = std::sin(i * 1e-2 * static_cast<double>(k + 1));
      double x = 0.0;
      for (int k = 1; k <= 100 * (1 + (i * 7919) % 13); ++k) x += s[static_cast<std::size_t>(k % 64)] / k;
      r.result[static_cast<std::size_t>(i)] = x;
      ++r.runs[static_cast<std::size_t>(i)];
      busy[static_cast<std::size_t>(slot)].fetch_sub(1);
      if (std::find(fail.begin(), fail.end(), i) != fail.end()) throw std::runtime_error(std::to_string(i));
    });
  } catch (const std::runtime_error& e) {
    r.thrown = std::stoi(e.what());
  }
  r.slot_shared = shared;
  r.slot_out_of_range = out_of_range;
  return r;
}

}  // namespace

TEST(ParallelLoop, items_with_scratch_per_slot_run_once_each_with_a_slot_of_their_own_and_the_serial_result) {
  const int n = 2000;
  std::vector<int> reversed, partial{0, 5000, 1999, 3, 3, 500}, none;
  for (int i = n; i >= 1; --i) reversed.push_back(i);
  const SlotRun serial = run_slots(1, n, none);
  for (const std::vector<int>* order : {&none, &reversed, &partial})
    for (int threads : {1, 2, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, order of " + std::to_string(order->size()));
      const SlotRun r = run_slots(threads, n, *order);
      EXPECT_FALSE(r.slot_out_of_range);
      EXPECT_FALSE(r.slot_shared);
      EXPECT_EQ(std::count(r.runs.begin() + 1, r.runs.end(), 1), n);
      EXPECT_EQ(r.result, serial.result);
      EXPECT_EQ(r.thrown, 0);
    }
}

TEST(ParallelLoop, items_with_scratch_per_slot_stop_at_the_lowest_failing_item_after_every_item_below_it_ran) {
  struct Case {
    const char* name;
    std::vector<int> fail;
  };
  std::vector<int> reversed;
  for (int i = 1000; i >= 1; --i) reversed.push_back(i);
  for (const Case& c : {Case{"one item", {500}}, Case{"two items", {700, 300}}, Case{"first item", {1}},
                        Case{"last item", {1000}}}) {
    const int lowest = *std::min_element(c.fail.begin(), c.fail.end());
    for (int threads : {1, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      const SlotRun r = run_slots(threads, 1000, reversed, c.fail);
      EXPECT_EQ(r.thrown, lowest);
      // Every item below the failure ran, once.
      for (int i = 1; i <= lowest; ++i) EXPECT_EQ(r.runs[static_cast<std::size_t>(i)], 1) << i;
      // Serially nothing above it ran.
      if (threads == 1) {
        for (int i = lowest + 1; i <= 1000; ++i) EXPECT_EQ(r.runs[static_cast<std::size_t>(i)], 0) << i;
      }
    }
  }
}

TEST(ParallelLoop, items_with_scratch_per_slot_run_serially_on_slot_zero_inside_an_item) {
  ThreadCount count(4);
  core::OutputChannel out;
  std::vector<std::vector<int>> slots_seen(9);
  core::parallel_for(1, 8, out, [&](int i, core::OutputChannel&) {
    core::parallel_for_slots(1, 3, {3, 2, 1}, [&](int j, int slot) {
      slots_seen[static_cast<std::size_t>(i)].push_back(j * 10 + slot);
    });
  });
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(slots_seen[static_cast<std::size_t>(i)], (std::vector<int>{10, 20, 30}));
  int calls = 0;
  core::parallel_for_slots(5, 4, {}, [&](int, int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(ParallelLoop, runs_of_shrinking_length_give_each_item_once_whatever_the_item_count) {
  // Item counts around the run lengths' turning points, on 3 and 8 threads.
  for (int threads : {3, 8})
    for (int n : {1, 2, 7, 23, 24, 25, 64, 65, 1000, 1564}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n) + " items");
      ThreadCount count(threads);
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(n) + 2);
      core::OutputChannel out;
      core::parallel_for(1, n, out, [&](int i, core::OutputChannel& o) {
        runs[static_cast<std::size_t>(i)].fetch_add(1);
        o.line(std::to_string(i));
      });
      std::string expected;
      for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << i;
        expected += std::to_string(i) + "\n";
      }
      EXPECT_EQ(runs[0].load() + runs[static_cast<std::size_t>(n) + 1].load(), 0);
      EXPECT_EQ(out.text(), expected);
    }
}
