// \brief The direction averages of the escape probability against their
// exact values, the thin and thick limits, the tables of every depth point
// and the joins of the U interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "nlterun/input/escape_tables.hpp"
#include "numerics/integration_weights.hpp"

namespace {

using namespace nlte;

core::Array1<double> boole() {
  core::Array1<double> W(9);
  numerics::GWEIGHT(W);
  return W;
}

struct Geometry {
  double sigma, mustar;
};
const Geometry GEOMETRIES[] = {{0.0, 0.0}, {0.0, 0.6}, {1.5, 0.3}, {-0.5, 0.9}, {4.0, 0.999}, {0.2, 1e-12}};

TEST(EscapeAverages, unit_escape_probability_gives_the_moments_of_the_disk) {
  const auto WB = boole();
  for (const auto& g : GEOMETRIES) {
    const double W = (1.0 - g.mustar) / 2.0, m = g.mustar;
    const auto a = direction_averages(3.0, g.sigma, m, WB, true, [](double) { return 1.0; });
    EXPECT_NEAR(a.all, 1.0, 1e-14) << g.mustar;
    EXPECT_NEAR(a.core, W, 1e-14);
    EXPECT_NEAR(a.outside, m / 2.0, 1e-14);
    EXPECT_NEAR(a.outside_mu, m * m / 4.0, 1e-14);
    EXPECT_NEAR(a.core_mu, (1.0 - m * m) / 4.0, 1e-14);
  }
}

// The closed forms are the exact averages of q = 1 and of q = 1/t =
// (1 + sigma mu^2)/tau, a polynomial that the Boole rule integrates exactly.
TEST(EscapeAverages, thin_and_thick_limits_are_the_exact_averages) {
  const auto WB = boole();
  for (const auto& g : GEOMETRIES) {
    const double W = (1.0 - g.mustar) / 2.0;
    const auto one = direction_averages(1.0, g.sigma, g.mustar, WB, true, [](double) { return 1.0; });
    const auto thin = thin_averages(W);
    const double tau = 3e6;
    const auto inv = direction_averages(tau, g.sigma, g.mustar, WB, true, [](double t) { return 1.0 / t; });
    const auto thick = thick_averages(tau, g.sigma, g.mustar, W);
    const double pairs[5][4] = {{one.all, thin.all, inv.all, thick.all},
                                {one.core, thin.core, inv.core, thick.core},
                                {one.outside, thin.outside, inv.outside, thick.outside},
                                {one.outside_mu, thin.outside_mu, inv.outside_mu, thick.outside_mu},
                                {one.core_mu, thin.core_mu, inv.core_mu, thick.core_mu}};
    for (const auto& p : pairs) {
      EXPECT_NEAR(p[1], p[0], 1e-14) << g.sigma << " " << g.mustar;
      EXPECT_NEAR(p[3] * tau, p[2] * tau, 1e-13) << g.sigma << " " << g.mustar;
    }
  }
}

TEST(EscapeAverages, isotropic_line_depth_gives_the_escape_probability_itself) {
  const auto WB = boole();
  for (double tau : {1e-4, 0.3, 2.0, 50.0, 500.0}) {
    const double q = tau > 100.0 ? 1.0 / tau : -std::expm1(-tau) / tau;
    const auto a = direction_averages(tau, 0.0, 0.4, WB, true, escape_probability);
    EXPECT_NEAR(a.all, q, 1e-13 * q) << tau;
    EXPECT_NEAR(a.core, 0.3 * q, 1e-13 * q) << tau;
  }
}

TEST(EscapeTables, every_depth_point_holds_its_limits_and_the_half_sphere_symmetry) {
  DEPTHSTR d;
  const int NTZ = 4;
  const double sig[NTZ] = {0.0, 0.5, 2.0, -0.3}, mus[NTZ] = {0.0, 0.2, 0.8, 0.99};
  for (int L = 1; L <= NTZ; ++L) {
    d.SIGSOB(L) = sig[L - 1];
    d.MUSTAR(L) = mus[L - 1];
    d.WDIL(L) = (1.0 - mus[L - 1]) / 2.0;
  }
  const auto WB = boole();
  for (bool self : {true, false}) {
    OPTSEL o;
    o.OPTSELF = self;
    auto tab = std::make_unique<MUETAB>();
    core::OutputChannel out;
    MUEINT(NTZ, d, o, WB, *tab, out);
    EXPECT_NE(out.text().find(" MUEINT- NEW"), std::string::npos);
    for (int L = 1; L <= NTZ; ++L) {
      const double W = d.WDIL(L);
      for (int I = 1; I <= NTAUGRD; ++I) {
        const double tau = std::pow(10.0, TAUGRD(I));
        if (tau <= 1e-5) {
          const auto t = thin_averages(W);
          EXPECT_EQ(tab->ESCT1(L, I), 1.0);
          EXPECT_EQ(tab->ESCT2(L, I), W);
          EXPECT_EQ(tab->ESCT3(L, I), t.outside);
          EXPECT_EQ(tab->ESCT5(L, I), t.core_mu);
        } else if (tau >= 1e5) {
          EXPECT_EQ(tab->ESCT4(L, I), thick_averages(tau, d.SIGSOB(L), d.MUSTAR(L), W).outside_mu);
        } else if (!self) {
          EXPECT_EQ(tab->ESCT3(L, I), 0.0);
          EXPECT_EQ(tab->ESCT4(L, I), 0.0);
          EXPECT_EQ(tab->ESCT5(L, I), 0.0);
        }
        if (L == 1 && tau > 1e-5 && tau < 1e5) {
          // sigma = 0 and mu* = 0: the core is the whole half sphere.
          EXPECT_NEAR(tab->ESCT1(1, I), 2.0 * tab->ESCT2(1, I), 1e-15);
          if (self) {
            EXPECT_EQ(tab->ESCT3(1, I), 0.0);
          }
        }
        for (int K : {1, 40, 76}) {
          const double v = tab->ESCSELF(L, I, K);
          EXPECT_TRUE(self ? std::isfinite(v) && v > 0.0 : v == 0.0) << L << " " << I << " " << K;
        }
      }
      for (int J = 1; J <= NTAUNEG; ++J) {
        EXPECT_TRUE(std::isfinite(tab->ESCN1(L, J))) << L << " " << J;
        EXPECT_TRUE(std::isfinite(tab->ESCNSELF(L, J, 76)));
      }
    }
  }
}

TEST(EscapeTables, grids_have_their_end_points) {
  const struct {
    double got, want;
  } cases[] = {{TAUGRD(1), -10.0}, {TAUGRD(15), -3.0}, {TAUGRD(16), -2.8}, {TAUGRD(55), 5.0}, {TAUGRD(56), 5.5},
               {TAUGRD(65), 10.0}, {TAUNEG(1), -1000.0}, {TAUNEG(4), -290.0}, {TAUNEG(23), -100.0},
               {TAUNEG(24), -95.0}, {TAUNEG(41), -10.0}, {TAUNEG(50), -1.0}, {TAUNEG(59), -0.1},
               {TAUNEG(68), -0.01}, {TAUNEG(71), -0.001}, {TAUSEL(1), 1e-10}, {TAUSEL(2), 2.8e-10},
               {TAUSEL(51), 1.0}, {TAUSEL(75), 8.2e4}, {TAUSEL(76), 1e5}};
  for (const auto& c : cases) EXPECT_NEAR(c.got, c.want, 1e-12 * std::abs(c.want));
}

// The table of lg U and the table above lg t = 2 meet: at the beta of the
// rows of the upper table (every power of ten) U is continuous there. In
// between, the upper table is interpolated in lg beta, which departs from
// the lower table's values by up to 5 per cent (beta between 0.01 and 10).
TEST(SobolevUFunction, joins_continuously_at_lg_t_two_and_keeps_its_table_values) {
  const SobolevU su;
  for (int K = 1; K <= NBETA; ++K) {
    const double at = su.U(100.0, K);
    const double below = su.U(100.0 * (1.0 - 1e-10), K), above = su.U(100.0 * (1.0 + 1e-10), K);
    const bool decade = (K - 1) % 5 == 0;
    EXPECT_NEAR(below, at, 1e-9 * at) << K;
    EXPECT_NEAR(above, at, (decade ? 1e-9 : 0.06) * at) << K;
  }
  // beta = 1e-10 (U/beta) and 1e5 at lg t = -2 and lg t = 0.
  EXPECT_NEAR(su.U(0.01, 1), 1e-10 * std::pow(10.0, -4.4032066325), 1e-22);
  EXPECT_NEAR(su.U(1.0, 76), std::pow(10.0, -0.43627577887), 1e-12);
  // Above the table: U at lg t = 3 is the tabulated value.
  EXPECT_NEAR(su.U(1000.0, 76), 0.98234579423, 1e-12);
}

TEST(SobolevUFunction, small_depth_forms_and_u2_limits) {
  const SobolevU su;
  // Far below the table, U grows as t^2 for beta <= 1.
  EXPECT_NEAR(su.U(1e-4, 51), 0.398942 * 1e-8, 1e-22);
  // U2 at small t is t/2 while t beta is small.
  EXPECT_NEAR(su.U2(1e-4, 1), 5e-5, 1e-18);
  // Beyond t = 100 the large-beta rows keep their value at t = 100.
  for (int K : {51, 60, 76}) EXPECT_EQ(su.U2(500.0, K), su.U2(100.0, K)) << K;
  // Geometric between the nodes of the small-beta rows: half-way in t
  // gives the geometric mean of the node values.
  EXPECT_NEAR(su.U2(0.002, 1), std::sqrt(0.00050016670539 * 0.0015015010928), 1e-15);
}

}  // namespace
