// \brief Benchmarks of the sequential unformatted record file: reading and
// writing 200,000 records of five doubles, against a plain fread loop over
// the same framed file, with the reader's time ratio printed at the end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "fortio/binary.hpp"
#include "fortio/record_file.hpp"
#include "support/scratch_dir.hpp"

namespace {

constexpr int kRecords = 200000;
constexpr int kValues = 5;

const testsupport::ScratchDir& scratch() {
  static const testsupport::ScratchDir dir("bench-recfile");
  return dir;
}

void check(const fortio::IoStatus& s) {
  if (!s.ok()) throw std::runtime_error(s.message);
}

void write_records(const std::filesystem::path& path) {
  fortio::SequentialFile f;
  check(f.open(path, fortio::SequentialFile::Mode::Write));
  fortio::RecordBuilder b;
  double v[kValues];
  for (int i = 0; i < kRecords; ++i) {
    for (int k = 0; k < kValues; ++k) v[k] = i + 0.1 * k;
    b.clear();
    b.put_doubles(v);
    check(f.write(b));
  }
  check(f.close());
}

// The file both readers read, written once.
const std::filesystem::path& records_file() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path p = scratch() / "RECORDS";
    write_records(p);
    return p;
  }();
  return path;
}

void BM_read_records(benchmark::State& state) {
  const auto& path = records_file();
  fortio::Bytes rec;
  for (auto _ : state) {
    fortio::SequentialFile f;
    check(f.open(path, fortio::SequentialFile::Mode::Read));
    double sum = 0.0;
    fortio::IoStatus s;
    while ((s = f.read(rec)).ok()) {
      double v[kValues];
      fortio::RecordReader in(rec, f.name(), f.record_number());
      check(in.get_doubles(v, "V"));
      sum += v[kValues - 1];
    }
    if (!s.end_of_file()) throw std::runtime_error(s.message);
    check(f.close());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The same file read with stdio: leading count, payload, trailing count.
void BM_fread_records(benchmark::State& state) {
  const auto& path = records_file();
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path.string());
    double sum = 0.0;
    std::int32_t head = 0, tail = 0;
    double v[kValues];
    while (std::fread(&head, 4, 1, f) == 1) {
      if (head != static_cast<std::int32_t>(sizeof v) || std::fread(v, sizeof v, 1, f) != 1 ||
          std::fread(&tail, 4, 1, f) != 1 || tail != head)
        throw std::runtime_error("damaged record in " + path.string());
      sum += v[kValues - 1];
    }
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_write_records(benchmark::State& state) {
  const auto path = scratch() / "WRITTEN";
  for (auto _ : state) write_records(path);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_read_records)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread_records)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_records)->Unit(benchmark::kMillisecond);

// Keeps the real time of each benchmark (the median where repetitions run)
// so that the reader's ratio to fread can be printed at the end.
class TimeKeeper : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1))
        times[r.run_name.str()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimeKeeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  const auto ours = keeper.times.find("BM_read_records");
  const auto plain = keeper.times.find("BM_fread_records");
  if (ours != keeper.times.end() && plain != keeper.times.end())
    std::printf("\nRecord reader against a plain fread loop over the same file: %.2f times its time\n",
                ours->second / plain->second);
  benchmark::Shutdown();
  return 0;
}
