// \brief A model for the tests and the benchmark of the ray integration:
// N shells with the radii and velocities given, a grid of wavelengths
// inside one continuum interval, a core shining with the Planck intensity
// at TCORE, no lines until a test puts them in.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "formal/model/lower_boundary.hpp"
#include "formal/spectrum/ray_integration.hpp"

namespace formaltest {

using namespace formal;

struct SpectrumWorld {
  int N;
  core::Array1<double> RR, VEL, TEMP;
  std::unique_ptr<RayGrid> rays;
  core::Array2<double> DOPRAT;
  core::Array1<double> WAVEL{NFLXMAX}, YOPAC{NFLXMAX};
  core::Array1<int> KOPAC{NFLXMAX};
  core::Array2<double> COPAC, CEMIS, CEMISC;
  core::Array1<double> COPBOT{2}, OPRATIO{2};
  ContinuumTables cont{COPAC, CEMIS, CEMISC, COPBOT, OPRATIO};
  std::unique_ptr<BoundaryTable> boundary = std::make_unique<BoundaryTable>();
  std::unique_ptr<FORMCTL> ctl = std::make_unique<FORMCTL>();
  std::unique_ptr<FORMPAR> par = std::make_unique<FORMPAR>();
  std::unique_ptr<LineIndex> index = std::make_unique<LineIndex>();
  std::unique_ptr<LineOpacityTable> lines;
  int NFACT = 0;
  double XCORE = 3.0;
  bool OPTBLOCK = true;

  // radius(t) and velocity(r) (units of VMAX) with t = (N - L)/(N - 1)
  // running from 0 at the core to 1 outside; the continuum opacity chi(L)
  // and source function S(L) per depth, the same at both ends of the
  // continuum interval.
  SpectrumWorld(int n, int NCORE, const std::function<double(double)>& radius,
                const std::function<double(double)>& velocity, const std::vector<double>& grid, double TCORE,
                double VMAX)
      : N(n), RR(n), VEL(n), TEMP(n), DOPRAT(NELEM, n), COPAC(n, 2), CEMIS(n, 2), CEMISC(n, 2) {
    for (int L = 1; L <= N; ++L) {
      RR(L) = radius((N - L) / (N - 1.0));
      VEL(L) = velocity(RR(L));
      TEMP(L) = TCORE;
      for (int k = 1; k <= NELEM; ++k) DOPRAT(k, L) = 1.0;
    }
    COPBOT(1) = COPBOT(2) = OPRATIO(1) = OPRATIO(2) = 1.0;
    rays = std::make_unique<RayGrid>(N, NCORE);
    PZGRID(RR, VEL, *rays);
    WEIGH12(RR, *rays);
    NFACT = static_cast<int>(grid.size());
    for (int K = 1; K <= NFACT; ++K) WAVEL(K) = grid[static_cast<std::size_t>(K - 1)];
    core::Array1<double> WOPAC{2};
    WOPAC(1) = 0.9 * WAVEL(1);
    WOPAC(2) = 1.1 * WAVEL(NFACT);
    FREOPAC(WAVEL, NFACT, WOPAC, 2, YOPAC, KOPAC);
    boundary->WLFIRST = 1e30;  // the Planck function at TRADMIN everywhere
    boundary->TRADMIN = TCORE;
    par->VMAX = VMAX;
    par->COVERV = FCONST::CLIGHT / VMAX;
    lines = std::make_unique<LineOpacityTable>(0, N);
  }

  void continuum(const std::function<double(int)>& chi, const std::function<double(int)>& S) {
    for (int L = 1; L <= N; ++L)
      for (int c = 1; c <= 2; ++c) {
        COPAC(L, c) = chi(L);
        CEMIS(L, c) = CEMISC(L, c) = chi(L) * S(L);
      }
  }

  SpectrumSetup setup() const {
    return SpectrumSetup{*rays, RR, TEMP, DOPRAT, WAVEL, YOPAC, KOPAC, cont, *boundary, *ctl, *par, *index,
                         *lines, XCORE, OPTBLOCK, {}};
  }
};

}  // namespace formaltest
