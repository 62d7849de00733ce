// \brief The acceptance test's measures and references on hand-computed
// values: the star's luminosity, mass, electron opacity, Eddington factor and
// escape speed, the Vink et al. (2000) recipe, the listing's flux table, the
// merged spectrum's reader and frequency integral, and the run comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/abundan.hpp"
#include "core/constants.hpp"
#include "fortio/record_file.hpp"
#include "sample/sample_checks.hpp"
#include "support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace cst = core::constants;
using namespace sampletest;

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(SampleStar, luminosity_and_mass_of_the_sun_from_its_surface) {
  // Teff 5772 K, g = 27400 cm/s^2 at one solar radius: L = 4 pi R^2 sigma
  // Teff^4 = 3.8313e33 erg/s, M = g R^2 / G = 1.98867e33 g (by hand).
  const Star sun{5772.0, std::log10(27400.0), 1.0, 0.1};
  EXPECT_NEAR(luminosity(sun) / 3.8313e33, 1.0, 1e-4);
  EXPECT_NEAR(mass(sun) / 1.98867e33, 1.0, 1e-5);
  EXPECT_DOUBLE_EQ(radius(sun), cst::RSUN);
}

TEST(SampleStar, reads_the_star_from_the_wind_input_and_the_abundances) {
  testsupport::ScratchDir dir("sample-star");
  put(dir / "INP4", "  35000., 3.750,   12.50\n 0., 50., 'O/B', 0.67, T, \"X\"\n 'TE'\n0.120,0.600,0.050\n");
  core::Array1<double> ABU(30);
  ABU(1) = 2.0;  // ratios to hydrogen need not be normalised to it
  ABU(2) = 0.17;
  ABU(6) = 3e-4;
  core::abundan::write_uniform(ABU, nullptr, dir / "ABUNDAN");
  const Star s = read_star(dir.path());
  EXPECT_EQ(s.TEFF, 35000.0);
  EXPECT_EQ(s.LOGG, 3.75);
  EXPECT_EQ(s.RSTAR_RSUN, 12.5);
  EXPECT_DOUBLE_EQ(s.YHE, 0.085);
  fs::remove(dir / "ABUNDAN");
  EXPECT_THROW(read_star(dir.path()), std::runtime_error);
}

TEST(SampleStar, electron_scattering_opacity_of_hydrogen_and_helium) {
  // sigma_T (1 + 2 Y) / (m_H (1 + 4 Y)) by hand: 0.39750 for pure hydrogen,
  // 0.34072 for Y = 0.1 (the "0.34" of O-star winds), 0.30917 for Y = 0.2,
  // and sigma_T / (2 m_H) = 0.19875 in the helium limit.
  const struct {
    double Y, kappa;
  } cases[] = {{0.0, 0.39750}, {0.1, 0.34072}, {0.2, 0.30917}, {1e9, 0.19875}};
  for (const auto& c : cases) EXPECT_NEAR(electron_scattering_opacity(c.Y), c.kappa, 1e-5) << "YHE " << c.Y;
}

TEST(SampleStar, eddington_factor_and_escape_speed) {
  // The sun: Gamma_e = 0.34072 Lsun / (4 pi c G Msun) = 2.6066e-5, and
  // sqrt(2 G Msun / Rsun) = 617.63 km/s.
  EXPECT_NEAR(eddington_factor(cst::LSUN, cst::MSUN, 0.1), 2.6066e-5, 1e-9);
  EXPECT_NEAR(escape_speed(cst::MSUN, cst::RSUN, 0.0) / 1e5, 617.63, 0.01);
  // Three quarters of gravity taken by the radiation halve the speed, and
  // the Eddington luminosity gives Gamma_e = 1.
  EXPECT_NEAR(escape_speed(cst::MSUN, cst::RSUN, 0.75) / 1e5, 617.63 / 2.0, 0.01);
  const double L_edd = 4.0 * cst::PI * cst::CLIGHT * cst::GRAV * cst::MSUN / electron_scattering_opacity(0.1);
  EXPECT_NEAR(eddington_factor(L_edd, cst::MSUN, 0.1), 1.0, 1e-12);
  // The sample star, 40 kK, log g 4, 10 Rsun, Y = 0.1: M = 36.490 Msun,
  // L = 2.3096e5 Lsun, Gamma_e = 0.16498, v_esc = 1078.12 km/s by hand.
  const Star s{40000.0, 4.0, 10.0, 0.1};
  EXPECT_NEAR(mass(s) / cst::MSUN, 36.490, 1e-3);
  EXPECT_NEAR(luminosity(s) / cst::LSUN / 2.3096e5, 1.0, 1e-4);
  const double gamma_e = eddington_factor(luminosity(s), mass(s), s.YHE);
  EXPECT_NEAR(gamma_e, 0.16498, 1e-5);
  EXPECT_NEAR(escape_speed(mass(s), radius(s), gamma_e) / 1e5, 1078.12, 0.01);
}

