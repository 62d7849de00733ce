// \brief Helium- and hydrogen-like lines and the two-photon continuum.
#include "nlterun/xray/iso_sequences.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nlterun/xray/rate_coefficients.hpp"

namespace nlte::xray {

namespace {

constexpr double EV_K = 11590.0;
constexpr double U = 1.6e11;  // erg per eV times 1e23, the emissivity unit

// Critical densities of the helium-like n = 2 levels and the branching of
// 2 3P to 2 3S, per element.
struct HeLikeConstants {
  double C1, C2, C3, B;
};
constexpr std::array<HeLikeConstants, NXEL> HECONST = {{{7.6e6, 4540, 2210, 1.0},
                                                        {1.9e10, 1.3e11, 9.6e11, 0.89},
                                                        {4.9e10, 6.5e11, 2.3e12, 0.78},
                                                        {1.25e11, 3.3e12, 5.8e12, 0.71},
                                                        {2.4e12, 8.4e13, 1.4e14, 0.67},
                                                        {2.3e13, 1.1e15, 1.9e15, 0.63},
                                                        {2.3e14, 1.5e15, 2.7e16, 0.58},
                                                        {9.5e14, 7.6e16, 1.3e17, 0.5},
                                                        {3.9e15, 3.9e17, 6.2e17, 0.4},
                                                        {1.6e16, 2.0e18, 3.0e18, 0.33},
                                                        {4.5e17, 5.3e19, 8.2e19, 0.2},
                                                        {1.0e18, 1.0e20, 2.0e20, 0.18}}};

// Slot j of the stage: its excitation energy, wavelength and emissivity.
struct Slots {
  ELEMDAT& el;
  int L;
  double E(int j) const { return el.ELIN(L + j); }
  double lam(int j) const { return el.WAVL(L + j); }
  double& S(int j) { return el.EMIS(L + j); }
};

}  // namespace

double ADH(int M, int Z, double T) {
  const double Z2 = static_cast<double>(Z) * Z, Z3 = Z2 * Z, Z4 = Z2 * Z2;
  const double e1 = std::exp(-78900.0 * (Z + 0.5) * (Z + 0.5) / T);
  const double e2 = std::exp(-101800.0 * Z2 / T);
  const double e3 = std::exp(-118400.0 * Z2 / T);
  const double a = 33.0 * std::pow(Z - 1.0, 0.6) * std::pow(T, -0.3);
  double sum = 0.0;
  switch (M) {
    case 2:
      sum = 27.0 * e2 / (1.0 + 8e-5 * Z4) + 9.0 * e1 / (1.0 + 7e-5 * Z4) + 380.0 * e3 / ((1.0 + 0.005 * Z3) * (1.0 + a));
      break;
    case 3:
      sum = 18.0 * e1 / 9.5 + 54.0 * e2 / (1.0 + 1.9e-4 * Z4) + 380.0 * e3 * a / ((1.0 + 0.005 * Z3) * (1.0 + a));
      break;
    case 4:
      sum = 0.5 * e2 / (1.0 + 2.2e-5 * Z4) + 3.0 * e1 / (1.0 + 3e-6 * Z4) + 6.3 * e3 / (1.0 + 0.005 * Z3);
      break;
    default:
      sum = 18.0 * e2 / (1.0 + 3e-5 * Z4) + 12.0 * e1 / (1.0 + 6e-6 * Z4) + 69.0 * e3 / (1.0 + 0.005 * Z3);
      break;
  }
  return 6.46e-8 * Z4 * std::pow(T, -1.5) * sum;
}

void TWOPH(double lambda, double P, const XRAYDAT& xr, const TwoPhotonBins& bins) {
  if (P <= 1e-10) return;
  const double EL = HC_EV_A / lambda;
  const int kmax = std::min(xr.NBIN, static_cast<int>(std::log10(EL / xr.EBIN0) / xr.DLEBIN));
  if (kmax <= 1) return;
  for (int k = 1; k <= kmax; ++k) {
    const double Ek = xr.EBIN0 * std::pow(10.0, xr.DLEBIN * (k - 1)) + bins.WIDTH(k) / 2.0;
    const double y = Ek / EL;
    bins.SPEC(k) += 12.0 * P * y * y * (1.0 - y) * bins.WIDTH(k) / EL;
  }
}

void HESEQ(int Z, int I, double T, double DENE, int L, const XRAYDAT& xr, ELEMDAT& el, const TwoPhotonBins& bins) {
  const double fHe = el.CONC(I);
  if (fHe < 1e-5) return;
  const int m = element_index(Z);
  if (m == 0) core::fatal({fortio::list_line(" HESEQ: NO DATA FOR Z =", Z)}, "HESEQ");
  const HeLikeConstants& c = HECONST[static_cast<std::size_t>(m - 1)];
  const bool helium = Z == 2;
  const double A = std::pow(10.0, xr.ABCUR - 12.0);
  const double AH = A * el.CONC(I + 1);
  const double n = DENE;
  const double sT = std::sqrt(T);
  const double zeta = Z - 1.0;
  Slots s{el, L};

  // Collisional excitation of the 2s singlet level.
  const double y = EV_K * s.E(1) / T;
  const double Q = std::log((y + 1.0) / y) - 0.4 / ((y + 1.0) * (y + 1.0));
  const double GW = helium ? 0.048 * std::pow(T / 1e4, 0.201)
                           : 0.06168 + 0.0002522 * Z + (-0.02404 - 0.001948 * Z) * y * Q +
                                 (0.002416 * Z - 0.007604) * (y - y * y * Q);
  double P2 = A * fHe * 8.63e-6 * 17.4 * el.FOSC(L + 1) * GW * 13.6 / (s.E(1) * sT) * std::exp(-y) * s.E(1) * U;

  // Inner-shell ionisation of the lithium-like stage feeds 2 3S and 2 1S.
  if (!helium) {
    const double Ed = 13.6 * Z * Z * std::pow(3.0, 0.24 - 0.43 / std::log10(static_cast<double>(Z)));
    const double R = 2.5e-8 * sT * std::exp(-EV_K * Ed / T) / (Ed * Ed) * A * el.CONC(I - 1) * s.E(2) * U;
    s.S(2) += 0.75 * R;
    P2 += 0.25 * R;
  }

  // Radiative recombination from the hydrogen-like stage.
  const double G = 1.0 + 17.0 * std::pow(zeta, 0.4) * std::pow(T, -0.2);
  s.S(2) += 5.9e-13 * std::pow(zeta, 1.8) * std::pow(T, -0.4) * G * AH * s.E(2) * U;
  s.S(3) += (3.6e-10 * std::pow(zeta, 2.8) * std::pow(T, -0.9) + 3.6e-11 * std::pow(zeta, 2.4) * std::pow(T, -0.7)) *
            AH * s.E(3) * U;
  s.S(1) += 1.4e-11 * std::pow(zeta, 2.52) * std::pow(T, -0.76) * (1.0 + 10.0 * std::pow(zeta, 0.4) * std::pow(T, -0.2)) *
            AH * s.E(1) * U;
  P2 += 5.4e-13 * zeta * zeta / sT * G * AH * s.E(1) * U;

  // Recombination into the upper level of slot 7 (1s3d 3D, 15 of the 36
  // states of n = 3) and its singlet partner in slot 8.
  double P7 = 0.0;
  if (helium) {
    P7 = 5e-14 * std::pow(T / 1e4, -1.333) * AH * U * HC_EV_A / s.lam(7);
  } else {
    const double bind = el.IP(I) - s.E(7);
    if (!(bind > 0.0)) core::fatal({fortio::list_line(" HESEQ: SLOT 7 ABOVE THE LIMIT, Z =", Z)}, "HESEQ");
    const double nu = std::sqrt(13.6 * zeta * zeta / bind);
    const double beta = 157890.0 * zeta * zeta / (nu * nu * T);
    P7 = 5.2e-14 * zeta * std::sqrt(beta) * SEATON(beta, nu) * (5.0 / 12.0) * AH * U * HC_EV_A / s.lam(7);
  }
  s.S(7) += P7;
  s.S(8) += 0.3333 * P7 * s.lam(7) / s.lam(8);

  // Dielectronic recombination into the n = 2 levels.
  s.S(1) += ADH(1, Z, T) * s.E(1) * U * AH;
  s.S(2) += ADH(2, Z, T) * s.E(2) * U * AH;
  s.S(3) += ADH(3, Z, T) * s.E(3) * U * AH;
  P2 += ADH(4, Z, T) * s.E(1) * U * AH;

  // Collisions move the metastable levels' population into the allowed
  // lines as the density approaches their critical densities.
  const double H = 1.0 / (1.0 / c.C1 + 1.0 / c.C2 + 1.0 / c.C3);
  const double NC = helium ? 3.1e5 * sT : 5000.0 * std::pow(zeta, 8) * sT;
  const double F = helium ? 2.03e-5 : (1.0 - c.B) * c.B;
  const double S1 = s.S(1), S2 = s.S(2), S3 = s.S(3);
  const double P = (H / c.C3 * S2 * n / (H + n) + P2) * NC / (NC + n);
  s.S(1) = S1 + P2 * n / (NC + n) + (H / c.C2) * S2 * n / (H + n);
  s.S(3) = (1.0 - c.B) * S3 + (H / c.C1) * S2 * n / (H + n);
  s.S(6) = c.B * S3 * s.lam(3) / s.lam(6) + F * S2 * (s.lam(2) / s.lam(6)) * (n / c.C1) / (1.0 + n / H);
  s.S(2) = (S2 + c.B * S3) * H / (H + n);

  if (xr.NBIN != 0) TWOPH(s.lam(1), P, xr, bins);
}

// The stage I is Z itself; the formulas use Z.
void HYSEQ(int Z, int /*I*/, double T, double DENE, int L, const XRAYDAT& xr, ELEMDAT& el, const TwoPhotonBins& bins) {
  const double fH = el.CONC(Z);
  if (fH < 1e-5) return;
  const double A = std::pow(10.0, xr.ABCUR - 12.0);
  const double AB = A * el.CONC(Z + 1);
  const double tp = T / (1e4 * Z * Z);
  const double sT = std::sqrt(T);
  Slots s{el, L};

  const double y = EV_K * s.E(1) / T;
  double P2 = A * fH * 8.63e-6 * 7.2384 * 0.047 * 13.6 / (s.E(1) * sT) * std::exp(-y) * s.E(1) * U;

  // Recombination from the bare nucleus into the Lyman-series slots.
  s.S(1) += 1.67e-13 * Z * std::pow(tp, -0.91) * AB * s.E(1) * U;
  s.S(2) += 3.61e-14 * Z * std::pow(tp, -0.72) * AB * s.E(2) * U;
  s.S(3) += 1.4e-14 * Z * std::pow(tp, -0.757) * AB * s.E(3) * U;
  s.S(4) += 6.93e-15 * Z * std::pow(tp, -0.75) * AB * s.E(4) * U;
  const double R5 = Z == 2 ? 2.36e-13 * std::pow(tp, -1.02) : 7.84e-14 * Z * std::pow(tp, -1.04);
  s.S(5) += R5 * AB * U * HC_EV_A / s.lam(5);

  // The 2s level: collisions send it to 2p (Lyman alpha), else it decays by
  // two photons.
  P2 += 3.18e-14 * Z * std::pow(tp, -0.61) * AB * U * s.E(1);
  const double NC = 100.0 * std::pow(static_cast<double>(Z), 8) * sT;
  s.S(1) += P2 * DENE / (NC + DENE);
  const double P = P2 * NC / (NC + DENE);
  if (xr.NBIN != 0) TWOPH(s.lam(1), P, xr, bins);

  // np levels that decay through n = 2.
  s.S(5) += 0.11 * s.S(2) * s.lam(2) / s.lam(5);
  s.S(2) *= 0.89;
  s.S(3) *= 0.86;
  s.S(4) *= 0.78;
}

}  // namespace nlte::xray
