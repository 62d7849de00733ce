// \brief The sample model's acceptance: the converged sample (the driver's
// complete-model job of data/sample/in.qiv, a dwarf O star of 40 kK, repeated
// by scripts/run-sample with the fitted force multipliers until the wind
// settles) made once on one thread and once on all cores, the two compared
// byte for byte, and the model measured against what is known of O-star
// winds. Every measured value is printed on a line starting "sample: ".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/constants.hpp"
#include "core/tmodel.hpp"
#include "sample/sample_checks.hpp"

namespace {

namespace fs = std::filesystem;
namespace cst = core::constants;
using namespace sampletest;

struct LoopRun {
  unsigned threads = 0;
  fs::path model;  // the model folder, ".../D-40 Sample run"
  int status = -1;
  double seconds = 0.0;
  std::vector<SampleJob> jobs;  // one entry per complete job of the loop
  bool converged = false;       // the loop ended on its 5 % test
};

// The converged sample as a user makes it from the driver: scripts/run-sample
// repeats the complete job, each with the force multipliers the one before
// fitted, until Mdot and v_inf settle, on `threads` threads in a folder of
// its own below `base`; its lines go to "run-sample.txt" beside the model.
LoopRun run_converged_sample(const fs::path& base, unsigned threads) {
  LoopRun r;
  r.threads = threads;
  const fs::path models = base / std::to_string(threads);
  // The model takes its name from its folder's.
  r.model = models / "D-40 Sample run";
  fs::create_directories(models);
  const fs::path log = models / "run-sample.txt";
  const std::string cmd = "cd '" + std::string(CORVANE_SOURCE_DIR) + "' && RUN_SAMPLE_NO_BUILD=1 RUN_SAMPLE_MODELS='" +
                          models.string() + "' OMP_NUM_THREADS=" + std::to_string(threads) +
                          " bash scripts/run-sample star > '" + log.string() + "' 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(cmd.c_str());
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  const std::string text = slurp(log);
  r.jobs = sample_jobs(text);
  r.converged = text.find("run-sample: converged after") != std::string::npos;
  report(str("converged sample on ", threads, " thread(s): status ", r.status, ", ", r.jobs.size(), " job(s), ",
             r.converged ? "converged" : "not converged", ", ", std::lround(r.seconds), " s, in ", r.model));
  for (const SampleJob& j : r.jobs)
    report(str("  job ", j.job, ": Mdot ", j.MDOT, " Msun/yr, v_inf ", j.VINF, " km/s, k ", j.K, ", alpha ", j.ALPHA,
               ", delta ", j.DELTA, ", max|L/Lc-1| ", j.FLUX_ERROR, ", ", j.SECONDS, " s"));
  return r;
}

class SampleModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = fs::path(CORVANE_SAMPLE_RUNS) / ("run-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    serial_ = run_converged_sample(base_, 1);
    parallel_ = run_converged_sample(base_, std::max(1u, std::thread::hardware_concurrency()));
  }

  // The runs stay for a look when anything failed.
  static void TearDownTestSuite() {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite == nullptr || suite->Failed()) {
      report(str("the runs are kept in ", base_));
      return;
    }
    fs::remove_all(base_);
  }

  // The model is measured on the serial run.
  static ::testing::AssertionResult serial_run_finished() {
    if (serial_.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the serial run ended with status " << serial_.status << "; see "
                                         << serial_.model / "out.txt";
  }
  static fs::path data() { return serial_.model / "data"; }
  static core::tmodel::TModelFile model_file() { return core::tmodel::TModelFile(data() / "TMODEL"); }

  // v_esc = sqrt(2 G M (1 - Gamma_e) / R), cm/s, of the star of the run.
  static double escape_speed_of(const Star& s) {
    return escape_speed(mass(s), radius(s), eddington_factor(luminosity(s), mass(s), s.YHE));
  }

  static inline fs::path base_;
  static inline LoopRun serial_, parallel_;
};

TEST_F(SampleModel, item1_both_runs_end_normally) {
  EXPECT_EQ(serial_.status, 0) << "the job on one thread; its listing: " << serial_.model / "out.txt";
  EXPECT_EQ(parallel_.status, 0) << "the job on " << parallel_.threads
                                 << " threads; its listing: " << parallel_.model / "out.txt";
}

TEST_F(SampleModel, item2_serial_and_parallel_runs_leave_the_same_files_and_listing) {
  ASSERT_TRUE(serial_.status == 0 && parallel_.status == 0) << "a run did not end normally";
  const auto difference = first_difference_of_runs(serial_.model, parallel_.model);
  report(str("serial and ", parallel_.threads, "-thread runs: ", difference ? "differ in " + *difference : "the same"));
  EXPECT_FALSE(difference.has_value()) << "1 and " << parallel_.threads << " threads differ: " << *difference;
}

