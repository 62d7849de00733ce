// \brief The LTE ionisation of the start model against closed forms: the
// hydrogen Saha balance with n_e = n_p solved as a quadratic from physical
// constants, and partition functions of a two-level ion in each mode.
#include "nlterun/rates/lte_ionisation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace {

using namespace nlte;

constexpr double C2 = 1.4387521282682698;
constexpr double PI = 3.141592653589793;

// Pure hydrogen of two levels (g = 2 and 8 at 82259 Kayser) at depth
// temperatures T and densities N, dilution W, everything else absent.
struct Hydrogen {
  std::unique_ptr<atomic::IONTAB> iontab = std::make_unique<atomic::IONTAB>();
  std::unique_ptr<atomic::IONCAT> ioncat = std::make_unique<atomic::IONCAT>();
  std::unique_ptr<atomic::LEVDAT> lev = std::make_unique<atomic::LEVDAT>();
  std::unique_ptr<atomic::IONPOT> pot = std::make_unique<atomic::IONPOT>();
  std::unique_ptr<atomic::ELEMABU> abu = std::make_unique<atomic::ELEMABU>();
  std::unique_ptr<atomic::FLUXTAB> flux = std::make_unique<atomic::FLUXTAB>();
  core::Array1<double> JSTATWK{30}, T{41}, HCKT{41}, WDIL{41}, HYDN{41};
  Hydrogen(const std::vector<double>& temps, const std::vector<double>& dens, double W) {
    for (int K = 1; K <= 30; ++K) iontab->NSTMAX(K) = 1;
    iontab->NLEVEL(1, 1) = 2;
    ioncat->IONNO(1, 1) = 1;
    lev->GLEV(1, 1) = 2;
    lev->GLEV(2, 1) = 8;
    lev->XLEVEL(2, 1) = 82259.0;
    pot->IONPOT(1, 1) = 109678.77;
    JSTATWK(1) = 1.0;
    for (int i = 1; i <= atomic::NFLUXW; ++i) {
      flux->WAVEKUR(i) = (100.0 + i) * 1e-8;
      flux->FLUXKUR1(i) = 1.0;
    }
    for (std::size_t l = 0; l < temps.size(); ++l) {
      const int L = static_cast<int>(l) + 1;
      T(L) = temps[l];
      HCKT(L) = C2 / T(L);
      WDIL(L) = W;
      HYDN(L) = dens[l];
      abu->ABUNR(1, L) = 1.0;
    }
  }
  LteIonisationInput input(int NTZ) const {
    return {*iontab, *ioncat, *lev, *pot, *abu, *flux, JSTATWK, T, HCKT, WDIL, HYDN, NTZ, 30000.0, 4.0};
  }
};

// The LTE ionisation of depth point 1 alone, from the electron density
// over dilution WNE1 assumed at the start.
struct SinglePoint {
  core::Array1<double> WNE{41}, EDENH{41};
  core::Array3<double> POPION{41, 30, 8};
  core::Array2<double> FTOP{41, 30};
};
SinglePoint ionise_single_point(const LteIonisationInput& in, double WNE1) {
  LteIonisation ion;
  core::OutputChannel out;
  PARTY(in, ion, out);
  SinglePoint p;
  p.WNE(1) = WNE1;
  EQUION(1, in, ion, p.WNE, p.EDENH, p.POPION, p.FTOP, out);
  return p;
}

