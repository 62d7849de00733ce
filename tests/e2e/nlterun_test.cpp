// \brief The NLTE program run as a process on a wind model of the wind
// program and the shipped data: it reads all its input, prints the echo and
// the set-up tables, writes the initial line-force record and runs the NLTE
// iteration, to its normal end on a grey start model; bad input, contradictory options
// and missing files stop it with their messages before the model file
// changes; a restart restores an earlier run's files and writes nothing to
// the model file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>
#include <string>

#include "core/abundan.hpp"
#include "core/tmodel.hpp"
#include "support/binary_files.hpp"
#include "support/model_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const fs::path FIXTURES = fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures/nlterun";

std::string last_line(std::string out) {
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out.substr(out.rfind('\n') + 1);
}

// OpenBLAS of this machine's kind falls back to its generic SSE3 kernels on
// processors newer than it knows and picks AVX-512 kernels on others, whose
// dense solves round differently; the programs that solve with BLAS then
// start once more with the AVX2 kernels, so that their results are the same
// on every processor with AVX2. The last "Core:" line that the library
// prints on loading names the kernels the run used.
TEST(ProgramStart, the_blas_programs_use_the_avx2_kernels_on_a_processor_with_avx2) {
  if (std::getenv("OPENBLAS_CORETYPE") != nullptr) GTEST_SKIP() << "the environment chose the kernels";
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
  ModelDir model{"blas-kernels"};
  // The runs first: the variable must not reach the later tests' listings.
  setenv("OPENBLAS_VERBOSE", "2", 1);
  const ProgramRun runs[] = {run_program(model, "Nlterun", ""), run_program(model, "Radtherm", ""),
                             run_program(model, "Linefit", "")};
  unsetenv("OPENBLAS_VERBOSE");
  for (const ProgramRun& r : runs) {
    const std::size_t at = r.out.rfind("Core: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at, r.out.find('\n', at) - at), "Core: Haswell") << r.out;
  }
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

  // The grey temperature of the wind model, and the NLTE fixture's input
  // with `options` added to its basic parameters.
  std::string after_the_grey_temperature_with(const std::string& options) {
    const ProgramRun grey = run_program(
        model_, "Radtherm", slurp(fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures/radtherm/inp3_optout"));
    EXPECT_EQ(grey.status, 0) << grey.out;
    std::string input = slurp(FIXTURES / "INP3");
    const std::string plain = "&BASICPARAM NFLUXM=1 /";
    EXPECT_NE(input.find(plain), std::string::npos);
    if (input.find(plain) != std::string::npos)
      input.replace(input.find(plain), plain.size(), "&BASICPARAM NFLUXM=1 " + options + " /");
    return input;
  }

  // Runs `input` on one thread and on four from the same model file (and
  // without the restart files of an earlier run), checks each run with
  // `check`, and expects the same listing and files of both.
  void same_on_one_and_four_threads(const std::string& input, const std::function<void(const ProgramRun&)>& check) {
    const std::string start = slurp(model_.data() / "TMODEL");
    std::vector<std::vector<std::pair<std::string, std::string>>> runs;
    for (const char* threads : {"1", "4"}) {
      setenv("OMP_NUM_THREADS", threads, 1);
      put_text(model_.data() / "TMODEL", start);
      for (const char* f : {"OCCSEQ", "ODQSEQ", "FLUXCORR"}) fs::remove(model_.data() / f);
      const ProgramRun r = run(input);
      unsetenv("OMP_NUM_THREADS");
      check(r);
      runs.push_back(testsupport::golden::outputs_of(model_, r.out, r.status));
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i) {
      EXPECT_EQ(runs[0][i].first, runs[1][i].first);
      EXPECT_TRUE(runs[0][i].second == runs[1][i].second) << runs[0][i].first;
    }
  }

  ModelDir model_{"nlterun"};
  std::string tmodel_;
};

TEST_F(NlterunProcess, reads_all_input_writes_the_initial_line_force_and_runs_the_nlte_iteration) {
  const ProgramRun r = run(slurp(FIXTURES / "INP3"));
  // The LTE start and the stage choice run, then the NLTE iteration: the
  // rate equations at every depth point (with the atomic data they read
  // once per pass) and the continuum sweeps, through the first phase. The
  // run does not reach its end yet; the golden listing shows where it stops.
  EXPECT_EQ(r.status, 1);
  for (const char* line : {" ILOW=   1 IMAX=   1 K=   1", " ILOW=   1 IMAX=   2 K=   2", " ILOW=   2 IMAX=   4 K=   6",
                           " SUB13", " RLINE", " SUB11", " SUB12", " CONVERGENCY ELEMENT:  He  2",
                           " IN NITB=     0 ITERATION    20 COMPLETED"})
    EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
  for (const char* bad : {"NaN", "nan", "Inf"}) EXPECT_EQ(r.out.find(bad), std::string::npos) << bad;
  for (const char* line :
       {"NLTE RADIATION TRANSFER MODEL", " TEFF= 40000.  LOG G= 3.60  R/RSUN= 0.1000E+02",
        "               NUMBER OF GIVEN DEPTH POINTS: 41", "  FLUX CONSERVATION", "  JABU=          10  NABU=          20",
        "    H   He    O    C    N   Ne   Fe   Si   Mg", " MUEINT-u2 1a", " REDUCED FIELDS :", " FILE 'STWMIT' PRODUCED !"})
    EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
  for (const char* text : {"              MODEL NO.=", " OLD HOPF-MODEL: MODEL=", "  TALPHA =", " NTDIL/NJSCAT =",
                           " HFLUX-M/HFLUX-RI=", "TOTAL NUMBER OF LEVELS = "})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  // The wind model's five records stay as they were; record 6 is new: the
  // structure with unit electron ratios and line force, from the first
  // depth point on.
  const std::string now = slurp(model_.data() / "TMODEL");
  constexpr std::size_t REC = 3296;
  ASSERT_EQ(tmodel_.size(), 5 * REC);
  ASSERT_EQ(now.size(), 6 * REC);
  EXPECT_EQ(now.substr(0, 5 * REC), tmodel_);
  const auto r6 = core::tmodel::TModelFile(model_.data() / "TMODEL").read_line_force_table(41);
  const auto r2 = core::tmodel::TModelFile(model_.data() / "TMODEL").read_depth_structure();
  EXPECT_EQ(r6.NX(), 121);
  EXPECT_EQ(r6.IXFM, 1);
  for (int L : {1, 20, 41}) {
    EXPECT_EQ(r6.TD(L), r2.TD(L));
    EXPECT_EQ(r6.EDENH(L), 1.0);
  }
  EXPECT_EQ(r6.XFM(121), 1.0);
}

// With shocks in the wind the set-up also reads the X-ray atomic data and
// computes the emissivity of the shocked wind on its frequency points, then
// scales the simple shock model to it; the run goes on into the iteration.
// The subsonic base of the wind has no shock temperature and so no hot gas:
// the rate equations there see the photospheric field as without shocks, the
// first pass scales the shock emission to its X-ray luminosity, and the run
// stops where the run without shocks stops on this isothermal model.
TEST_F(NlterunProcess, computes_the_shock_emission_in_the_set_up) {
  std::string input = slurp(FIXTURES / "INP3");
  const std::string plain = "&BASICPARAM NFLUXM=1 /";
  ASSERT_NE(input.find(plain), std::string::npos);
  input.replace(input.find(plain), plain.size(), "&BASICPARAM NFLUXM=1 OSHOCK=T OSHOCK2=T /");
  const ProgramRun r = run(input);
  EXPECT_EQ(r.status, 1);
  for (const char* bad : {"NaN", "nan", "Inf"}) EXPECT_EQ(r.out.find(bad), std::string::npos) << bad;
  EXPECT_NE(r.out.find(" number of freq. points: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" XR-L="), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Problems in LUDFIT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("XDEVIAT FINAL="), std::string::npos) << r.out;
  EXPECT_EQ(last_line(r.out), "TAUROSC: NO DIFFUSION FLUX");
}

// Without NLTE iterations the blocking pass runs the rate equations at fixed
// radiation field over every depth point (depth point 1 first, the others in
// the parallel loop): the listing and every file are the same on one thread
// and on four. Without a continuum sweep there is no frequency grid, so the
// opacity sampling that follows stops.
TEST_F(NlterunProcess, fixed_field_pass_is_the_same_on_one_and_four_threads) {
  std::string input = slurp(FIXTURES / "INP3");
  const std::string plain = "&MODPARAM /";
  ASSERT_NE(input.find(plain), std::string::npos);
  input.replace(input.find(plain), plain.size(), "&MODPARAM OPTCONT=F /");
  same_on_one_and_four_threads(input, [](const ProgramRun& r) {
    EXPECT_EQ(last_line(r.out), "INISAMP") << r.out;
    EXPECT_NE(r.out.find(" LAST STEP IN NITB=     0"), std::string::npos) << r.out;
    for (const char* bad : {"NaN", "nan", "Inf"}) EXPECT_EQ(r.out.find(bad), std::string::npos) << bad;
  });
}

// The model as the complete job hands it over: the grey temperature of
// Radtherm in the wind model. Without line blocking one pass of the NLTE
// iteration runs, both phases to convergence, and the run ends normally
// with finite occupation numbers and departure coefficients. One thread and
// four give the same listing and files: on one thread the rate step of the
// iteration goes depth point after depth point, on four the solutions of
// depth points 2..NTZ run ahead as items of the parallel loop and the steps
// that follow them (the continuum-source list, the free-free contributors,
// the electron density) go in depth order afterwards.
TEST_F(NlterunProcess, runs_to_its_normal_end_after_the_grey_temperature_without_line_blocking) {
  const std::string input = after_the_grey_temperature_with("OPTLB2=F");
  ASSERT_FALSE(HasFailure());
  const std::string start = slurp(model_.data() / "TMODEL");
  same_on_one_and_four_threads(input, [](const ProgramRun& r) {
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(last_line(r.out), "NORMAL");
    EXPECT_NE(r.out.find("CONVERGENCY IS ACHIEVED !"), std::string::npos);
    for (const char* bad : {"NaN", "nan", "Inf"}) EXPECT_EQ(r.out.find(bad), std::string::npos) << bad;
  });
  // The departure coefficients of the levels in the NLTE solution are finite
  // and positive at every depth point; the model file carries the new
  // temperature and electron densities.
  const testsupport::RawBytes odq = testsupport::raw(model_.data() / "ODQSEQ");
  ASSERT_EQ(odq.size(), std::size_t{12 + 8 + 151 * 30 * 41 * 8});
  int positive = 0;
  for (std::size_t i = 0; i < 151 * 30 * 41; ++i) {
    const double b = testsupport::double_at(odq, 16 + 8 * i);
    ASSERT_TRUE(std::isfinite(b)) << i;
    if (b > 0.0) ++positive;
  }
  EXPECT_GT(positive, 41 * 100);
  EXPECT_NE(slurp(model_.data() / "TMODEL"), start);
}

// The line force without line blocking: every line takes the flux of the
// continuum transfer at its frequency (there are no sampling points), and
// the run ends normally with the force multipliers of the converged model
// in the line-force record.
TEST_F(NlterunProcess, line_force_without_line_blocking_takes_the_continuum_flux_and_ends_normally) {
  const std::string input = after_the_grey_temperature_with("OPTLB2=F OPTFM=T");
  ASSERT_FALSE(HasFailure());
  const ProgramRun r = run(input);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(last_line(r.out), "NORMAL");
  EXPECT_NE(r.out.find("POINTS ABOVE THE SONIC POINT ARE CONSIDERED FOR THE LINE FORCE-CAL.!"), std::string::npos);
  EXPECT_NE(r.out.find(" LINES  IN "), std::string::npos);
  for (const char* bad : {"NaN", "nan", "Inf"}) EXPECT_EQ(r.out.find(bad), std::string::npos) << bad;
  const auto r6 = core::tmodel::TModelFile(model_.data() / "TMODEL").read_line_force_table(41);
  ASSERT_GT(r6.NX(), 0);
  EXPECT_GT(r6.IXFM, 1);  // the grid starts at the sonic point
  int changed = 0;
  for (int i = 1; i <= r6.NX(); ++i) {
    ASSERT_TRUE(std::isfinite(r6.XFM(i))) << i;
    if (r6.XFM(i) != 1.0) ++changed;
  }
  EXPECT_EQ(changed, r6.NX());
}

// A restart file as an earlier run leaves it: the depth count, then the
// table of 151 x 30 x 41 values, each record framed by its byte count.
void put_level_file(const fs::path& p, double value) {
  testsupport::RawBytes b(12 + 8 + 151 * 30 * 41 * 8);
  testsupport::set_int(b, 0, 4);
  testsupport::set_int(b, 4, 41);
  testsupport::set_int(b, 8, 4);
  testsupport::set_int(b, 12, 151 * 30 * 41 * 8);
  for (std::size_t i = 0; i < 151 * 30 * 41; ++i) testsupport::set_double(b, 16 + 8 * i, value);
  testsupport::set_int(b, b.size() - 4, 151 * 30 * 41 * 8);
  testsupport::put_raw(p, b);
}

TEST_F(NlterunProcess, restart_reads_the_earlier_runs_files_and_leaves_the_model_file_alone) {
  const std::string good = slurp(FIXTURES / "INP3");
  auto with = [&](const std::string& members) {
    std::string s = good;
    const std::string group = "&BASICPARAM NFLUXM=1 /";
    s.replace(s.find(group), group.size(), "&BASICPARAM NFLUXM=1 " + members + " /");
    return s;
  };
  put_level_file(model_.data() / "OCCSEQ", 1e8);
  put_level_file(model_.data() / "ODQSEQ", 1.0);
  put_text(model_.data() / "FLUXCORR", " 1.0250000000000000\n");
  const struct {
    const char* name;
    std::string input;
    const char* remove;
    int status;
    const char* stop;
  } cases[] = {
      {"no spectral windows", with("OPTNOP=T OPTSPEC=F"), "", 0, "NORMAL"},
      {"spectral windows", with("OPTNOP=T"), "", 1, "FORMAL: CANNOT READ IX2"},
      {"no occupation numbers", with("OPTNOP=T OPTSPEC=F"), "OCCSEQ", 1, "RESTORE: CANNOT READ OCCSEQ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path gone = model_.data() / c.remove;
    const std::string kept = *c.remove ? slurp(gone) : "";
    if (*c.remove) fs::remove(gone);
    const ProgramRun r = run(c.input);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(last_line(r.out), c.stop) << r.out;
    EXPECT_EQ(slurp(model_.data() / "TMODEL"), tmodel_);
    EXPECT_EQ(r.out.find("REDUCED FIELDS"), std::string::npos);
    if (*c.remove) {
      EXPECT_FALSE(fs::exists(gone));  // an input is never created
      put_text(gone, kept);
    } else {
      EXPECT_TRUE(has_line(r.out, " RESTORE:           41  depth points in OCCSEQ")) << r.out;
    }
  }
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
      {"negative microturbulence", with("&ENHIBLOCK /", "&ENHIBLOCK VMICRO=-5. /"), "",
       "MAININP: VMICRO MUST NOT BE NEGATIVE"},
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

// The wind after the grey temperature with shocks switched on and without
// line blocking: the run ends normally and the X-ray luminosity it prints
// (above 1.6e6 Kayser) is the prescribed fraction of the star's luminosity,
// 4 pi R^2 sigma Teff^4, to the accuracy of the last rescaling.
TEST_F(NlterunProcess, runs_to_its_normal_end_with_shocks_and_prints_the_prescribed_x_ray_luminosity) {
  const ProgramRun grey =
      run_program(model_, "Radtherm", slurp(fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures/radtherm/inp3_optout"));
  ASSERT_EQ(grey.status, 0) << grey.out;
  std::string input = slurp(FIXTURES / "INP3");
  for (const auto& [plain, shocks] :
       {std::pair<std::string, std::string>{"&BASICPARAM NFLUXM=1 /", "&BASICPARAM NFLUXM=1 OPTLB2=F OSHOCK=T OSHOCK2=T /"},
        {"&ENHINPS /", "&ENHINPS XLBOLL=-7.0 /"}}) {
    ASSERT_NE(input.find(plain), std::string::npos);
    input.replace(input.find(plain), plain.size(), shocks);
  }
  const ProgramRun r = run(input);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(last_line(r.out), "NORMAL");
  EXPECT_NE(r.out.find("CONVERGENCY IS ACHIEVED !"), std::string::npos);
  for (const char* bad : {"NaN", "nan", "Inf"}) EXPECT_EQ(r.out.find(bad), std::string::npos) << bad;
  const std::string key = " INTEGRAL L(N) - X-RAY - =";
  const std::size_t at = r.out.rfind(key);
  ASSERT_NE(at, std::string::npos) << r.out;
  const double LX = std::strtod(r.out.c_str() + at + key.size(), nullptr);
  ASSERT_TRUE(std::isfinite(LX));
  ASSERT_GT(LX, 0.0);
  constexpr double PI = 3.141592653589793, SIGMA = 5.670374e-5, RSUN = 6.96e10;
  const double R = 10.0 * RSUN, LBOL = 4.0 * PI * R * R * SIGMA * std::pow(40000.0, 4);
  EXPECT_NEAR(LX / LBOL / 1e-7, 1.0, 0.01) << "L_X = " << LX << " L_bol = " << LBOL;
  // The photon rates between the hydrogen and the He II ground edges and
  // beyond the He II edge are both counted, so both are positive.
  for (const std::string band : {" INTEGRAL L(N)/N - HI-HEII -=", " INTEGRAL L(N)/N - HEII-LF -="}) {
    const std::size_t b = r.out.rfind(band);
    ASSERT_NE(b, std::string::npos) << band;
    EXPECT_GT(std::strtod(r.out.c_str() + b + band.size(), nullptr), 0.0) << band;
  }
}

}  // namespace
