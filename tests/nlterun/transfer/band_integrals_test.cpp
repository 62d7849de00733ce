// \brief What the sweep derives from the radiation field: the outer
// radiation temperature inverting the Planck function, the total
// emissivities, the band limits at the hydrogen and helium edges, and the
// band integrals on the frequency grid against the Planck integrals
// sigma T^4 / pi and the photon number, with the shock emission rescaled to
// the prescribed X-ray luminosity.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "nlterun/transfer/band_integrals.hpp"
#include "numerics/integration_weights.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

constexpr double C2 = 1.4387521282682698;
constexpr double TWOHC = 3.972970127e-16;
constexpr double CLIGHT = 2.997925e10;
constexpr double SIGMA_SB = 5.670374419e-5;  // CODATA

double planck(double nu, double T) { return TWOHC * nu * nu * nu / std::expm1(C2 * nu / T); }

TEST(BandIntegrals, outer_radiation_temperature_inverts_the_diluted_planck_function) {
  struct Case {
    double T, nu, W;
  };
  const std::vector<Case> cases = {
      {30000.0, 1e5, 0.5}, {30000.0, 1e3, 0.01}, {8000.0, 3e4, 1e-3},
      {1e7, 1.0, 0.1},  // Rayleigh-Jeans: hc nu / kT ~ 1e-7
      {5e4, 1e-3, 0.3},  // z below 1e-8: the series of ln(1 + z)
  };
  for (const Case& c : cases) {
    const double J = c.W * planck(c.nu, c.T);
    EXPECT_NEAR(outer_radiation_temperature(J, c.W, 1.0 / c.nu) / c.T, 1.0, 1e-9) << c.T << " " << c.nu;
  }
  EXPECT_EQ(outer_radiation_temperature(0.0, 0.5, 1e-5), 0.0);  // no light: T = 0
  EXPECT_EQ(testsupport::stop_text([] { outer_radiation_temperature(-1e-20, 0.5, 1e-5); }),
            "RADVAL: NO RADIATION TEMPERATURE AT THE OUTER BOUNDARY");
}

// A grid of NF frequencies (Kayser) with its weights, and a radiation field.
struct Rig {
  std::unique_ptr<FREQGRID> fg = std::make_unique<FREQGRID>();
  core::Array1<double> WFREQ{NFMAX};
  std::unique_ptr<RADFLD> rf = std::make_unique<RADFLD>();
  std::unique_ptr<EdgeList> edges = std::make_unique<EdgeList>();
  std::unique_ptr<atomic::IONCAT> ioncat = std::make_unique<atomic::IONCAT>();
  core::Array1<int> NEFREQ{NFMAX};
  core::Array1<double> WDIL{NDMAX};
  FrequencyColumns cols;
  BandLuminosity band;
  HYDPAR hydpar;
  int NTZ = 3;
  Rig(double nu1, double nu2, int NF) {
    fg->NF = NF;
    for (int k = 1; k <= NF; ++k) fg->FREQ(k) = nu1 + (k - 1) * (nu2 - nu1) / (NF - 1);
    numerics::FREINT(nullptr, WFREQ.data(), 1, NF, NF, fg->FREQ.data(), 4, "NOI");
    WDIL.fill(0.5);
  }
  double radval(int K, const RadvalCall& base, double HLUMF) {
    RadvalCall c = base;
    c.K = K;
    c.NTZ = NTZ;
    c.XLAM = 1.0 / fg->FREQ(K);
    return RADVAL(c, WDIL, *fg, *rf, cols, NEFREQ, *edges, *ioncat, HLUMF, band);
  }
};

TEST(BandIntegrals, total_emissivities_add_the_scattered_mean_intensity) {
  Rig r(1e3, 2e3, 3);
  for (int L = 1; L <= 3; ++L) {
    r.cols.OPAF(L) = 2.0 * L;
    r.cols.SCRF(L) = 0.25;
    r.cols.ETAF(L) = 10.0 * L;
    r.rf->XJ(2, L) = 100.0 + L;
    r.rf->XJ2(2, L) = 200.0 + L;
  }
  r.radval(2, RadvalCall{}, 1.0);
  for (int L = 1; L <= 3; ++L) {
    EXPECT_DOUBLE_EQ(r.cols.ETAT(L), 10.0 * L + 0.5 * L * (100.0 + L)) << L;
    EXPECT_DOUBLE_EQ(r.cols.ETAJ2(L), 10.0 * L + 0.5 * L * (200.0 + L)) << L;
    EXPECT_EQ(r.cols.OPAF(L), 2.0 * L);
  }
}

