// \brief Ejectamod run as a process in a temporary model folder after
// Mixcomp: every density law, the start from an earlier model, the files it
// leaves for the NLTE program, and its stops on bad input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/tmodel.hpp"
#include "support/binary_files.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

const fs::path kSource = CORVANE_SOURCE_DIR;
const fs::path kFixtures = kSource / "tests/e2e/fixtures/ejectamod";

std::string fixture(const char* name) { return slurp(kFixtures / name); }

// A model folder beside the driver's folder ("exdir", with the
// explosion-model table) and the shipped element data ("abdir"), named
// relative to the data folder as the environment gives them.
struct SupernovaModel {
  ModelDir dir{"e2e-ejectamod"};
  SupernovaModel() {
    fs::create_directories(dir.root() / "exdir/Hydro/Hydrodata");
    fs::copy_file(kSource / "data/Hydro/Hydrodata/W7density.dat", dir.root() / "exdir/Hydro/Hydrodata/W7density.dat");
    fs::create_directories(dir.root() / "abdir/Atomic-Models-ASCII");
    fs::copy_file(kSource / "data/Ascii-Bin-DataInput/Atomic-Models-ASCII/BASICN",
                  dir.root() / "abdir/Atomic-Models-ASCII/BASICN");
    put_text(dir.root() / "dens.dat", fixture("dens.dat"));
    ::setenv("EXDIR", "../exdir/", 1);
    ::setenv("ABDIR", "../abdir/", 1);
  }
  ProgramRun mixcomp(const std::string& input = "1\n") const { return run_program(dir, "Mixcomp", input); }
  ProgramRun ejectamod(const std::string& input) const { return run_program(dir, "Ejectamod", input); }
  fs::path data(const char* name) const { return dir.data() / name; }
};

constexpr std::size_t REC = 3296;

// Record 1 holds the outermost point first and ends at the stellar radius;
// record 2 holds the 41 points innermost first; "ABUNDAN" has 41 framed
// records of 30 ratios.
void expect_model_for_the_nlte_program(const SupernovaModel& m) {
  const RawBytes t = raw(m.data("TMODEL"));
  ASSERT_GE(t.size(), 2 * REC);
  EXPECT_EQ(int_at(t, 0), 41);
  EXPECT_EQ(int_at(t, 4), 83);
  EXPECT_GT(double_at(t, 8), 0.0);
  for (int i = 1; i < 41; ++i) EXPECT_GT(double_at(t, 16 + 8 * (i - 1)), double_at(t, 16 + 8 * i)) << i;
  EXPECT_EQ(double_at(t, 16 + 8 * 40), 1.0);
  EXPECT_EQ(int_at(t, REC), 41);
  EXPECT_EQ(int_at(t, REC + 4), 246);
  const std::size_t rg = REC + 8 + 2 * 41 * 8;
  EXPECT_EQ(double_at(t, rg), 1.0);
  for (int k = 1; k < 41; ++k) EXPECT_GT(double_at(t, rg + 8 * k), double_at(t, rg + 8 * (k - 1))) << k;
  // The outermost radius of record 1 is that of record 2.
  EXPECT_EQ(double_at(t, 16), double_at(t, rg + 8 * 40));
  const RawBytes a = raw(m.data("ABUNDAN"));
  ASSERT_EQ(a.size(), 41u * 248u);
  for (int k = 0; k < 41; ++k) {
    EXPECT_EQ(int_at(a, 248 * k), 240);
    EXPECT_EQ(double_at(a, 248 * k + 4), 1.0);
  }
}

