// \brief The wind program run as a process: the set-up of every run option
// on a reference star, and the stops on bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/abundan.hpp"
#include "core/tmodel.hpp"
#include "support/model_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

class HydroRun : public testing::Test {
 protected:
  // H, He = 0.1, C = 1e-3.
  void write_abundances() {
    core::Array1<double> abu(30);
    abu(1) = 1.0;
    abu(2) = 0.1;
    abu(6) = 1e-3;
    core::abundan::write_uniform(abu, nullptr, dir_ / "ABUNDAN");
  }

  // Records 2 and 3 of an earlier model and records 4 and 5 of its
  // force-multiplier fit.
  void write_earlier_model() {
    core::tmodel::TModelFile tm(dir_ / "TMODEL");
    core::tmodel::DepthStructure r2;
    core::tmodel::OpacityStructure r3;
    for (int j = 1; j <= 41; ++j) {
      const double s = (j - 1.0) / 40.0;
      const double r = 1.001 * std::pow(60.0 / 1.001, s * s);
      r2.TD(j) = 1e-3;
      r2.WNE(j) = 1e10;
      r2.RG(j) = r;
      r2.VG(j) = 2000.0 * std::pow(1.0 - 0.999 / r, 0.8) + 0.01;
      r2.RHO(j) = 1e-12 / (r * r);
      r2.T(j) = j >= 30 ? 30000.0 : 30000.0 + 12000.0 * std::pow(1.0 - s / (29.0 / 40.0), 2);
      r3.OPAFLUX2(j) = 0.3 * (1.0 + 0.3 * std::exp(-10.0 * s));
      r3.OPAFLUX3(j) = r3.OPAFLUX2(j) * (j >= 25 ? 0.05 : 0.5);
      r3.OPAROSH(j) = 0.4 + 2.0 * std::exp(-8.0 * s);
      r3.RG(j) = r;
      r3.VG(j) = r2.VG(j);
      r3.RHO(j) = r2.RHO(j);
      r3.T(j) = r2.T(j);
      r3.EDENH(j) = 1.05 + 0.15 * std::tanh(6.0 * s);
      r3.HYDN(j) = 1e12;
    }
    tm.write(r2);
    tm.write(r3);
    core::tmodel::IntervalPoints r4;
    core::tmodel::ForceMultiplierParams r5;
    const double r7[7] = {1.0055, 1.0155, 1.125, 1.48, 2.95, 5.25, 50.0};
    const double ne7[7] = {1.00, 1.02, 1.08, 1.13, 1.17, 1.19, 1.20};
    for (int i = 1; i <= 7; ++i) {
      r4.TD(i) = 1e-3 / i;
      r4.WNE(i) = 1e11 / i;
      r4.RG(i) = r7[i - 1];
      r4.VG(i) = 100.0 * i;
      r4.RHO(i) = 1e-12 / i;
      r5.EDEN7(i) = ne7[i - 1];
      r5.REDEN7(i) = r7[i - 1];
    }
    r5.CK = 0.1;
    r5.ALPHA = 0.6;
    r5.DELTA = 0.05;
    r5.UE = 0.62;
    for (int i = 1; i <= 6; ++i) {
      r5.CKI(i) = 0.1;
      r5.ALPHAI(i) = 0.6;
      r5.DELTAI(i) = 0.05;
    }
    tm.write(r4);
    tm.write(r5);
  }

  // Dimension words of a record replaced by wrong ones.
  void corrupt_record(int record) {
    std::fstream f(dir_ / "TMODEL", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(record - 1) * 3296);
    const std::int32_t words[2] = {3, 3};
    f.write(reinterpret_cast<const char*>(words), sizeof words);
  }