// The force multipliers of the line force, k and alpha of Castor, Abbott &
// Klein (1975, ApJ 195, 157), as fitted by Linefit: O stars have alpha near
// 0.6 and k of 0.05..0.6 (Pauldrach, Puls & Kudritzki 1986, A&A 164, 86;
// Puls, Springmann & Lennon 2000, A&AS 141, 23).
TEST_F(SampleModel, item3_force_multipliers_in_the_range_of_o_stars) {
  ASSERT_TRUE(serial_run_finished());
  const core::tmodel::ForceMultiplierParams fm = model_file().read_force_multiplier_params();
  report(str("force multipliers: k ", fm.CK, " (0.05..0.6), alpha ", fm.ALPHA, " (0.5..0.7), delta ", fm.DELTA));
  EXPECT_TRUE(fm.CK >= 0.05 && fm.CK <= 0.6) << "k = " << fm.CK << ", outside 0.05..0.6";
  EXPECT_TRUE(fm.ALPHA >= 0.5 && fm.ALPHA <= 0.7) << "alpha = " << fm.ALPHA << ", outside 0.5..0.7";
}

// The mass-loss rate of the last wind model against the recipe of Vink, de
// Koter & Lamers (2000, A&A 362, 295, eq. 24) with their v_inf/v_esc = 2.6
// of the hot side of the bistability jump and solar metallicity.
TEST_F(SampleModel, item4_mass_loss_rate_within_a_factor_5_of_vink_et_al_2000) {
  ASSERT_TRUE(serial_run_finished());
  const Star s = read_star(data());
  ASSERT_TRUE(s.TEFF > 27500.0 && s.TEFF < 50000.0) << "Teff = " << s.TEFF << " K lies outside the recipe's hot side";
  const double mdot = model_file().read_hydro_grid().MDOT;
  const double vink = std::pow(10.0, vink_log_mdot({luminosity(s) / cst::LSUN, mass(s) / cst::MSUN, 2.6, s.TEFF, 1.0}));
  report(str("mass-loss rate ", mdot, " Msun/yr against ", vink, " of Vink et al. (2000): ratio ", mdot / vink,
             " (0.2..5)"));
  EXPECT_TRUE(mdot >= vink / 5.0 && mdot <= vink * 5.0)
      << "Mdot = " << mdot << " Msun/yr, Vink et al. (2000) " << vink << " Msun/yr, ratio " << mdot / vink;
}

// The terminal over the escape speed: 1.5..4 for O stars (Lamers, Snow &
// Lindholm 1995, ApJ 455, 269; 2.6 on the hot side of the bistability jump).
TEST_F(SampleModel, item5_terminal_over_escape_speed_of_o_stars) {
  ASSERT_TRUE(serial_run_finished());
  const Star s = read_star(data());
  const core::tmodel::DepthStructure depth = model_file().read_depth_structure();
  const double v_inf = depth.VG(core::tmodel::NDMAX);  // km/s at the outer boundary
  const double v_esc = escape_speed_of(s) / 1e5;
  report(str("v_inf ", v_inf, " km/s, v_esc ", v_esc, " km/s: v_inf/v_esc ", v_inf / v_esc, " (1.5..4)"));
  EXPECT_TRUE(v_inf / v_esc >= 1.5 && v_inf / v_esc <= 4.0)
      << "v_inf/v_esc = " << v_inf / v_esc << " (v_inf " << v_inf << " km/s, v_esc " << v_esc
      << " km/s), outside 1.5..4";
}

// Radiative equilibrium in a wind without sources of energy: the luminosity
// is the same at every radius, the core's. The last table is printed before
// the final renormalisation of the flux, which would hide a loss.
TEST_F(SampleModel, item6_nlte_model_conserves_the_flux_within_2_percent) {
  ASSERT_TRUE(serial_run_finished());
  const std::vector<double> ratios = last_luminosity_ratios(slurp(serial_.model / "out.txt"));
  ASSERT_FALSE(ratios.empty()) << "the listing has no FLUXRATIOS table";
  std::size_t worst = 0, outside = 0;
  for (std::size_t i = 0; i < ratios.size(); ++i) {
    if (std::abs(ratios[i] - 1.0) > std::abs(ratios[worst] - 1.0)) worst = i;
    if (std::abs(ratios[i] - 1.0) > 0.02) ++outside;
  }
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  report(str("L-S/Lc of the last FLUXRATIOS table: ", *low, "..", *high, ", farthest from 1 at depth point ", worst + 1,
             " (", ratios[worst], "), ", outside, " of ", ratios.size(), " points outside 1 +- 0.02"));
  EXPECT_EQ(outside, 0u) << "L-S/Lc = " << ratios[worst] << " at depth point " << worst + 1 << " (range " << *low << ".."
                         << *high << "), " << outside << " of " << ratios.size() << " points outside 1 +- 0.02";
}

