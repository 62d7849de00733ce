// \brief The continuum opacity and source function at a wavelength of the
// formal solution.
#include "formal/model/continuum_opacity.hpp"

#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace formal {

// Locates ascending grid wavelengths in the continuum table, then interpolates there. FREOPAC's
// interval and position serve as K and Y of OPACITC, which reads entries K and K+1 through
// power_law. With table values 1 and 100, Y = 0.5 gives 10; with 0 and 100 it gives 50.
double power_law(double q1, double q2, double Y) {
  if (q1 > 0.0 && q2 > 0.0) return q1 * std::pow(q2 / q1, Y);
  return q1 + (q2 - q1) * Y;
}

void FREOPAC(const core::Array1<double>& WAVEL, int NFACT, const core::Array1<double>& WOPAC, int NOPAC,
             core::Array1<double>& YOPAC, core::Array1<int>& KOPAC) {
  int k0 = 1;
  for (int j = 1; j <= NFACT; ++j) {
    const double W = WAVEL(j);
    bool found = false;
    int k = k0;
    for (; k <= NOPAC - 1; ++k) {
      const double W1 = WOPAC(k), W2 = WOPAC(k + 1);
      if (W1 <= W && W < W2) {
        YOPAC(j) = std::log10(W / W1) / std::log10(W2 / W1);
      } else if (std::abs(W - W2) < 1e-6 * W) {
        // A wavelength equal to W2 ends interval k instead of starting k + 1, so the last table
        // point still has an interval with a right neighbour.
        YOPAC(j) = 1.0;
      } else if (std::abs(W - W1) < 1e-6 * W) {
        YOPAC(j) = 0.0;
      } else {
        continue;
      }
      KOPAC(j) = k;
      found = true;
      break;
    }
    if (!found) {
      const int KX = k - 1 >= 1 ? k - 1 : 1;
      const double W1 = KX <= NOPAC ? WOPAC(KX) : 0.0, W2 = KX + 1 <= NOPAC ? WOPAC(KX + 1) : 0.0;
      core::fatal({fortio::list_line("WAVEL NOT FOUND IN WOPAC"),
                   fortio::list_line("  K=", j, " KX=", KX, " W=", W, " W1=", W1, " W2=", W2)},
                  " WAVEL NOT FOUND IN WOPAC");
    }
    // The next search starts here and never steps back, so a descending WAVEL could miss its
    // interval and stop the run.
    k0 = KOPAC(j);
  }
}

BoundaryOpacity OPACITC(const ContinuumTables& t, int K, double Y, bool CONTPASS, int N, core::Array1<double>& OPACC,
                        core::Array1<double>& SCONT) {
  BoundaryOpacity b;
  b.OPRBND = power_law(t.OPRATIO(K), t.OPRATIO(K + 1), Y);
  b.OPABND = power_law(t.COPBOT(K), t.COPBOT(K + 1), Y);
  const core::Array2<double>& E = CONTPASS ? t.CEMISC : t.CEMIS;
  for (int L = 1; L <= N; ++L) {
    OPACC(L) = power_law(t.COPAC(L, K), t.COPAC(L, K + 1), Y);
    // The negated test also catches NaN, before the division below uses the opacity.
    if (!(OPACC(L) > 0.0))
      core::fatal({fortio::list_line("OPACITC: CONTINUUM OPACITY", OPACC(L), " AT DEPTH", L, " INTERVAL", K)},
                  "OPACITC: CONTINUUM OPACITY NOT POSITIVE");
    SCONT(L) = power_law(E(L, K), E(L, K + 1), Y) / OPACC(L);
  }
  return b;
}

}  // namespace formal
