// \brief A model for the tests of the line strength and the reduction:
// 41 depth points, iron in stages 2 and 3, and a pass over it.
#pragma once

#include <cmath>
#include <memory>

#include "formal/linelist/line_reduction.hpp"
#include "formal/linelist/line_strength.hpp"

namespace formaltest {

using namespace formal;

constexpr int ND = NDMAX;
constexpr double HC_K = 1.4388e8;  // hc/k in Angstrom K

// Planck intensity at a wavelength in Angstrom with the constants of the
// photon occupation number lambda^3 J / (2hc) = 2.51699e-9 lambda^3 J.
inline double planck(double lambda, double T) {
  return 1.0 / (2.51699e-9 * lambda * lambda * lambda) / (std::exp(HC_K / (lambda * T)) - 1.0);
}

// A model of 41 depth points: densities 1e10 (hydrogen) and 1.2e10
// (electrons), iron (26) in stages 2..3 everywhere, 10 levels per stage,
// lower-level occupation 1e-3 and upper 2e-4 at every level, Doppler
// velocity 1e6 cm/s, steepest gradient at depth 20 with a flow time over it
// of 0.5 s.
struct World {
  std::unique_ptr<FORMCTL> ctl = std::make_unique<FORMCTL>();
  std::unique_ptr<FORMPAR> par = std::make_unique<FORMPAR>();
  std::unique_ptr<FLINES> flines = std::make_unique<FLINES>();
  ElementFlags flags;
  core::Array1<double> XNEF{ND}, HYDN{ND};
  core::Array2<int> ILOW{ND, NELEM}, IMAX{ND, NELEM};
  core::Array3<double> OCC{151, NELEM, ND}, DEPCO{151, NELEM, ND};
  core::Array2<double> XJ2{nlte::NFMAX, ND};
  std::unique_ptr<nlte::FREQGRID> fg = std::make_unique<nlte::FREQGRID>();
  core::Array1<double> XSAMP{2000};
  core::Array1<int> IXSAMP{2000};
  core::Array1<double> SAMPSHIFT{ND}, ESCANG{ND}, COLFAC{ND}, DOPSHIFT{ND}, TAUFAC{ND};
  StrengthModel model{XNEF, HYDN, ILOW, IMAX, *flines, *ctl, *par, ND};
  StrengthField field{OCC,      DEPCO,  XJ2,    *fg,     XSAMP,  IXSAMP, true, 0, 0.0, 0.0,
                      SAMPSHIFT, ESCANG, COLFAC, DOPSHIFT, TAUFAC, 1,      false};
  BoundaryIntensity XIPHOT = [](double) { return 2.0; };

  World() {
    for (int k = 1; k <= ND; ++k) {
      XNEF(k) = 1.2e10;
      HYDN(k) = 1e10;
      ILOW(k, 26) = 2;
      IMAX(k, 26) = 3;
      ctl->TEMPEXT(k) = 20000.0;
      SAMPSHIFT(k) = ESCANG(k) = DOPSHIFT(k) = 1.0;
      for (int i = 1; i <= 151; ++i) DEPCO(i, 26, k) = 1.0;
    }
    for (int i = 1; i <= 20; ++i)
      for (int k = 1; k <= ND; ++k) OCC(i, 26, k) = (i % 10 == 1) ? 1e-3 : 2e-4;  // level 1 of each stage lower
    flines->NLEVF(26, 2) = flines->NLEVF(26, 3) = 10;
    flines->LEVOFF(26, 2) = 0;
    flines->LEVOFF(26, 3) = 10;
    for (int K = 1; K <= NELEM; ++K) {
      flags.LCONST(K) = 1;
      par->VDOP(K) = 1e6;
    }
    par->LGRADMAX = 20;
    par->TFLOW = 1.0;
    par->GRADMAX = 2.0;
  }
  // Line of Fe III (stage 3), lower level 1, upper `up`, at `lambda` A.
  SelectedLine line(double lambda, double gf, int up, int stage = 3) const {
    SelectedLine l;
    l.WLINE = static_cast<float>(1e8 / lambda);
    l.GF = static_cast<float>(gf);
    l.KEL = 26;
    l.ION = stage;
    l.LOW = 1;
    l.UP = up;
    return l;
  }
  LineStrength measure(const SelectedLine& l, double SMIN) const {
    return line_strength(l, SMIN, par->TFLOW / par->GRADMAX, model, flags, field, XIPHOT);
  }
};

// (nl - nu) 0.02654 gf lambda 1.2 n_H / (sigma_T n_e v_D) for nl = 1e-3,
// nu = 2e-4, gf = 0.5, lambda = 1e-5 cm, n_H = 1e10, n_e = 1.2e10, v_D = 1e6.
constexpr double HAND_STRENGTH = 159495174.91274986;


// A pass over the World's model keeping lines stronger than a tenth of the
// strong lines' strength, with the given upper limit and switch wavelength.
struct Pass {
  World w;
  ReductionSettings set;
  Pass(double WLMAX, double ASWITCH) {
    set.WLMIN = 900.0;
    set.WLMAX = set.ANGSTMA = WLMAX;
    set.TEFF = 40000.0;
    set.OPTNOP = true;
    w.ctl->STRMIN1 = w.ctl->STRMIN2 = 0.1 * HAND_STRENGTH;
    w.ctl->ASWITCH = ASWITCH;
    w.par->VMAX = 2e8;
  }
};

}  // namespace formaltest