TEST(VinkRecipe, hot_side_mass_loss_on_hand_values) {
  // At L = 1e5 Lsun, M = 30 Msun, v_inf/v_esc = 2, 40 kK and solar Z every
  // logarithm vanishes: log Mdot = -6.697. Each factor of ten then moves it
  // by its coefficient; log(Teff/40 kK) = 0.1 adds 0.0933 - 0.1092.
  const double t01 = 40000.0 * std::pow(10.0, 0.1);
  const struct {
    VinkStar star;
    double log_mdot;
  } cases[] = {
      {{1e5, 30.0, 2.0, 40000.0, 1.0}, -6.697},  {{1e6, 30.0, 2.0, 40000.0, 1.0}, -4.503},
      {{1e5, 300.0, 2.0, 40000.0, 1.0}, -8.010}, {{1e5, 30.0, 20.0, 40000.0, 1.0}, -7.923},
      {{1e5, 30.0, 2.0, t01, 1.0}, -6.7129},     {{1e5, 30.0, 2.0, 40000.0, 0.1}, -7.547},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(vink_log_mdot(c.star), c.log_mdot, 1e-12)
        << "L " << c.star.L_LSUN << " M " << c.star.M_MSUN << " ratio " << c.star.VINF_OVER_VESC << " Teff "
        << c.star.TEFF << " Z " << c.star.Z_ZSUN;
}

TEST(VinkRecipe, the_sample_star_on_the_hot_side) {
  // 2.3096e5 Lsun, 36.490 Msun, v_inf/v_esc = 2.6, 40 kK: -6.697 + 2.194
  // log 2.3096 - 1.313 log 1.21634 - 1.226 log 1.3 = -6.1508 by hand.
  EXPECT_NEAR(vink_log_mdot({2.3096e5, 36.490, 2.6, 40000.0, 1.0}), -6.1508, 1e-4);
}

const char* const TWO_FLUX_TABLES = R"(
  FLUXRATIOS:  NITB, NITC, NIT= 25   2  30  LF=1561  HFLUX= 0.11552616E+14

    NT        R         L-S/Lc      L-BW/Lc     L-lw/Lc     L-up/Lc

     1     1.00000     0.90000     0.77832     0.21716     0.00000
     2     1.00071     0.91000     0.75419     0.24190     0.00000

  FLUXRATIOS:  NITB, NITC, NIT= 26   2  30  LF=1561  HFLUX= 0.11552616E+14

    NT        R         L-S/Lc      L-BW/Lc     L-lw/Lc     L-up/Lc

     1     1.00000     0.99549     0.77832     0.21716     0.00000
     2     1.00071     1.00700     0.75419     0.24190    -0.00000
     3    50.00000     0.94567     0.59046     0.35521     0.00000


  EMERGENT FLUX AND MEAN INTENSITY:   NITB,NITC,NIT=26 2 30
   1 599999998.800    0.1604E-13    0.4014E-13 0.1263E-12 0.1815E-12 0.1992E-12 0.3716E-12
)";

TEST(FluxTable, the_last_table_gives_its_total_over_core_luminosity_per_depth_point) {
  EXPECT_EQ(last_luminosity_ratios(TWO_FLUX_TABLES), (std::vector<double>{0.99549, 1.00700, 0.94567}));
  EXPECT_TRUE(last_luminosity_ratios("no table here\n").empty());
  EXPECT_THROW(last_luminosity_ratios("  FLUXRATIOS:  NITB\n\n  NT  R  L-S/Lc\n\n  1  1.0\n"), std::runtime_error);
}

