// \brief Line emission of one element of the shock plasma (SINGLE).
#include "nlterun/xray/element_spectrum.hpp"

#include <cmath>

#include "nlterun/xray/excitation_gaunt.hpp"
#include "nlterun/xray/ionisation_balance.hpp"
#include "nlterun/xray/rate_coefficients.hpp"

namespace nlte::xray {

namespace {

constexpr double EV_K = 11590.0;
constexpr double ERG_EV = 1.602e-12;
// The photon energy of a line is 12398/lambda eV in its emissivity.
constexpr double HC_LINE = 12398.0;

}  // namespace

void SINGLE(double T, double DENE, int NE, bool SKIPBAL, LineIdentity& ids, bool METAON, bool CTON,
            const TwoPhotonBins& bins, XRAYDAT& xr, ELEMDAT& el) {
  xr.ABCUR = xr.ABLOG(NE);
  const int Z = xr.NZ(NE);
  el.NJ(Z + 1) = 0;
  el.IP(Z + 1) = 0.0;
  NQUIL(T, Z, DENE, BalanceOptions{SKIPBAL, METAON, CTON}, xr, el);
  // Abundance times 1e23: the emissivity unit is 1e-23 erg cm^3 s^-1.
  const double scale = std::pow(10.0, xr.ABCUR + 11.0);
  const double sT = std::sqrt(T);
  int OFF = 0;
  for (int I = 1; I <= Z; ++I) {
    const int NL = 3 * el.NJ(I);
    if (NL == 0) continue;
    const bool present = el.CONC(I) >= 1e-5;
    for (int j = 1; j <= NL; ++j) {
      const int K = OFF + j;
      if (!(el.WAVL(K) > 0.0)) continue;
      ids.LION(NE, K) = I;
      ids.LNUM(NE, K) = j;
      if (!present) {
        el.EMIS(K) = 0.0;
        continue;
      }
      const double E = el.ELIN(K);
      const double G = GAUNT(T, E, Z, I, j, DENE, el);
      const double D = ALPHADI(el, Z, I, j, K, T);
      // Power through the upper level per ion: dielectronic capture plus
      // collisional excitation, turned from energy E into the photon's.
      const double power = D * E * ERG_EV + 2.72e-15 * el.FOSC(K) * G * std::exp(-EV_K * E / T) / sT;
      el.EMIS(K) = scale * el.CONC(I) * power * HC_LINE / (el.WAVL(K) * E);
    }
    if (I == Z - 1) HESEQ(Z, I, T, DENE, OFF, xr, el, bins);
    if (I == Z) HYSEQ(Z, I, T, DENE, OFF, xr, el, bins);
    OFF += NL;
  }
}

}  // namespace nlte::xray
