// \brief The grey-temperature program run as a process on the shipped data
// and the model file that hydro wrote: what it reads and prints, and its
// stops on bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/abundan.hpp"
#include "support/model_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const fs::path FIXTURES = fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures";
const std::string SHIPPED = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";

class RadthermRun : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("ABDIR", SHIPPED.c_str(), 1); }
  void TearDown() override { ::unsetenv("ABDIR"); }

  // The start wind of the reference star (Teff 40000 K, log g 3.6,
  // R = 10 Rsun) with He/H = 0.1 and the metals of the continuum at
  // roughly solar abundances.
  void write_wind_model() {
    core::Array1<double> abu(30);
    abu(1) = 1.0;
    abu(2) = 0.1;
    abu(6) = 3e-4;
    abu(7) = 1e-4;
    abu(8) = 6e-4;
    abu(10) = 9e-5;
    abu(12) = 4e-5;
    abu(14) = 3.5e-5;
    abu(26) = 3e-5;
    core::abundan::write_uniform(abu, nullptr, dir_ / "ABUNDAN");
    const ProgramRun r = run_program(model_, "hydro", slurp(FIXTURES / "hydro/run_NO.inp"));
    ASSERT_EQ(r.status, 0) << r.out;
  }

  ProgramRun run(const std::string& input) { return run_program(model_, "Radtherm", input); }

  ModelDir model_{"e2e-radtherm"};
  const fs::path dir_ = model_.data();
};

TEST_F(RadthermRun, reads_the_wind_model_and_prints_the_first_pass_populations) {
  write_wind_model();
  const std::string tmodel_before = slurp(dir_ / "TMODEL");
  const ProgramRun r = run(slurp(FIXTURES / "radtherm/inp3_optout"));
  EXPECT_NE(r.out.find("\n========\nGreytemp\n========\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" STMLR="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    H   He    O    C    N   Ne   Mg   Si   Fe"), std::string::npos) << r.out;
  // The first pass's LTE populations: hydrogen is nearly fully ionised at
  // every printed point, and the interim end says why the run stops.
  EXPECT_TRUE(has_line(r.out, " LTE POPULATIONS OF THE CONTINUUM ELEMENTS, N(J)/N(H), FIRST PASS")) << r.out;
  for (const char* row : {"   1   1   1-2 ", "  21   1   1-2 ", "  41   1   1-2 "}) {
    const auto p = r.out.find(row);
    ASSERT_NE(p, std::string::npos) << row;
    const double neutral = std::stod(r.out.substr(p + 17, 11));
    const double ionised = std::stod(r.out.substr(p + 28, 11));
    EXPECT_LT(neutral, 1e-4) << row;
    EXPECT_NEAR(neutral + ionised, 1.0, 1e-3) << row;
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("GREYTEMP: OPACITY STEP NOT BUILT"), std::string::npos);
  // The listing holds the constants and the start model; the model file is untouched.
  const std::string gtout = slurp(dir_ / "GTOUT");
  EXPECT_NE(gtout.find(" CONSTANTS :"), std::string::npos);
  EXPECT_NE(gtout.find("   R,V,RHO,TEMP,XNE="), std::string::npos);
  EXPECT_NE(gtout.find("  PARTITION FUNCTION(K,I) "), std::string::npos);
  EXPECT_EQ(slurp(dir_ / "TMODEL"), tmodel_before);
}

TEST_F(RadthermRun, bad_input_stops_with_its_message) {
  struct Case {
    const char* name;
    std::string input;
    const char* abdir;  // nullptr: the shipped data
    const char* message;
  };
  const std::string good = slurp(FIXTURES / "radtherm/inp3_optout");
  const Case cases[] = {
      {"member outside the group", "F\n40000. 3.6 10.\n&MODPARAM OPTOUT=T, OPTXYZ=T /\n", nullptr, "OPTXYZ"},
      {"no TEFF", "F\n", nullptr, "TEFF"},
      {"data folder without the data", good, "./", "generalinfo"},
  };
  write_wind_model();
  for (const Case& c : cases) {
    if (c.abdir) ::setenv("ABDIR", c.abdir, 1);
    const ProgramRun r = run(c.input);
    ::setenv("ABDIR", SHIPPED.c_str(), 1);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << "\n" << r.out;
  }
  fs::remove(dir_ / "TMODEL");
  const ProgramRun r = run(good);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("TMODEL"), std::string::npos) << r.out;
}

}  // namespace
