// \brief The main program with stand-in subsystems on a real model folder:
// a normal run through all blocking passes to the end-of-run records, the
// wind and line-force programs reading those records, and a restart that
// restores the occupation numbers of the normal run exactly and leaves the
// model file alone.
#include <gtest/gtest.h>

#include <memory>

#include "core/abundan.hpp"
#include "core/fatal.hpp"
#include "nlterun/control/fmulti.hpp"
#include "rig.hpp"
#include "support/model_run.hpp"

namespace {

using namespace nlte;
using namespace testsupport;
namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures";
const std::string SHIPPED = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";

// A model folder with the abundances, the start wind and its grey
// temperature, as the production cycle leaves it for the NLTE program.
class NlteRun : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ABDIR", SHIPPED.c_str(), 1);
    core::Array1<double> abu(30);
    for (auto [k, v] : {std::pair{1, 1.0}, {2, 0.1}, {6, 3e-4}, {7, 1e-4}, {8, 6e-4}, {10, 9e-5}, {12, 4e-5},
                        {14, 3.5e-5}, {26, 3e-5}})
      abu(k) = v;
    core::abundan::write_uniform(abu, nullptr, model_.data() / "ABUNDAN");
    ASSERT_EQ(run_program(model_, "hydro", slurp(FIXTURES / "hydro/run_NO.inp")).status, 0);
    const ProgramRun grey = run_program(model_, "Radtherm", slurp(FIXTURES / "radtherm/inp3_optout"));
    ASSERT_EQ(grey.status, 0) << grey.out;
    grey_ = core::tmodel::TModelFile(model_.data() / "TMODEL").read_opacity_structure(41);
  }
  void TearDown() override { unsetenv("ABDIR"); }

  // One run of the program on `members` added to the group BASICPARAM of
  // the NLTE input; returns the stop that ends it.
  struct Run {
    std::unique_ptr<State> s = std::make_unique<State>();
    FakeRates rates{*s};
    FakeTransfer transfer{*s};
    FakeFormal formal{*s};
    core::OutputChannel out;
    core::Stop stop{{}, ""};
  };
  std::unique_ptr<Run> run(const std::string& members) {
    auto r = std::make_unique<Run>();
    r->transfer.converge_after = 1;
    r->transfer.fluxcorr = model_.data() / "FLUXCORR";
    // The grey model's mean opacities stand for those of the NLTE sweep.
    r->transfer.mean_opacities = grey_;
    r->rates.settle_at = {{1, 1}, {2, 1}, {6, 1}, {7, 1}};
    // Hydrogen and helium fully ionised, the metals' electrons left out.
    r->rates.electrons = [](int K) { return K == 1 ? 1.0 : K == 2 ? 0.2 : 0.0; };
    std::string input = slurp(FIXTURES / "nlterun/INP3");
    const std::string group = "&BASICPARAM NFLUXM=1 /";
    input.replace(input.find(group), group.size(), "&BASICPARAM NFLUXM=1 " + members + " /");
    fortio::TextInput in = fortio::TextInput::from_string(input, "standard input");
    InputFiles files;
    files.tmodel = model_.data() / "TMODEL";
    files.abundan = model_.data() / "ABUNDAN";
    try {
      FMULTI(in, SHIPPED, files, *r->s, {r->rates, r->transfer, r->formal}, r->out);
    } catch (const core::Stop& s) {
      r->stop = s;
    }
    return r;
  }

  ModelDir model_{"nlte-run"};
  std::optional<core::tmodel::OpacityStructure> grey_;
};

TEST_F(NlteRun, normal_run_writes_the_records_that_the_wind_and_line_force_programs_read) {
  const auto r = run("OPTSPEC=F OPTFM=T");
  ASSERT_EQ(r->stop.stop_text(), "NORMAL") << r->stop.what() << r->out.text();
  EXPECT_EQ(r->stop.status(), 0);
  EXPECT_EQ(r->transfer.sweeps.back().NITB, 26);  // the default 27 passes
  EXPECT_EQ(r->formal.calls, (std::vector<std::pair<bool, bool>>{{true, false}}));
  EXPECT_EQ(r->transfer.linef, 1);

  const core::tmodel::TModelFile f(model_.data() / "TMODEL");
  const auto r2 = f.read_depth_structure();
  const auto r3 = f.read_opacity_structure(41);
  const auto r6 = f.read_line_force_table(41);
  const auto r7 = f.read_ionisation_ranges(41);
  EXPECT_EQ(r6.NX(), 121);
  EXPECT_EQ(r6.IXFM, 1);
  for (int L : {1, 41}) {
    EXPECT_EQ(r2.T(L), r->s->run.T(L));
    EXPECT_DOUBLE_EQ(r3.OPAROSH(L), grey_->OPAROSH(L));  // per gram again
    EXPECT_EQ(r7.EDENH(L), r->s->setup.depthstr.EDENH(L));
  }
  for (const char* file : {"OCCSEQ", "ODQSEQ", "FINFIELD", "BHOPFP", "IONTEST", "HNU_FLUX"})
    EXPECT_TRUE(fs::exists(model_.data() / file)) << file;

  // The wind program takes records 2 and 3, the line-force fit records 4 and 6.
  const ProgramRun wind = run_program(model_, "hydro", slurp(FIXTURES / "hydro/run_TN.inp"));
  EXPECT_EQ(wind.status, 0) << wind.out;
  EXPECT_EQ(wind.out.find("WRONG DIMENSION"), std::string::npos) << wind.out;
  const ProgramRun fit = run_program(model_, "Linefit", "");
  EXPECT_EQ(fit.status, 0) << fit.out;
  EXPECT_NE(fit.out.find("No FM required"), std::string::npos) << fit.out;
}

TEST_F(NlteRun, restart_restores_the_occupation_numbers_of_the_normal_run_and_leaves_the_model_file_alone) {
  const auto normal = run("OPTSPEC=F");
  ASSERT_EQ(normal->stop.stop_text(), "NORMAL") << normal->stop.what();
  const std::string tmodel = slurp(model_.data() / "TMODEL");

  for (bool OPTSPEC : {false, true}) {
    SCOPED_TRACE(OPTSPEC);
    const auto restart = run(std::string("OPTNOP=T OPTSPEC=") + (OPTSPEC ? "T" : "F"));
    ASSERT_EQ(restart->stop.stop_text(), "NORMAL") << restart->stop.what() << restart->out.text();
    const OCCDAT& a = normal->s->iter.occ;
    const OCCDAT& b = restart->s->iter.occ;
    EXPECT_TRUE(std::equal(a.OCC.begin(), a.OCC.end(), b.OCC.begin()));
    EXPECT_TRUE(std::equal(a.DEPCO.begin(), a.DEPCO.end(), b.DEPCO.begin()));
    EXPECT_EQ(restart->s->iter.FLUXCORR, normal->s->iter.FLUXCORR);
    EXPECT_NE(normal->s->iter.FLUXCORR, 1.0);
    EXPECT_TRUE(has_line(restart->out.text(), " RESTORE:           41  depth points in OCCSEQ"));
    // No rates, no sweep, no record; the window spectrum only when asked.
    EXPECT_TRUE(restart->rates.solves.empty());
    EXPECT_TRUE(restart->transfer.sweeps.empty());
    EXPECT_EQ(slurp(model_.data() / "TMODEL"), tmodel);
    EXPECT_EQ(restart->formal.calls.size(), OPTSPEC ? 1u : 0u);
    if (OPTSPEC) {
      EXPECT_EQ(restart->formal.calls[0].first, false);
    }
  }
}

}  // namespace
