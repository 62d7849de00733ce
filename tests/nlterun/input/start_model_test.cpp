// \brief The Hopf parameters at the points of their grid and between them,
// and the choice of the flux-grid model.
#include <gtest/gtest.h>

#include "nlterun/input/start_model.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

TEST(HopfStartModel, reproduces_every_row_of_its_grid) {
  core::OutputChannel out;
  for (int M = 1; M <= NHOPF; ++M) {
    const HopfRow r = hopf_row(M);
    const HopfParameters p = HOPFPM(r.TEFF, r.LOGG, 0.1, {}, false, out);
    EXPECT_NEAR(p.QINFH, r.QINF, 1e-14) << M;
    EXPECT_NEAR(p.Q0H, r.Q0, 1e-14) << M;
    EXPECT_EQ(p.GAMH, r.GAMMA) << M;
  }
}

TEST(HopfStartModel, between_grid_temperatures_and_outside_the_grid) {
  const struct {
    double TEFF, LOGG, QINF, Q0, GAMMA;
  } cases[] = {
      {40000.0, 3.9, 0.83, 0.44, 9.72},   // rows 51 (4.0 at 42500) and 47 (4.0 at 40000), the latter nearer
      {90000.0, 4.0, 0.55, 0.37, 2.0},    // beyond the grid: the last row
      {5000.0, 0.5, 0.67, 0.41, 3.0},     // below it: the first row
      // A quarter of the way from 30000 (row 30, log g 4) to 32500 (row 35):
      // q(inf) interpolated, q(0) and gamma of the nearer row 30 shifted with it.
      {30625.0, 4.0, 1.22 + 0.25 * (1.17 - 1.22), 0.37 + 0.25 * (1.17 - 1.22), 1.3},
  };
  core::OutputChannel out;
  for (const auto& c : cases) {
    const HopfParameters p = HOPFPM(c.TEFF, c.LOGG, 0.1, {}, false, out);
    EXPECT_NEAR(p.QINFH, c.QINF, 1e-14) << c.TEFF;
    EXPECT_NEAR(p.Q0H, c.Q0, 1e-14) << c.TEFF;
    EXPECT_EQ(p.GAMH, c.GAMMA) << c.TEFF;
  }
  EXPECT_NE(out.text().find(" OLD HOPF-MODEL: MODEL=          75  MODEL1=           0"), std::string::npos);
  // Given parameters stay with OPTHOPF.
  const HopfParameters kept = HOPFPM(40000.0, 3.9, 0.1, {0.9, 0.5, 3.0}, true, out);
  EXPECT_EQ(kept.QINFH, 0.9);
  EXPECT_EQ(kept.GAMH, 3.0);
}

TEST(FluxGridChoice, nearest_temperature_then_nearest_gravity) {
  // Two temperatures of three gravities each.
  core::Array1<double> TEFFS(6), LOGGS(6);
  const double t[6] = {30000, 30000, 30000, 35000, 35000, 35000}, g[6] = {3.0, 3.5, 4.0, 3.0, 3.5, 4.0};
  for (int i = 1; i <= 6; ++i) {
    TEFFS(i) = t[i - 1];
    LOGGS(i) = g[i - 1];
  }
  const struct {
    double TEFF, LOGG;
    int MODEL;
  } cases[] = {{32500.0, 3.25, 1}, {32500.1, 3.26, 5}, {20000.0, 2.0, 1}, {40000.0, 4.2, 6},
               {34000.0, 3.74, 5}, {31000.0, 3.9, 3}};
  core::OutputChannel out;
  for (const auto& c : cases) {
    int MODEL = 0;
    PHOFLUX(TEFFS, c.TEFF, LOGGS, c.LOGG, MODEL, 6, out);
    EXPECT_EQ(MODEL, c.MODEL) << c.TEFF << " " << c.LOGG;
  }
  int given = 4;
  PHOFLUX(TEFFS, 30000.0, LOGGS, 3.0, given, 6, out);
  EXPECT_EQ(given, 4);
  EXPECT_NE(out.text().find("              MODEL NO.=           4"), std::string::npos);
}

}  // namespace