TEST(LteIonisation, HydrogenFollowsTheSahaEquation) {
  const std::vector<double> temps{9000.0, 12000.0, 20000.0, 40000.0, 15000.0};
  const std::vector<double> dens{1e12, 1e15, 1e10, 1e13, 1e14};
  for (double W : {1.0, 0.3}) {
    Hydrogen h(temps, dens, W);
    const LteIonisationInput in = h.input(5);
    LteIonisation ion;
    core::OutputChannel out;
    PARTY(in, ion, out);
    core::Array1<double> WNE(41), EDENH(41);
    core::Array3<double> POPION(41, 30, 8);
    core::Array2<double> FTOP(41, 30);
    for (int L = 1; L <= 5; ++L) {
      WNE(L) = 0.5 * h.HYDN(L) / W;
      EQUION(L, in, ion, WNE, EDENH, POPION, FTOP, out);
      // Saha from physical constants: n0/n1 = n_e U0/U1 (h^2/2 pi m k T)^1.5 / 2 exp(chi/kT),
      // U0 = 2 + 8 exp(-E2/kT), U1 = 1, and n_e = n1 = x N.
      const double hP = 6.6262e-27, me = 9.1095e-28, kB = 1.38062e-16;
      const double T = h.T(L), N = h.HYDN(L);
      const double U0 = 2.0 + 8.0 * std::exp(-C2 * 82259.0 / T);
      const double phi = U0 * std::pow(hP * hP / (2.0 * PI * me * kB * T), 1.5) / 2.0 * std::exp(C2 * 109678.77 / T);
      const double a = N * phi;  // (1 - x) = a x^2
      const double x = 2.0 / (1.0 + std::sqrt(1.0 + 4.0 * a));
      EXPECT_NEAR(EDENH(L), x, 3e-3 * x) << T;
      EXPECT_NEAR(FTOP(L, 1), x, 3e-3 * x) << T;
      EXPECT_NEAR(POPION(L, 1, 1) + FTOP(L, 1), 1.0, 1e-12);
      EXPECT_DOUBLE_EQ(WNE(L), EDENH(L) * N / W);
    }
  }
}

// Gas far cooler than any stellar layer, as beyond a nebula's ionisation
// front: hydrogen, oxygen-like stages of one level each (13.6, 35.1, 54.9,
// 77.4 and 113.9 eV) and magnesium-like ones (7.6, 15.0 and 80.1 eV) at
// 3000 and 1600 K and 50 cm^-3. Oxygen's Saha factors exp(chi/kT) from
// stage 4 on exceed the range of a double; the balance must still come out
// finite and as Saha gives it for the three elements together, hydrogen
// nearly neutral and the electrons mostly magnesium's at 1600 K.
TEST(LteIonisation, GasBelowTheStellarTemperatureFloorStaysFinite) {
  for (const double T : {3000.0, 1600.0}) {
    Hydrogen h({T}, {50.0}, 1.0);
    const double chiO[5] = {109837.0, 283270.0, 443085.0, 624382.0, 918657.0};
    const double chiMg[3] = {61671.0, 121268.0, 646400.0};
    h.iontab->NSTMAX(8) = 5;
    h.iontab->NSTMAX(12) = 3;
    for (int J = 1; J <= 5; ++J) {
      h.iontab->NLEVEL(8, J) = 1;
      h.ioncat->IONNO(8, J) = J + 1;
      h.lev->GLEV(1, J + 1) = 1;
      h.pot->IONPOT(8, J) = chiO[J - 1];
    }
    for (int J = 1; J <= 3; ++J) {
      h.iontab->NLEVEL(12, J) = 1;
      h.ioncat->IONNO(12, J) = J + 6;
      h.lev->GLEV(1, J + 6) = 1;
      h.pot->IONPOT(12, J) = chiMg[J - 1];
    }
    h.JSTATWK(8) = h.JSTATWK(12) = 1.0;
    h.abu->ABUNR(8, 1) = 1e-3;
    h.abu->ABUNR(12, 1) = 3e-5;
    const SinglePoint p = ionise_single_point(h.input(1), 50.0);
    const core::Array1<double>& EDENH = p.EDENH;
    const core::Array3<double>& POPION = p.POPION;
    ASSERT_TRUE(std::isfinite(EDENH(1))) << T;
    // Saha: n_I/n_I+1 = n_e s, s = U_I/U_I+1 (h^2/2 pi m k T)^1.5/2
    // exp(chi/kT); second stages (15 eV and more) are absent. n_e by
    // bisection in its logarithm.
    const double hP = 6.6262e-27, me = 9.1095e-28, kB = 1.38062e-16, N = 50.0;
    const double lam3 = std::pow(hP * hP / (2.0 * PI * me * kB * T), 1.5) / 2.0;
    const double sH = (2.0 + 8.0 * std::exp(-C2 * 82259.0 / T)) * lam3 * std::exp(C2 * 109678.77 / T);
    const double sO = lam3 * std::exp(C2 * chiO[0] / T), sMg = lam3 * std::exp(C2 * chiMg[0] / T);
    const auto electrons = [&](double ne) {
      return N / (1.0 + ne * sH) + 1e-3 * N / (1.0 + ne * sO) + 3e-5 * N / (1.0 + ne * sMg) - ne;
    };
    double lo = 1e-30, hi = N;
    for (int i = 0; i < 400; ++i) (electrons(std::sqrt(lo * hi)) > 0.0 ? lo : hi) = std::sqrt(lo * hi);
    const double ne = std::sqrt(lo * hi);
    EXPECT_NEAR(EDENH(1), ne / N, 3e-3 * ne / N) << T;
    EXPECT_NEAR(POPION(1, 8, 2), 1e-3 / (1.0 + ne * sO), 3e-3 * 1e-3 / (1.0 + ne * sO)) << T;
    for (int J = 1; J <= 8; ++J) EXPECT_TRUE(std::isfinite(POPION(1, 8, J))) << J << " " << T;
  }
}

