// \brief What the tests of the continuum share: a pure-hydrogen gas in LTE
// at a few depth points (levels n = 1..5 with Kramers' cross-sections and
// Saha-Boltzmann populations from the physical constants), the flux-grid
// wavelengths of the shipped data, and the grid built from its edges.
#pragma once

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "atomic/flux_grid.hpp"
#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/grid/edges.hpp"
#include "nlterun/grid/frequency_grid.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"

namespace gridtest {

// CODATA values, cgs.
constexpr double H = 6.62607015e-27, C = 2.99792458e10, K = 1.380649e-16, ME = 9.1093837015e-28;
constexpr double SIGMA_SB = 5.670374419e-5, SIGMA_T = 6.6524587321e-25;
constexpr double RYD_H = 109677.58;  // hydrogen's ionisation wavenumber (Kayser)
constexpr double C2 = 1.4387521282682698;

// The Planck function per Hz at wavenumber nu (Kayser) for x = h c nu / k T.
inline double planck(double nu, double x) { return 2.0 * H * C * nu * nu * nu / std::expm1(x); }

inline atomic::FLUXTAB shipped_flux_wavelengths() {
  const std::string dir = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";
  atomic::FluxGridParameters p;
  if (!atomic::read_flux_grid_parameters(atomic::flux_grid_path(dir, false), p)) return {};
  atomic::FLUXTAB f;
  for (int i = 1; i <= atomic::NFLUXW; ++i) f.WAVEKUR(i) = p.WAVEKUR(i);
  return f;
}

// A hydrogen gas with n_e = n_p at each depth point, in LTE.
struct HydrogenGas {
  std::vector<double> T, ne;
  int NTZ() const { return static_cast<int>(T.size()); }

  // Saha-Boltzmann population of level n at depth L (cm^-3).
  double population(int n, int L) const {
    const double t = T[L - 1];
    const double lambda3 = std::pow(H * H / (2.0 * std::numbers::pi * ME * K * t), 1.5);
    return ne[L - 1] * ne[L - 1] * n * n * lambda3 * std::exp(H * C * RYD_H / (n * n) / (K * t));
  }
  // Kramers' cross-section of level n at wavenumber nu (zero below the edge).
  static double kramers(int n, double nu) {
    const double nu0 = RYD_H / (n * n);
    return nu < nu0 ? 0.0 : 7.907e-18 * n * std::pow(nu0 / nu, 3);
  }

  // One ion slot, hydrogen, with its five levels.
  std::unique_ptr<nlte::SlotEdges> slots() const {
    auto s = std::make_unique<nlte::SlotEdges>();
    s->NSLOT = {1, 0};
    s->IONSYM(1) = "H ";
    s->IONSLT(1) = 1;
    s->ELMSLT(1) = 1;
    s->NLEVSL(1) = 4;
    for (int n = 1; n <= 5; ++n) {
      s->EDGFRQ(n, 1) = RYD_H / (n * n);
      s->EDGALF(n, 1) = 7.907e-18 * n;
      s->EDGBET(n, 1) = 1.0;
      s->EDGS(n, 1) = 3.0;
      for (int L = 1; L <= NTZ(); ++L) s->EDGOCC(L, n, 1) = s->EDGLTE(L, n, 1) = population(n, L);
    }
    return s;
  }

  // The per-depth factors of the opacity.
  void depth_factors(nlte::TDEPTH& td, nlte::STARCON& sc, nlte::DEPCON& dc) const {
    for (int L = 1; L <= NTZ(); ++L) {
      const double t = T[L - 1];
      td.T(L) = t;
      sc.HCKT(L) = C2 / t;
      dc.HCKT2(L) = C2 / (t * t);
      dc.T15(L) = 1.5 / t;
      dc.RKT2(L) = 7.242702976750924e15 / (t * t);
    }
  }
};

// The edges of the gas sorted and its grid of phase 2 built with the
// flux-grid wavelengths.
inline void build_grid(const HydrogenGas& gas, nlte::GridBlocks& grid, core::OutputChannel& out, int NITC = 2) {
  nlte::ORDER(NITC, 1, 0, 10, {false, false, false, true}, false, gas.NTZ(), *gas.slots(), grid.edges);
  nlte::Options opt;
  const nlte::IterationFlags flags;
  opt.shockpar.OSHOCK2 = false;
  opt.modopt.ITBLOCK = 0;
  nlte::GridIteration it;
  it.NITC = NITC;
  it.NIT = 1;
  it.IONCONV = {1, 1};
  it.CONVEL = {"H", "H"};
  static const atomic::FLUXTAB flux = shipped_flux_wavelengths();
  nlte::FREGRID(it, grid.edges, {opt.modopt, flags, opt.optsel, opt.shockpar, gas.NTZ(), 40000.0}, opt.blksamp, flux,
                nullptr, grid, out);
}

}  // namespace gridtest
