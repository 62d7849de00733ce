// \brief The sample model's acceptance: the driver's complete-model job of
// data/sample/in.qiv (a dwarf O star of 40 kK) run headless once on one
// thread and once on all cores, the two runs compared byte for byte, and the
// model measured against what is known of O-star winds. Every measured value
// is printed on a line starting "sample: ".
#include <gtest/gtest.h>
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

// Where the measured values are collected from the test's output.
void report(const std::string& line) { std::cout << "sample: " << line << std::endl; }

template <class... T>
std::string str(const T&... v) {
  std::ostringstream s;
  s.precision(5);
  (s << ... << v);
  return s.str();
}

// The complete job of the sample model on `threads` threads in a folder of
// its own below `base`; the model takes its name from its folder's.
JobRun run_star_job(const fs::path& base, unsigned threads) {
  const JobRun r = run_complete_job(base / std::to_string(threads) / "D-40 Sample run",
                                    fs::path(CORVANE_SOURCE_DIR) / "data/sample/in.qiv", "hot-star", threads);
  report(str("complete job on ", threads, " thread(s): status ", r.status, ", ", std::lround(r.seconds), " s, in ",
             r.model));
  return r;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SampleModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = fs::path(CORVANE_SAMPLE_RUNS) / ("run-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    serial_ = run_star_job(base_, 1);
    parallel_ = run_star_job(base_, std::max(1u, std::thread::hardware_concurrency()));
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
  static inline JobRun serial_, parallel_;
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
// is the same at every radius, the core's.
TEST_F(SampleModel, item6_nlte_model_conserves_the_flux_within_1_percent) {
  ASSERT_TRUE(serial_run_finished());
  const std::vector<double> ratios = last_luminosity_ratios(slurp(serial_.model / "out.txt"));
  ASSERT_FALSE(ratios.empty()) << "the listing has no FLUXRATIOS table";
  std::size_t worst = 0, outside = 0;
  for (std::size_t i = 0; i < ratios.size(); ++i) {
    if (std::abs(ratios[i] - 1.0) > std::abs(ratios[worst] - 1.0)) worst = i;
    if (std::abs(ratios[i] - 1.0) > 0.01) ++outside;
  }
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  report(str("L-S/Lc of the last FLUXRATIOS table: ", *low, "..", *high, ", farthest from 1 at depth point ", worst + 1,
             " (", ratios[worst], "), ", outside, " of ", ratios.size(), " points outside 1 +- 0.01"));
  EXPECT_EQ(outside, 0u) << "L-S/Lc = " << ratios[worst] << " at depth point " << worst + 1 << " (range " << *low << ".."
                         << *high << "), " << outside << " of " << ratios.size() << " points outside 1 +- 0.01";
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

}  // namespace
