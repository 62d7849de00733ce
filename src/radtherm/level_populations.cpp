// \brief LTE level populations of one element at one depth point.
#include "radtherm/level_populations.hpp"

#include <cmath>

namespace radtherm {

LevelPops NLTERUN(int L, int K, const ELEMTAB& elem, const IONIS& ion, const atomic::LEVDAT& lev,
                  const core::Array1<double>& HCKT, const GEOM& geom, const core::Array1<int>& JSTATWK) {
  LevelPops p;
  const int ILOW = ion.ILOW(L, K), IMAX = ion.IMAX(L, K);
  if (IMAX == 0) return p;
  const double XNH = geom.XNH(L);

  // FRION holds N(J)/N(H) / (1.2 U_J), so this is the Boltzmann population
  // n_I = N(H) N(J)/N(H) g_I exp(-(E_I - E_1) hc/kT) / U_J.
  int OFF = 0;
  for (int J = ILOW; J <= IMAX; ++J) {
    const int M = elem.IONNO(K, J);
    const int n = ion.NLEV(K, J);
    for (int I = 1; I <= n; ++I)
      p.OCC(OFF + I) = XNH * 1.2 * ion.FRION(L, K, J) * lev.GLEV(I, M) *
                       std::exp(-(lev.XLEVEL(I, M) - ion.ELEV1(K, J)) * HCKT(L));
    OFF += n;
  }
  const double next = IMAX < elem.IONMAX(K) ? XNH * 1.2 * ion.FRION(L, K, IMAX + 1) * ion.GSTAT1(K, IMAX + 1)
                                            : XNH * 1.2 * ion.FRTOP(L, K) * JSTATWK(K);
  p.OCC(OFF + 1) = next;

  int S = 1;
  for (int J = ILOW; J <= IMAX; ++J) {
    for (int I = 1; I <= 5 && S + I - 1 <= NOCC; ++I) p.POP5(I, J) = p.OCC(S + I - 1);
    double sum = 0.0;
    for (int I = 0; I < ion.NLEV(K, J); ++I) sum += p.OCC(S + I);
    p.FRACST(J) = sum / XNH;
    S += ion.NLEV(K, J);
  }
  p.POP5(1, IMAX + 1) = next;
  p.FRACST(IMAX + 1) = next / XNH;
  return p;
}

}  // namespace radtherm
