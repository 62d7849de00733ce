// \brief The acceptance of the sample supernova and the sample nebula: the
// driver's complete job of data/sample/supernova/in.qiv (a type Ia envelope
// 20 days after the explosion) and of data/sample/nebula/in.qiv (the shell
// around a 40 kK dwarf O star), each run once headless, measured against
// the physics that fixes them: an envelope in homologous expansion that
// emits the model's luminosity, and an ionised shell as large as the
// Stroemgren sphere of the star's ionising photons. Every measured value is
// printed on a line starting "sample: ".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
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

// The three numbers of the first line of "INP4": for a supernova the
// temperature, the epoch in days and the photospheric radius in solar
// radii; for the nebula's star Teff, log g and R/Rsun.
std::array<double, 3> basic_line(const fs::path& data) {
  std::istringstream in(slurp(data / "INP4"));
  std::array<double, 3> v{};
  char comma = 0;
  in >> v[0] >> comma >> v[1] >> comma >> v[2];
  if (!in) throw std::runtime_error((data / "INP4").string() + ": no three numbers on its first line");
  return v;
}

// The threads of a sample job: all cores, or CORVANE_SAMPLE_THREADS on a
// machine shared with others.
unsigned sample_threads() {
  if (const char* v = std::getenv("CORVANE_SAMPLE_THREADS"); v != nullptr && *v != '\0') {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n < 1 || n > 1024)
      throw std::invalid_argument(std::string("CORVANE_SAMPLE_THREADS: not a thread count: '") + v + "'");
    return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// One complete job of a sample in a folder of its own below the sample
// runs; the runs stay for a look when a check failed.
class ModeSample : public ::testing::Test {
 protected:
  static JobRun run(const std::string& input, const std::string& kind, const std::string& name) {
    const fs::path base = fs::path(CORVANE_SAMPLE_RUNS) / ("run-" + std::to_string(::getpid()));
    const JobRun r = run_complete_job(base / kind / name, fs::path(CORVANE_SOURCE_DIR) / input, kind, sample_threads());
    report(str(kind, ": complete job: status ", r.status, ", ", std::lround(r.seconds), " s, in ", r.model));
    return r;
  }
  static ::testing::AssertionResult finished(const JobRun& r) {
    if (r.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the job ended with status " << r.status << "; see "
                                         << r.model / "out.txt";
  }
  static void keep_or_remove(const JobRun& r) {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite == nullptr || suite->Failed()) {
      report(str("the run is kept in ", r.model));
      return;
    }
    fs::remove_all(r.model);
  }
};

class SupernovaSample : public ModeSample {
 protected:
  static void SetUpTestSuite() { run_ = run("data/sample/supernova/in.qiv", "supernova", "SN-Ia Sample run"); }
  static void TearDownTestSuite() { keep_or_remove(run_); }
  static fs::path data() { return run_.model / "data"; }
  static inline JobRun run_;
};

TEST_F(SupernovaSample, item1_the_job_ends_normally) { EXPECT_TRUE(finished(run_)); }

// Free expansion since the explosion: every layer keeps its speed, so
// v = r / t at the epoch t (Arnett 1982, ApJ 253, 785).
TEST_F(SupernovaSample, item2_the_envelope_expands_homologously) {
  ASSERT_TRUE(finished(run_));
  const auto [temperature, days, R_rsun] = basic_line(data());
  const double t = days * 86400.0, R = R_rsun * cst::RSUN;
  const core::tmodel::DepthStructure d = core::tmodel::TModelFile(data() / "TMODEL").read_depth_structure();
  double worst = 0.0;
  int at = 0;
  for (int k = 1; k <= core::tmodel::NDMAX; ++k) {
    const double dev = std::abs(d.VG(k) * 1e5 * t / (d.RG(k) * R) - 1.0);
    if (dev > worst) worst = dev, at = k;
  }
  report(str("supernova: largest |v t / r - 1| ", worst, " at depth point ", at, " (at most 1e-4)"));
  EXPECT_LE(worst, 1e-4) << "v t / r - 1 = " << worst << " at depth point " << at;
}

// Radiative equilibrium in an envelope without sources of its own: the
// emergent flux of the formal solution, integrated over frequency, carries
// the model's luminosity 4 pi R^2 sigma T^4 (Ejectamod's). The merged
// spectrum's rows were divided by FLXSCAL, the ratio of its own integral
// to the model's flux, so the emergent luminosity is FLXSCAL times the
// integral of the rows.
TEST_F(SupernovaSample, item3_the_emergent_flux_carries_the_models_luminosity) {
  ASSERT_TRUE(finished(run_));
  const auto [temperature, days, R_rsun] = basic_line(data());
  const MergedSpectrum s = read_merged_spectrum(data() / "MERGESPEC");
  const double R = R_rsun * cst::RSUN;
  const double L_model = 4.0 * cst::PI * R * R * cst::SIGMA_SB * std::pow(temperature, 4);
  const double L_emergent = 16.0 * cst::PI * cst::PI * R * R * s.FLXSCAL * frequency_integral(s.lambda, s.H);
  const std::vector<double> ratios = last_luminosity_ratios(slurp(run_.model / "out.txt"));
  report(str("supernova: emergent luminosity ", L_emergent, " erg/s against the model's ", L_model,
             " erg/s: ratio ", L_emergent / L_model, " (0.98..1.02); the NLTE model's L/Lc at its outer boundary ",
             ratios.empty() ? 0.0 : ratios.back()));
  EXPECT_NEAR(L_emergent / L_model, 1.0, 0.02) << "emergent " << L_emergent << ", model " << L_model;
}

class NebulaSample : public ModeSample {
 protected:
  static void SetUpTestSuite() { run_ = run("data/sample/nebula/in.qiv", "nebula", "GN-40 Sample run"); }
  static void TearDownTestSuite() { keep_or_remove(run_); }
  static fs::path data() { return run_.model / "data"; }
  static inline JobRun run_;

  // The shell as the finished job left it: the radius of every depth point
  // (cm), hydrogen's ionised fraction there, and the Stroemgren radius of
  // the star's own ionising photons in the gas of the inner edge.
  struct Shell {
    std::vector<double> r, HII;
    double Q = 0.0, nH = 0.0, ne = 0.0, T = 0.0, R_S = 0.0;
  };
  static Shell shell() {
    Shell s;
    const double R_star = basic_line(data())[2] * cst::RSUN;
    const InputFlux in = read_input_flux(data() / "INPUT_FLUX");
    s.Q = 4.0 * cst::PI * R_star * R_star * photon_flux_shortward(in.lambda, in.XICORE, 911.753);
    const core::tmodel::TModelFile file(data() / "TMODEL");
    const core::tmodel::LineForceTable r6 = file.read_line_force_table(core::tmodel::NDMAX);
    const core::tmodel::IonisationRanges r7 = file.read_ionisation_ranges(core::tmodel::NDMAX);
    // The inner radius of the shell, the unit of RG, as the NLTE program took it.
    const std::string listing = slurp(run_.model / "out.txt");
    const std::string tag = "Inner radius of nebula (in solar radii):";
    const std::size_t at = listing.find(tag);
    if (at == std::string::npos) throw std::runtime_error("the listing does not give the inner radius of the nebula");
    const double r_in = std::stod(listing.substr(at + tag.size(), 40)) * cst::RSUN;
    for (int k = 1; k <= core::tmodel::NDMAX; ++k) s.r.push_back(r6.RG(k) * r_in);
    s.HII = hydrogen_ionised_fraction(slurp(data() / "IONTEST"));
    if (s.HII.size() != s.r.size())
      throw std::runtime_error("IONTEST's last pass and the model differ in their depth points");
    s.nH = r7.HYDN(1), s.ne = r7.EDENH(1) * s.nH, s.T = r6.T(1);
    s.R_S = std::cbrt(3.0 * s.Q / (4.0 * cst::PI * s.nH * s.ne * alpha_B(s.T)));
    return s;
  }
};

TEST_F(NebulaSample, item1_the_job_ends_normally) { EXPECT_TRUE(finished(run_)); }

// Ionisation balance of a uniform nebula: the star's hydrogen-ionising
// photons Q(H) are used up by case B recombinations within the Stroemgren
// radius R_S = (3 Q(H) / (4 pi n_H n_e alpha_B))^(1/3) (Stroemgren 1939,
// ApJ 89, 526). Q(H) is counted from the star's own emergent flux, the
// intensity that enters the shell along the central ray; the ionised shell
// ends where hydrogen's ionised fraction H II/H falls through one half.
TEST_F(NebulaSample, item2_the_ionised_shell_reaches_the_stroemgren_radius) {
  ASSERT_TRUE(finished(run_));
  const Shell s = shell();
  // H II/H at the innermost point is 1 to the report's three digits.
  ASSERT_GT(s.HII.front(), 0.99) << "hydrogen is not ionised at the inner edge of the shell";
  const std::optional<double> R_ion = half_value_radius(s.r, s.HII);
  std::string profile;
  for (std::size_t i = 0; i < s.r.size(); ++i)
    profile += str(i == 0 ? "" : ", ", s.r[i] / 3.085678e18, " pc ", s.HII[i]);
  report(str("nebula: H II/H by radius: ", profile));
  report(str("nebula: Q(H) ", s.Q, " 1/s, n_H ", s.nH, " cm^-3, n_e ", s.ne, " cm^-3, T ", s.T, " K, alpha_B ",
             alpha_B(s.T), " cm^3/s: Stroemgren radius ", s.R_S / 3.085678e18, " pc; ionised shell ends at ",
             R_ion ? str(*R_ion / 3.085678e18, " pc: ratio ", *R_ion / s.R_S, " (0.9..1.1)")
                   : str("none within the grid (outer radius ", s.r.back() / 3.085678e18, " pc)")));
  ASSERT_TRUE(R_ion.has_value()) << "the shell is ionised out to its outer radius " << s.r.back() / 3.085678e18
                                 << " pc; Stroemgren radius " << s.R_S / 3.085678e18 << " pc";
  EXPECT_NEAR(*R_ion / s.R_S, 1.0, 0.1) << "ionised to " << *R_ion << " cm, Stroemgren radius " << s.R_S << " cm";
}

// Beyond the ionisation front no light of the star above 13.6 eV is left:
// at 1.1 R_S the neutral column behind the front, n_H 0.1 R_S (about 6e19
// cm^-2 here), has an optical depth of some 400 at the Lyman edge, and with
// the cross section falling as nu^-3 the gas is transparent only above
// about 100 eV, where a 40 kK star emits nothing. With no ionising source
// hydrogen recombines: at ~1000 K case B recombination (alpha_B ~ 5e-12
// cm^3/s) against collisional ionisation (exp(-157800 K/T) ~ 1e-69) leaves
// H II/H at the level the metals' electrons and the front's diffuse field
// allow, far below one tenth. The bound 0.1 leaves room for the grid
// (0.12 pc between depth points, 3 % of R_S) and catches a shell whose
// outer part is ionised again.
TEST_F(NebulaSample, item3_the_gas_beyond_the_front_stays_neutral) {
  ASSERT_TRUE(finished(run_));
  const Shell s = shell();
  std::string profile;
  double worst = 0.0, at = 0.0;
  for (std::size_t i = 0; i < s.r.size(); ++i) {
    if (s.r[i] < 1.1 * s.R_S) continue;
    profile += str(profile.empty() ? "" : ", ", s.r[i] / 3.085678e18, " pc ", s.HII[i]);
    if (s.HII[i] >= worst) worst = s.HII[i], at = s.r[i];
  }
  report(str("nebula: H II/H beyond 1.1 R_S (", 1.1 * s.R_S / 3.085678e18, " pc): ", profile,
             "; largest ", worst, " (below 0.1)"));
  ASSERT_FALSE(profile.empty()) << "no depth point lies beyond 1.1 R_S = " << 1.1 * s.R_S / 3.085678e18
                                << " pc; the outer radius is " << s.r.back() / 3.085678e18 << " pc";
  EXPECT_LT(worst, 0.1) << "H II/H = " << worst << " at " << at / 3.085678e18 << " pc, beyond 1.1 R_S = "
                        << 1.1 * s.R_S / 3.085678e18 << " pc";
}

}  // namespace
