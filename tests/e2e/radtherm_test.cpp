// \brief The grey-temperature program run as a process on the shipped data
// and the model file that hydro wrote: the grey temperature and opacities
// it writes, the hydro run that takes them, and its stops on bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/abundan.hpp"
#include "core/tmodel.hpp"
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

// Record 2 of the model file in program order (outermost point first).
std::vector<double> record2_temperatures(const fs::path& tmodel) {
  const auto r2 = core::tmodel::TModelFile(tmodel).read_depth_structure();
  std::vector<double> T;
  for (int M = core::tmodel::NDMAX; M >= 1; --M) T.push_back(r2.T(M));
  return T;
}

TEST_F(RadthermRun, iterates_the_grey_temperature_and_writes_records_2_and_3) {
  write_wind_model();
  const ProgramRun r = run(slurp(FIXTURES / "radtherm/inp3_optout"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n========\nGreytemp\n========\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    H   He    O    C    N   Ne   Mg   Si   Fe"), std::string::npos) << r.out;
  // The final pass prints its mean opacities, then the grey and old
  // temperatures of the 20 innermost points.
  EXPECT_NE(r.out.find(" NIT ="), std::string::npos) << r.out;
  EXPECT_TRUE(has_line(r.out, "  RATIOS - MEAN-OPA(ROSS...)/DENSITY")) << r.out;
  EXPECT_TRUE(has_line(r.out, "                    GREY     OLD")) << r.out;
  const std::vector<double> T = record2_temperatures(dir_ / "TMODEL");
  for (std::size_t L = 0; L < T.size(); ++L) {
    EXPECT_TRUE(std::isfinite(T[L]) && T[L] > 0.0) << L;
    if (L > 0) {
      EXPECT_LE(T[L - 1], T[L]) << "the temperature must not rise outward at point " << L + 1;
    }
  }
  const auto r3 = core::tmodel::TModelFile(dir_ / "TMODEL").read_opacity_structure(core::tmodel::NDMAX);
  // The mean without electron scattering is the difference of two means:
  // in the thin outer wind, where there is next to no true absorption, it
  // goes down to the accuracy of the grid's Rosseland quadrature (below
  // 1e-3 of the total).
  for (int M = 1; M <= core::tmodel::NDMAX; ++M) {
    EXPECT_EQ(r3.OPAFLUX2(M), r3.OPAROSH(M));
    EXPECT_GT(r3.OPAFLUX3(M), -1e-3 * r3.OPAFLUX2(M));
    EXPECT_LT(r3.OPAFLUX3(M), r3.OPAFLUX2(M));
  }
  EXPECT_GT(r3.OPAFLUX3(1), 0.1 * r3.OPAFLUX2(1));
  const std::string gtout = slurp(dir_ / "GTOUT");
  EXPECT_NE(gtout.find("  EPSMAX="), std::string::npos);
}

TEST_F(RadthermRun, hydro_takes_the_grey_model_for_its_next_run) {
  write_wind_model();
  const ProgramRun grey = run(slurp(FIXTURES / "radtherm/inp3_optout"));
  ASSERT_EQ(grey.status, 0) << grey.out;
  // The option that takes the structure and the opacities of records 2
  // and 3 of the earlier model.
  const ProgramRun next = run_program(model_, "hydro", slurp(FIXTURES / "hydro/run_TN.inp"));
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_NE(next.out.find(" OPTCFT= T"), std::string::npos) << next.out;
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

// An ion catalogue that ends early is read as far as it goes, with a
// warning that names it and the count read; a continuum element of the
// model (iron here) of which it then holds no ion stops the run naming the
// element, before the model is touched.
TEST_F(RadthermRun, short_ion_catalogue_warns_and_an_element_without_ions_stops) {
  write_wind_model();
  const std::string good = slurp(FIXTURES / "radtherm/inp3_optout");
  const fs::path abdir = model_.root() / "abdir";
  fs::create_directories(abdir / "Atomic-Models-ASCII");
  for (const auto& e : fs::directory_iterator(SHIPPED))
    if (e.path().filename() != "Atomic-Models-ASCII") fs::create_symlink(e.path(), abdir / e.path().filename());
  for (const auto& e : fs::directory_iterator(SHIPPED + "Atomic-Models-ASCII"))
    if (e.path().filename() != "generalinfo")
      fs::create_symlink(e.path(), abdir / "Atomic-Models-ASCII" / e.path().filename());
  const std::vector<std::string> ions = lines_of(slurp(SHIPPED + "Atomic-Models-ASCII/generalinfo"));
  const struct {
    std::size_t records;
    int status;
    const char* stop;
  } cases[] = {{74, 1, "MAININP: NO IONS OF Fe"}, {148, 0, ""}};
  ::setenv("ABDIR", (abdir.string() + "/").c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    std::string catalogue;
    for (std::size_t i = 0; i < c.records; ++i) catalogue += ions[i] + "\n";
    put_text(abdir / "Atomic-Models-ASCII/generalinfo", catalogue);
    const std::string before = slurp(dir_ / "TMODEL");
    const ProgramRun r = run(good);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(has_line(r.out, " MAININP: WARNING: " + abdir.string() + "/Atomic-Models-ASCII/generalinfo ENDS AFTER " +
                                    std::to_string(c.records) + " OF 149 ION RECORDS"))
        << r.out;
    if (c.status != 0) {
      EXPECT_TRUE(has_line(r.out, c.stop)) << r.out;
      EXPECT_TRUE(slurp(dir_ / "TMODEL") == before);
    }
  }
  ::setenv("ABDIR", SHIPPED.c_str(), 1);
}

}  // namespace