// Sodium beside hydrogen in cold neutral gas (1,600, 1,500 and 1,100 K,
// 50 cm^-3), three stages of one level each (5.14, 47.3 and 71.6 eV):
// n(Na II)/n(Na IV) is 1e325 to 1e480, beyond the range of a double, and
// at 1,100 K the Saha factor exp(chi/kT) of Na III alone is too. The stages must come out
// as an independent Saha solution summed in logarithms gives them, Na II
// holding nearly all sodium and the electrons, and the stage above (Na IV),
// whose population lies below the smallest double, held at the smallest
// normal double instead of zero.
TEST(LteIonisation, StageRatiosBeyondTheRangeOfADoubleKeepTheirSahaBalance) {
  for (const double T : {1600.0, 1500.0, 1100.0}) {
    Hydrogen h({T}, {50.0}, 1.0);
    const double chiNa[3] = {41449.4, 381390.0, 577654.0};
    const double gNa[4] = {2.0, 1.0, 6.0, 1.0};
    h.iontab->NSTMAX(11) = 3;
    for (int J = 1; J <= 3; ++J) {
      h.iontab->NLEVEL(11, J) = 1;
      h.ioncat->IONNO(11, J) = J + 1;
      h.lev->GLEV(1, J + 1) = static_cast<int>(gNa[J - 1]);
      h.pot->IONPOT(11, J) = chiNa[J - 1];
    }
    h.JSTATWK(11) = gNa[3];
    h.abu->ABUNR(11, 1) = 2e-6;
    const SinglePoint p = ionise_single_point(h.input(1), 50.0);

    const double hP = 6.6262e-27, me = 9.1095e-28, kB = 1.38062e-16, N = 50.0;
    const double lam3 = std::pow(hP * hP / (2.0 * PI * me * kB * T), 1.5) / 2.0;
    const double sH = (2.0 + 8.0 * std::exp(-C2 * 82259.0 / T)) * lam3 * std::exp(C2 * 109678.77 / T);
    // ln(n_j/n_IV) = sum over i = j..3 of ln(n_e g_i/g_i+1 lam3 exp(chi_i/kT)).
    const auto sodium = [&](double ne) {
      std::array<double, 5> lnP{};
      for (int i = 3; i >= 1; --i)
        lnP[i] = lnP[i + 1] + std::log(ne * gNa[i - 1] / gNa[i] * lam3) + C2 * chiNa[i - 1] / T;
      double M = 0.0, s = 0.0;
      for (int j = 1; j <= 4; ++j) M = std::max(M, lnP[j]);
      for (int j = 1; j <= 4; ++j) s += std::exp(lnP[j] - M);
      std::array<double, 5> frac{};
      for (int j = 1; j <= 4; ++j) frac[j] = std::exp(lnP[j] - M) / s;
      return std::make_pair(frac, lnP[2]);
    };
    const auto electrons = [&](double ne) {
      const auto f = sodium(ne).first;
      return N / (1.0 + ne * sH) + 2e-6 * N * (f[2] + 2.0 * f[3] + 3.0 * f[4]) - ne;
    };
    double lo = 1e-30, hi = N;
    for (int i = 0; i < 400; ++i) (electrons(std::sqrt(lo * hi)) > 0.0 ? lo : hi) = std::sqrt(lo * hi);
    const double ne = std::sqrt(lo * hi);
    const auto [frac, lnII] = sodium(ne);
    ASSERT_GT(lnII, std::log(std::numeric_limits<double>::max())) << T;

    EXPECT_NEAR(p.EDENH(1), ne / N, 3e-3 * ne / N) << T;
    for (int J = 1; J <= 3; ++J) {
      const double want = 2e-6 * frac[J];
      EXPECT_NEAR(p.POPION(1, 11, J), want, 5e-3 * want) << J << " " << T;
    }
    EXPECT_EQ(frac[4], 0.0) << T;
    EXPECT_EQ(p.FTOP(1, 11), std::numeric_limits<double>::min()) << T;
  }
}

