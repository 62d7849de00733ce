// \brief What the benchmark programs share: repetitions interleaved, and a
// console reporter that keeps the median time of every benchmark for the
// ratios a program prints at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// benchmark::Initialize with the repetitions of all benchmarks interleaved,
// so that a change in the load of a shared machine falls on every variant
// alike (a flag given on the command line still wins).
inline void initialize_interleaved(int argc, char** argv) {
  static std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, interleave.data());
  int nargs = static_cast<int>(args.size());
  benchmark::Initialize(&nargs, args.data());
}

// Keeps the median times by name without the repetition count (a run
// without repetitions counts as its own median).
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::vector<std::string> order;  // names in the order they first reported

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      benchmark::BenchmarkName name = r.run_name;
      name.repetitions.clear();
      if ((r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") ||
          (r.run_type == Run::RT_Iteration && r.repetitions <= 1)) {
        if (!times_.contains(name.str())) order.push_back(name.str());
        times_[name.str()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median time of a benchmark (in its time unit), or a negative value
  // when it did not run.
  double time(const std::string& name) const {
    const auto t = times_.find(name);
    return t == times_.end() ? -1.0 : t->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace bench