TEST(BandIntegrals, band_limits_at_the_ground_edges_of_hydrogen_and_helium_ii) {
  // Edges: H I ground at 3, C III ground at 5, He II level 2 at 6, He II
  // ground at 8; grid from 1.05e5 Kayser in steps of 1e5.
  Rig r(1.05e5, 2.005e6, 20);
  const std::vector<int> edge_at = {3, 5, 6, 8};
  for (int K = 1; K <= 20; ++K) {
    int e = 0;
    for (int a : edge_at) e += K >= a;
    r.NEFREQ(K) = e;
  }
  const std::vector<int> ion = {1, 12, 4, 4}, stage = {1, 3, 2, 2}, lev = {1, 1, 2, 1};
  // Helium as the band limits name it and as the atomic data write it.
  for (const char* he : {"HE", "He"}) {
    const std::vector<std::string> sym = {" H", " C", he, he};
    for (int e = 1; e <= 4; ++e) {
      r.edges->EDSYM(e) = sym[e - 1];
      r.edges->EDION(e) = ion[e - 1];
      r.edges->EDLEV(e) = lev[e - 1];
      r.ioncat->IONSTG(ion[e - 1]) = stage[e - 1];
    }
    for (int K = 1; K <= 20; ++K)
      for (int L = 1; L <= r.NTZ; ++L) r.rf->XJ(K, L) = r.rf->XJ2(K, L) = 1e-5;
    struct Case {
      int NITC, NIT, LASTIT;
      bool OSHOCK, OSHOCK2;
      bool done;
    };
    const std::vector<Case> cases = {
        {2, 11, 10, true, false, true},   {2, 10, 10, true, false, false}, {1, 11, 10, true, false, false},
        {2, 2, 10, false, true, true},    {2, 5, 10, false, true, false},  {2, 10, 10, false, true, true},
        {2, 11, 10, false, false, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << he << " " << c.NITC << " " << c.NIT << " " << c.OSHOCK << c.OSHOCK2);
      r.band = BandLuminosity{};
      const RadvalCall base{0, 0, c.NITC, c.NIT, c.LASTIT, c.OSHOCK, c.OSHOCK2, 0.0};
      for (int K = 1; K <= 20; ++K) r.radval(K, base, 7.0);
      // The last point not above 1.6e6 Kayser is 15 (1.505e6).
      EXPECT_EQ(r.band.IQUAN, (c.done ? std::array<int, 3>{3, 8, 15} : std::array<int, 3>{1, 1, 1}));
      EXPECT_DOUBLE_EQ(r.band.LUMNU(12), c.done ? 7.0 * 1e-5 : 0.0);
      EXPECT_DOUBLE_EQ(r.band.LUMNN(12), c.done ? 7.0 * 1e-5 / (r.fg->FREQ(12) * CLIGHT) : 0.0);
    }
  }
}

