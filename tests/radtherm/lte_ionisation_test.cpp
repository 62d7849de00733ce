// \brief Dilution, hydrogen density and the LTE ionisation of the
// grey-temperature program against the Saha equation evaluated here from
// the fundamental constants.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "radtherm/element_setup.hpp"
#include "radtherm/lte_ionisation.hpp"
#include "radtherm/small_atoms.hpp"
#include "support/stops.hpp"

namespace {

using namespace radtherm;
using radtherm::testing::Atoms;
using radtherm::testing::Depth;

constexpr double h = 6.6262e-27, kB = 1.3807e-16, c = 2.997925e10, me = 9.1093e-28;

// N(J)/N(J+1) n_e^-1 from the Saha equation: U_J / (2 g_(J+1)) (h^2 / (2 pi me k T))^(3/2) e^(chi/kT).
double saha_lower_over_upper(double chi_kayser, double T, double U_low, double U_up) {
  const double lambda3 = std::pow(h * h / (2.0 * std::numbers::pi * me * kB * T), 1.5);
  return U_low / (2.0 * U_up) * lambda3 * std::exp(h * c * chi_kayser / (kB * T));
}

TEST(RadthermEquion, pure_hydrogen_follows_saha) {
  Atoms a;
  a.elem.EPSEL(1) = 1.0;
  a.ion.NLEV(2, 1) = a.ion.NLEV(2, 2) = a.ion.NLEV(6, 1) = 0;  // hydrogen only
  const double T = 9000.0, nH = 1e14;
  Depth d(T, nH);
  core::OutputChannel gtout, out;
  PARTY(a.elem, a.lev, a.JSTATWK, d.model.HCKT, false, a.ion, gtout);
  const double U = 2.0 + 8.0 * std::exp(-h * c * 82259.1 / (kB * T));
  EXPECT_NEAR(a.ion.PARTF(1, 1, 7) / U, 1.0, 1e-12);

  // x^2 / (1 - x) = 1 / (nH s): the ionised fraction of pure hydrogen.
  const double s = saha_lower_over_upper(109678.8, T, U, 1.0);
  const double q = 1.0 / (nH * s);
  const double x = (-q + std::sqrt(q * q + 4.0 * q)) / 2.0;
  ASSERT_GT(x, 0.05);
  ASSERT_LT(x, 0.95);

  // Started at the consistent electron density the first pass converges,
  // and the populations are those of the Saha equation.
  const int L = 20;
  d.model.WNE(L) = x * nH / d.geom.WDIL(L);
  EQUION(L, d.star, d.cs, a.elem, a.JSTATWK, a.flux, d.geom, false, d.model, a.ion, gtout, out);
  EXPECT_EQ(a.ion.ITOP(1), 1);
  EXPECT_NEAR(a.ion.FRTOP(L, 1), x, 1e-10);
  EXPECT_NEAR(a.ion.FRION(L, 1, 1), 1.0 - x, 1e-10);
  EXPECT_NEAR(a.ion.ELNH(L), x, 1e-10);
  EXPECT_NEAR(a.ion.SUMPR(1), 1.0 / x, 1e-10 / x);

  // From a start a hundred times too dense the iteration still settles
  // within its tolerance.
  d.model.WNE(L) = 100.0 * x * nH / d.geom.WDIL(L);
  EQUION(L, d.star, d.cs, a.elem, a.JSTATWK, a.flux, d.geom, false, d.model, a.ion, gtout, out);
  EXPECT_NEAR(a.ion.ELNH(L) / x, 1.0, 2e-3);
  EXPECT_NEAR(d.model.WNE(L) * d.geom.WDIL(L) / nH / x, 1.0, 2e-3);
  EXPECT_TRUE(out.text().empty());
}

TEST(RadthermEquion, two_elements_share_one_electron_density) {
  Atoms a;
  a.elem.EPSEL(1) = 1.0;
  a.elem.EPSEL(2) = 0.1;
  a.elem.EPSEL(6) = 1e-3;  // its only edge lies beyond the exponent limit
  const double T = 30000.0, nH = 1e13;
  a.elem.ENERGY(6, 1) = 1e7;  // chi hc/kT = 480
  Depth d(T, nH);
  core::OutputChannel gtout, out;
  PARTY(a.elem, a.lev, a.JSTATWK, d.model.HCKT, false, a.ion, gtout);
  const int L = 5;
  d.model.WNE(L) = 1.1 * nH / d.geom.WDIL(L);
  EQUION(L, d.star, d.cs, a.elem, a.JSTATWK, a.flux, d.geom, true, d.model, a.ion, gtout, out);
  EXPECT_EQ(a.ion.ITOP(1), 1);
  EXPECT_EQ(a.ion.ITOP(2), 2);
  EXPECT_EQ(a.ion.ITOP(6), 0);
  EXPECT_DOUBLE_EQ(a.ion.FRTOP(L, 6), 1e-3);  // wholly neutral

  // The electron density of the last pass, from hydrogen's own ratio.
  const double UH = 2.0 + 8.0 * std::exp(-h * c * 82259.1 / (kB * T));
  const double ne = a.ion.FRION(L, 1, 1) / a.ion.FRTOP(L, 1) / saha_lower_over_upper(109678.8, T, UH, 1.0);
  const double UHe2 = 2.0 + 8.0 * std::exp(-h * c * 329179.3 / (kB * T));
  const double r1 = ne * saha_lower_over_upper(198310.7, T, 1.0, UHe2);
  const double r2 = ne * saha_lower_over_upper(438908.9, T, UHe2, 1.0);
  const double he3 = 0.1 / (1.0 + r2 + r1 * r2);
  EXPECT_NEAR(a.ion.FRTOP(L, 2) / he3, 1.0, 1e-10);
  EXPECT_NEAR(a.ion.FRION(L, 2, 2) / (r2 * he3), 1.0, 1e-10);
  EXPECT_NEAR(a.ion.FRION(L, 2, 1) / (r1 * r2 * he3), 1.0, 1e-10);
  // Charge balance of the populations and the density they were computed at.
  const double ELNH = a.ion.FRTOP(L, 1) + a.ion.FRION(L, 2, 2) + 2.0 * a.ion.FRTOP(L, 2);
  EXPECT_NEAR(a.ion.ELNH(L) / ELNH, 1.0, 1e-13);
  EXPECT_LT(std::abs(ne / nH - ELNH) / (ne / nH), 1e-3);
  EXPECT_NE(gtout.text().find("(INPUT FOR H.D. PROGRAM)"), std::string::npos);
}

TEST(RadthermEquion, exponent_limit_follows_log_g) {
  // chi hc/kT = 300: beyond the limit 200 of a low gravity, within 350.
  Atoms a;
  a.elem.EPSEL(1) = 1.0;
  a.elem.EPSEL(6) = 1e-3;
  a.ion.NLEV(2, 1) = a.ion.NLEV(2, 2) = 0;
  const double T = 10000.0;
  Depth d(T, 1e12);
  a.elem.ENERGY(6, 1) = 300.0 * T / d.cs.HCK;
  core::OutputChannel gtout, out;
  PARTY(a.elem, a.lev, a.JSTATWK, d.model.HCKT, false, a.ion, gtout);
  for (const auto& [logg, itop] : {std::pair{4.0, 1}, std::pair{0.5, 0}}) {
    d.star.LOGG = logg;
    d.model.WNE(1) = 2e12;
    EQUION(1, d.star, d.cs, a.elem, a.JSTATWK, a.flux, d.geom, false, d.model, a.ion, gtout, out);
    EXPECT_EQ(a.ion.ITOP(6), itop) << logg;
  }
}

TEST(RadthermEquion, bad_data_stops) {
  Atoms a;
  a.elem.EPSEL(1) = 1.0;
  Depth d(10000.0, 1e12);
  core::OutputChannel gtout, out;

  Atoms zero_weight = a;
  zero_weight.lev.GLEV(1, 1) = zero_weight.lev.GLEV(2, 1) = 0;
  EXPECT_EQ(testsupport::stop_text([&] {
              PARTY(zero_weight.elem, zero_weight.lev, zero_weight.JSTATWK, d.model.HCKT, false, zero_weight.ion,
                    gtout);
            }),
            "PARTY: PARTITION FUNCTION NOT POSITIVE");

  PARTY(a.elem, a.lev, a.JSTATWK, d.model.HCKT, false, a.ion, gtout);
  a.flux.FLUX59A.fill(0.0);
  d.model.WNE(1) = 1e12;
  EXPECT_EQ(testsupport::stop_text([&] {
              EQUION(1, d.star, d.cs, a.elem, a.JSTATWK, a.flux, d.geom, false, d.model, a.ion, gtout, out);
            }),
            "ERROR IN FCN WAVE");
}

TEST(RadthermGround1, populations_add_up_and_stages_are_chosen) {
  Atoms a;
  a.add_ion(5, 30, 1, 75769.3, {{0.0, 1}, {32311.3, 9}});
  a.elem.EPSEL(1) = 1.0;
  a.elem.EPSEL(2) = 0.1;
  a.elem.EPSEL(6) = 1e-3;
  a.elem.EPSEL(30) = 1e-4;
  a.elem.ENERGY(6, 1) = 1e7;  // carbon stays neutral
  const int icalc[NCALC] = {1, 2, 6, 30, 3, 4, 5, 7, 8};
  for (int i = 1; i <= NCALC; ++i) a.elem.ICALC(i) = icalc[i - 1];
  Depth d(30000.0, 1e13);
  for (int L = 1; L <= NDMAX; ++L) {
    d.model.T(L) = 20000.0 + 500.0 * L;
    d.model.HCKT(L) = d.cs.HCK / d.model.T(L);
    d.model.XNH0(L) = 1e11 * L;
    d.model.WNE(L) = d.model.XNH0(L) / d.geom.WDIL(L);
  }
  RUNCTL run;
  run.ISTAGE = 1;
  core::OutputChannel gtout, out;
  GROUND1(d.star, d.cs, a.elem, a.lev, a.JSTATWK, a.flux, d.geom, run, 0, d.model, a.ion, gtout, out);
  EXPECT_EQ(a.ion.LTEFF, 20);
  EXPECT_NE(out.text().find(" IONISATION STAGES WERE FIXED AT DEPTH POINT NO.  20 IONISSC =   0"),
            std::string::npos)
      << out.text();

  // Times 1.2 U the stage populations add up to the abundance again.
  for (int L = 1; L <= NDMAX; ++L)
    for (int K : {1, 2, 6, 30}) {
      double sum = 1.2 * a.JSTATWK(K) * a.ion.FRTOP(L, K);
      for (int J = 1; J <= a.elem.IONMAX(K); ++J) sum += 1.2 * a.ion.PARTF(K, J, L) * a.ion.FRION(L, K, J);
      EXPECT_NEAR(sum / a.elem.EPSEL(K), 1.0, 1e-12) << L << " " << K;
    }
  EXPECT_EQ(a.ion.IMAX(10, 6), 0);  // neutral carbon is not treated
  EXPECT_EQ(a.ion.ILOW(1, 2), 1);
  EXPECT_EQ(a.ion.IMAX(1, 2), 2);
  EXPECT_EQ(a.ion.IMAX(NDMAX, 2), 2);
  // Hydrogen, two helium stages and zinc take the slots in element order.
  const int slots[] = {1, 2, 3, 0, 4};
  for (int I = 1; I <= 5; ++I) EXPECT_EQ(a.elem.ISLOT(I), slots[I - 1]) << I;
  EXPECT_TRUE(a.ion.NEWPHO);
  EXPECT_TRUE(a.ion.NEWLEV);
  GROUND1(d.star, d.cs, a.elem, a.lev, a.JSTATWK, a.flux, d.geom, run, 0, d.model, a.ion, gtout, out);
  EXPECT_FALSE(a.ion.NEWPHO);
  EXPECT_FALSE(a.ion.NEWLEV);
}

TEST(RadthermWave, first_wavelength_with_flux) {
  FLUX59 f;
  for (int i = 1; i <= atomic::NFLUXW; ++i) f.WLFLUX(i) = 100.0 * i;
  f.FLUX59A(5) = 1.0;
  EXPECT_EQ(WAVE(200.0, f.WLFLUX, f.FLUX59A), 500.0);
  EXPECT_EQ(WAVE(500.0, f.WLFLUX, f.FLUX59A), 500.0);
  EXPECT_EQ(WAVE(900.0, f.WLFLUX, f.FLUX59A), 900.0);
}

TEST(RadthermHydtran, dilution_and_hydrogen_density) {
  STARPAR star;
  star.RSTAR = 10.0;
  ELEMTAB elem;
  core::Array1<double> AWEIGHT(NELEM);
  elem.EPSEL(1) = 1.0;
  elem.EPSEL(2) = 0.1;
  AWEIGHT(1) = 1.008;
  AWEIGHT(2) = 4.003;
  core::OutputChannel quiet;
  const CONSTS cs = SETCONS(40000.0, false, quiet);
  DEPTHMOD model;
  for (int L = 1; L <= NDMAX; ++L) {
    model.R(L) = 1.0 + 0.05 * (NDMAX - L);
    model.RHO(L) = 1e-12 * L;
  }
  model.R(1) = 2.0;
  GEOM geom;
  HYDTRAN(star, model, elem, AWEIGHT, cs, 1, geom);
  EXPECT_DOUBLE_EQ(star.RSTAR, 10.0 * 6.96e10);
  EXPECT_EQ(geom.WDIL(NDMAX), 0.5);
  EXPECT_NEAR(geom.WDIL(1), (1.0 - std::sqrt(0.75)) / 2.0, 1e-15);
  EXPECT_NEAR(geom.XNH(3) / (3e-12 / ((1.008 + 0.4003) * 1.6726e-24)), 1.0, 1e-14);
  // Later passes keep the radius in cm.
  HYDTRAN(star, model, elem, AWEIGHT, cs, 2, geom);
  EXPECT_DOUBLE_EQ(star.RSTAR, 10.0 * 6.96e10);

  model.R(NDMAX) = 0.9;
  EXPECT_EQ(testsupport::stop_text([&] { HYDTRAN(star, model, elem, AWEIGHT, cs, 2, geom); }),
            "HYDTRAN: DEPTH POINT INSIDE THE STELLAR RADIUS");
}

}  // namespace
