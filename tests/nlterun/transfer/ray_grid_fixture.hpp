// \brief A radial grid and its impact-parameter rays as the transfer set-up
// builds them: radii falling from RMAX to 1, NCORE core rays evenly spaced
// up to p = 0.99 (in the nebular geometry the central ray, one at 0.001 and
// the others evenly spaced above it), then one ray tangent to every radius.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/array.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/transfer/ray_weights.hpp"

namespace transfer_test {

struct RayGridFixture {
  int ND, NCORE, NP;
  core::Array1<double> RINT, PIMP;
  core::Array2<double> ZRAY;

  // Radii 1 + (RMAX - 1) x^3 for x evenly spaced: dense near the core.
  // The arrays hold at least NDMAX points, as the program's do.
  RayGridFixture(int nd, int ncore, double RMAX, bool nebula = false)
      : ND(nd), NCORE(ncore), NP(ncore + nd), RINT(std::max(nd, nlte::NDMAX)), PIMP(ncore + std::max(nd, nlte::NDMAX)),
        ZRAY(std::max(nd, nlte::NDMAX), ncore + std::max(nd, nlte::NDMAX)) {
    for (int l = 1; l <= ND; ++l) {
      const double x = double(ND - l) / (ND - 1);
      RINT(l) = 1.0 + (RMAX - 1.0) * x * x * x;
    }
    for (int i = 1; i <= NCORE; ++i) PIMP(i) = 0.99 * (i - 1) / (NCORE - 1);
    if (nebula) {
      PIMP(2) = 0.001;
      for (int i = 1; i <= NCORE - 2; ++i) PIMP(i + 2) = 0.99 * i / (NCORE - 2);
    }
    for (int m = 1; m <= ND; ++m) PIMP(NCORE + m) = RINT(ND + 1 - m);
    for (int j = 1; j <= NP; ++j)
      for (int l = 1; l <= std::min(ND, NP + 1 - j); ++l)
        ZRAY(l, j) = std::sqrt(std::max(0.0, RINT(l) * RINT(l) - PIMP(j) * PIMP(j)));
  }
  nlte::RayGrid grid() { return {.ND = ND, .NP = NP, .RINT = RINT, .PIMP = PIMP, .ZRAY = ZRAY}; }
};

}  // namespace transfer_test