  ProgramRun run(const std::string& fixture) {
    return run_program(model_, "hydro", slurp(fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures/hydro" / fixture));
  }

  static std::string last_line(const std::string& out) {
    std::string s = out;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s.substr(s.rfind('\n') + 1);
  }

  ModelDir model_{"e2e-hydro"};
  const fs::path dir_ = model_.data();
};

// The reference star: Teff 40000 K, log g 3.6, R = 10 Rsun, He/H = 0.1.
// By hand: M = g R^2/G = 14.530 Msun, log L/Lsun = 5.364; with option NO
// UE = (1 + 4Y)/(2 + Y + 2Y) = 0.6086956...
TEST_F(HydroRun, option_NO_prints_the_stellar_quantities_and_rewrites_record_5) {
  write_abundances();
  const ProgramRun r = run("run_NO.inp");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\n=============\nHYDRODYNAMICS\n=============\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("               TEFF= 40000. LOG(G)= 3.60 RPHOT/RSUN= 10.00 VROT(KM/S)=   0.0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("               RPHOT=0.696E+12 M/MS=    14.530 LOG(L/LS)= 5.364 YHE=0.10E+00\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  F.M.-Mean Values: CK=0.100E+00 ALPHA= 0.600 DELTA=   0.050\n"), std::string::npos);
  EXPECT_NE(r.out.find("UE=  0.6086956521739"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("OPTCFT= F"), std::string::npos);
  EXPECT_EQ(last_line(r.out), "WIND SOLUTION NOT BUILT");
  const auto r5 = core::tmodel::TModelFile(dir_ / "TMODEL").read_force_multiplier_params();
  EXPECT_EQ(r5.CK, 0.1);
  EXPECT_EQ(r5.ALPHA, 0.6);
  EXPECT_EQ(r5.DELTA, 0.05);
}

TEST_F(HydroRun, every_model_option_runs_its_setup) {
  struct Case {
    const char* fixture;
    const char* optcft;
  } cases[] = {{"run_TN.inp", "OPTCFT= T"}, {"run_YE.inp", "OPTCFT= F"}, {"run_TE.inp", "OPTCFT= T"},
               {"run_YI.inp", "OPTCFT= F"}, {"run_TI.inp", "OPTCFT= T"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    write_abundances();
    write_earlier_model();
    const ProgramRun r = run(c.fixture);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.optcft), std::string::npos) << r.out;
    EXPECT_EQ(last_line(r.out), "WIND SOLUTION NOT BUILT") << r.out;
    const bool cft = std::string(c.optcft).back() == 'T';
    EXPECT_EQ(r.out.find("ATTENTION C-T: T-Mod=") != std::string::npos, cft) << r.out;
    EXPECT_NE(r.out.find("F.M.-Mean Values: CK=0.100E+00 ALPHA= 0.600 DELTA=   0.050"), std::string::npos);
  }
}

TEST_F(HydroRun, stops_on_bad_input) {
  struct Case {
    const char* fixture;
    int corrupt;  // record with wrong dimension words, 0 for none
    bool model;
    const char* stop;
  } cases[] = {
      {"bad_option.inp", 0, false, "THIS IS NOT A BLACK BOX(1)!"},
      {"bad_type.inp", 0, false, " WRONG TYP"},
      {"over_eddington.inp", 0, false, "KLEMPNER"},
      {"short.inp", 0, false, "ERROR IN STANDARD INPUT"},
      {"run_TN.inp", 2, true, "WRONG DIMENSION IN STWITHD1"},
      {"run_TN.inp", 3, true, "WRONG DIMENSION IN STWITROS"},
      {"run_YE.inp", 4, true, "WRONG DIMENSION IN STWITHD"},
      {"run_YE.inp", 5, true, "WRONG DIMENSION IN STWPARA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.stop);
    fs::remove(dir_ / "TMODEL");
    write_abundances();
    if (c.model) write_earlier_model();
    if (c.corrupt) corrupt_record(c.corrupt);
    const ProgramRun r = run(c.fixture);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.out), c.stop) << r.out;
  }
  // The Eddington factor of the stop is printed with its line.
  const ProgramRun r = run("over_eddington.inp");
  EXPECT_NE(r.out.find("GAMMA(TH.)="), std::string::npos);
  EXPECT_NE(r.out.find("KLEMPNER!"), std::string::npos);
}

// The initial cycle: Linefit found no line force and left record 5 with
// zero parameters, so there is no new wind to compute.
TEST_F(HydroRun, zero_force_multipliers_end_the_run_normally) {
  write_abundances();
  write_earlier_model();
  core::tmodel::TModelFile(dir_ / "TMODEL").write(core::tmodel::ForceMultiplierParams{});
  const ProgramRun r = run("run_YE.inp");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(last_line(r.out), "No HD required");
}

TEST_F(HydroRun, missing_abundance_file_stops_with_its_name) {
  const ProgramRun r = run("run_NO.inp");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ABUNDAN"), std::string::npos) << r.out;
}

}  // namespace
