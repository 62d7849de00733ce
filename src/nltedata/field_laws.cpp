// \brief A nebula's field as the star's disk and a diffuse sky.
#include "nltedata/field_laws.hpp"

#include <algorithm>

namespace nlte {

std::array<double, 4> nebula_field_laws(double J, double H, double Ic, const HYDGRID& hyd, int L) {
  const double W = hyd.dilm(7, L), D6 = hyd.dilm(6, L), D8 = hyd.dilm(8, L), D9 = hyd.dilm(9, L);
  const double mu = hyd.dilm(15, L);
  const double core = std::max(Ic, 0.0);
  // What the sky carries: J_s = a D9 - b D6 and H_s = -a D6 + b D8/3 for
  // the law a + b mu over -1 <= mu <= mu*.
  const double Js = J - W * core, Hs = H - D6 * core;
  if (!(Js > 0.0)) return {0.0, 0.0, 0.0, core};
  const double det = D9 * D8 / 3.0 - D6 * D6;
  double a = (Js * D8 / 3.0 + D6 * Hs) / det, b = (D9 * Hs + D6 * Js) / det;
  if (a - b < 0.0) {
    // More outward-peaked than a linear law can be: I = a (1 + mu).
    a = Js / (D9 - D6);
    b = a;
  } else if (a + b * mu < 0.0) {
    // More inward-peaked: I = a (1 - mu/mu*), or isotropic when the core
    // fills half the sky.
    if (mu > 0.0) {
      a = Js / (D9 + D6 / mu);
      b = -a / mu;
    } else {
      a = Js / D9;
      b = 0.0;
    }
  }
  return {b, 0.0, a, core};
}

}  // namespace nlte
