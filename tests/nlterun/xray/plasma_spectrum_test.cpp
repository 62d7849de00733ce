// \brief The plasma spectrum: bremsstrahlung of pure hydrogen against the
// textbook emissivity, the total emission of a solar plasma against a
// published cooling function, the recombination continuum of bare nuclei
// against the Milne relation, the Gaunt-factor table and the bin bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "nlterun/xray/atomic_data.hpp"
#include "nlterun/xray/plasma_spectrum.hpp"

namespace nlte::xray {
namespace {

const std::string ABDIR = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";

constexpr double KT_EV = 86.17e-6;
constexpr double H_EV_S = 4.135668e-15;

void use_grid(XRAYDAT& xr) {
  xr.NBIN = NXBIN;
  xr.EBIN0 = EBIN0_GRID;
  xr.DLEBIN = DLEBIN_GRID;
}

// Bin centre [eV].
double centre(const XRAYDAT& xr, int i) {
  return 0.5 * xr.EBIN0 * (std::pow(10.0, (i - 1) * xr.DLEBIN) + std::pow(10.0, i * xr.DLEBIN));
}

TEST(PlasmaSpectrum, hydrogen_bremsstrahlung_follows_the_textbook_emissivity) {
  // Rybicki & Lightman (5.14b): 6.8e-38 Z^2 n_e n_i T^-1/2 exp(-h nu/kT) g
  // erg cm^-3 s^-1 Hz^-1, here per eV and per n_e n_H, in 1e-23 units; the
  // Gaunt factor is the code's choice, written out independently: the
  // charge-corrected power law above gamma^2 = 0.1, the Born value below
  // 0.001.
  static XRAYDAT xr;
  static ELEMDAT el;
  use_grid(xr);
  xr.ABCUR = 12.0;
  el.CONC(2) = 1.0;
  for (double T : {3e5, 1e6, 1e10}) {
    const double kT = T * KT_EV;
    core::Array1<double> BINW(NXBIN), BINBR(NXBIN);
    BinFactors f;
    bin_factors(T, xr, BINW, f);
    BREMS(T, 1, kT, f, xr, el, BINW, BINBR);
    const double gamma2 = 0.158 / (T / 1e6);
    int checked = 0;
    for (int i = 1; i <= NXBIN; ++i) {
      const double E = centre(xr, i);
      if (E > 40.0 * kT) break;
      const double u = E / kT;
      const double x = u / 2.0;
      const double g = gamma2 > 0.1 ? 1.5 * std::pow(3.0 * u, -0.134 / std::pow(gamma2, 0.2097))
                                    : 0.5513 * std::exp(x) * std::cyl_bessel_k(0.0, x);
      const double textbook = 6.8e-38 / H_EV_S / std::sqrt(T) * std::exp(-u) * g * BINW(i) * 1e23;
      ASSERT_NEAR(BINBR(i) / textbook, 1.0, 0.01) << "T " << T << " bin " << i;
      ++checked;
    }
    EXPECT_GT(checked, 900) << T;
  }
  // Where the charge-corrected factor is 1.2 (E near kT at 1e6 K), the
  // emission is the textbook's with g = 1.2.
  const double T = 1e6, kT = T * KT_EV;
  core::Array1<double> BINW(NXBIN), BINBR(NXBIN);
  BinFactors f;
  bin_factors(T, xr, BINW, f);
  BREMS(T, 1, kT, f, xr, el, BINW, BINBR);
  const double u12 = std::pow(0.8, -std::pow(0.158, 0.2097) / 0.134) / 3.0;  // 1.5 (3u)^-p = 1.2
  int i = 1;
  while (centre(xr, i + 1) < u12 * kT) ++i;
  const double E = centre(xr, i);
  const double textbook = 6.8e-38 / H_EV_S / std::sqrt(T) * std::exp(-E / kT) * 1.2 * BINW(i) * 1e23;
  EXPECT_NEAR(BINBR(i) / textbook, 1.0, 0.01);
}

TEST(PlasmaSpectrum, solar_plasma_at_three_million_kelvin_radiates_like_the_published_cooling_function) {
  // Sutherland & Dopita 1993 (ApJS 88, 253), collisional equilibrium at
  // solar abundances: log Lambda_N = -22.35 at log T = 6.5, normalised to
  // n_e n_t, with n_t = 1.1 n_H for a tenth of helium by number.
  const double lambda_ref = std::pow(10.0, -22.35) * 1.1;
  static XRAYDAT xr;
  static SpectrumWork w;
  read_xray_atomic_data(ABDIR, xr, w.el);
  use_grid(xr);
  // Anders & Grevesse 1989, log N/N_H + 12, the abundances of that work.
  const double ablog[30 + 1] = {0,    12.0, 10.99, 0, 0, 0, 8.56, 8.05, 8.93, 0, 8.09, 0, 7.58, 0, 7.55, 0,
                                7.21, 0,    6.56,  0, 6.36, 0, 0, 0, 0, 0, 7.67, 0, 6.25, 0, 0};
  core::Array2<double> ABUNR(30, 1);
  for (int Z = 1; Z <= 30; ++Z) ABUNR(Z, 1) = ablog[Z] > 0.0 ? std::pow(10.0, ablog[Z] - 12.0) : 0.0;
  const double T = std::pow(10.0, 6.5);
  GENSPEC(T, 1e10, ShockAbundances{ABUNR, false}, xr, w);
  double lines = 0.0, continuum = 0.0;
  for (int e = 1; e <= NXEL; ++e)
    for (int K = 1; K <= NXLINE; ++K) lines += xr.XEMIS(e, K);
  for (int i = 1; i <= NXBIN; ++i) continuum += w.BINEM(i);
  const double total = (lines + continuum) * 1e-23;
  EXPECT_GT(total, 0.5 * lambda_ref) << "lines " << lines << " continuum " << continuum;
  EXPECT_LT(total, 2.0 * lambda_ref) << "lines " << lines << " continuum " << continuum;
  // The continuum alone is bremsstrahlung-like: about 1.42e-27 sqrt(T) g
  // with g near 1.2 for the protons and helium (Rybicki & Lightman 5.15b),
  // which the metals raise by a few tens of per cent.
  const double ff = 1.42e-27 * std::sqrt(T) * 1.2 * (1.0 + 4.0 * 0.098) * 1e23;
  EXPECT_GT(continuum, 0.8 * ff);
  EXPECT_LT(continuum, 3.0 * ff);
}

TEST(PlasmaSpectrum, recombination_continuum_of_bare_nuclei_follows_kramers) {
  // Bare oxygen recombining into O VIII at 1e7 K. Kramers' free-bound
  // emissivity into shell n (Brussaard & van de Hulst 1962, RvMP 34, 507) is
  // the free-free one times 2 chi_n/(n kT) exp(chi_n/kT) with chi_n = Z^2
  // Ry/n^2: per eV and n_e n_i, 1.6466e-26 T6^-1/2 Z^2 (2 chi_n/(n kT))
  // exp((chi_n - E)/kT) g, with the hydrogenic bound-free Gaunt factor g.
  static XRAYDAT xr;
  static ELEMDAT el;
  use_grid(xr);
  xr.ABCUR = 12.0;
  const int N = 8;
  el.CONC(N + 1) = 1.0;
  const double T = 1e7, kT = T * KT_EV, T6 = T / 1e6;
  core::Array1<double> BINW(NXBIN), BINBR(NXBIN), BINRC(NXBIN), BINSCR(NXBIN);
  BinFactors f;
  bin_factors(T, xr, BINW, f);
  RECEMS(T, N, f, xr, el, BINBR, BINRC, BINW, BINSCR);
  auto kramers = [&](int n, double E) {
    const double chi = 13.6 * N * N / (n * n);
    if (E <= chi) return 0.0;
    const double v = E / chi, nv = n * v;
    const double g = 1.0 + 0.1728 * (v - 2.0) * std::pow(nv, -2.0 / 3.0) -
                     0.0496 * std::pow(nv, -4.0 / 3.0) * (v * v - 2.0 * v / 3.0 + 2.0 / 3.0);
    return 1.6466e-3 / std::sqrt(T6) * N * N * 2.0 * chi / (n * kT) * std::exp((chi - E) / kT) * g;
  };
  const double Q = 13.6 * N * N;
  int checked = 0;
  for (int i = 1; i <= NXBIN; ++i) {
    const double E = centre(xr, i);
    if (E < 0.3 * Q || E > 20.0 * kT) continue;
    EXPECT_NEAR(BINRC(i) / BINW(i) / (kramers(1, E) + kramers(2, E)), 1.0, 0.03) << "E " << E;
    ++checked;
  }
  EXPECT_GT(checked, 100);
  for (int i = 1; i <= NXBIN; ++i) EXPECT_EQ(BINSCR(i), 0.0);
}

TEST(PlasmaSpectrum, gaunt_correction_interpolates_its_rows_and_born_factor_meets_its_limits) {
  struct Case {
    double u, gamma2, g0, expect;
  };
  // Hand evaluation: at a node of 1000 gamma^2 the row's polynomial; half
  // way between nodes 1 and 1.7783 the mean of rows 1 and 2.
  const Case cases[] = {
      {0.01, 0.001, 1.0, 1.001 + 0.3029 * 0.01 - 1.323e-4},
      {2.0, 0.01, 2.0, 2.0 * (1.1 + 0.05914 * 2.0 - 0.005857 * 4.0)},
      {20.0, 0.0013891, 1.0, 0.5 * ((1.121 - 0.0032 * 20 + 8e-5 * 400) + (1.115 + 0.00029 * 20 + 1e-5 * 400))},
  };
  for (const Case& c : cases) EXPECT_NEAR(FBG(c.u, c.gamma2, c.g0), c.expect, 1e-3 * std::fabs(c.expect));
  // 0.5513 e^x K0(x): both branches against the library Bessel function.
  for (double x : {1e-4, 0.1, 1.0, 1.99, 2.01, 10.0, 100.0})
    EXPECT_NEAR(born_gaunt(x) / (0.5513 * std::exp(x) * std::cyl_bessel_k(0.0, x)), 1.0, 2e-6) << x;
}

}  // namespace
}  // namespace nlte::xray
