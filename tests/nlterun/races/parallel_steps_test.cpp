// \brief The NLTE program's own parallel steps on four threads under
// ThreadSanitizer. Short runs of the program on the wind model of the
// end-to-end fixture go through every parallel loop of the NLTE iteration:
// the solutions of the rate equations run ahead over the depth points, the
// bound-free rates worked out behind the set-up, the photoionisation tables,
// the continuum opacity, the continuum sweep over the frequencies and the
// flux check after it, the escape-probability tables, the rate equations at
// fixed radiation field, the opacity sampling of the line-blocking pass and
// the line force. A data race that the sanitizer sees in any of them fails
// the test with the sanitizer's report. This test and the program it runs
// are built in the sanitizer's build (CORVANE_TSAN) only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/abundan.hpp"
#include "support/model_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const fs::path FIXTURES = fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures/nlterun";

// Sets an environment variable for the test's runs and puts back what was
// there before.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The sanitizer's reports in a listing, from the first on; empty without one.
std::string reports_in(const std::string& out) {
  const std::size_t at = out.find("WARNING: ThreadSanitizer");
  if (at == std::string::npos) return {};
  const std::size_t from = out.rfind("==================", at);
  return out.substr(from == std::string::npos ? at : from, 40000);
}

struct RaceCase {
  const char* name;
  const char* options;             // added to the fixture's basic parameters
  std::vector<const char*> steps;  // text of the listing that shows the steps ran
};

// The case's name in the test's listing.
void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class ParallelSteps : public ::testing::TestWithParam<RaceCase> {};

// The program goes through its parallel steps on four threads and ends as
// it ends on one (normally, or with one of its own stops): the sanitizer
// reports no race. A race stops the program at the first report with the
// sanitizer's exit status 66.
TEST_P(ParallelSteps, run_on_four_threads_without_a_data_race) {
  const RaceCase& c = GetParam();
  // The program must be the sanitizer's build, or the test proves nothing.
  const std::string program = slurp(fs::path(CORVANE_BIN_DIR) / "Nlterun");
  ASSERT_NE(program.find("__tsan_init"), std::string::npos) << "Nlterun is not built with ThreadSanitizer";

  const EnvVar abdir("ABDIR", std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/");
  ModelDir model{"nlterun-races"};
  core::Array1<double> abu(30);
  const std::pair<int, double> ratios[] = {{1, 1.0},  {2, 0.1},   {6, 3e-4},  {7, 1e-4},    {8, 6e-4},
                                           {10, 1e-4}, {12, 3e-5}, {14, 3e-5}, {16, 1.5e-5}, {26, 3e-5}};
  for (auto [k, v] : ratios) abu(k) = v;
  core::abundan::write_uniform(abu, nullptr, model.data() / "ABUNDAN");
  const ProgramRun wind = run_program(model, "hydro", slurp(FIXTURES / "hydro_start.inp"));
  ASSERT_EQ(wind.status, 0) << wind.out;

  std::string input = slurp(FIXTURES / "INP3");
  const std::string plain = "&BASICPARAM NFLUXM=1 /";
  ASSERT_NE(input.find(plain), std::string::npos);
  input.replace(input.find(plain), plain.size(), "&BASICPARAM NFLUXM=1 " + std::string(c.options) + " /");

  // Races only: the uninstrumented libraries (OpenBLAS, the OpenMP runtime,
  // GSL) are left out, as in the sanitizer's other runs.
  const EnvVar threads("OMP_NUM_THREADS", "4");
  const EnvVar tsan("TSAN_OPTIONS", "ignore_noninstrumented_modules=1:halt_on_error=1:second_deadlock_stack=1");
  const ProgramRun r = run_program(model, "Nlterun", input);

  const std::string reports = reports_in(r.out);
  ASSERT_TRUE(reports.empty()) << reports;
  EXPECT_TRUE(r.status == 0 || r.status == 1) << "exit status " << r.status << ", the listing's end:\n"
                                               << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  for (const char* step : c.steps) EXPECT_NE(r.out.find(step), std::string::npos) << "not reached: " << step;
}

INSTANTIATE_TEST_SUITE_P(
    NlterunRaces, ParallelSteps,
    ::testing::Values(
        // The NLTE iteration's first phase and the line-blocking pass after
        // it: the rate equations ahead over the depth points with the
        // bound-free rates behind them, the continuum sweeps, the rate
        // equations at fixed radiation field, the opacity sampling; the run
        // goes on into the second pass.
        RaceCase{"nlte_iteration_and_line_blocking",
                 "",
                 {" IN NITB=     0 ITERATION    20 COMPLETED", " LINEB: ", "FRESAMP WAS CALLED NITB=           1"}},
        // Without line blocking the iteration converges and the line force
        // follows, at every depth point in the parallel loop.
        RaceCase{"line_force", "OPTLB2=F OPTFM=T", {" IN NITB=     0 ITERATION    20 COMPLETED", "FORCE MULTIPLIER(LOG)="}}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

}  // namespace
