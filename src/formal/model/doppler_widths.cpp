// \brief Reference Doppler velocities per element and their ratio to the
// local Doppler velocity per depth.
#include "formal/model/doppler_widths.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/elements.hpp"
#include "core/fatal.hpp"

namespace formal {

void DOPVEL(double VTMAX, double VTMIN, int IVTVAR, double TEFFF, core::Array2<double>& DOPRAT,
            const core::Array1<double>& VEL, int ND, int NSOUND, FORMPAR& par) {
  // Twice the squared thermal speed of a particle of hydrogen mass; the
  // thermal part stays at the effective temperature at every depth.
  const double TH = 2.0 * FCONST::BOLTZ * TEFFF / FCONST::AMHYD;
  for (int k = 1; k <= NELEM; ++k) par.VDOP(k) = std::sqrt(VTMAX * VTMAX + TH / core::ATMASS[k - 1]);

  if (IVTVAR < 0 || IVTVAR > 4) core::fatal(" WRONG OPTION IVTVAR IN DOPVEL ");
  if (IVTVAR == 0) {
    for (int L = 1; L <= ND; ++L)
      for (int k = 1; k <= NELEM; ++k) DOPRAT(k, L) = 1.0;
    return;
  }
  if (ND > 100) core::fatal(" ND > 100 IN DOPVEL");

  // Squared turbulent velocity per depth.
  std::vector<double> W(ND + 1);
  for (int L = 1; L <= ND; ++L) {
    const double v = par.VMAX * VEL(L);
    switch (IVTVAR) {
      case 1:
        W[L] = std::max(std::pow(VTMAX * VEL(L), 2), VTMIN * VTMIN);
        break;
      case 2:
        W[L] = std::max(std::min(VTMAX * VTMAX, v * v), VTMIN * VTMIN);
        break;
      case 3:
        W[L] = L <= NSOUND ? VTMAX * VTMAX : VTMIN * VTMIN;
        break;
      default:
        W[L] = v > VTMIN ? VTMAX * VTMAX : VTMIN * VTMIN;
        break;
    }
  }
  for (int L = 1; L <= ND; ++L)
    for (int k = 1; k <= NELEM; ++k) DOPRAT(k, L) = par.VDOP(k) / std::sqrt(TH / core::ATMASS[k - 1] + W[L]);
}

}  // namespace formal
