// \brief A small atom set (hydrogen, helium, carbon) and a one-temperature
// model for the tests of the LTE ionisation and level populations.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "atomic/atomic_blocks.hpp"
#include "radtherm/blocks.hpp"
#include "radtherm/element_setup.hpp"

namespace radtherm::testing {

// A small atom set: hydrogen (H I, two levels), helium (He I one level,
// He II two levels) and carbon (one stage only).
struct Atoms {
  ELEMTAB elem;
  atomic::LEVDAT lev;
  core::Array1<int> JSTATWK{NELEM};
  core::Array1<double> AWEIGHT{NELEM};
  IONIS ion;
  FLUX59 flux;

  void add_ion(int I, int K, int J, double chi, std::initializer_list<std::pair<double, int>> levels) {
    elem.IONNO(K, J) = I;
    elem.IONMAX(K) = std::max(elem.IONMAX(K), J);
    elem.ENERGY(K, J) = chi;
    int n = 0;
    for (const auto& [E, g] : levels) {
      ++n;
      lev.XLEVEL(n, I) = E;
      lev.GLEV(n, I) = g;
    }
    elem.NLEVIN(K, J) = n;
  }

  Atoms() {
    elem.IONMAX.fill(1);
    JSTATWK.fill(1);
    AWEIGHT.fill(1.0);
    add_ion(1, 1, 1, 109678.8, {{0.0, 2}, {82259.1, 8}});
    add_ion(2, 2, 1, 198310.7, {{0.0, 1}});
    add_ion(3, 2, 2, 438908.9, {{0.0, 2}, {329179.3, 8}});
    add_ion(4, 6, 1, 90000.0, {{0.0, 9}});
    JSTATWK(2) = 1;
    JSTATWK(6) = 6;
    for (int i = 1; i <= atomic::NFLUXW; ++i) {
      flux.WLFLUX(i) = 1e-6 * i;
      flux.FLUX59A(i) = i > 3 ? 1.0 : 0.0;
    }
    for (int K = 1; K <= NELEM; ++K)
      for (int J = 1; J <= KISN; ++J) ion.NLEV(K, J) = elem.NLEVIN(K, J);
  }
};

struct Depth {
  STARPAR star;
  CONSTS cs;
  DEPTHMOD model;
  GEOM geom;
  core::OutputChannel quiet;

  Depth(double T, double nH) {
    star.TEFF = T;
    star.LOGG = 4.0;
    cs = SETCONS(T, false, quiet);
    model.T.fill(T);
    for (int L = 1; L <= NDMAX; ++L) model.HCKT(L) = cs.HCK / T;
    model.XNH0.fill(nH);
    geom.WDIL.fill(0.5);
  }
};

}  // namespace radtherm::testing
