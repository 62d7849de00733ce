// \brief The wind estimate against a hand computation of its formulas (an
// independent short script, values quoted here), the tables of its
// critical-point pieces, and its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/core/guesswind.hpp"
#include "scripted_front_end.hpp"
#include "support/model_run.hpp"

using driver::BASICPARS;
using testsupport::has_line;

namespace {

BASICPARS dwarf() {
  BASICPARS b;
  b.TEFF = 40000.0, b.LOGG = 4.0, b.RSTAR = 10.0, b.YHE = 0.1, b.ZSOL = 1.0;
  b.CK = 0.12, b.ALPHA = 0.6, b.DELTA = 0.05;
  return b;
}

}  // namespace

TEST(WindEstimate, dwarf_of_40_kK_agrees_with_the_hand_computation) {
  // By hand: M = 10^4 * 100 / 27400 = 36.496; L = 40000^4 * 100 / 1.108e15,
  // log L = 5.3637; sigma = 0.3975 * 1.2 / 1.4, Gamma = 0.16478; v_esc =
  // 1078.28 km/s; a = 9085 sqrt(2.3 / 1.4 * 40000) = 23.289 km/s; u_c at the
  // floor 1/1.03; Zv = 4.81664; v_c = 141.855 km/s; V2 = 4.82817; v_inf =
  // sqrt(V2) v_esc sqrt(1.5) = 2901.81 km/s; MT = 3.70321e19; Mdot =
  // 3.12507e-7; x = 0.4 / 0.55.
  BASICPARS b = dwarf();
  drivertest::RecordingWindow w;
  driver::GUESSWIND(b, w);
  EXPECT_TRUE(b.guessed);
  EXPECT_NEAR(b.VINF_GUESS, 2901.8128, 2901.8 * 1e-6);
  EXPECT_NEAR(b.MDOT_GUESS, 3.125067e-7, 3.125e-7 * 1e-5);
  EXPECT_NEAR(b.VINF_VESC_GUESS, 2.691145, 1e-5);
  EXPECT_NEAR(b.XMET, 0.7272727, 1e-7);
  const std::string t = w.text();
  for (const char* line : {
           "                   36.50         5.36",
           "             Gamma   Vesc-km/s Vsound-km/s ",
           "             0.165    1078.28     23.29",
           "                    0.971      141.85",
           "                 Vinf - km/s:    2901.8",
           "                   Vinf/Vesc:  2.7 (2.7)",
           "                 Mdot-Msun/a:  0.31E-06",
           // log D = 28.2545, log D_WLR = 28.2910, log rho = -13.9538,
           // Mdot_WLR = 3.3772e-7.
           "   28.25        5.36         28.29       -13.95    0.34E-06",
       })
    EXPECT_TRUE(has_line(t, line)) << "missing: \"" << line << "\"\n" << t;
}

TEST(WindEstimate, critical_point_pieces_follow_their_tables) {
  const struct {
    double alpha, delta, beta;
  } betas[] = {{0.6, 0.029, 2.0},  {0.8, 0.029, 2.0}, {0.7, 0.03, 1.0},  {0.71, 0.054, 2.0}, {0.6, 0.055, 0.7},
               {0.9, 0.084, 1.0},  {0.5, 0.085, 0.5}, {0.8, 0.094, 1.0}, {0.7, 0.095, 0.25}, {0.75, 0.2, 0.7}};
  for (const auto& c : betas) EXPECT_EQ(driver::BETATAB(c.alpha, c.delta), c.beta) << c.alpha << " " << c.delta;

  // c(beta) at the knots of the piecewise-linear law, delta = 1.
  const struct {
    double beta, c;
  } knots[] = {{0.25, 1.18}, {0.5, 2.5}, {0.7, 4.0}, {1.0, 7.5}, {2.0, 22.5}};
  for (const auto& k : knots) EXPECT_NEAR(driver::FBETA(k.beta, 1.0) + 1.0, k.c, 1e-6) << k.beta;
  EXPECT_NEAR(driver::FBETA(1.0, 0.05), std::pow(7.5, 0.05) - 1.0, 1e-15);

  // u_c: the bracket below 1.03 takes the floor; alpha 0.8, delta 0.06 (beta
  // 1, F = 7.5^0.06 - 1), s = 1e-3 gives 1.13326 by hand.
  EXPECT_DOUBLE_EQ(driver::UC(0.6, 0.05, 4.665e-4), 1.0 / 1.03);
  EXPECT_NEAR(driver::UC(0.8, 0.06, 1e-3), 0.8824120, 1e-6);

  // The finite-disk factor at h = 0 (u = 1/2 with beta = 1) is 1, not 0/0.
  const double mdot = driver::MDOTEST(0.6, 1.0, 0.05, 4.8, 0.5, 10.0, 1.0e8, 0.1, 3.7e19, 2.0);
  EXPECT_TRUE(std::isfinite(mdot) && mdot > 0.0);
}

TEST(WindEstimate, edge_cases_store_only_what_can_be_computed) {
  {  // Teff = 0: the title only.
    BASICPARS b;
    drivertest::RecordingWindow w;
    driver::GUESSWIND(b, w);
    EXPECT_EQ(w.text(), "\n\n\n Guess of Mdot and Vinf as function of stellar parameters\n " + std::string(56, '-') + "\n");
    EXPECT_TRUE(b.guessed);
    EXPECT_EQ(b.VINF_GUESS, 0.0);
  }
  {  // alpha = delta: no rate can follow; x keeps its value.
    BASICPARS b = dwarf();
    b.DELTA = b.ALPHA;
    drivertest::RecordingWindow w;
    driver::GUESSWIND(b, w);
    EXPECT_TRUE(has_line(w.text(), " No estimate: delta must be below alpha"));
    EXPECT_EQ(b.VINF_GUESS, 0.0);
    EXPECT_EQ(b.MDOT_GUESS, 0.0);
    EXPECT_EQ(b.XMET, 0.85);
  }
  {  // Above the Eddington limit: the stellar quantities only.
    BASICPARS b = dwarf();
    b.LOGG = 2.5;
    drivertest::RecordingWindow w;
    driver::GUESSWIND(b, w);
    EXPECT_TRUE(has_line(w.text(), " No estimate: the Eddington factor is 1 or more"));
    EXPECT_EQ(b.VINF_GUESS, 0.0);
  }
  {  // R at 14 solar radii and above takes the supergiant relation: log L
     // = 5.96576 and, with Z = 1, log D_WLR = 20.69 + 1.51 log L = 29.70
     // (the dwarf relation would give 29.24).
    BASICPARS b = dwarf();
    b.RSTAR = 20.0;
    b.LOGG = 3.6;
    drivertest::RecordingWindow w;
    driver::GUESSWIND(b, w);
    const auto lines = testsupport::lines_of(w.text());
    EXPECT_EQ(lines.back().substr(20, 20), "         29.70      ") << lines.back();
  }
}
