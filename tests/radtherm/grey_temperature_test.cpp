// \brief Grey temperature: the monotone cubic fits and their integrals, the
// grey law against its closed form for a constant opacity, the shift of
// the optical-depth scale and the largest relative change.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "radtherm/grey_temperature.hpp"
#include "support/stops.hpp"

namespace {

using namespace radtherm;

// Radii from 5 R* outside to R* inside, closer near the star.
core::Array1<double> radii() {
  core::Array1<double> R(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) {
    const double s = double(NDMAX - L) / (NDMAX - 1);
    R(L) = 1.0 + 4.0 * s * s;
  }
  return R;
}

TEST(RadthermMonpcf, lines_are_reproduced_and_integrated_exactly) {
  const auto R = radii();
  core::Array1<double> Y(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) Y(L) = 3.0 + 2.0 * R(L);
  const CubicFit f = MONPCF(R, Y);
  double sum = 0.0;
  for (int L = 1; L <= NDMAX; ++L) {
    EXPECT_NEAR(f.B(L), 2.0, 1e-12) << L;
    if (L < NDMAX) {
      EXPECT_NEAR(f.C(L), 0.0, 1e-9) << L;
    }
  }
  for (int L = 2; L <= NDMAX; ++L) sum += interval_integral(R, Y, f, L);
  // From 5 to 1: -(3 x 4 + (25 - 1)).
  EXPECT_NEAR(sum, -36.0, 1e-11);
}

TEST(RadthermMonpcf, monotone_data_give_no_overshoot_and_smooth_data_converge) {
  const auto R = radii();
  core::Array1<double> Y(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) Y(L) = std::tanh(8.0 * (R(L) - 1.5));  // a steep step
  const CubicFit f = MONPCF(R, Y);
  for (int L = 1; L < NDMAX; ++L)
    for (double t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      const double d = t * (R(L + 1) - R(L));
      const double y = Y(L) + d * (f.B(L) + d * (f.C(L) + d * f.D(L)));
      EXPECT_LE(y, std::max(Y(L), Y(L + 1)) + 1e-14) << L;
      EXPECT_GE(y, std::min(Y(L), Y(L + 1)) - 1e-14) << L;
    }
  // The integral of r^-2 from 5 to 1 is -(1 - 1/5).
  for (int L = 1; L <= NDMAX; ++L) Y(L) = 1.0 / (R(L) * R(L));
  const CubicFit g = MONPCF(R, Y);
  double sum = 0.0;
  for (int L = 2; L <= NDMAX; ++L) sum += interval_integral(R, Y, g, L);
  EXPECT_NEAR(sum, -0.8, 1e-4);
}

TEST(RadthermTlucy, constant_opacity_follows_the_closed_form) {
  const auto R = radii();
  core::Array1<double> CHI(NDMAX), Q(NDMAX), T(NDMAX);
  CHI.fill(0.7);
  Q.fill(1.0);
  const double TEFF = 40000.0, TAUOUT = 0.01;
  const CubicFit f = MONPCF(R, CHI);
  const double TMIN = TLUCY(R, CHI, f, Q, T, TEFF, 1.0, TAUOUT, 0.0);
  EXPECT_EQ(TMIN, 0.0);
  for (int L = 1; L <= NDMAX; ++L) {
    const double W = L == NDMAX ? 0.5 : 0.5 * (1.0 - std::sqrt(1.0 - 1.0 / (R(L) * R(L))));
    const double tau = 0.7 * (R(1) - R(L));
    EXPECT_NEAR(T(L) / (TEFF * std::pow(W + TAUOUT + 0.75 * tau, 0.25)), 1.0, 1e-12) << L;
  }
  // With the floor 0.75 TEFF the outer points are raised, the inner not.
  (void)TLUCY(R, CHI, f, Q, T, TEFF, 1.0, TAUOUT, 0.75);
  for (int L = 1; L < NDMAX; ++L) EXPECT_GE(T(L), 0.75 * TEFF) << L;
  EXPECT_GE(T(NDMAX), T(NDMAX - 1));
}

TEST(RadthermTempr, shift_of_the_optical_depth_scale) {
  const struct {
    double TEFF, LOGG, STMLR, TAUF;
  } cases[] = {{43680.0, 3.75, 10.0, 0.27},
               {43680.0, 3.75, 5.0, 0.27 - 0.089},
               {43680.0, 3.75, 20000.0, -1.0},
               {53680.0, 3.75, 100.0, 0.27 + 0.112},
               {43680.0, 4.75, 100.0, 0.07}};
  for (const auto& c : cases) EXPECT_NEAR(TAUF_estimate(c.TEFF, c.LOGG, c.STMLR), c.TAUF, 1e-12) << c.STMLR;

  // A clamped negative shift and a pure grey run both leave q = 1.
  const auto R = radii();
  core::Array1<double> ROSS(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) ROSS(L) = 5.0 * R(L) * R(L) * std::exp(-(R(L) - 1.0));
  STARPAR wind{43680.0, 4.0, 0.0, 20000.0};
  STARPAR grey{43680.0, 0.5, 0.0, 100.0};
  core::Array1<double> T1(NDMAX), T2(NDMAX), T3(NDMAX);
  core::OutputChannel quiet, grey_out, out;
  auto r1 = ROSS, r2 = ROSS, r3 = ROSS;
  (void)TEMPR(R, r1, T1, wind, 1.0, 0.0, 0.75, 0, quiet);
  (void)TEMPR(R, r2, T2, grey, 1.0, 0.0, 0.75, 0, grey_out);  // shift 0.92: capped, unused
  for (int L = 1; L <= NDMAX; ++L) EXPECT_EQ(T1(L), T2(L)) << L;
  for (int L = 1; L <= NDMAX; ++L) EXPECT_NEAR(r1(L), 5.0 * std::exp(-(R(L) - 1.0)), 1e-12) << L;
  EXPECT_TRUE(quiet.text().empty());
  EXPECT_NE(grey_out.text().find("*NOTE*"), std::string::npos);
  // A positive shift lowers the inner temperatures; a large one is capped
  // with a note, printed whatever the stage.
  STARPAR hot{70000.0, 3.75, 0.0, 20.0};
  (void)TEMPR(R, r3, T3, hot, 1.0, 0.0, 0.75, 0, out);
  STARPAR hot_unshifted{70000.0, 3.75, 0.0, 20000.0};
  core::Array1<double> T4(NDMAX);
  auto r4 = ROSS;
  (void)TEMPR(R, r4, T4, hot_unshifted, 1.0, 0.0, 0.75, 0, quiet);
  EXPECT_LT(T3(NDMAX), T4(NDMAX));
  EXPECT_LT(T3(30), T4(30));
  EXPECT_NE(out.text().find(" *NOTE*TAUF =      0.52"), std::string::npos) << out.text();
  EXPECT_EQ(out.text().find(" TAUF ="), std::string::npos);
}

TEST(RadthermDiff, largest_relative_change) {
  core::Array1<double> T(NDMAX), TNEW(NDMAX);
  T.fill(20000.0);
  TNEW.fill(20000.0);
  core::OutputChannel out;
  EXPECT_EQ(DIFF(T, TNEW, out), 0.0);
  TNEW(7) = 21000.0;
  TNEW(30) = 19500.0;
  EXPECT_DOUBLE_EQ(DIFF(T, TNEW, out), 0.05);
  EXPECT_NE(out.text().find(" MAXIMUM DEVIATION     0.0500"), std::string::npos) << out.text();
}

}  // namespace
