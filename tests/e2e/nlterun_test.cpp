// \brief The NLTE program run as a process on a wind model of the wind
// program and the shipped data: it reads all its input, prints the echo and
// the set-up tables and stops before the iteration without touching the
// model file; bad input, contradictory options and missing files stop it
// with their messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/abundan.hpp"
#include "support/model_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const fs::path FIXTURES = fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures/nlterun";

std::string last_line(std::string out) {
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out.substr(out.rfind('\n') + 1);
}

// A model folder with the abundances and the wind model of a start run of
// the wind program (record 2 holds its structure and a temperature per
// depth point); the shipped data come through ABDIR.
class NlterunProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ABDIR", (std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/").c_str(), 1);
    core::Array1<double> abu(30);
    const std::pair<int, double> ratios[] = {{1, 1.0},  {2, 0.1},   {6, 3e-4},  {7, 1e-4},    {8, 6e-4},
                                             {10, 1e-4}, {12, 3e-5}, {14, 3e-5}, {16, 1.5e-5}, {26, 3e-5}};
    for (auto [k, v] : ratios) abu(k) = v;
    core::abundan::write_uniform(abu, nullptr, model_.data() / "ABUNDAN");
    const ProgramRun wind = run_program(model_, "hydro", slurp(FIXTURES / "hydro_start.inp"));
    ASSERT_EQ(wind.status, 0) << wind.out;
    tmodel_ = slurp(model_.data() / "TMODEL");
  }
  void TearDown() override { unsetenv("ABDIR"); }

  ProgramRun run(const std::string& input) { return run_program(model_, "Nlterun", input); }

  ModelDir model_{"nlterun"};
  std::string tmodel_;
};

TEST_F(NlterunProcess, reads_all_input_prints_the_set_up_and_stops_before_the_iteration) {
  const ProgramRun r = run(slurp(FIXTURES / "INP3"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(last_line(r.out), "NLTERUN: NLTE ITERATION NOT BUILT YET") << r.out;
  EXPECT_EQ(slurp(model_.data() / "TMODEL"), tmodel_);
  for (const char* bad : {"NaN", "nan", "Inf"}) EXPECT_EQ(r.out.find(bad), std::string::npos) << bad;
  for (const char* line :
       {"NLTE RADIATION TRANSFER MODEL", " TEFF= 40000.  LOG G= 3.60  R/RSUN= 0.1000E+02",
        "               NUMBER OF GIVEN DEPTH POINTS: 41", "  FLUX CONSERVATION", "  JABU=          10  NABU=          20",
        "    H   He    O    C    N   Ne   Fe   Si   Mg", " MUEINT-u2 1a", " NOTHING HAS BEEN WRITTEN TO THE MODEL FILE"})
    EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
  for (const char* text : {"              MODEL NO.=", " OLD HOPF-MODEL: MODEL=", "  TALPHA =", " NTDIL/NJSCAT =",
                           " HFLUX-M/HFLUX-RI=", "TOTAL NUMBER OF LEVELS = "})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST_F(NlterunProcess, stops_with_the_message_of_each_fault) {
  const std::string good = slurp(FIXTURES / "INP3");
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const struct {
    std::string name, input, remove, stop;
  } cases[] = {
      {"unknown member", with("&ENHIBLOCK /", "&ENHIBLOCK NSAMPLE=500 /"), "", "MAININP: BAD STANDARD INPUT"},
      {"group missing", with("&MODPARAM /\n", ""), "", "MAININP: BAD STANDARD INPUT"},
      {"misspelt member of the last group", with("&MODPARAM /", "&MODPARAM OPTSEL=F /"), "",
       "MAININP: BAD STANDARD INPUT"},
      {"contradictory pair", with("&BASICPARAM NFLUXM=1 /", "&BASICPARAM NFLUXM=1 OPTSELF=F /"), "",
       "OPTLB2=.TRUE. BUT OPTSELF=.FALSE. YOU SOD"},
      {"too few blocking passes", with("&ENHIBLOCK /", "&ENHIBLOCK ITBLOCK=18 /"), "",
       "STOP in MAININP: ITBLOCK < ITBMIN!"},
      {"depth points", with("&BASICPARAM NFLUXM=1 /", "&BASICPARAM NTZ=40 /"), "", "WRONG NUMBER OF DEPTH POINTS"},
      {"abundance file missing", good, "ABUNDAN", ""},
      {"model file missing", good, "TMODEL", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path gone = model_.data() / c.remove;
    const std::string kept = c.remove.empty() ? "" : slurp(gone);
    if (!c.remove.empty()) fs::remove(gone);
    const ProgramRun r = run(c.input);
    EXPECT_EQ(r.status, 1) << r.out;
    if (!c.stop.empty()) {
      EXPECT_EQ(last_line(r.out), c.stop) << r.out;
    }
    if (!c.remove.empty()) {
      EXPECT_NE(last_line(r.out).find(c.remove), std::string::npos) << r.out;
      EXPECT_FALSE(fs::exists(gone));  // an input is never created
      put_text(gone, kept);
    }
    EXPECT_EQ(slurp(model_.data() / "TMODEL"), tmodel_);
  }
}

}  // namespace