// The emergent Eddington flux integrated over frequency is the star's,
// sigma Teff^4 / (4 pi). The formal solution scales the merged spectrum to
// the flux it was given, so this checks that scaling and the star's Teff;
// the factor it divided by (the spectrum's own flux over the star's) is
// reported beside it.
TEST_F(SampleModel, item7_merged_spectrum_carries_the_stars_flux) {
  ASSERT_TRUE(serial_run_finished());
  const Star s = read_star(data());
  const MergedSpectrum spectrum = read_merged_spectrum(data() / "MERGESPEC");
  const double H = frequency_integral(spectrum.lambda, spectrum.H);
  const double H_star = cst::SIGMA_SB * std::pow(s.TEFF, 4) / (4.0 * cst::PI);
  report(str("merged spectrum: integral of H_nu ", H, " erg/(cm^2 s) against sigma Teff^4/(4 pi) ", H_star,
             ": ratio ", H / H_star, " (0.98..1.02); flux before the scaling over the star's (FLXSCAL) ",
             spectrum.FLXSCAL));
  EXPECT_NEAR(H / H_star, 1.0, 0.02) << "integral of H_nu " << H << ", sigma Teff^4/(4 pi) " << H_star;
}

// At the innermost point the radiation field is thermalised: every level of
// the NLTE model atoms is populated as in LTE at the local temperature and
// electron density.
TEST_F(SampleModel, item8_departure_coefficients_at_the_innermost_point_within_5_percent_of_1) {
  ASSERT_TRUE(serial_run_finished());
  const std::vector<DepartureCoefficient> b = departure_coefficients_at(data() / "ODQSEQ", 1);
  ASSERT_FALSE(b.empty()) << "no departure coefficients in " << data() / "ODQSEQ";
  std::size_t outside = 0;
  const DepartureCoefficient* worst = &b.front();
  for (const DepartureCoefficient& d : b) {
    if (std::abs(d.b - 1.0) > 0.05) ++outside;
    if (std::abs(std::log(d.b)) > std::abs(std::log(worst->b))) worst = &d;
  }
  const auto [low, high] = std::minmax_element(b.begin(), b.end(), [](auto& x, auto& y) { return x.b < y.b; });
  report(str("departure coefficients at the innermost point: ", low->b, "..", high->b, ", farthest from 1: element ",
             worst->element, " level ", worst->level, " (", worst->b, "), ", outside, " of ", b.size(),
             " levels outside 1 +- 0.05"));
  EXPECT_EQ(outside, 0u) << outside << " of " << b.size() << " levels outside 1 +- 0.05; element " << worst->element
                         << " level " << worst->level << " b = " << worst->b;
}

// The wind and its line force agree: the last job of the loop moved the
// mass-loss rate and the terminal speed by less than 5 %.
TEST_F(SampleModel, item9_the_loop_converges_within_6_jobs) {
  ASSERT_TRUE(serial_run_finished());
  ASSERT_GE(serial_.jobs.size(), 2u) << "the loop printed fewer than two jobs";
  const SampleJob& a = serial_.jobs[serial_.jobs.size() - 2];
  const SampleJob& b = serial_.jobs.back();
  const double dm = std::abs(b.MDOT / a.MDOT - 1.0), dv = std::abs(b.VINF / a.VINF - 1.0);
  report(str("last job of ", serial_.jobs.size(), ": Mdot changed by ", dm, ", v_inf by ", dv, " (< 0.05)"));
  EXPECT_TRUE(serial_.converged) << "run-sample did not report convergence";
  EXPECT_LT(dm, 0.05);
  EXPECT_LT(dv, 0.05);
}

// The converged sample takes under 10 minutes on all cores, and the cores
// pay: at least 5 times the speed of one thread.
TEST_F(SampleModel, item10_the_converged_sample_is_fast_on_all_cores) {
  ASSERT_TRUE(serial_.status == 0 && parallel_.status == 0) << "a run did not end normally";
  const double speedup = serial_.seconds / parallel_.seconds;
  report(str("converged sample: ", std::lround(serial_.seconds), " s on 1 thread, ", std::lround(parallel_.seconds),
             " s on ", parallel_.threads, ": speed-up ", speedup, " (>= 5; under 600 s on all cores)"));
  EXPECT_LT(parallel_.seconds, 600.0);
  EXPECT_GE(speedup, 5.0);
}

}  // namespace
