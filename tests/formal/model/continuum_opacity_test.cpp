// \brief The continuum at the formal solution's wavelengths: the interval
// search with its tolerances, and the power-law interpolation, exact on the
// table points and between them for tables that are power laws in
// wavelength.
#include "formal/model/continuum_opacity.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/stops.hpp"

namespace {

const std::vector<double> TABLE = {1000.0, 2000.0, 4000.0, 8000.0};

core::Array1<double> array_of(const std::vector<double>& v) {
  core::Array1<double> a(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) a(static_cast<int>(i) + 1) = v[i];
  return a;
}

TEST(Freopac, finds_the_interval_and_log_position_of_each_wavelength) {
  struct Case {
    double W;
    int K;
    double Y;
  };
  const std::vector<Case> cases = {
      {1000.0 * (1.0 - 1e-7), 1, 0.0},  // just below the table, within the tolerance
      {1000.0, 1, 0.0},
      {1500.0, 1, std::log(1.5) / std::log(2.0)},
      {1600.0, 1, std::log(1.6) / std::log(2.0)},  // the same interval again
      {2000.0, 1, 1.0},                            // an interior point ends the interval below it
      {3000.0, 2, std::log(1.5) / std::log(2.0)},
      {7999.99999, 3, std::log(7999.99999 / 4000.0) / std::log(2.0)},  // inside comes before the tolerance
      {8000.0, 3, 1.0},
  };
  std::vector<double> grid;
  for (const Case& c : cases) grid.push_back(c.W);
  const core::Array1<double> WAVEL = array_of(grid), WOPAC = array_of(TABLE);
  const int NFACT = static_cast<int>(grid.size());
  core::Array1<double> YOPAC(NFACT);
  core::Array1<int> KOPAC(NFACT);
  formal::FREOPAC(WAVEL, NFACT, WOPAC, 4, YOPAC, KOPAC);
  for (int j = 1; j <= NFACT; ++j) {
    EXPECT_EQ(KOPAC(j), cases[j - 1].K) << cases[j - 1].W;
    EXPECT_NEAR(YOPAC(j), cases[j - 1].Y, 1e-14) << cases[j - 1].W;
  }
  for (const double outside : {1000.0 * (1.0 - 1e-5), 8000.1}) {
    const core::Array1<double> one = array_of({outside});
    const core::Stop s = testsupport::stop_of([&] { formal::FREOPAC(one, 1, WOPAC, 4, YOPAC, KOPAC); });
    EXPECT_EQ(s.stop_text(), " WAVEL NOT FOUND IN WOPAC");
    ASSERT_EQ(s.reason_lines().size(), 2u) << s.what();
    EXPECT_NE(s.reason_lines()[1].find("K="), std::string::npos) << s.what();
  }
}

// Tables that are power laws in wavelength at each depth: opacity a_L
// lambda^s_L, emissivities e lambda^t.
struct PowerLawTables {
  static constexpr int ND = 3;
  core::Array2<double> COPAC{ND, 4}, CEMIS{ND, 4}, CEMISC{ND, 4};
  core::Array1<double> COPBOT{4}, OPRATIO{4};
  static double a(int L) { return 1e-3 * L; }
  static double s(int L) { return -1.0 + 0.7 * L; }
  PowerLawTables() {
    for (int k = 1; k <= 4; ++k) {
      const double lam = TABLE[k - 1];
      for (int L = 1; L <= ND; ++L) {
        COPAC(L, k) = a(L) * std::pow(lam, s(L));
        CEMIS(L, k) = 2.0 * std::pow(lam, -3.0);
        CEMISC(L, k) = 5.0 * std::pow(lam, -2.0);
      }
      COPBOT(k) = 7.0 * std::pow(lam, 1.5);
      OPRATIO(k) = 0.0;  // held only in supernova mode
    }
  }
  formal::ContinuumTables view() const { return {COPAC, CEMIS, CEMISC, COPBOT, OPRATIO}; }
};

TEST(Opacitc, power_law_tables_are_interpolated_exactly_on_and_between_points) {
  PowerLawTables t;
  const int ND = PowerLawTables::ND;
  const std::vector<double> grid = {1000.0, 1234.5, 2000.0, 3333.3, 7999.0, 8000.0};
  const core::Array1<double> WAVEL = array_of(grid), WOPAC = array_of(TABLE);
  const int NFACT = static_cast<int>(grid.size());
  core::Array1<double> YOPAC(NFACT), OPACC(ND), SCONT(ND);
  core::Array1<int> KOPAC(NFACT);
  formal::FREOPAC(WAVEL, NFACT, WOPAC, 4, YOPAC, KOPAC);
  for (int j = 1; j <= NFACT; ++j) {
    const double lam = grid[j - 1];
    for (const bool contpass : {false, true}) {
      const formal::BoundaryOpacity b =
          formal::OPACITC(t.view(), KOPAC(j), YOPAC(j), contpass, ND, OPACC, SCONT);
      EXPECT_NEAR(b.OPABND, 7.0 * std::pow(lam, 1.5), 1e-12 * b.OPABND) << lam;
      EXPECT_EQ(b.OPRBND, 0.0);
      for (int L = 1; L <= ND; ++L) {
        const double chi = PowerLawTables::a(L) * std::pow(lam, PowerLawTables::s(L));
        const double eta = contpass ? 5.0 * std::pow(lam, -2.0) : 2.0 * std::pow(lam, -3.0);
        EXPECT_NEAR(OPACC(L), chi, 1e-12 * chi) << lam << " L " << L;
        EXPECT_NEAR(SCONT(L), eta / chi, 1e-12 * eta / chi) << lam << " L " << L << " pass " << contpass;
      }
    }
  }
  // An opacity of zero in the table stops instead of giving an undefined
  // source function.
  t.COPAC(2, 3) = 0.0;
  t.COPAC(2, 4) = 0.0;
  EXPECT_EQ(testsupport::stop_text([&] { formal::OPACITC(t.view(), 3, 0.5, false, ND, OPACC, SCONT); }),
            "OPACITC: CONTINUUM OPACITY NOT POSITIVE");
}

}  // namespace