// Weakly ionised hydrogen (2500 K, 50 cm^-3, ionised fraction 5e-5): the
// electron density settles on the Saha value instead of stopping after
// 1000 passes of plain substitution.
TEST(LteIonisation, WeaklyIonisedGasSettlesOnItsSahaBalance) {
  for (const double T : {2500.0, 1640.0}) {
    Hydrogen h({T}, {50.0}, 1.0);
    const SinglePoint p = ionise_single_point(h.input(1), 25.0);
    const core::Array1<double>& EDENH = p.EDENH;
    const core::Array1<double>& WNE = p.WNE;
    const double hP = 6.6262e-27, me = 9.1095e-28, kB = 1.38062e-16;
    const double U0 = 2.0 + 8.0 * std::exp(-C2 * 82259.0 / T);
    const double phi = U0 * std::pow(hP * hP / (2.0 * PI * me * kB * T), 1.5) / 2.0 * std::exp(C2 * 109678.77 / T);
    const double x = 2.0 / (1.0 + std::sqrt(1.0 + 4.0 * 50.0 * phi));
    EXPECT_NEAR(EDENH(1), x, 3e-3 * x) << T;
    EXPECT_DOUBLE_EQ(WNE(1), EDENH(1) * 50.0) << T;
  }
}

TEST(LteIonisation, PartitionFunctionModes) {
  Hydrogen h({10000.0}, {1e12}, 1.0);
  const double sum = 2.0 + 8.0 * std::exp(-C2 * 82259.0 / 10000.0);
  struct Case {
    bool A, B, C;
    double TEFF, U;
  } cases[] = {{false, true, false, 30000.0, sum},
               {true, false, false, 30000.0, 2.0},
               {true, true, false, 30000.0, 2.0},
               // chi/kTeff = 109678.77 * C2 / TEFF: 5.26 at 30000 K (sum), 15.8 at 10000 K (ground weight)
               {false, false, true, 30000.0, sum},
               {false, false, true, 10000.0, 2.0}};
  for (const Case& c : cases) {
    LteIonisationInput in = h.input(1);
    in.OPT1A = c.A;
    in.OPT1B = c.B;
    in.OPT1C = c.C;
    in.TEFF = c.TEFF;
    LteIonisation ion;
    core::OutputChannel out;
    PARTY(in, ion, out);
    EXPECT_NEAR(ion.UPART(1, 1, 1), c.U, 1e-13) << c.A << c.B << c.C << c.TEFF;
    EXPECT_EQ(ion.GLEV1(1, 1), 2.0);
  }
}

}  // namespace
