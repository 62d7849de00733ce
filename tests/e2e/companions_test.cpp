// \brief The companions run as processes in a temporary data folder: split
// on the sample model's comment-free input, Nebstruct on a wind-program
// input after Mixcomp, and their stops; the driver's pre-iteration job of
// a nebula, in which the grey-temperature program meets Nebstruct's static
// shell, and its complete job reduced to the NLTE program's fixed-field
// pass.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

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

// The driver's complete job of the sample nebula, reduced to the NLTE
// program's set-up and its pass at the fixed radiation field (no NLTE
// iteration, no opacity sampling): every step ends normally, the NLTE
// program takes the shell's inner radius as its unit, the stages treated
// of hydrogen, helium and oxygen start at the neutral atom, and the shell
// it writes back is the star's uniform shell, hydrogen and helium ionised
// throughout.
TEST(NebulaJob, complete_job_of_the_sample_at_the_fixed_radiation_field) {
  ModelDir dir("nebula-complete-job");
  std::string input = slurp(fs::path(CORVANE_SOURCE_DIR) / "data/sample/nebula/in.qiv");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{" OPTNEB=T, OPTBL1=F,", " OPTNEB=T, OPTBL1=F, OPTLB2=F,"},
                                 {" OPTNL=T, OPTCONT=T,", " OPTNL=T, OPTCONT=F,"}}) {
    ASSERT_NE(input.find(from), std::string::npos) << from;
    input.replace(input.find(from), from.size(), to);
  }
  const fs::path in = dir.root() / "in.qiv";
  put_text(in, input);
  const fs::path listing = dir.root() / "headless.txt";
  const std::string cmd = "cd '" + dir.root().string() + "' && OMP_NUM_THREADS=2 '" + CORVANE_BIN_DIR +
                          "/Corvane-headless' '" + in.string() + "' '" + CORVANE_SOURCE_DIR +
                          "/data/Ascii-Bin-DataInput' complete nebula > '" + listing.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  const std::string out = slurp(dir.root() / "out.txt");
  ASSERT_EQ(WEXITSTATUS(rc), 0) << slurp(listing) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
  EXPECT_TRUE(has_line(out, "NORMAL"));
  // RNEB = 0.1 pc in solar radii, and R/Rsun = 10 over it.
  const std::string tag = "Inner radius of nebula (in solar radii):";
  ASSERT_NE(out.find(tag), std::string::npos);
  EXPECT_NEAR(std::stod(out.substr(out.find(tag) + tag.size(), 40)), 0.1 * 3.085678e18 / 6.96e10, 1.0);
  const core::tmodel::TModelFile tm(dir.data() / "TMODEL");
  const auto r6 = tm.read_line_force_table(core::tmodel::NDMAX);
  const auto r7 = tm.read_ionisation_ranges(core::tmodel::NDMAX);
  for (int K : {1, 2, 8}) {
    EXPECT_EQ(r7.ILOW(K), 1) << K;
    EXPECT_GE(r7.IMAX(K), 1) << K;
  }
  for (int k = 1; k <= 41; ++k) {
    EXPECT_NEAR(r7.HYDN(k), r7.HYDN(1), 1e-9 * r7.HYDN(1)) << k;
    EXPECT_NEAR(r7.EDENH(k), 1.1, 0.02) << k;
    EXPECT_TRUE(std::isfinite(r6.T(k)) && r6.T(k) > 0.0) << k << " " << r6.T(k);
    EXPECT_TRUE(std::isfinite(r6.RHO(k)) && r6.RHO(k) > 0.0) << k;
  }
}