TEST(EjectamodProcess, every_density_law_follows_mixcomp_to_a_model_for_the_nlte_program) {
  const struct {
    const char* input;
    const char* summary;
  } cases[] = {{"pwr.inp", "*** Using power law density ***"},
               {"exp.inp", "*** Using exponential density law ***"},
               {"w7.inp", "W7 model: mass"},
               {"ext.inp", "Input hydro model:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    SupernovaModel m;
    ASSERT_EQ(m.mixcomp().status, 0);
    const ProgramRun r = m.ejectamod(fixture(c.input));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
    expect_model_for_the_nlte_program(m);
    EXPECT_EQ(lines_of(slurp(m.data("Startmodel.dat"))).size(), 250u);
    EXPECT_EQ(lines_of(slurp(m.data("output.dat"))).size(), 42u);
    EXPECT_EQ(lines_of(slurp(m.data("abundan.dat"))).size(), 42u);
    EXPECT_NE(slurp(m.data("gp.aux")).find("plot '../exdir/Utilities/SNIa-Obs/sn92A.flux'"), std::string::npos);
    EXPECT_TRUE(fs::exists(m.data("OUTRUB")));
  }
}

// The production chain of a supernova model: the abundances, the envelope of
// the W7-like explosion model, and the grey temperature on the full shipped
// data, which rewrites records 2 and 3 with positive, finite temperatures.
TEST(EjectamodProcess, grey_temperature_runs_on_the_envelope) {
  SupernovaModel m;
  ASSERT_EQ(m.mixcomp().status, 0);
  ASSERT_EQ(m.ejectamod(fixture("w7.inp")).status, 0);
  ::setenv("ABDIR", (kSource / "data/Ascii-Bin-DataInput/").c_str(), 1);
  const ProgramRun r = run_program(m.dir, "Radtherm", "F\n12000. 0. 19862.\n&MODPARAM OPTOUT=F /\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  PURE GREY STRATIFICATION"), std::string::npos) << r.out;
  const core::tmodel::TModelFile tm(m.data("TMODEL"));
  const auto r2 = tm.read_depth_structure();
  const auto r3 = tm.read_opacity_structure();
  for (int k = 1; k <= 41; ++k) {
    EXPECT_TRUE(std::isfinite(r2.T(k)) && r2.T(k) > 0.0) << k;
    EXPECT_GT(r3.OPAROSH(k), 0.0) << k;
  }
}

// An earlier model of a homologous envelope in record 3: rho ~ r^-7,
// T ~ r^-1/2, hydrogen only.
void write_earlier_model(const fs::path& tmodel, int words = 371) {
  core::tmodel::OpacityStructure r3(41);
  for (int k = 1; k <= 41; ++k) {
    const double x = 1.0 + 2.0 * (k - 1) / 40.0;
    r3.RG(k) = x;
    r3.VG(k) = 5000.0 * x;
    r3.RHO(k) = 1e-13 * std::pow(x, -7);
    r3.T(k) = 12000.0 / std::sqrt(x);
    r3.EDENH(k) = 1.0;
    r3.HYDN(k) = r3.RHO(k) / (1.008 * 1.67333e-24);
    r3.OPAROSH(k) = r3.OPAFLUX2(k) = r3.OPAFLUX3(k) = 0.3;
  }
  core::tmodel::TModelFile(tmodel).write(r3);
  if (words == 371) return;
  RawBytes b = raw(tmodel);
  set_int(b, 2 * REC + 4, words);
  put_raw(tmodel, b);
}

