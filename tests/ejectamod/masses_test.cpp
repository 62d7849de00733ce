// \brief Masses of envelope structures against closed forms, the mean mass
// per electron, and the homologous scaling of the explosion-model table.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/output_channel.hpp"
#include "ejectamod/density_tables.hpp"
#include "ejectamod/masses.hpp"
#include "support/model_run.hpp"
#include "support/stops.hpp"

namespace {

using ejectamod::MassAndEnergy;

constexpr double PI4 = 4.0 * M_PI;

// Mass and kinetic energy of rho0 exp(-r/a) with v = r/t from R1 to R2,
// with the sphere inside R1 at the density of R1 and the velocity of R1:
// the integrals of r^2 and r^4 times the exponential in closed form.
MassAndEnergy exponential_closed_form(double rho0, double a, double t, double R1, double R2) {
  auto m2 = [&](double r) { return -a * std::exp(-r / a) * (r * r + 2 * a * r + 2 * a * a); };
  auto m4 = [&](double r) {
    return -a * std::exp(-r / a) * (std::pow(r, 4) + 4 * a * std::pow(r, 3) + 12 * a * a * r * r + 24 * std::pow(a, 3) * r +
                                    24 * std::pow(a, 4));
  };
  const double rho1 = rho0 * std::exp(-R1 / a);
  const double Min = PI4 / 3.0 * R1 * R1 * R1 * rho1;
  MassAndEnergy e;
  e.M = Min + PI4 * rho0 * (m2(R2) - m2(R1));
  e.E = 0.5 * Min * (R1 / t) * (R1 / t) + 0.5 * PI4 * rho0 / (t * t) * (m4(R2) - m4(R1));
  return e;
}

TEST(TotalMass, exponential_law_has_its_closed_form_mass_and_kinetic_energy) {
  const double t = 20.0 * 86400.0, ve = 2.7e8, a = ve * t, rho0 = 1e-12;
  const double R1 = 5e8 * t, R2 = 2.5e9 * t;
  for (const int N : {19, 250}) {
    SCOPED_TRACE(N);
    std::vector<double> R(N), RHO(N), V(N);
    for (int i = 0; i < N; ++i) {
      R[i] = R1 + (R2 - R1) * i / (N - 1);
      RHO[i] = rho0 * std::exp(-R[i] / a);
      V[i] = R[i] / t;
    }
    const MassAndEnergy got = ejectamod::TOTALMASS(R.data(), RHO.data(), V.data(), N);
    const MassAndEnergy want = exponential_closed_form(rho0, a, t, R1, R2);
    // The sum runs over 9999 steps from the inner edge of each.
    EXPECT_NEAR(got.M / want.M, 1.0, 1e-3);
    EXPECT_NEAR(got.E / want.E, 1.0, 1e-3);
  }
}

TEST(TotalMass, constant_density_fills_the_sphere_and_points_carry_their_shells) {
  const double R[3] = {1e14, 2e14, 4e14}, RHO[3] = {3e-13, 3e-13, 3e-13}, V[3] = {1e8, 2e8, 4e8};
  const MassAndEnergy m = ejectamod::TOTALMASS(R, RHO, V, 3);
  EXPECT_NEAR(m.M / (PI4 / 3.0 * std::pow(4e14, 3) * 3e-13), 1.0, 5e-4);

  // Two points: the shells end at the geometric mean of the radii.
  const double r2[2] = {1e14, 4e14}, rho2[2] = {2e-13, 5e-14}, v2[2] = {1e8, 4e8};
  const MassAndEnergy m2 = ejectamod::TOTALMASS2(r2, rho2, v2, 2);
  const double inner = PI4 / 3.0 * std::pow(1e14 * 4e14, 1.5) * 2e-13;
  const double outer = PI4 / 3.0 * (std::pow(4e14, 3) - std::pow(1e14 * 4e14, 1.5)) * 5e-14;
  EXPECT_NEAR(m2.M / (inner + outer), 1.0, 1e-9);
  EXPECT_NEAR(m2.E / (0.5 * inner * 1e16 + 0.5 * outer * 16e16), 1.0, 1e-9);
}

TEST(TotalMass, decreasing_radii_and_oversized_tables_stop) {
  const double R[2] = {2e14, 1e14}, X[2] = {1.0, 1.0};
  EXPECT_EQ(testsupport::stop_text([&] { ejectamod::TOTALMASS(R, X, X, 2); }), "TOTALMASS: RADII NOT INCREASING");
  std::vector<double> r(501), y(501, 1.0);
  for (int i = 0; i < 501; ++i) r[i] = 1e14 * (1 + i);
  EXPECT_EQ(testsupport::stop_text([&] { ejectamod::TOTALMASS2(r.data(), y.data(), y.data(), 501); }),
            " N IN MONPCF IS TOO LARGE");
}

TEST(MeanMassPerElectron, follows_the_atoms_and_not_the_scale_of_the_ratios) {
  core::Array1<double> AW(30);
  for (int k = 1; k <= 30; ++k) AW(k) = 2.0 * k + 0.5;
  core::Array2<double> ABU(30, 3);
  ABU(1, 1) = 1.0;                   // pure hydrogen
  ABU(1, 2) = 1.0, ABU(26, 2) = 1.0;  // hydrogen and iron in equal numbers
  ABU(1, 3) = 7.0, ABU(26, 3) = 7.0;  // the same, scaled
  const core::Array1<double> mue = ejectamod::GETMUE(ABU, 3, AW);
  EXPECT_DOUBLE_EQ(mue(1), AW(1) / 1.2);
  EXPECT_DOUBLE_EQ(mue(2), (AW(1) + AW(26)) / 2.0 / 1.2);
  EXPECT_DOUBLE_EQ(mue(3), mue(2));
  core::Array2<double> empty(30, 1);
  EXPECT_EQ(testsupport::stop_text([&] { ejectamod::GETMUE(empty, 1, AW); }), "GETMUE: NO MEAN MASS PER ELECTRON");
}

// The shipped explosion-model table: log10 radius (solar radii) and log10
// density at 31.535 days.
std::vector<std::pair<double, double>> shipped_w7() {
  fortio::TextInput in{std::filesystem::path(CORVANE_SOURCE_DIR) / "data/Hydro/Hydrodata/W7density.dat"};
  std::vector<std::pair<double, double>> rows;
  std::string line;
  while (in.next_line(line)) rows.emplace_back(std::stod(line.substr(0, 12)), std::stod(line.substr(12)));
  return rows;
}

double printed_w7_mass(const std::string& listing) {
  for (const std::string& l : testsupport::lines_of(listing))
    if (l.find("W7 model: mass") != std::string::npos) return std::stod(l.substr(l.rfind(':') + 1));
  ADD_FAILURE() << listing;
  return 0.0;
}

TEST(ExplosionModelTable, scales_homologously_and_holds_the_mass_of_its_integral) {
  const auto rows = shipped_w7();
  ASSERT_EQ(rows.size(), 19u);
  const std::filesystem::path file = std::filesystem::path(CORVANE_SOURCE_DIR) / "data/Hydro/Hydrodata/W7density.dat";
  const double t0 = 2724624.0;
  core::OutputChannel out0, out2;
  const ejectamod::DensityTable at0 = ejectamod::READW7(t0, file, "W7density.dat", out0);
  const ejectamod::DensityTable at2 = ejectamod::READW7(2.0 * t0, file, "W7density.dat", out2);
  for (int i = 1; i <= 19; ++i) {
    EXPECT_NEAR(at0.R(i) / std::pow(10.0, rows[i - 1].first), 1.0, 1e-14) << i;
    EXPECT_NEAR(at0.RHO(i) / std::pow(10.0, rows[i - 1].second), 1.0, 1e-14) << i;
    // Twice the epoch: twice the radius, an eighth of the density, the
    // same velocity.
    EXPECT_NEAR(at2.R(i) / at0.R(i), 2.0, 1e-14) << i;
    EXPECT_NEAR(at2.RHO(i) / at0.RHO(i), 0.125, 1e-14) << i;
    EXPECT_NEAR(at2.V(i) / at0.V(i), 1.0, 1e-14) << i;
    EXPECT_NEAR(at0.V(i), at0.R(i) * 6.96e10 / t0 * 1e-5, 1e-12 * at0.V(i)) << i;
  }
  // The table's mass: the sphere inside its first point at the first
  // density, and log-linear density between the points, summed finely here.
  double M = PI4 / 3.0 * std::pow(at0.R(1) * 6.96e10, 3) * at0.RHO(1);
  for (int i = 1; i < 19; ++i) {
    const double ra = at0.R(i) * 6.96e10, rb = at0.R(i + 1) * 6.96e10;
    const int n = 20000;
    for (int k = 0; k < n; ++k) {
      const double f = (k + 0.5) / n, r = ra + f * (rb - ra);
      const double rho = at0.RHO(i) * std::pow(at0.RHO(i + 1) / at0.RHO(i), f);
      M += PI4 * r * r * rho * (rb - ra) / n;
    }
  }
  EXPECT_NEAR(printed_w7_mass(out0.text()) * 1.989e33 / M, 1.0, 2e-3);
  EXPECT_NEAR(printed_w7_mass(out2.text()) / printed_w7_mass(out0.text()), 1.0, 1e-12);
}

TEST(ExplosionModelTable, missing_table_stops_naming_it) {
  core::OutputChannel out;
  const core::Stop s =
      testsupport::stop_of([&] { ejectamod::READW7(2e6, "/nonexistent/W7density.dat", "nowhere/W7density.dat", out); });
  EXPECT_EQ(s.stop_text(), "");
  ASSERT_EQ(s.reason_lines().size(), 2u);
  EXPECT_NE(s.reason_lines()[1].find("READW7: Error reading density structure from nowhere/W7density.dat"),
            std::string::npos);
}

}  // namespace
