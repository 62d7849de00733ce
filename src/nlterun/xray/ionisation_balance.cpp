// \brief Ionisation balance of one element of the shock plasma.
#include "nlterun/xray/ionisation_balance.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nlterun/xray/rate_coefficients.hpp"

namespace nlte::xray {

namespace {

// Kelvin per eV, so EV_K E / T is an energy over kT. GAUNT and SINGLE use the same value, which
// keeps the Boltzmann factors consistent.
constexpr double EV_K = 11590.0;

// Metastable treatment of a stage by k = Z - I: Be-like 1, B-like 2, C-like
// 3, Mg-like 4.
int METIDX(int k) {
  // The argument is one less than the number of electrons, so four electrons give k = 3. A result
  // of 0 means the stage has no metastable treatment.
  switch (k) {
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 11: return 4;
    default: return 0;
  }
}

// Per element: the metastable level's energy [eV] of treatments 1..4 and the
// coefficients of its critical densities.
struct Metastable {
  // An energy of 0 switches that treatment off for the element. A1 and B1 belong to treatment 1,
  // C2 to 2, D3 to 3, and A4 and B4 to 4.
  std::array<double, 4> EMET;
  double A1, B1, C2, D3, A4, B4;
};
// The rows must keep the order of IZX, because element_index picks them.
constexpr std::array<Metastable, NXEL> MET = {{
    {{0, 0, 0, 0}, 0, 0, 0, 0, 0, 0},                                  // He
    {{6.5, 5.34, 4.18, 0}, 5.8e7, 555, 7.1e8, 5.8e7, 0, 0},            // C
    {{8.35, 7.1, 5.78, 0}, 9.5e8, 1953, 4.4e9, 1.5e8, 0, 0},           // N
    {{10.2, 8.87, 7.48, 0}, 6.7e9, 5400, 2.4e10, 1.7e9, 0, 0},         // O
    {{14.0, 12.5, 11.0, 0}, 1.2e11, 22000, 3.1e11, 4.3e10, 0, 0},      // Ne
    {{17.6, 16.0, 14.7, 2.72}, 1.1e12, 65000, 2.7e12, 3.9e11, 3.3e9, 174},      // Mg
    {{21.6, 19.8, 18.6, 6.55}, 6.8e12, 140000, 1.9e13, 2.3e12, 6.1e10, 877},    // Si
    {{25.3, 24.0, 23.0, 10.4}, 3.1e13, 270000, 6.7e13, 1.0e13, 1.2e12, 12700},  // S
    {{29.0, 28.6, 28.0, 14.2}, 1.1e14, 1.6e6, 2.1e14, 4.5e13, 1.4e13, 64000},   // Ar
    {{32.7, 34.2, 33.9, 18.1}, 3.4e14, 2.9e6, 5.8e14, 1.4e14, 8.8e13, 230000},  // Ca
    {{47.0, 57.1, 60.4, 29.7}, 9.1e15, 1.8e7, 6.5e15, 2.6e15, 4.2e15, 850000},  // Fe
    {{51.8, 64.8, 69.2, 38.9}, 2.3e16, 3.5e7, 1.9e16, 7.5e15, 1.0e16, 2.7e6},   // Ni
}};

// Density suppression of dielectronic recombination by k = Z - I.
constexpr std::array<double, 17> DA = {0, 0.01485, 0.3, 0.108, 0.107, 0.024, 0.075, 0.051, 0.054,
                                       0.0167, 0.36, 0, 0, 0, 0, 0, 0};
constexpr std::array<double, 17> DB = {0.0024, -0.0005, 0, 0.061, 0.027, 0.011, 0.005, 0.005, 0,
                                       0.0107, 0.09, 0.13, 0.11, 0.081, 0.075, 0.066, 0.051};
constexpr std::array<double, 17> DMAX = {1.0, 1.0, 1.0, 1.0, 0.9, 0.9, 1.0, 1.0, 1.0,
                                         1.0, 1.0, 1.0, 0.6, 0.5, 1.0, 0.7, 0.9};

// Stages with k above 16 take the neutral value given by the caller: 0 for DA and DB, 1 for DMAX.
double table_k(const std::array<double, 17>& t, int k, double beyond) {
  return k >= 0 && k <= 16 ? t[static_cast<std::size_t>(k)] : beyond;
}

// Fraction of the stage in its metastable level (treatment m), from the
// balance of collisional excitation and radiative decay.
double metastable_fraction(const Metastable& d, int m, double T, double n) {
  const double Em = d.EMET[static_cast<std::size_t>(m - 1)];
  if (Em <= 0.0) return 0.0;
  const double e = std::exp(-EV_K * Em / T);
  const double sT = std::sqrt(T);
  switch (m) {
    // Each term reaches half its strength where n equals its coefficient times sqrt(T). The
    // fraction runs from 0.01 e at low density to 0.9 e at high density.
    case 1: return 0.1 * e * (0.1 + 8.4 * n / (n + d.A1 * sT) + 0.5 * n / (n + d.B1 * sT));
    case 2: return 0.666 * e * n / (n + d.C2 * sT);
    case 3: return 0.25 * e * n / (n + d.D3 * sT);
    default: return 0.1 * e * (0.1 + 8.4 * n / (n + d.A4 * sT) + 0.5 * n / (n + d.B4 * sT));
  }
}

// Ionisation (steps 1-4) and recombination (steps 5-8) of every stage.
void stage_rates(double T, int Z, double DENE, bool METAON, ELEMDAT& el) {
  const int m_el = element_index(Z);
  if (m_el == 0) core::fatal({fortio::list_line(" NQUIL: NO DATA FOR Z =", Z)}, "NQUIL");
  const Metastable& met = MET[static_cast<std::size_t>(m_el - 1)];
  const double sT = std::sqrt(T);
  const double T6 = T * 1e-6;
  int OFF = 0;
  for (int I = 1; I <= Z; ++I) {
    const double q = I;
    const int k = Z - I;
    el.RATION(I) = CION(Z, I, el.IP(I), T);
    double FM = 0.0;
    const int m = METIDX(k);
    if (k > 1 && METAON && m > 0) {
      FM = metastable_fraction(met, m, T, DENE);
      el.FMET(m) = FM;
      // Ionisation from the metastable level needs EMET less energy, so the rate is a mean of both
      // levels weighted by FM. FMET, stored just above, is what GAUNT reads later.
      el.RATION(I) = (1.0 - FM) * el.RATION(I) + FM * CION(Z, I, el.IP(I) - met.EMET[static_cast<std::size_t>(m - 1)], T);
    }
    // Inner-shell ionisation, computed as for the stage with 10 electrons (k >= 10) or 2
    // electrons, with the threshold EIN.
    if (k > 1) el.RATION(I) += CION(Z, Z - (k >= 10 ? 9 : 1), el.EIN(I), T);
    el.RATION(I) += AUTOIN(Z, I, T);

    const double lam = q * q / (6.34 * T6);
    // Hydrogenic recombination summed over all levels. For ions that still hold electrons the
    // filled shells are then subtracted and the valence shell is added separately.
    el.RATREC(I) = 2.07e-11 * q * q * (0.4288 + 0.5 * std::log(lam) + 0.469 * std::pow(lam, -1.0 / 3.0)) / sT;
    if (I < Z) {
      // The 0.1 keeps truncation from losing a shell when the value lies just below a whole
      // number.
      const int ng = static_cast<int>(GND(k) + 0.1);
      for (int n = 1; n <= ng; ++n) {
        const double x = lam / (n * n);
        el.RATREC(I) -= SEATON(x, n) * std::sqrt(x) * 5.197e-14 * q;
      }
      // The sum and the subtracted shells are separate fits, so the difference can dip below zero;
      // it is cut off before V and G are added.
      el.RATREC(I) = std::max(el.RATREC(I), 0.0);
      const double G = k <= 17 ? GREC(el, Z, I, el.IP(I), T) : 0.0;
      double V = 0.0;
      if (k == 2 || k == 3 || k >= 10) {
        const int j0 = k == 12 ? 3 : 1;
        const double Ex = el.IP(I) - (k < 17 ? el.ELIN(OFF + j0) : 0.0);
        // Written as a negated comparison so that a NaN is caught too, before Ex enters the square
        // roots.
        if (!(Ex > 0.0))
          core::fatal({fortio::list_line(" NQUIL: VALENCE BINDING ENERGY", Ex, "OF Z =", Z, "STAGE", I)}, "NQUIL");
        // Effective quantum number of the valence electron: q = 2 with Ex = 13.595 eV gives nu =
        // 2.
        const double nu = q * std::sqrt(13.595 / Ex);
        V = 2.599e-14 * q * std::sqrt(EV_K * Ex / T) * SEATON(lam / (nu * nu), nu) * EFFNEW(k, T, q, Z) / (nu * nu);
      }
      el.RATREC(I) += V + G;
    }

    if (I >= 2) {
      const double z = I - 1;
      const double y = std::pow(DENE / std::pow(z, 7), 0.2);
      // No suppression below y = 3, which for z = 1 means densities under 3^5 = 243 cm^-3.
      const double DS = y < 3.0 ? 1.0 : 1.0 / (1.0 + (table_k(DA, k, 0.0) / z + table_k(DB, k, 0.0)) * y);
      // DMAX caps the factor even at low density: k = 12 never exceeds 0.6.
      const double sup = std::min(DS, table_k(DMAX, k, 1.0));
      double DR = 0.0;
      for (int j = 1; j <= 3 * el.NJ(I); ++j) DR += ALPHADI(el, Z, I, j, OFF + j, T) * sup;
      if (m > 0) {
        const double A = std::sqrt(z) * std::pow(z + 1.0, 2.5) / std::sqrt(z * z + 13.4);
        DR = (1.0 - FM) * DR + FM * DIMET(Z, I, T, A, DS);
      }
      el.RATREC(I - 1) += DR + ALFLO(Z, I, T);
    }
    OFF += 3 * el.NJ(I);
  }
}

// Charge transfer with hydrogen and helium, added to every stage.
void charge_transfer(double T, int Z, const XRAYDAT& xr, ELEMDAT& el) {
  const double HF = el.HRATIO / (el.HRATIO + 1.0);
  const double AHe = std::pow(10.0, xr.ABLOG(1) - 12.0);
  const double f0 = el.FHE1, f1 = el.FHE2;
  // Hydrogen nuclei per electron, which turns the transfer rates into rates per electron. Fully
  // ionised gas with AHe = 0.1 gives 1 / 1.203 = 0.83; the 0.003 keeps the divisor above zero in
  // neutral gas.
  const double nH_ne = 1.0 / (HF + 0.003 + AHe * f1 + 2.0 * AHe * (1.0 - f0 - f1));
  el.RATION(Z + 1) = 0.0;
  el.RATREC(0) = 0.0;
  for (int k = 1; k <= Z + 1; ++k) {
    el.RATION(k) += nH_ne * HF * CTHI(Z, k, T) + f1 * AHe * CTHEI(Z, k, T);
    el.RATREC(k) += (1.0 - HF) * nH_ne * CTHR(Z, k + 1, T) + f0 * AHe * CTHER(Z, k + 1, T);
  }
}

// Stage fractions from the ratios N(k)/N(k+1) = RATREC(k)/RATION(k), the
// negligible stages at either end left at zero.
void stage_fractions(double T, int Z, ELEMDAT& el) {
  std::array<double, NXION + 2> R{};  // R[k], k = 0..Z; R[0] = 0 below stage 1
  std::array<double, NXION + 2> P{};
  int kmin = 1, kmax = Z + 1;
  for (int k = 1; k <= Z; ++k) {
    el.RATREC(k) = std::fabs(el.RATREC(k));
    // With no ionisation the ratio 1e6 exceeds the 1e5 limit below, so stage k becomes the highest
    // one kept.
    R[k] = el.RATION(k) <= 0.0 ? 1e6 : el.RATREC(k) / el.RATION(k);
    // Holds the ratio under the 1e5 limit, so a very hot plasma is not cut off at the neutral
    // stage.
    if (k == 1 && T >= 1e8) R[1] = std::min(R[1], 1e4);
    if (R[k] < 1e-5) kmin = k + 1;
    if (R[k] >= 1e5) {
      kmax = k;
      break;
    }
  }
  double S = 1.0;
  if (kmin != Z + 1) {
    // P[j] becomes N(j-1)/N(kmax), built downwards from the top. With Z = 2, R[1] = 0.5 and R[2] =
    // 2, P[3] = 2 and P[2] = 1, so S = 4 and the fractions are 0.25, 0.5 and 0.25.
    P[kmax] = R[kmax - 1];
    for (int j = kmax - 1; j >= kmin + 1; --j) P[j] = R[j - 1] * P[j + 1];
    if (kmin == kmax) {
      S += P[kmax];
    } else {
      for (int j = kmin + 1; j <= kmax; ++j) S += P[j];
    }
  }
  for (int j = 1; j <= Z + 1; ++j) el.CONC(j) = 0.0;
  el.CONC(kmax) = 1.0 / S;
  for (int j = kmin; j <= kmax - 1; ++j) el.CONC(j) = P[j + 1] * el.CONC(kmax);
}

}  // namespace

// The arrays are cleared first because later steps add to them and untreated FMET entries must
// read 0. Charge transfer has to precede the fractions. With SKIPBAL the rates and FMET are
// renewed, but CONC keeps the values it had.
void NQUIL(double T, int Z, double DENE, const BalanceOptions& opt, const XRAYDAT& xr, ELEMDAT& el) {
  if (Z < 1 || Z >= NXION) core::fatal({fortio::list_line(" NQUIL: NUCLEAR CHARGE", Z, "OUT OF RANGE")}, "NQUIL");
  el.FMET.fill(0.0);
  el.RATION.fill(0.0);
  el.RATREC.fill(0.0);
  stage_rates(T, Z, DENE, opt.METAON, el);
  if (opt.CTON) charge_transfer(T, Z, xr, el);
  if (!opt.SKIPBAL) stage_fractions(T, Z, el);
}

}  // namespace nlte::xray