TEST(EjectamodProcess, start_from_an_earlier_model_interpolates_its_temperatures_onto_the_new_points) {
  SupernovaModel m;
  ASSERT_EQ(m.mixcomp().status, 0);
  write_earlier_model(m.data("TMODEL"));
  const ProgramRun r = m.ejectamod(fixture("model_file.inp"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("--- Reading TMODEL ---"), std::string::npos);
  expect_model_for_the_nlte_program(m);
  const core::tmodel::DepthStructure r2 = core::tmodel::TModelFile(m.data("TMODEL")).read_depth_structure();
  for (int k = 1; k <= 41; ++k) {
    EXPECT_NEAR(r2.T(k), 12000.0 / std::sqrt(r2.RG(k)), 1e-4 * r2.T(k)) << k;
    // The density of 41 points of a steep law, along its monotone cubic.
    EXPECT_NEAR(r2.RHO(k), 1e-13 * std::pow(r2.RG(k), -7), 1e-2 * r2.RHO(k)) << k;
  }
  EXPECT_FALSE(fs::exists(m.data("gp.aux")));
  EXPECT_FALSE(fs::exists(m.data("Startmodel.dat")));
}

// A density table written at another epoch than the input asks for: the
// run warns and takes the table's epoch for everything after it, so the
// envelope, and every file from it, is that of a run asked for the table's
// own epoch.
TEST(EjectamodProcess, density_table_of_another_epoch_sets_the_epoch_of_the_run) {
  const std::string at_table = fixture("ext.inp");  // 20 days, as dens.dat
  std::string other = at_table;
  other.replace(other.find("20."), 3, "15.");
  const char* files[] = {"TMODEL", "output.dat", "Startmodel.dat", "ABUNDAN"};
  std::vector<std::string> runs[2];
  std::string listing[2];
  for (int k = 0; k < 2; ++k) {
    SupernovaModel m;
    ASSERT_EQ(m.mixcomp().status, 0);
    const ProgramRun r = m.ejectamod(k == 0 ? at_table : other);
    ASSERT_EQ(r.status, 0) << r.out;
    listing[k] = r.out;
    for (const char* f : files) runs[k].push_back(slurp(m.data(f)));
  }
  const std::string warning = "  Epochs of input file and density structure file do no match!";
  EXPECT_EQ(listing[0].find(warning), std::string::npos);
  EXPECT_NE(listing[1].find(warning), std::string::npos) << listing[1];
  EXPECT_NE(listing[1].find("  Will assume epoch of density structure file:      20.00000"), std::string::npos)
      << listing[1];
  for (std::size_t i = 0; i < runs[0].size(); ++i) EXPECT_TRUE(runs[0][i] == runs[1][i]) << files[i];
}

TEST(EjectamodProcess, bad_input_stops_with_its_message_and_writes_no_model) {
  struct Case {
    const char* name;
    std::string input;
    std::function<void(const SupernovaModel&)> prepare;
    std::string message;
  };
  const std::string w7 = fixture("w7.inp");
  auto with_first = [&](const std::string& from, const std::string& to) {
    std::string s = w7;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::vector<Case> cases = {
      // A failed read of "ABUNDAN" prints the program's own two lines, the
      // second with the I/O status, and then the reader's line naming the file.
      {"no abundance file", w7, [](const SupernovaModel&) {},
       " INPUT: *** Error reading abundances! ***\n IOS=           2\ncannot open \"./ABUNDAN\""},
      {"epoch before five days", with_first("20.", "4.99"), [](const SupernovaModel& m) { m.mixcomp(); },
       " *** STOP in INPUT of Ejectamod! ***"},
      {"density law not recognised", with_first("' W7'", "Pwr"), [](const SupernovaModel& m) { m.mixcomp(); },
       " Setting Pwr unknown!"},
      {"undelimited W7", with_first("' W7'", "W7"), [](const SupernovaModel& m) { m.mixcomp(); },
       " Setting W7  unknown!"},
      {"no explosion-model table", w7,
       [](const SupernovaModel& m) {
         m.mixcomp();
         fs::remove(m.dir.root() / "exdir/Hydro/Hydrodata/W7density.dat");
       },
       "READW7: Error reading density structure from ../exdir/Hydro/Hydrodata/W7density.dat"},
      {"no external density file", fixture("ext.inp"),
       [](const SupernovaModel& m) {
         m.mixcomp();
         fs::remove(m.dir.root() / "dens.dat");
       },
       std::string(54, '*')},
      {"unknown member of the element data", w7,
       [](const SupernovaModel& m) {
         m.mixcomp();
         const fs::path p = m.dir.root() / "abdir/Atomic-Models-ASCII/BASICN";
         std::string s = slurp(p);
         s.replace(s.find("KISN"), 4, "KISX");
         put_text(p, s);
       },
       "BASICR2"},
      {"zones of the abundances and the table differ", with_first(" F ", " T "),
       [](const SupernovaModel& m) {
         put_text(m.dir.root() / "abundances.dat", slurp(kSource / "tests/e2e/fixtures/mixcomp/abundances.dat"));
         m.mixcomp("0\n");
       },
       "Abundance data does not have then same dimension as density data!"},
      {"earlier model of another dimension", fixture("model_file.inp"),
       [](const SupernovaModel& m) {
         m.mixcomp();
         write_earlier_model(m.data("TMODEL"), 370);
       },
       "WRONG DIMENSION IN STWITROS"},
      // The same lines for a damaged record of "ABUNDAN" (positive status).
      {"abundance record of 4-byte reals", w7,
       [](const SupernovaModel& m) {
         m.mixcomp();
         RawBytes b = raw(m.data("ABUNDAN"));
         b.resize(4 + 120 + 4);
         set_int(b, 0, 120);
         set_int(b, 124, 120);
         put_raw(m.data("ABUNDAN"), b);
       },
       " INPUT: *** Error reading abundances! ***\n IOS=           1\n./ABUNDAN: record 1 has 120 bytes"},
      // A table whose radius goes back (rows 3 and 4 exchanged) is refused
      // as one whose radius repeats is.
      {"external table whose radius goes back", fixture("ext.inp"),
       [](const SupernovaModel& m) {
         m.mixcomp();
         std::string s = fixture("dens.dat");
         s.replace(s.find("14620.6897"), 10, "15931.0345");
         s.replace(s.rfind("15931.0345"), 10, "14620.6897");
         put_text(m.dir.root() / "dens.dat", s);
       },
       "READDENSITY: RADII NOT INCREASING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SupernovaModel m;
    c.prepare(m);
    const bool earlier = fs::exists(m.data("TMODEL"));
    const std::string before = earlier ? slurp(m.data("TMODEL")) : "";
    const ProgramRun r = m.ejectamod(c.input);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(fs::exists(m.data("TMODEL")), earlier);
    if (earlier) {
      EXPECT_TRUE(slurp(m.data("TMODEL")) == before);
    }
    EXPECT_FALSE(fs::exists(m.data("OUTRUB")));
  }
}

}  // namespace

// The driver's complete job of the sample supernova, reduced to the NLTE
// program's first pass (no blocking passes): every step ends normally, the
// final envelope expands homologously, v = r / t at the epoch, and every
// value of the model file is finite.
TEST(SupernovaJob, complete_job_of_the_sample_without_blocking_passes) {
  ModelDir dir("supernova-job");
  std::string input = slurp(kSource / "data/sample/supernova/in.qiv");
  const std::string plain = "&BASICPARAM\n/";
  ASSERT_NE(input.find(plain), std::string::npos);
  input.replace(input.find(plain), plain.size(), "&BASICPARAM\n OPTLB2=F,\n/");
  const fs::path in = dir.root() / "in.qiv";
  put_text(in, input);
  const fs::path listing = dir.root() / "headless.txt";
  const std::string cmd = "cd '" + dir.root().string() + "' && OMP_NUM_THREADS=2 '" + CORVANE_BIN_DIR +
                          "/Corvane-headless' '" + in.string() + "' '" + kSource.string() +
                          "/data/Ascii-Bin-DataInput' complete supernova > '" + listing.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  const std::string out = slurp(dir.root() / "out.txt");
  ASSERT_EQ(WEXITSTATUS(rc), 0) << slurp(listing) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
  EXPECT_NE(slurp(listing).find("NLTE-Atmosphere"), std::string::npos);
  const core::tmodel::TModelFile tm(dir.data() / "TMODEL");
  const auto r1 = tm.read_hydro_grid();
  const auto r2 = tm.read_depth_structure();
  const double t = 20.0 * 86400.0, Rcm = 19862.0 * 6.96e10;
  for (int k = 1; k <= 41; ++k) {
    EXPECT_NEAR(r2.VG(k) * 1e5 * t / (r2.RG(k) * Rcm), 1.0, 1e-4) << k;
    for (double v : {r2.T(k), r2.RHO(k), r2.TD(k), r2.WNE(k)}) EXPECT_TRUE(std::isfinite(v) && v > 0.0) << k << " " << v;
  }
  EXPECT_TRUE(std::isfinite(r1.MDOT) && r1.MDOT > 0.0) << r1.MDOT;
}
