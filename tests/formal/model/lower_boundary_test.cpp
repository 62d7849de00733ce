// \brief The lower boundary: the Planck function, the boundary table from
// "INPUT_FLUX" and from the sampling points (strictly descending, equal
// neighbours separated, temperatures turned into intensities), and the
// boundary intensity between and beyond the table points.
#include "formal/model/lower_boundary.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

using formal::BoundaryTable;

// CODATA constants, cgs.
constexpr double H = 6.62607015e-27, C = 2.99792458e10, KB = 1.380649e-16;

// Planck intensity per unit frequency at the wavelength lam (Angstrom).
double planck_nu(double lam, double T) {
  const double nu = C / (lam * 1e-8);
  return 2.0 * H * nu * nu * nu / (C * C) / std::expm1(H * nu / (KB * T));
}

TEST(Bnue2, is_the_planck_intensity_per_unit_frequency) {
  for (const auto& [lam, T] : std::vector<std::pair<double, double>>{{5000, 10000}, {912, 40000}, {2e4, 3000}})
    EXPECT_NEAR(formal::BNUE2(lam, T), planck_nu(lam, T), 2e-4 * planck_nu(lam, T)) << lam << " " << T;
}

struct BoundaryFixture : ::testing::Test {
  testsupport::ScratchDir dir{"formal-boundary"};
  formal::FORMCTL ctl;
  formal::FORMPAR par;
  BoundaryTable b;
  core::OutputChannel out;

  // "INPUT_FLUX" with the given rows (wavelength, first and second value).
  void load(const std::vector<std::array<double, 3>>& rows) {
    std::ofstream f(dir / "INPUT_FLUX");
    f << rows.size() << "\n";
    f.precision(17);
    for (std::size_t i = 0; i < rows.size(); ++i)
      f << i + 1 << " " << rows[i][0] << " " << rows[i][1] << " " << rows[i][2] << "\n";
    f.close();
    formal::boundary_from_input_flux(dir / "INPUT_FLUX", ctl, par, b, out);
  }

  void tables() {
    ctl.BOUNDOPT = "VUR   ";
    formal::FKURUCZ(0.0, 0.0, -3, ctl.NFLXIN, ctl, par, b, out);
    formal::report_boundary(ctl, par, b, out);
  }

  double xiphot(double AL, const char* type) {
    int hint = b.IFIRSTB;
    return formal::XIPHOT(b, ctl, par, AL, type, hint);
  }
};

TEST_F(BoundaryFixture, table_descends_strictly_with_equal_neighbours_moved_apart) {
  load({{5000, 1e-5, 2e-5}, {4000, 1e-5, 2e-5}, {4000, 1e-5, 2e-5}, {4000, 1e-5, 2e-5}, {3000, 100.0, 100.0},
        {2000, 100.5, 30000.0}});
  ASSERT_EQ(ctl.NFLXIN, 6);
  EXPECT_EQ(par.NFLXOUT, 6);
  const std::vector<double> expected = {5000, 4000, 4000 - 1e-5, 4000 - 2e-5, 3000, 2000};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_NEAR(b.FLXWAV(i), expected[i - 1], 1e-9) << i;
    EXPECT_EQ(b.WLANG(i), b.FLXWAV(i)) << i;
    if (i > 1) {
      EXPECT_LT(b.FLXWAV(i), b.FLXWAV(i - 1)) << i;
    }
  }
  // Up to 100 a value is an intensity; above, a radiation temperature.
  EXPECT_EQ(b.FLXB1(5), 100.0);
  EXPECT_NEAR(b.FLXB1(6), planck_nu(2000, 100.5), 1e-3 * planck_nu(2000, 100.5) + 1e-300);
  EXPECT_NEAR(b.BFLUX2(6), planck_nu(2000, 30000), 2e-4 * planck_nu(2000, 30000));
  EXPECT_EQ(b.FLXB1(1), 1e-5);

  const std::vector<std::vector<std::array<double, 3>>> refused = {
      {{3000, 1e-5, 1e-5}, {4000, 1e-5, 1e-5}},                     // ascending
      {{4000, 1e-5, 1e-5}, {4000, 1e-5, 1e-5}, {4000 - 5e-6, 1e-5, 1e-5}},  // separation runs into the next
  };
  for (const auto& rows : refused)
    EXPECT_EQ(testsupport::stop_text([&] { load(rows); }), "FORMAL: BOUNDARY WAVELENGTHS NOT DESCENDING");
}

