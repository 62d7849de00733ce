// \brief Process time of one run of the wind program hydro (the built binary
// next to this benchmark), as the driver starts it: a start run from stellar
// parameters and force multipliers (option NO), and a run on the records of
// an earlier model with its continuum force (option TN). The time is the
// child's user plus system CPU time; the aggregates give the median. The
// argument 1 runs the child with OPENBLAS_NUM_THREADS=1, argument 0 in the
// default environment: the two agree as long as the program loads no
// threaded BLAS library, which it does not need (a regression check).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/thomson_model.hpp"
#include "core/abundan.hpp"
#include "core/tmodel.hpp"

namespace {

namespace fs = std::filesystem;

const char* const STAR = "40000. 3.6 10. 0. 50. 'O/B' 0.67 T 'BENCH' ";

fs::path hydro_binary() { return fs::canonical("/proc/self/exe").parent_path() / "hydro"; }

// A model's data folder with the abundance file of H, He = 0.1, C = 1e-3.
struct DataDir {
  fs::path dir;
  explicit DataDir(const std::string& label) {
    dir = fs::temp_directory_path() / ("corvane-bench-hydro-" + label + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    core::Array1<double> abu(30);
    abu(1) = 1.0;
    abu(2) = 0.1;
    abu(6) = 1e-3;
    core::abundan::write_uniform(abu, nullptr, dir / "ABUNDAN");
  }
  ~DataDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

// Runs hydro in `dir` with standard input from `input`; returns the child's
// CPU seconds, or a negative value when it did not end with status 0.
double run_hydro(const DataDir& d, const std::string& input, bool one_blas_thread) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, d.dir.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  const std::string exe = hydro_binary().string();
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid = 0;
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("OPENBLAS_NUM_THREADS=", 0) != 0) env_text.emplace_back(*e);
  if (one_blas_thread) env_text.emplace_back("OPENBLAS_NUM_THREADS=1");
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1.0;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
}

void time_runs(benchmark::State& state, const DataDir& d, const std::string& input, const std::string& model) {
  for (auto _ : state) {
    if (!model.empty()) d.put("TMODEL", model);
    const double t = run_hydro(d, (d.dir / input).string(), state.range(0) == 1);
    if (t < 0.0) {
      state.SkipWithError("hydro did not run to its end");
      return;
    }
    state.SetIterationTime(t);
  }
}

void BM_hydro_start_run(benchmark::State& state) {
  DataDir d("NO");
  d.put("in_NO", std::string(STAR) + "'NO'\n0.1 0.6 0.05\n");
  time_runs(state, d, "in_NO", "");
}

// Option TN on the records of the start run, with records 3 and 5 of a model
// whose continuum opacity is Thomson scattering.
void BM_hydro_continuum_force_run(benchmark::State& state) {
  DataDir d("TN");
  d.put("in_NO", std::string(STAR) + "'NO'\n0.1 0.6 0.05\n");
  d.put("in_TN", std::string(STAR) + "'TN'\n0.1 0.6 0.05\n");
  if (run_hydro(d, (d.dir / "in_NO").string(), true) < 0.0) {
    state.SkipWithError("the start run failed");
    return;
  }
  const core::tmodel::TModelFile tm(d.dir / "TMODEL");
  const auto r2 = tm.read_depth_structure();
  tm.write(testsupport::thomson_opacity_structure(tm.read_depth_structure(), 1.412));
  time_runs(state, d, "in_TN", d.get("TMODEL"));
}

BENCHMARK(BM_hydro_start_run)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_hydro_continuum_force_run)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
