// \brief The companions run as processes in a temporary data folder: split
// on the sample model's comment-free input, Nebstruct on a wind-program
// input after Mixcomp, and their stops; the driver's pre-iteration job of
// a nebula, in which the grey-temperature program meets Nebstruct's static
// shell.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/tmodel.hpp"

#include "support/model_run.hpp"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {
const fs::path FIXTURES = fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures/companions";
}

TEST(CompanionsProcess, split_writes_every_input_of_the_sample_model) {
  ModelDir dir("split");
  const ProgramRun r = run_program(dir, "split", slurp(FIXTURES / "sample.INP"));
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* f : {"INP1", "INP2", "INP3", "INP4", "INP5", "IX1", "IX2"})
    EXPECT_TRUE(fs::exists(dir.data() / f)) << f;
  EXPECT_EQ(slurp(dir.data() / "INP4"),
            "  40000., 4.000,   10.00\n 0., 50., 'O/B', 0.67, T, \"D-40 Sample run\"\n 'TE'\n0.120,0.600,0.050\n");
}

TEST(CompanionsProcess, split_without_its_sections_writes_nothing) {
  ModelDir dir("split");
  const ProgramRun r = run_program(dir, "split", "#*MIXCOMP\n1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_line(r.out, "SPLIT: MISSING SECTION #*BASIC")) << r.out;
  EXPECT_TRUE(fs::is_empty(dir.data()));
}

TEST(CompanionsProcess, nebstruct_writes_the_nebula_structure_and_the_model_records) {
  ModelDir dir("nebstruct");
  ASSERT_EQ(run_program(dir, "Mixcomp", "1\n").status, 0);
  const ProgramRun r = run_program(dir, "Nebstruct", "40000. 4.0 10. 0. 3. 'O/B' 0.67 T 'NEBULA' 'NO'\n0.1 0.6 0.05\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(dir.data() / "STWITHDN"));
  EXPECT_TRUE(fs::exists(dir.data() / "TMODEL"));
  // An outer radius inside the inner one is refused before anything is
  // written.
  ModelDir bad("nebstruct");
  ASSERT_EQ(run_program(bad, "Mixcomp", "1\n").status, 0);
  const ProgramRun refused = run_program(bad, "Nebstruct", "40000. 4.0 10. 0. 1. 'O/B' 0.67 T 'NEBULA' 'NO'\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(fs::exists(bad.data() / "STWITHDN"));
}

// Inputs that pass the reading but give no nebula: an outer radius that
// overflows the shell's volume, a star whose ionising photons underflow, a
// star too cool to ionise any gas (every density zero). Each stops with its
// message before anything is written: the structure and the model of the
// run before stay byte for byte.
TEST(CompanionsProcess, nebstruct_checks_the_whole_shell_before_it_writes_anything) {
  ModelDir dir("nebstruct");
  ASSERT_EQ(run_program(dir, "Mixcomp", "1\n").status, 0);
  ASSERT_EQ(run_program(dir, "Nebstruct", "40000. 4.0 10. 0. 3. 'O/B' 0.67 T 'NEBULA' 'NO'\n").status, 0);
  const std::string tmodel = slurp(dir.data() / "TMODEL"), stwithdn = slurp(dir.data() / "STWITHDN");
  const struct {
    const char* input;
    const char* stop;
  } cases[] = {
      {"40000. 4.0 10. 0. 1e300 'O/B' 0.67 T 'NEBULA' 'NO'\n", "NEBSTRUCT: NON-FINITE NEBULA"},
      {"1e-300 4.0 10. 0. 3. 'O/B' 0.67 T 'NEBULA' 'NO'\n", "NEBSTRUCT: NON-FINITE NEBULA"},
      {"1. 4.0 10. 0. 3. 'O/B' 0.67 T 'NEBULA' 'NO'\n", "NEBSTRUCT: NO IONISED SHELL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const ProgramRun r = run_program(dir, "Nebstruct", c.input);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has_line(r.out, c.stop)) << r.out;
    EXPECT_TRUE(slurp(dir.data() / "TMODEL") == tmodel);
    EXPECT_TRUE(slurp(dir.data() / "STWITHDN") == stwithdn);
    for (const auto& e : fs::directory_iterator(dir.data()))
      EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
  }
}

TEST(CompanionsProcess, nebula_pre_iteration_job_runs_the_grey_temperature_on_the_expanding_shell) {
  // The headless driver's pre-iteration job of a nebula alternates Radtherm
  // and Nebstruct; the shell, expanding homologously at about 11 km/s at
  // its edge, must give a grey start model with finite temperatures and
  // velocities in proportion to the radius.
  ModelDir dir("nebula-job");
  const fs::path input = dir.root() / "in.qiv";
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "data/sample/in.qiv", input);
  const fs::path listing = dir.root() / "headless.txt";
  const std::string cmd = "cd '" + dir.root().string() + "' && '" + CORVANE_BIN_DIR + "/Corvane-headless' '" +
                          input.string() + "' '" + CORVANE_SOURCE_DIR +
                          "/data/Ascii-Bin-DataInput' pre-iteration nebula > '" + listing.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  const std::string out = slurp(dir.root() / "out.txt");
  EXPECT_EQ(WEXITSTATUS(rc), 0) << slurp(listing) << out;
  EXPECT_EQ(out.find("MODELL"), std::string::npos) << out;
  // Five cycle passes and the final run of the grey-temperature program.
  const std::string still = " STMLR=      0.00 10E-6 Msun/y Vterm=     11.";
  std::size_t runs = 0;
  for (std::size_t at = out.find(still); at != std::string::npos; at = out.find(still, at + 1)) ++runs;
  EXPECT_EQ(runs, 6u) << out;
  const auto rec = core::tmodel::TModelFile(dir.data() / "TMODEL").read_depth_structure();
  for (int M = 1; M <= 41; ++M) {
    EXPECT_GT(rec.VG(M), 0.0) << M;
    EXPECT_NEAR(rec.VG(M) / rec.RG(M), rec.VG(41) / rec.RG(41), 1e-9 * rec.VG(41) / rec.RG(41)) << M;
    EXPECT_TRUE(std::isfinite(rec.T(M)) && rec.T(M) > 0.0) << M << " " << rec.T(M);
  }
}