TEST(MergedSpectrum, reads_the_header_and_every_row_with_three_digit_exponents) {
  testsupport::ScratchDir dir("mergespec");
  put(dir / "MERGESPEC",
      "  1      3  0.10001262E+01   172  1385  0.11552616E+14  0.69600000E+12  0.40000000E+05\n\n\n"
      "  0.60000000E+09  0.42410161E-10  0.42410161E-10  0.10000000E+01\n"
      "  0.10000000E+04  0.26683604E-05  0.26683605E-05  0.99999996E+00\n"
      "  0.50000000E+01  0.76152674-251  0.76143458-251  0.10001210E+01\n\n\n"
      "  1      1\n  0.49461326E-04  0.94561479E+00\n");
  const MergedSpectrum s = read_merged_spectrum(dir / "MERGESPEC");
  EXPECT_EQ(s.HSTAR, 0.11552616e14);
  EXPECT_EQ(s.TEFF, 40000.0);
  EXPECT_EQ(s.FLXSCAL, 1.0001262);
  EXPECT_EQ(s.lambda, (std::vector<double>{6e8, 1e3, 5.0}));
  ASSERT_EQ(s.H.size(), 3u);
  EXPECT_EQ(s.H[1], 0.26683604e-5);
  EXPECT_DOUBLE_EQ(s.H[2], 0.76152674e-251);
  EXPECT_THROW(read_merged_spectrum(dir / "missing"), std::runtime_error);
}

// The Eddington flux of a black body, B_nu / 4, whose frequency integral is
// sigma T^4 / (4 pi).
double black_body_H(double lambda_angstrom, double T) {
  const double nu = cst::CLIGHT * 1e8 / lambda_angstrom;
  const double x = cst::HPLANCK * nu / (cst::KBOLTZ * T);
  return 0.25 * 2.0 * cst::HPLANCK * nu * nu * nu / (cst::CLIGHT * cst::CLIGHT) / std::expm1(x);
}

TEST(MergedSpectrum, frequency_integral_of_a_flat_and_a_black_body_spectrum) {
  // A flat spectrum over 1000..2000 A: H (c/1000 A - c/2000 A), in either order.
  const double flat = 2.5 * cst::CLIGHT * 1e8 * (1.0 / 1000.0 - 1.0 / 2000.0);
  EXPECT_NEAR(frequency_integral({2000.0, 1500.0, 1000.0}, {2.5, 2.5, 2.5}) / flat, 1.0, 1e-14);
  EXPECT_NEAR(frequency_integral({1000.0, 1500.0, 1000.0 / 0.6}, {2.5, 2.5, 2.5}) / (2.5 * cst::CLIGHT * 1e8 * 0.4 / 1000.0),
              1.0, 1e-14);
  // The trapezoid's error of nu^3 (nu in 1e15 Hz, from 1 to 3) falls by
  // four when the frequency step halves.
  auto cubic_error = [](int n) {
    std::vector<double> lambda, f;
    for (int i = 0; i <= n; ++i) {
      const double nu = 1.0 + 2.0 * i / n;
      lambda.push_back(cst::CLIGHT * 1e8 / (nu * 1e15));
      f.push_back(nu * nu * nu);
    }
    return frequency_integral(lambda, f) - 20e15;
  };
  EXPECT_NEAR(cubic_error(10) / cubic_error(20), 4.0, 1e-6);
  // A black body of 40 kK on a grid from 1e12 to 1e17 Hz gives sigma T^4 /
  // (4 pi).
  const double T = 40000.0;
  std::vector<double> lambda, H;
  for (int i = 0; i <= 1000; ++i) {
    lambda.push_back(cst::CLIGHT * 1e8 / (1e12 + (1e17 - 1e12) * i / 1000));
    H.push_back(black_body_H(lambda.back(), T));
  }
  EXPECT_NEAR(frequency_integral(lambda, H) / (cst::SIGMA_SB * std::pow(T, 4) / (4.0 * cst::PI)), 1.0, 1e-6);
}

TEST(RunComparison, names_the_first_differing_line) {
  EXPECT_EQ(first_difference("a\nb\nc\n", "a\nb\nc\n"), std::nullopt);
  EXPECT_EQ(first_difference("a\nb\nc\n", "a\nb\nx\n"), "line 3: 'c' against 'x'");
  EXPECT_EQ(first_difference("a\nbc\n", "a\nbd\n"), "line 2: 'bc' against 'bd'");
  EXPECT_EQ(first_difference("a\n", "a\nb\n"), "line 2: <end of file> against 'b'");
  EXPECT_EQ(first_difference("x\n", "y\n"), "line 1: 'x' against 'y'");
  EXPECT_EQ(without_cpu_time_lines(" A\n  CPU-TIME:   1.0 SEC\n B\n"), " A\n B\n");
}

