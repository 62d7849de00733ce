// \brief Set-up of a wind run: stellar quantities and the analytic mass-loss
// estimate of a reference star (values worked out independently), object
// types, run options and the unit conversion of the 41-point structure.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "support/stops.hpp"
#include "core/fatal.hpp"
#include "core/output_channel.hpp"
#include "hydro/interval_grid.hpp"
#include "hydro/run_control.hpp"

using testsupport::stop_text;

namespace {

// Teff 40000 K, log g 3.6, R = 10 Rsun, He/H = 0.1, k = 0.1, alpha = 0.6,
// delta = 0.05. Reference values from a separate script of the CAK
// estimate (mass from g R^2/G, L from 4 pi R^2 sigma T^4).
TEST(AnalyticMassLoss, reference_star_with_and_without_the_earlier_model) {
  // Expected values per case: VESC in km/s, already lowered by radiation pressure through the
  // factor sqrt(1 - GAMMA), and AMDOT in 1e-6 solar masses per year. GAMMA goes as 1/AMEAN between
  // the two cases: 0.41435 * 1.4 / 1.412 = 0.41083.
  struct Case {
    bool OPTNE;
    double AMEAN;
    double GAMMA, VESC, AMDOT;
  } cases[] = {
      {false, 1.4, 0.4143533107431588, 569.6885147117305, 0.6399397333785084},
      {true, 1.412, 0.41083189450454827, 571.3986787376647, 0.6327219088261343},
  };
  for (const auto& c : cases) {
    hydro::StarParams star;
    hydro::DerivedParams der;
    hydro::FmParams fm;
    hydro::RunControl run;
    run.OPTNE = c.OPTNE;
    star.TEFF = 40000.0;
    star.LOGG = 3.6;
    star.RSTAR = 10.0;
    star.VROT = 100.0;
    star.YHE = 0.1;
    star.AMEAN = c.AMEAN;
    star.UE = 0.62;
    fm.CK = 0.1;
    fm.ALPHA = 0.6;
    fm.DELTA = 0.05;
    // Must run before analytic_mass_loss, which takes the same star and der. It also overwrites
    // star.VROT in place, so the input speed of 100 km/s is gone afterwards.
    hydro::stellar_quantities(star, der);
    EXPECT_NEAR(star.STMASS, 14.529898190297116, 1e-9);
    EXPECT_NEAR(std::log10(star.XLUM), 5.364188004536268, 1e-9);  // PI = 3.141592654 in the program
    // VROT now holds (v R)^2 in cgs units, the square of the specific angular momentum at the
    // surface: 100e5 cm/s times 10 * 6.96e10 cm.
    EXPECT_NEAR(star.VROT, std::pow(100e5 * 6.96e11, 2), 1e-6 * star.VROT);
    EXPECT_NEAR(der.VTHERM, std::sqrt(2 * 1.381e-16 * 40000.0 / 1.673e-24), 1e-6);
    core::OutputChannel out;
    hydro::analytic_mass_loss(run, fm, star, der, out);
    EXPECT_NEAR(der.GAMMA, c.GAMMA, 1e-9 * c.GAMMA);
    EXPECT_NEAR(der.VESC, c.VESC, 1e-9);
    EXPECT_NEAR(der.AMDOT, c.AMDOT, 1e-9 * c.AMDOT);
    if (!c.OPTNE) {
      // Without the earlier model the UE of 0.62 set above is replaced by (1 + 4 YHE) / (2 + 3
      // YHE), which is 1.4 / 2.3 for YHE = 0.1, and the new value opens the listing. With OPTNE
      // the listing stays empty.
      EXPECT_NEAR(star.UE, 1.4 / 2.3, 1e-15);
      EXPECT_EQ(out.text().rfind("  UE=", 0), 0u) << out.text();
    } else {
      EXPECT_EQ(out.text(), "");
    }
  }
}

TEST(AnalyticMassLoss, small_delta_gives_the_cak_rate_with_its_finite_disc_factor) {
  // Textbook CAK: Mdot = 4 pi/(sigma vth) (alpha k)^(1/alpha)
  // ((1-alpha)/alpha)^((1-alpha)/alpha) (sigma L/(4 pi c))^(1/alpha)
  // (GM(1-Gamma))^((alpha-1)/alpha), here divided by
  // [0.9 (1+alpha) (1 - 0.1^(alpha+1))]^(1/alpha).
  hydro::StarParams star;
  hydro::DerivedParams der;
  hydro::FmParams fm;
  hydro::RunControl run;
  star.TEFF = 40000.0;
  star.LOGG = 3.6;
  star.RSTAR = 10.0;
  star.YHE = 0.1;
  fm.CK = 0.2;
  fm.ALPHA = 0.55;
  // Small enough that the delta correction drops out within the 1e-9 tolerance, leaving the plain
  // CAK formula to compare with.
  fm.DELTA = 1e-12;
  hydro::stellar_quantities(star, der);
  core::OutputChannel out;
  hydro::analytic_mass_loss(run, fm, star, der, out);
  const double a = 0.55, k = 0.2, pi = 3.141592654;
  // SIGEREF, VTHERM, GAMMA, XLUM and STMASS come from the program itself, so this test checks only
  // how the rate is built from them. Luminosity and mass are turned from solar units into cgs.
  const double sigma = der.SIGEREF, L = star.XLUM * 3.82e33, M = star.STMASS * 1.989e33;
  const double cak = 4 * pi / (sigma * der.VTHERM) * std::pow(a * k, 1 / a) * std::pow((1 - a) / a, (1 - a) / a) *
                     std::pow(sigma * L / (4 * pi * 2.998e10), 1 / a) *
                     std::pow(6.673e-8 * M * (1 - der.GAMMA), (a - 1) / a);
  // For alpha = 0.55 the bracket is about 1.356 and its power 1/alpha about 1.74, so the rate is
  // well below the plain CAK value.
  const double disc = std::pow(0.9 * (1 + a) * (1 - std::pow(0.1, a + 1)), 1 / a);
  EXPECT_NEAR(der.AMDOT, cak / disc * 3.1558e13 / 1.989e33, 1e-9 * der.AMDOT);
}

TEST(AnalyticMassLoss, above_the_eddington_limit_stops) {
  hydro::StarParams star;
  hydro::DerivedParams der;
  hydro::FmParams fm;
  hydro::RunControl run;
  // GAMMA goes as Teff^4/g and does not depend on the radius. Against the reference star, with its
  // opacity, that is 0.414 * 1.25^4 * 10^0.6, about 4, far above the limit of 1.
  star.TEFF = 50000.0;
  star.LOGG = 3.0;
  star.RSTAR = 20.0;
  star.YHE = 0.1;
  fm.CK = 0.1;
  fm.ALPHA = 0.6;
  fm.DELTA = 0.05;
  hydro::stellar_quantities(star, der);
  core::OutputChannel out;
  EXPECT_EQ(stop_text([&] { hydro::analytic_mass_loss(run, fm, star, der, out); }), "KLEMPNER");
}

// Options match as whole two-character codes, case and blanks included: NE is refused although TE
// is valid. IFMINT repeats OPTFMI as an integer.
TEST(RunOption, flags_of_every_option) {
  struct Case {
    const char* opt;
    bool cft, ne, fmi;
  } cases[] = {{"NO", false, false, false}, {"TN", true, false, false}, {"YE", false, true, false},
               {"TE", true, true, false},   {"YI", false, true, true},  {"TI", true, true, true}};
  for (const auto& c : cases) {
    hydro::RunControl run;
    hydro::FmParams fm;
    ASSERT_TRUE(hydro::decode_run_option(c.opt, run, fm));
    EXPECT_EQ(run.OPTCFT, c.cft) << c.opt;
    EXPECT_EQ(run.OPTNE, c.ne) << c.opt;
    EXPECT_EQ(run.OPTFMI, c.fmi) << c.opt;
    EXPECT_EQ(fm.IFMINT, c.fmi ? 1 : 0) << c.opt;
  }
  for (const char* bad : {"no", "N ", "  ", "NE"}) {
    hydro::RunControl run;
    hydro::FmParams fm;
    EXPECT_FALSE(hydro::decode_run_option(bad, run, fm)) << bad;
  }
}

TEST(ObjectType, interval_points_and_flags) {
  const double VTHERM = 2.5e6, RPHOT = 7e11;
  // r7 is the radius of the seventh interval point in photospheric radii, m1 the velocity at the
  // first in units of VTHERM. For O/B, UINT(7) = -1/(50 * 7e11) and WINT(1) = 0.5 * (1.01 *
  // 2.5e6)^2.
  struct Case {
    const char* type;
    bool pn, ob, wr;
    double heelec, r7, m1;
  } cases[] = {{"CPN", true, false, false, 2.0, 50.0, 0.9},  {"O/B", false, false, false, 2.0, 50.0, 1.01},
               {"OGE", true, false, false, 1.0, 50.0, 0.9},  {"PC1", true, false, false, 1.0, 250.0, 4.0},
               {"PC2", true, false, false, 1.0, 90.0, 2.0},  {"PCF", true, false, false, 1.0, 90.0, 2.0},
               {"OBG", false, true, false, 2.0, 50.0, 1.01}, {"OBO", false, true, false, 2.0, 50.0, 1.01},
               {"W/R", false, false, true, 2.0, 50.0, 1.01}, {"TSC", false, false, false, 2.0, 50.0, 0.05}};
  hydro::DerivedParams der;
  der.VTHERM = VTHERM;
  for (const auto& c : cases) {
    hydro::IntervalGrid g;
    // A fresh star for each type, because TGRID may change HEELEC: it starts at 2.0 and drops to
    // 1.0 for OGE, PC1, PC2 and PCF.
    hydro::StarParams star;
    star.RPHOT = RPHOT;
    star.HEELEC = 2.0;
    hydro::TGRID(c.type, der, star, g);
    EXPECT_EQ(g.OPTPN, c.pn) << c.type;
    EXPECT_EQ(g.OPTOB, c.ob) << c.type;
    EXPECT_EQ(g.OPTWR, c.wr) << c.type;
    EXPECT_EQ(star.HEELEC, c.heelec) << c.type;
    EXPECT_DOUBLE_EQ(g.UINT(7), -1.0 / (RPHOT * c.r7)) << c.type;
    EXPECT_DOUBLE_EQ(g.WINT(1), 0.5 * std::pow(c.m1 * VTHERM, 2)) << c.type;
    // The coordinate is -1/r, so values rising toward zero mean radii growing outward.
    for (int i = 1; i < 7; ++i) EXPECT_LT(g.UINT(i), g.UINT(i + 1)) << c.type;
  }
  for (const char* bad : {"cpn", "CP ", "OB "}) {
    hydro::IntervalGrid g;
    hydro::StarParams star;
    star.RPHOT = RPHOT;
    EXPECT_EQ(stop_text([&] { hydro::TGRID(bad, der, star, g); }), " WRONG TYP");
  }
}

TEST(StructureUnits, round_trip_order_and_temperature_floor) {
  using core::Array1;
  // The arrays start with the innermost point first, R in stellar radii and V in km/s.
  // TTRANS(true) reverses all of them and converts R and V to cgs, so old point i ends up at 42 -
  // i.
  Array1<double> R(41), RHO(41), V(41), T(41), TD(41), WNE(41), FM(41);
  for (int i = 1; i <= 41; ++i) {
    R(i) = 1.0 + 0.5 * (i - 1);
    V(i) = 10.0 * i;
    T(i) = 40000.0 - 800.0 * i;  // below 0.35 Teff = 14000 from i = 33
    RHO(i) = i;
    TD(i) = 100 + i;
    WNE(i) = 200 + i;
    FM(i) = 300 + i;
  }
  T(30) = 14000.0;  // exactly at the floor: unchanged
  // TTRANS works in place, so the starting values are kept for the comparison after the way back.
  const Array1<double> R0 = R, V0 = V;
  hydro::StarParams star;
  star.RSTAR = 10.0;
  star.TEFF = 40000.0;
  core::OutputChannel out;
  hydro::TTRANS(true, R, RHO, V, T, TD, WNE, FM, star, out);
  EXPECT_EQ(out.text().find("TEMP WAS CUT AT"), 0u + 2u);
  EXPECT_DOUBLE_EQ(R(41), 1.0 * 10.0 * 6.96e10);
  EXPECT_DOUBLE_EQ(V(1), 410.0 * 1e5);
  // Old point 41, which was 40000 - 800 * 41 = 7200 and has been raised to the floor.
  EXPECT_EQ(T(1), 14000.0);
  EXPECT_EQ(T(12), 14000.0);  // old point 30
  EXPECT_EQ(RHO(1), 41.0);
  EXPECT_EQ(FM(41), 301.0);
  // The way back restores order and units. Temperatures are not compared, since the raised ones
  // have lost their old values; R and V may differ by rounding, while TD is only reordered and
  // must match exactly.
  hydro::TTRANS(false, R, RHO, V, T, TD, WNE, FM, star, out);
  for (int i = 1; i <= 41; ++i) {
    EXPECT_NEAR(R(i), R0(i), 1e-14 * R0(i));
    EXPECT_NEAR(V(i), V0(i), 1e-14 * V0(i));
    EXPECT_EQ(TD(i), 100 + i);
  }
  // Only a raised outermost stored point prints.
  T.fill(20000.0);
  // Below the floor of 14000 but not at point 41, so no message is due. In the first call T(41)
  // was 7200 and the message appeared.
  T(5) = 1000.0;
  // The channel still holds the message of the first call, which would make the check for an empty
  // listing fail.
  out.clear();
  hydro::TTRANS(true, R, RHO, V, T, TD, WNE, FM, star, out);
  EXPECT_EQ(out.text(), "");
}

}  // namespace