TEST_F(BoundaryFixture, input_flux_count_and_file_are_checked) {
  std::ofstream(dir / "INPUT_FLUX") << "4376\n";
  EXPECT_EQ(testsupport::stop_text([&] { formal::boundary_from_input_flux(dir / "INPUT_FLUX", ctl, par, b, out); }),
            "NFC > IX1 IN I-FLUX");
  std::ofstream(dir / "INPUT_FLUX") << "3\n1 5000. 1e-5 1e-5\n";
  const core::Stop shortfile =
      testsupport::stop_of([&] { formal::boundary_from_input_flux(dir / "INPUT_FLUX", ctl, par, b, out); });
  EXPECT_NE(std::string(shortfile.what()).find("INPUT_FLUX"), std::string::npos) << shortfile.what();
  const core::Stop missing =
      testsupport::stop_of([&] { formal::boundary_from_input_flux(dir / "NONE", ctl, par, b, out); });
  EXPECT_NE(std::string(missing.what()).find("NONE"), std::string::npos) << missing.what();
}

TEST_F(BoundaryFixture, blocking_mode_takes_the_sampling_points_in_reverse) {
  const int NSAMP = 6;
  core::Array1<double> XSAMP(NSAMP), F1(NSAMP), F2(NSAMP);
  for (int i = 1; i <= NSAMP; ++i) {
    XSAMP(i) = 1000.0 * i;
    F1(i) = 1e-6 * i;
    F2(i) = 2e-6 * i;
  }
  const formal::SampledFluxes s{NSAMP, 3, XSAMP, F1, F2};
  const formal::WavelengthRange range = formal::boundary_from_sampling(s, ctl, par, b, out);
  ASSERT_EQ(ctl.NFLXIN, 4);
  EXPECT_EQ(par.NFLXOUT, 4);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(b.FLXWAV(i), XSAMP(NSAMP + 1 - i));
    EXPECT_EQ(b.FLXB1(i), F1(i));
    EXPECT_EQ(b.BFLUX2(i), F2(i));
  }
  EXPECT_EQ(range.ANGSTMI, 3000.0);
  EXPECT_EQ(range.ANGSTMA, 6000.0);
  EXPECT_NE(out.text().find(" DEFINING LAMBDA-MIN =  3000.000, LAMBDA-MAX =  6000.000"), std::string::npos)
      << out.text();
}

// A table whose flux per unit wavelength H_lambda = c I_nu / (4 lambda^2)
// is linear in lambda: the boundary intensity is exact between the points.
// Converting there and back carries the factor (c/4)(1.3343562e-10).
constexpr double ROUND_TRIP = 7.4948125e9 * 1.3343562e-10;
double linear_h_intensity(double lam) {
  const double x = lam * 1e-8, h = 1e6 * (3.0 - x * 1e4);
  return 4.0 * h * x * x / 2.997925e10;
}