// A blackbody surface emits pi B_nu; its photons, counted over all
// frequencies, are (2 pi/c^2)(kT/h)^3 2 zeta(3) per cm^2 and second.
TEST(NebulaMeasures, photon_flux_of_a_blackbody_and_the_cut_at_the_lyman_edge) {
  const double T = 40000.0, h = cst::HPLANCK, k = cst::KBOLTZ, c = cst::CLIGHT;
  const auto B = [&](double lambda) {
    const double nu = c * 1e8 / lambda;
    return 2.0 * h * nu * nu * nu / (c * c) / std::expm1(h * nu / (k * T));
  };
  std::vector<double> lambda, I;
  for (double l = 1e7; l > 5.0; l /= 1.002) {  // descending, as the files hold it
    lambda.push_back(l);
    I.push_back(B(l));
  }
  const double all = 2.0 * cst::PI / (c * c) * std::pow(k * T / h, 3) * 2.0 * 1.2020569031595942;
  EXPECT_NEAR(photon_flux_shortward(lambda, I, 1e8), all, 1e-3 * all);
  // Below 100 Angstrom a 40 kK blackbody has next to nothing: the part of
  // the integral from x0 = h nu/kT on, (2 pi/c^2)(kT/h)^3 e^-x0 (x0^2 + 2 x0
  // + 2) to the first term of its series.
  const double x0 = h * c * 1e8 / (911.753 * k * T);
  const double lyman = 2.0 * cst::PI / (c * c) * std::pow(k * T / h, 3) * std::exp(-x0) * (x0 * x0 + 2.0 * x0 + 2.0);
  EXPECT_NEAR(photon_flux_shortward(lambda, I, 911.753) / lyman, 1.0, 0.01);
  std::reverse(lambda.begin(), lambda.end());
  std::reverse(I.begin(), I.end());
  EXPECT_NEAR(photon_flux_shortward(lambda, I, 911.753) / lyman, 1.0, 0.01);
}

TEST(NebulaMeasures, case_b_recombination_and_the_radius_of_half_ionisation) {
  // Osterbrock & Ferland (2006), Table 2.1: alpha_B at 5, 10 and 20 kK.
  for (auto [T, a] : {std::pair{5000.0, 4.54e-13}, std::pair{10000.0, 2.59e-13}, std::pair{20000.0, 1.43e-13}})
    EXPECT_NEAR(alpha_B(T) / a, 1.0, 0.02) << T;
  const std::vector<double> r{1.0, 2.0, 3.0, 4.0};
  EXPECT_DOUBLE_EQ(*half_value_radius(r, {1.2, 1.2, 0.4, 0.01}), 2.75);
  EXPECT_EQ(half_value_radius(r, {1.2, 1.1, 1.0, 0.9}), std::nullopt);
}

TEST(NebulaMeasures, hydrogen_ionised_fraction_of_the_last_pass) {
  // Two passes; the last one counts. Element 2's line sits between.
  const std::string report =
      " *****\n  NITB=    0\n *****\n Depth Point:     1   6289.  0.0000\n"
      "  1   0.500E+00 0.500E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00\n"
      " *****\n  NITB=    1\n *****\n Depth Point:     1   6179.  0.0000\n"
      "  1   0.121E-05 0.100E+01 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00\n"
      "  2   0.498E-06 0.999E-01 0.884E-04 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00\n"
      " Depth Point:     2    941.  0.0000\n"
      "  1   0.700E+00 0.300E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00\n";
  EXPECT_EQ(hydrogen_ionised_fraction(report), (std::vector<double>{1.0, 0.3}));
  // A pass cut off before hydrogen's line of its last depth point.
  EXPECT_THROW(hydrogen_ionised_fraction(report.substr(0, report.rfind("  1   0.700"))), std::runtime_error);
  EXPECT_THROW(hydrogen_ionised_fraction(" Depth Point:     1   6179.  0.0000\n"), std::runtime_error);
}