// The Planck spectrum of a hot gas as the outer luminosity: the X-ray
// integral above the first grid point is the Planck integral sigma T^4/pi
// less its part below it, and rescales the shock emission to XRL.
TEST(BandIntegrals, xray_band_integral_of_a_planck_spectrum) {
  const double T = 1e7;
  const double nu1 = 1.65e6, nu2 = 4e8;
  Rig r(nu1, nu2, 4001);
  for (int K = 1; K <= r.fg->NF; ++K) r.rf->XJ2(K, r.NTZ) = planck(r.fg->FREQ(K), T);
  for (int K = 1; K <= r.fg->NF; ++K)
    for (int L = 1; L <= r.NTZ; ++L) r.rf->XJ(K, L) = 1.0;
  const RadvalCall base{0, 0, 2, 2, 10, false, true, 0.0};
  for (int K = 1; K <= r.fg->NF; ++K) r.radval(K, base, 1.0);
  ASSERT_EQ(r.band.IQUAN[2], 1);  // every point lies above 1.6e6 Kayser

  // The part of x^3/(e^x - 1) below a = hc nu1/kT, by its series.
  const double a = C2 * nu1 / T;
  const double below = a * a * a / 3.0 - std::pow(a, 4) / 8.0 + std::pow(a, 5) / 60.0 - std::pow(a, 7) / 5040.0;
  const double pi4_15 = std::pow(std::numbers::pi, 4) / 15.0;
  const double sigmaT4_pi = SIGMA_SB * std::pow(T, 4) / std::numbers::pi;
  const double want = sigmaT4_pi * (1.0 - below / pi4_15);

  r.hydpar.XRL = 2.0 * want;
  r.hydpar.FRAYM = 3.0;
  const Radval2Call c2{r.fg->NF, 2, 2, 10, false, true};
  core::OutputChannel out;
  RADVAL2(c2, *r.fg, r.WFREQ, r.band, r.hydpar, out);
  EXPECT_NEAR(r.band.BANDL[2] / want, 1.0, 2e-4);
  EXPECT_NEAR(r.band.XDEVIAT, 0.5, 1e-4);
  EXPECT_NEAR(r.hydpar.FRAYM, 6.0, 1e-3);
  EXPECT_NE(out.text().find("XDEVIAT"), std::string::npos);

  // Iterations 3..9 leave the scaling alone.
  const Radval2Call mid{r.fg->NF, 2, 5, 10, false, true};
  core::OutputChannel quiet;
  RADVAL2(mid, *r.fg, r.WFREQ, r.band, r.hydpar, quiet);
  EXPECT_NEAR(r.hydpar.FRAYM, 6.0, 1e-3);
  EXPECT_EQ(quiet.text(), "");
}

// The photon numbers of the final sweep: from the He II edge on, the
// Planck photon integral 2hc (kT/hc)^3 2 zeta(3) of a star's spectrum.
TEST(BandIntegrals, photon_band_integral_of_a_planck_spectrum) {
  const double T = 40000.0;
  Rig r(10.0, 1e6, 4001);
  for (int K = 1; K <= r.fg->NF; ++K) {
    r.rf->XJ2(K, r.NTZ) = planck(r.fg->FREQ(K), T);
    for (int L = 1; L <= r.NTZ; ++L) r.rf->XJ(K, L) = 1.0;
  }
  // Hydrogen's edge at K = 2, helium's at K = 3: the second band covers
  // everything but the two lowest points (1e-6 of the photons).
  for (int K = 1; K <= r.fg->NF; ++K) r.NEFREQ(K) = K >= 3 ? 2 : K >= 2 ? 1 : 0;
  r.edges->EDSYM(1) = " H";
  r.edges->EDSYM(2) = "HE";
  r.edges->EDION(1) = 1;
  r.edges->EDION(2) = 3;
  r.edges->EDLEV(1) = r.edges->EDLEV(2) = 1;
  r.ioncat->IONSTG(1) = 1;
  r.ioncat->IONSTG(3) = 2;
  const RadvalCall base{0, 0, 2, 11, 10, true, false, 0.0};
  for (int K = 1; K <= r.fg->NF; ++K) r.radval(K, base, 1.0);
  core::OutputChannel out;
  RADVAL2(Radval2Call{r.fg->NF, 2, 11, 10, true, false}, *r.fg, r.WFREQ, r.band, r.hydpar, out);
  const double zeta3 = 1.2020569031595942;
  // The integral of B_nu / nu over frequency in Hz.
  const double photons = TWOHC * std::pow(T / C2, 3) * 2.0 * zeta3;
  EXPECT_NEAR(r.band.BANDL[1] / photons, 1.0, 2e-4);
  EXPECT_NEAR(r.band.BANDL[0] / (r.WFREQ(2) * r.band.LUMNN(2) + r.WFREQ(3) * r.band.LUMNN(3)), 1.0, 1e-12);
  const std::string text = out.text();
  EXPECT_NE(text.find(" IQUAN="), std::string::npos);
  EXPECT_NE(text.find("INTEGRAL L(N)/N - HI-HEII -="), std::string::npos);
  EXPECT_NE(text.find("INTEGRAL L(N)/N - HEII-LF -="), std::string::npos);
  EXPECT_NE(text.find("INTEGRAL L(N) - X-RAY - ="), std::string::npos);
  EXPECT_EQ(text.find("FINAL"), std::string::npos);  // without the scaled shock emission
}

}  // namespace
