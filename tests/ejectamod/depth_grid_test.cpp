// \brief The 41-point envelope on a homologous power-law structure, and the
// zone interpolation that carries abundances and mean masses onto it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/output_channel.hpp"
#include "ejectamod/depth_grid.hpp"
#include "ejectamod/zones.hpp"

namespace {

using namespace ejectamod;

// Index I, counted from 1, stands for the interval X(I) to X(I+1), and FINDR starts from the value
// it is given. A point on a node belongs to the interval below, so 3.0 gives 2. Beyond the last
// node the index stays put (9.0 from 3), and 1.5 from 4 ends at 3, not at its own interval 1.
TEST(Zones, bracket_search_moves_only_upward) {
  const double X[5] = {1.0, 2.0, 3.0, 4.0, 5.0};
  struct Case {
    double x;
    int start, want;
  } cases[] = {{0.5, 1, 1}, {1.0, 1, 1}, {2.5, 1, 2}, {3.0, 1, 2}, {5.0, 1, 4}, {9.0, 3, 3}, {1.5, 4, 3}};
  for (const Case& c : cases) {
    int I = c.start;
    FINDR(c.x, X, 5, I);
    EXPECT_EQ(I, c.want) << c.x << " from " << c.start;
  }
}

TEST(Zones, values_follow_the_zones_without_overshoot) {
  core::Array1<double> RIN(4), R(31);
  const double Y[4] = {1.0, 1.0, 5.0, 5.0};  // a step: no value outside [1, 5]
  for (int k = 1; k <= 4; ++k) RIN(k) = k;
  for (int k = 1; k <= 31; ++k) R(k) = 1.0 + 0.1 * (k - 1);
  const core::Array1<double> v = zone_values_at(RIN, Y, 4, R);
  for (int k = 1; k <= 31; ++k) {
    EXPECT_GE(v(k), 1.0) << R(k);
    EXPECT_LE(v(k), 5.0) << R(k);
  }
  EXPECT_EQ(v(1), 1.0);
  EXPECT_EQ(v(31), 5.0);
  // With one zone there is nothing to interpolate between: its value is expected at R(17) = 2.6,
  // and R0 is left unfilled.
  const double one[1] = {2.5};
  core::Array1<double> R0(1);
  EXPECT_EQ(zone_values_at(R0, one, 1, R)(17), 2.5);
}

// A power-law envelope rho ~ r^-7 in homologous expansion from 1 to 3
// stellar radii, pure hydrogen in one zone.
TEST(Model41, forty_one_points_carry_the_law_and_the_flow) {
  const double RSTAR = 1e4, RS = RSTAR * 6.96e10, TSEC = 20.0 * 86400.0, mue = 1.008 / 1.2;
  const double rho1 = 1e-13;
  const int ND = 250;
  StartStructure s;
  s.R = core::Array1<double>(ND);
  s.V = core::Array1<double>(ND);
  s.RHO = core::Array1<double>(ND);
  s.XMUE = core::Array1<double>(ND);
  for (int i = 1; i <= ND; ++i) {
    // The start structure runs inward, from 3 at i = 1 to 1 at i = ND, while the 41 points run
    // outward from RR(1) = 1.
    s.R(i) = 3.0 - 2.0 * (i - 1) / (ND - 1.0);
    s.V(i) = s.R(i) * RS / TSEC;
    s.RHO(i) = rho1 * std::pow(s.R(i), -7);
    s.XMUE(i) = mue;
  }
  Envelope env;
  env.RSTAR = RSTAR;
  env.TEFF = 12000.0;
  env.NZ = 1;
  env.RIN = core::Array1<double>(1);
  env.MUEIN = core::Array1<double>(1);
  env.MUEIN(1) = mue;
  env.ABUIN = core::Array2<double>(30, 1);
  env.ABUIN(1, 1) = 1.0;
  core::Array1<double> AW(30);
  for (int k = 1; k <= 30; ++k) AW(k) = 2.0 * k;
  AW(1) = 1.008;
  core::OutputChannel out;
  const Model41 m = MODEL41(s, TSEC, 5.0, env, AW, out);

  EXPECT_EQ(m.RR(1), 1.0);
  EXPECT_NEAR(m.RR(41), 3.0, 1e-12);
  const double vth = std::sqrt(12000.0 * 2.7612e-16 / 1.67333e-24);
  for (int k = 1; k <= 41; ++k) {
    if (k > 1) {
      EXPECT_GT(m.RR(k), m.RR(k - 1)) << k;
    }
    const double x = m.RR(k);
    // The input velocities are in cm/s and the model's in km/s, hence 1e-5: about 4028 km/s at x =
    // 1.
    EXPECT_NEAR(m.V(k), x * RS / TSEC * 1e-5, 1e-4 * m.V(k)) << k;
    // The density falls by 3^7 = 2187 across the envelope, so the ratio is tested to keep the
    // tolerance relative at each point.
    EXPECT_NEAR(m.RHO(k) / (rho1 * std::pow(x, -7)), 1.0, 2e-3) << k;
    // Taken from the model's own RHO, so interpolation error cancels and the tolerance can be
    // tight.
    EXPECT_NEAR(m.NE(k), m.RHO(k) / (1.67333e-24 * mue), 1e-12 * m.NE(k)) << k;
    // Pure hydrogen: one atom of 1.008 amu per hydrogen atom; dv/dr = 1/t.
    EXPECT_DOUBLE_EQ(m.W(k), 1.008);
    EXPECT_NEAR(m.TD(k), 7.986e-25 * m.RHO(k) / (1.008 * 1.67333e-24) * vth * TSEC, 1e-12 * m.TD(k)) << k;
    // Geometric dilution: 0.5 at the surface, about 0.029 at x = 3. The branch keeps the root real
    // should x round below 1.
    const double W = x > 1.0 ? (1.0 - std::sqrt(1.0 - 1.0 / (x * x))) / 2.0 : 0.5;
    EXPECT_NEAR(m.WNE(k), m.NE(k) / W, 1e-9 * m.WNE(k)) << k;
  }
  EXPECT_EQ(m.WNE(1), 2.0 * m.NE(1));
  const std::string listing = out.text();
  EXPECT_NE(listing.find("Electron scattering photosphere (tau=1) at"), std::string::npos) << listing;
  EXPECT_NE(m.outrub.find(" ENDGUELTIGE SCHICHTUNG "), std::string::npos);
}

}  // namespace