TEST(RunComparison, compares_the_data_files_and_the_listings_without_their_timings) {
  testsupport::ScratchDir dir("sample-compare");
  const fs::path a = dir / "1", b = dir / "8";
  for (const fs::path& run : {a, b}) {
    put(run / "data" / "TMODEL", std::string("\0\1\2", 3));
    put(run / "data" / "STOFLUX", " 252\n 1.0\n");
  }
  put(a / "out.txt", " HYDRO\n  CPU-TIME:   3.0 SEC\n END\n");
  put(b / "out.txt", " HYDRO\n  CPU-TIME:   0.5 SEC\n END\n");
  EXPECT_EQ(first_difference_of_runs(a, b), std::nullopt);

  put(b / "out.txt", " HYDRO\n  CPU-TIME:   0.5 SEC\n END.\n");
  EXPECT_EQ(first_difference_of_runs(a, b), "out.txt without its CPU-TIME lines, line 2: ' END' against ' END.'");
  put(b / "data" / "STOFLUX", " 252\n 1.1\n");
  EXPECT_EQ(first_difference_of_runs(a, b), "data/STOFLUX, line 2: ' 1.0' against ' 1.1'");
  put(b / "data" / "MERGESPEC", "");
  const auto d = first_difference_of_runs(a, b);
  ASSERT_TRUE(d.has_value());
  EXPECT_NE(d->find("only in " + b.string() + ": MERGESPEC"), std::string::npos) << *d;
}

TEST(DepartureTable, reads_the_levels_of_a_depth_point_and_leaves_out_empty_slots) {
  testsupport::ScratchDir dir;
  // Element 1 level 1 and element 26 level 3 at depth 1; element 1 level 1
  // again at depth 41; every other slot 0.
  std::vector<double> table(151 * 30 * 41, 0.0);
  auto at = [&](int i, int k, int L) -> double& { return table[(i - 1) + 151 * (k - 1) + 151 * 30 * (L - 1)]; };
  at(1, 1, 1) = 0.98;
  at(3, 26, 1) = 1.07;
  at(1, 1, 41) = 0.5;
  fortio::RecordBuilder head, body;
  head.put_int32(41);
  body.put_doubles(table);
  {
    fortio::SequentialFile f;
    ASSERT_TRUE(f.open(dir.path() / "ODQSEQ", fortio::SequentialFile::Mode::Write).ok());
    ASSERT_TRUE(f.write(head).ok());
    ASSERT_TRUE(f.write(body).ok());
    ASSERT_TRUE(f.close().ok());
  }
  const auto b1 = departure_coefficients_at(dir.path() / "ODQSEQ", 1);
  ASSERT_EQ(b1.size(), 2u);
  EXPECT_EQ(b1[0].element, 1);
  EXPECT_EQ(b1[0].level, 1);
  EXPECT_EQ(b1[0].b, 0.98);
  EXPECT_EQ(b1[1].element, 26);
  EXPECT_EQ(b1[1].level, 3);
  EXPECT_EQ(b1[1].b, 1.07);
  const auto b41 = departure_coefficients_at(dir.path() / "ODQSEQ", 41);
  ASSERT_EQ(b41.size(), 1u);
  EXPECT_EQ(b41[0].b, 0.5);
  EXPECT_THROW(departure_coefficients_at(dir.path() / "ODQSEQ", 42), std::runtime_error);
  EXPECT_THROW(departure_coefficients_at(dir.path() / "missing", 1), std::runtime_error);
  put(dir.path() / "short", "");
  EXPECT_THROW(departure_coefficients_at(dir.path() / "short", 1), std::runtime_error);
}

TEST(SampleLoop, reads_the_line_of_every_job) {
  const std::string text =
      "run-sample: [  10 s] Hydrodynamics  - \"STATHYDRO\"\n"
      "run-sample: job 1: Mdot 2.05e-07 Msun/yr, v_inf 11600 km/s, k 0.126E-01, alpha 0.831, delta 0.052, "
      "max|L/Lc-1| 0.0343 before the renormalisation, 134 s\n"
      "run-sample: job 2: Mdot 3.1e-07 Msun/yr, v_inf 3200 km/s, k 0.110E+00, alpha 0.610, delta 0.040, "
      "max|L/Lc-1| 0.0120 before the renormalisation, 140 s\n"
      "run-sample: converged after 2 jobs\n";
  const std::vector<SampleJob> jobs = sample_jobs(text);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].job, 1);
  EXPECT_EQ(jobs[0].MDOT, 2.05e-7);
  EXPECT_EQ(jobs[0].VINF, 11600.0);
  EXPECT_EQ(jobs[0].K, 0.0126);
  EXPECT_EQ(jobs[1].ALPHA, 0.61);
  EXPECT_EQ(jobs[1].DELTA, 0.04);
  EXPECT_EQ(jobs[1].FLUX_ERROR, 0.012);
  EXPECT_EQ(jobs[1].SECONDS, 140.0);
  EXPECT_TRUE(sample_jobs("run-sample: job 1: broken\n").empty());
}

}  // namespace