TEST_F(BoundaryFixture, boundary_intensity_is_exact_for_a_flux_linear_in_wavelength) {
  std::vector<std::array<double, 3>> rows;
  for (double lam = 20000; lam >= 1000; lam -= 500)
    rows.push_back({lam, linear_h_intensity(lam), linear_h_intensity(lam)});
  load(rows);
  tables();
  for (const char* type : {"I", "C", "P"}) {
    // Table points, between them, and the longest wavelength (found by the
    // tolerance of the first table) and a little beyond it.
    std::vector<double> lams = {1500.0, 1733.3, 7777.7, 12000.0, 19999.0, 20000.0};
    if (type[0] == 'I') lams.push_back(20000.1);
    for (double lam : lams) {
      const double exact = ROUND_TRIP * linear_h_intensity(lam);
      EXPECT_NEAR(xiphot(lam, type), exact, 1e-10 * exact) << type << " " << lam;
    }
  }
  // The result does not depend on where the search starts.
  for (int hint : {2, 5, 30, 39}) {
    int h = hint;
    EXPECT_EQ(formal::XIPHOT(b, ctl, par, 3210.0, "I", h), xiphot(3210.0, "I")) << hint;
  }
  // Far beyond the table: the first table has nothing, the second keeps its
  // last flux per unit wavelength.
  const core::Stop s = testsupport::stop_of([&] { xiphot(21000.0, "I"); });
  EXPECT_EQ(s.stop_text(), "");
  ASSERT_FALSE(s.reason_lines().empty());
  EXPECT_NE(s.reason_lines()[0].find("XIPHOT: NO FLUX FOUND"), std::string::npos) << s.what();
  const double x = 21000e-8, xl = 20000e-8;
  EXPECT_NEAR(xiphot(21000.0, "C"), ROUND_TRIP * linear_h_intensity(20000.0) * (x * x) / (xl * xl),
              1e-10 * xiphot(21000.0, "C"));
  for (const char* wrong : {"i", "X", ""}) {
    const core::Stop w = testsupport::stop_of([&] { xiphot(5000.0, wrong); });
    ASSERT_FALSE(w.reason_lines().empty()) << wrong;
    EXPECT_NE(w.reason_lines()[0].find("XIPHOT: WRONG TYPE"), std::string::npos) << w.what();
  }
}

TEST_F(BoundaryFixture, shortward_of_the_first_nonzero_point_the_planck_function_of_its_temperature) {
  // A 25000 K table with nothing shortward of 1400 Angstrom.
  const double T = 25000.0;
  std::vector<std::array<double, 3>> rows;
  for (double lam = 8000; lam >= 1000; lam -= 200) {
    const double I = lam < 1400 ? 0.0 : planck_nu(lam, T);
    rows.push_back({lam, I, I});
  }
  load(rows);
  tables();
  EXPECT_NEAR(b.WLFIRST, 1400.0, 1e-9);
  EXPECT_NEAR(b.TRADMIN, T, 2e-4 * T);
  for (double lam : {500.0, 1100.0, b.WLFIRST}) {
    const double planck = formal::BNUE2(lam, b.TRADMIN);
    for (const char* type : {"I", "C", "P"}) EXPECT_EQ(xiphot(lam, type), planck) << type << " " << lam;
  }
  // The report lists the radiation temperatures of the second table.
  EXPECT_NE(out.text().find(" RADIATION TEMPERATURES FROM EMERGENT CONTINUUM:"), std::string::npos);
  std::istringstream rows_out(out.text().substr(out.text().find("-----------------------------------")));
  std::string line;
  std::getline(rows_out, line);
  int count = 0;
  while (std::getline(rows_out, line) && !line.empty()) {
    int i = 0;
    double lam = 0.0, trad = 0.0;
    std::istringstream(line) >> i >> lam >> trad;
    if (lam >= 1400.0) {
      EXPECT_NEAR(trad, T, 2e-4 * T) << line;
    }
    ++count;
  }
  EXPECT_EQ(count, 36);  // 36 points: a step of 36/30 = 1 lists every one
}

TEST_F(BoundaryFixture, table_checks_of_the_interpolation_tables) {
  load({{3000, 0.0, 0.0}, {2000, 0.0, 0.0}});
  EXPECT_EQ(testsupport::stop_text([&] { tables(); }), " EMFLUX .NE. 0 NOT FOUND");
  load({{3000, 1e-5, 1e-5}, {2000, 1e-5, 1e-5}});
  EXPECT_EQ(testsupport::stop_text([&] { formal::FKURUCZ(0, 0, -3, 3, ctl, par, b, out); }), "NFC .NE. NF2000");
  EXPECT_EQ(testsupport::stop_text([&] { formal::FKURUCZ(0, 0, -3, 4376, ctl, par, b, out); }), "NFC > IX1");
  par.NFLXOUT = 4376;
  EXPECT_EQ(testsupport::stop_text([&] { formal::FKURUCZ(0, 0, -3, 2, ctl, par, b, out); }), "NFRECT > IX1");
}

}  // namespace
