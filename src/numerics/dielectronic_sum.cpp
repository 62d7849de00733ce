// \brief Dielectronic recombination and its inverse of one ion at one depth
// point, summed over the stabilising transitions.
#include "numerics/dielectronic_sum.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace numerics {

namespace {

// Mean intensity at nu, linear in frequency between the grid points around
// it; nu lies within FREQ(1)..FREQ(NF).
double intensity_at(double nu, const double* FREQ, int NF, const double* XJ) {
  // k: the last grid point at or below nu.
  const int k = static_cast<int>(std::upper_bound(FREQ, FREQ + NF, nu) - FREQ);
  if (nu == FREQ[k - 1]) return XJ[k - 1];
  const double w = (nu - FREQ[k - 1]) / (FREQ[k] - FREQ[k - 1]);
  return XJ[k - 1] + w * (XJ[k] - XJ[k - 1]);
}

}  // namespace

void BFDRCF(const double* FDR, const double* FRQDR, double XLTE, int NDR, const double* FREQ, int NF,
            const double* XJ, double HCKT, double& RJI, double& RIJLOG) {
  if (NDR < 0 || NF < 2 || !(HCKT > 0.0 && std::isfinite(HCKT)) || !std::isfinite(XLTE))
    core::fatal({fortio::list_line(" BFDRCF: NDR=", NDR, " NF=", NF, " HCKT=", HCKT, " XLTE=", XLTE)},
                "BFDRCF: WRONG ARGUMENT");
  double SREC = 0.0;
  double SION = 0.0;
  int used = 0;
  for (int m = 1; m <= NDR; ++m) {
    if (std::isnan(FDR[m - 1]))
      core::fatal({fortio::list_line(" BFDRCF: TRANSITION", m, " FDR=", FDR[m - 1])}, "BFDRCF: WRONG ARGUMENT");
    if (!(FDR[m - 1] > 1e-7)) continue;
    const double nu = FRQDR[m - 1];
    if (!(nu > 0.0 && std::isfinite(nu)))
      core::fatal({fortio::list_line(" BFDRCF: TRANSITION", m, " FRQDR=", nu)}, "BFDRCF: WRONG ARGUMENT");
    if (nu < FREQ[0] || nu > FREQ[NF - 1])
      core::fatal({fortio::list_line(" BFDRCF: TRANSITION", m, " FRQDR=", nu),
                   fortio::list_line(" FREQ(1)=", FREQ[0], " FREQ(NF)=", FREQ[NF - 1])},
                  "BFDRCF: TRANSITION OUTSIDE THE FREQUENCY GRID");
    const double J = intensity_at(nu, FREQ, NF, XJ);
    const double X = 1.6789084e15 * FDR[m - 1] / nu;
    SREC += X * std::exp(-nu * HCKT) * (3.9729677e-16 * nu * nu * nu + J);
    SION += X * J;
    ++used;
  }
  if (!(SION > 0.0 && std::isfinite(SION) && std::isfinite(SREC)))
    core::fatal({fortio::list_line(" BFDRCF: TRANSITIONS USED=", used, " SUM X*J=", SION, " SUM RECOMB=", SREC)},
                "BFDRCF: SUM OF X*J NOT POSITIVE");
  RJI = SREC * XLTE;
  RIJLOG = std::log10(SION);
}

}  // namespace numerics
