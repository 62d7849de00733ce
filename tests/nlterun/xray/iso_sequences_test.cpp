// \brief The helium- and hydrogen-like stages: the two-photon continuum
// carries its power, the density limits of the n = 2 redistribution, the
// branching of the hydrogen-like lines, and the dielectronic rates into n = 2.
#include <gtest/gtest.h>

#include <cmath>

#include "nlterun/xray/iso_sequences.hpp"

namespace nlte::xray {
namespace {

XRAYDAT grid() {
  XRAYDAT xr;
  xr.NBIN = NXBIN;
  xr.EBIN0 = EBIN0_GRID;
  xr.DLEBIN = DLEBIN_GRID;
  xr.ABCUR = 8.69;
  return xr;
}

core::Array1<double> widths(const XRAYDAT& xr) {
  core::Array1<double> W(NXBIN);
  for (int i = 1; i <= NXBIN; ++i) W(i) = xr.EBIN0 * std::pow(10.0, i * xr.DLEBIN) * (1.0 - std::pow(10.0, -xr.DLEBIN));
  return W;
}

TEST(XrayIsoSequences, two_photon_continuum_integrates_to_its_power) {
  const XRAYDAT xr = grid();
  const core::Array1<double> W = widths(xr);
  for (double lambda : {21.6, 1.85, 303.8}) {
    core::Array1<double> S(NXBIN);
    TWOPH(lambda, 2.5, xr, TwoPhotonBins{S, W});
    // The bins lie wholly below the limit; the profile 12 y^2 (1 - y) has
    // the integral 4 y^3 - 3 y^4 up to the last bin's upper edge, which the
    // midpoint sums reproduce.
    const double EL = HC_EV_A / lambda;
    int kmax = 0;
    double sum = 0.0;
    for (int k = 1; k <= NXBIN; ++k) {
      sum += S(k);
      if (S(k) > 0.0) kmax = k;
    }
    const double ye = xr.EBIN0 * std::pow(10.0, kmax * xr.DLEBIN) / EL;
    EXPECT_LE(ye, 1.0);
    EXPECT_NEAR(sum / (2.5 * (4 * ye * ye * ye - 3 * ye * ye * ye * ye)), 1.0, 2e-4) << lambda;
    // Below the grid's top the bins carry all but the sliver under the
    // limit; Fe XXV's continuum is cut at 4077 eV.
    if (EL < xr.EBIN0 * std::pow(10.0, NXBIN * xr.DLEBIN)) {
      EXPECT_NEAR(sum / 2.5, 1.0, 2e-3) << lambda;
    }
  }
  core::Array1<double> S(NXBIN);
  TWOPH(21.6, 1e-11, xr, TwoPhotonBins{S, W});
  for (int k = 1; k <= NXBIN; ++k) EXPECT_EQ(S(k), 0.0);
}

TEST(XrayIsoSequences, dielectronic_rates_into_the_n2_levels) {
  // Worked out from the fits by an independent script.
  EXPECT_NEAR(ADH(1, 8, 2e6) / 1.6208902527e-13, 1.0, 1e-9);
  EXPECT_NEAR(ADH(2, 8, 2e6) / 2.0655190453e-13, 1.0, 1e-9);
  EXPECT_NEAR(ADH(3, 8, 2e6) / 2.4997047291e-13, 1.0, 1e-9);
  EXPECT_NEAR(ADH(4, 8, 2e6) / 2.1429301104e-14, 1.0, 1e-9);
  EXPECT_NEAR(ADH(1, 26, 3e7) / 1.2272792355e-13, 1.0, 1e-9);
  EXPECT_EQ(ADH(7, 8, 2e6), ADH(1, 8, 2e6));
}

// An O VII stage at offset L = 0 with the shipped slot order.
ELEMDAT oxygen_helium_like() {
  ELEMDAT el;
  const double wavl[9] = {21.60, 22.10, 21.80, 18.63, 17.77, 1630.0, 128.6, 135.8, 21.60};
  const double elin[9] = {574.0, 561.1, 568.6, 665.6, 697.8, 568.7, 665.1, 665.2, 574.0};
  for (int j = 1; j <= 9; ++j) {
    el.WAVL(j) = wavl[j - 1];
    el.ELIN(j) = elin[j - 1];
    el.FOSC(j) = 0.7;
    el.EMIS(j) = 1.0 + j;  // the general pass's values
  }
  el.IP(7) = 739.3;
  el.CONC(6) = 0.01;
  el.CONC(7) = 0.6;
  el.CONC(8) = 0.3;
  return el;
}

TEST(XrayIsoSequences, helium_like_density_limits) {
  const XRAYDAT xr = grid();
  const core::Array1<double> W = widths(xr);
  XRAYDAT lines_only = xr;
  lines_only.NBIN = 0;
  core::Array1<double> S(NXBIN);
  const TwoPhotonBins bins{S, W};
  const double T = 2e6;
  // Without redistribution (n = 0) the slots hold the added contributions.
  ELEMDAT ref = oxygen_helium_like();
  HESEQ(8, 7, T, 0.0, 0, lines_only, ref, bins);
  const double B = 0.71;
  // Low density: S1 unchanged, S3 scaled by 1 - B, slot 2 gains B S3, slot 6
  // gets B S3 lambda3/lambda6.
  ELEMDAT lo = oxygen_helium_like();
  HESEQ(8, 7, T, 1.0, 0, lines_only, lo, bins);
  const double S3 = ref.EMIS(3) / (1.0 - B);
  EXPECT_NEAR(lo.EMIS(1) / ref.EMIS(1), 1.0, 1e-9);
  EXPECT_NEAR(lo.EMIS(3) / ref.EMIS(3), 1.0, 1e-9);
  EXPECT_NEAR(lo.EMIS(6) / (B * S3 * 21.80 / 1630.0), 1.0, 1e-9);
  // High density: slot 2 and the continuum vanish, their power goes to
  // slots 1, 3 and 6.
  ELEMDAT hi = oxygen_helium_like();
  HESEQ(8, 7, T, 1e20, 0, xr, hi, bins);
  EXPECT_LT(hi.EMIS(2), 1e-6 * lo.EMIS(2));
  EXPECT_GT(hi.EMIS(1), lo.EMIS(1));
  double cont = 0.0;
  for (int k = 1; k <= NXBIN; ++k) cont += S(k);
  EXPECT_LT(cont, 1e-6 * lo.EMIS(1));
  // A stage below 1e-5 is left as the general pass made it.
  ELEMDAT none = oxygen_helium_like();
  none.CONC(7) = 1e-6;
  HESEQ(8, 7, T, 1e10, 0, xr, none, bins);
  for (int j = 1; j <= 9; ++j) EXPECT_EQ(none.EMIS(j), 1.0 + j);
}

TEST(XrayIsoSequences, hydrogen_like_branching_and_two_photon_power) {
  XRAYDAT xr = grid();
  const core::Array1<double> W = widths(xr);
  ELEMDAT el;
  const double wavl[5] = {18.97, 16.01, 15.18, 14.82, 102.4};
  const double elin[5] = {653.6, 774.6, 817.0, 836.6, 774.6};
  for (int j = 1; j <= 5; ++j) {
    el.WAVL(10 + j) = wavl[j - 1];
    el.ELIN(10 + j) = elin[j - 1];
  }
  el.CONC(8) = 0.5;
  el.CONC(9) = 0.5;
  core::Array1<double> S(NXBIN);
  // With only recombination into slots 2-4 and none from collisions, the
  // branching leaves 0.89, 0.86 and 0.78 of what recombination put there
  // and hands 0.11 of slot 2's photons to slot 5.
  ELEMDAT a = el, b = el;
  HYSEQ(8, 8, 2e6, 1e10, 10, xr, a, TwoPhotonBins{S, W});
  const double t = 2e6 / (1e4 * 64);
  const double AB = std::pow(10.0, xr.ABCUR - 12.0) * 0.5;
  const double S2 = 3.61e-14 * 8 * std::pow(t, -0.72) * AB * elin[1] * 1.6e11;
  const double S3 = 1.4e-14 * 8 * std::pow(t, -0.757) * AB * elin[2] * 1.6e11;
  EXPECT_NEAR(a.EMIS(12) / (0.89 * S2), 1.0, 1e-9);
  EXPECT_NEAR(a.EMIS(13) / (0.86 * S3), 1.0, 1e-9);
  const double R5 = 7.84e-14 * 8 * std::pow(t, -1.04) * AB * 1.6e11 * HC_EV_A / wavl[4];
  EXPECT_NEAR(a.EMIS(15) / (R5 + 0.11 * S2 * wavl[1] / wavl[4]), 1.0, 1e-9);
  // The two-photon power and the collisional share of Lyman alpha add up to
  // the 2s reservoir, whatever the density.
  auto split = [&](double n) {
    ELEMDAT c = el;
    core::Array1<double> Sp(NXBIN);
    HYSEQ(8, 8, 2e6, n, 10, xr, c, TwoPhotonBins{Sp, W});
    double cont = 0.0;
    for (int k = 1; k <= NXBIN; ++k) cont += Sp(k);
    return std::pair{c.EMIS(11), cont};
  };
  const auto [ly_lo, c_lo] = split(1.0);
  const auto [ly_hi, c_hi] = split(1e22);
  EXPECT_NEAR((ly_hi - ly_lo) / c_lo, 1.0, 3e-3);  // the continuum is 0.998 of its power on this grid
  EXPECT_LT(c_hi, 1e-6 * c_lo);
  // No continuum without bins, but the branching still applies.
  xr.NBIN = 0;
  HYSEQ(8, 8, 2e6, 1e10, 10, xr, b, TwoPhotonBins{S, W});
  EXPECT_EQ(b.EMIS(12), a.EMIS(12));
}

}  // namespace
}  // namespace nlte::xray
