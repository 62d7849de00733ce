// \brief Doppler widths: the thermal speed of each element at the effective
// temperature combined with every turbulence option, against the widths
// worked out by hand for a few depths.
#include "formal/model/doppler_widths.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/stops.hpp"

namespace {

constexpr double KM = 1e5;
constexpr double TEFF = 30000.0;
constexpr double VMAX = 2000.0 * KM;
constexpr int ND = 5;

// Squared thermal speed 2kT/m of an element of mass number A (hydrogen
// masses) at the effective temperature.
double thermal2(double A) { return 2.0 * 1.38062e-16 * TEFF / (A * 1.67352e-24); }

TEST(Dopvel, local_doppler_velocity_combines_thermal_speed_and_each_turbulence_law) {
  // v/VMAX at five depths, outermost first: wind speeds 2000, 1000, 60,
  // 20 and 5 km/s.
  const std::vector<double> vel = {1.0, 0.5, 0.03, 0.01, 0.0025};
  const double VTMAX = 100.0 * KM, VTMIN = 20.0 * KM;
  struct Case {
    int IVTVAR;
    int NSOUND;
    std::vector<double> vturb;  // km/s per depth, by hand
  };
  const std::vector<Case> cases = {
      {0, 3, {100, 100, 100, 100, 100}},
      {1, 3, {100, 50, 20, 20, 20}},   // 100 v/VMAX, not below 20
      {2, 3, {100, 100, 60, 20, 20}},   // the wind speed, bounded by 20 and 100
      {3, 2, {100, 100, 20, 20, 20}},   // VTMAX out to the sonic point
      {4, 3, {100, 100, 100, 20, 20}},  // the wind at exactly VTMIN is the slow part
  };
  core::Array1<double> VEL(ND);
  for (int L = 1; L <= ND; ++L) VEL(L) = vel[L - 1];
  for (const Case& c : cases) {
    formal::FORMPAR par;
    par.VMAX = VMAX;
    core::Array2<double> DOPRAT(formal::NELEM, ND);
    formal::DOPVEL(VTMAX, VTMIN, c.IVTVAR, TEFF, DOPRAT, VEL, ND, c.NSOUND, par);
    for (int k : {1, 2, 6, 26}) {
      const double A = core::ATMASS[k - 1];
      EXPECT_NEAR(par.VDOP(k), std::sqrt(thermal2(A) + VTMAX * VTMAX), 1e-12 * par.VDOP(k));
      for (int L = 1; L <= ND; ++L) {
        const double vt = c.vturb[L - 1] * KM;
        const double local = par.VDOP(k) / DOPRAT(k, L);
        EXPECT_NEAR(local, std::sqrt(thermal2(A) + vt * vt), 1e-12 * local)
            << "IVTVAR " << c.IVTVAR << " element " << k << " L " << L;
      }
    }
  }
}

TEST(Dopvel, option_and_depth_capacity_stops) {
  formal::FORMPAR par;
  par.VMAX = VMAX;
  core::Array1<double> VEL(101);
  VEL.fill(0.5);
  core::Array2<double> DOPRAT(formal::NELEM, 101);
  auto run = [&](int IVTVAR, int nd) {
    return testsupport::stop_text([&] { formal::DOPVEL(1e7, 1e6, IVTVAR, TEFF, DOPRAT, VEL, nd, 3, par); });
  };
  EXPECT_EQ(run(5, 41), " WRONG OPTION IVTVAR IN DOPVEL ");
  EXPECT_EQ(run(-1, 41), " WRONG OPTION IVTVAR IN DOPVEL ");
  EXPECT_EQ(run(1, 101), " ND > 100 IN DOPVEL");
  EXPECT_EQ(run(0, 101), "(no stop)");
  EXPECT_EQ(run(4, 100), "(no stop)");
}

}  // namespace
