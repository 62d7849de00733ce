// \brief Sorted bound-free edges, the continuum frequency grid around them
// and its integration weights.
#include "radtherm/frequency_grid.hpp"

#include <cmath>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/integration_weights.hpp"
#include "numerics/sorting.hpp"

namespace radtherm {

namespace {

// Wavenumbers (Kayser) of the points below the first edge: the far-infrared
// tail of the Planck function.
constexpr double FIXED[13] = {0.166666667, 0.5,     8.333333333, 100.0,    166.66667, 400.0,  833.33333,
                              2000.0,      2857.0,  12186.205,   27418.67, 35009.78,  48756.7};

// The grid while it is built: points in increasing wavenumber with marks.
struct GridBuild {
  std::vector<double> FR;
  std::vector<int> IPOS;
  std::size_t limit;

  // Appends x with its mark when it lies above the last point.
  void append(double x, int mark) {
    if (!FR.empty() && !(x > FR.back())) return;
    if (FR.size() == limit)
      core::fatal({fortio::list_line(" FREGRID: MORE THAN", static_cast<int>(limit), " FREQUENCY POINTS")},
                  "FREGRID: TOO MANY FREQUENCY POINTS");
    FR.push_back(x);
    IPOS.push_back(mark);
  }
};

// FRESTEP: the points X0 + k DX for k = I1 ISTEP, (I1 + 1) ISTEP, ..., I2
// ISTEP, each appended with MARK when it lies above the last point.
void FRESTEP(int I1, int I2, int ISTEP, int MARK, double X0, double DX, GridBuild& g) {
  for (int k = I1; k <= I2; ++k) g.append(X0 + k * ISTEP * DX, MARK);
}

// FREBIG: the grid merged with the flux-table wavenumbers. Flux points
// within the range of the grid are left out; those above its last point are
// appended (only the last of them once a flux point lay within 3 Angstrom
// below a grid point). All edges lie below an appended flux point.
GridBuild FREBIG(const GridBuild& grid, const core::Array1<double>& WLFLUX, int NEDGE) {
  constexpr int NW = atomic::NFLUXW;
  std::vector<double> W(NW + 1);
  for (int k = 1; k <= NW; ++k) W[k] = 1.0 / WLFLUX(NW + 1 - k);
  GridBuild out{{}, {}, NFRMAX};
  const int NGRID = static_cast<int>(grid.FR.size());
  int g = 1, k = 1;
  while (g <= NGRID || k <= NW) {
    if (k > NW) {
      out.append(grid.FR[g - 1], grid.IPOS[g - 1]);
      ++g;
    } else if (g > NGRID) {
      out.append(W[k], NEDGE);
      ++k;
    } else {
      const double FRg = grid.FR[g - 1];
      double b = W[k];
      if (b == FRg) b -= 1e-8;
      if (b >= FRg) {
        out.append(FRg, grid.IPOS[g - 1]);
        ++g;
      } else if (b * FRg / (FRg - b) >= 33333333.333) {
        out.append(FRg, grid.IPOS[g - 1]);
        ++g;
        if (k < NW) k = NW;
      } else {
        ++k;
      }
    }
  }
  return out;
}

// The second entry of FRESTEP: the last grid wavenumber at or beyond the
// wavelength WFR (Angstrom), printed in the first pass.
double grid_wavenumber_at(double WFR, int ITER, const FREQGRID& grid, core::OutputChannel& out) {
  int i = 1;
  while (i <= grid.NF && !(1e8 / grid.FR(i) < WFR)) ++i;
  const int at = i == 1 ? 1 : i - 1;
  if (ITER == 1) out.print("(' WFR =',F10.2,' FR(',I3,') = ',F10.2)", WFR, i - 1, 1e8 / grid.FR(at));
  return grid.FR(at);
}

}  // namespace

void ORDER(int ITER, const SELECT& sel, EDGELIST& edges, FREQGRID& grid) {
  int N = 0;
  for (int u = 1; u <= sel.NSELECT; ++u)
    for (int l = 1; l <= sel.SELNLEV(u); ++l) {
      ++N;
      edges.EDGE(N) = sel.SELFQ(l, u);
      edges.SIG0(N) = sel.SELSIG0(l, u);
      edges.ALPHA(N) = sel.SELALPHA(l, u);
      edges.S(N) = sel.SELS(l, u);
      edges.STAGE(N) = sel.SELSTAGE(u);
      for (int ND = 1; ND <= NDMAX; ++ND) {
        edges.NPOP(N, ND) = sel.POPSEL(l, u, ND);
        edges.NSTAR(N, ND) = sel.POPLTE(l, u, ND);
      }
    }
  edges.NEDGE = N;

  // Selection sort: the smallest of the remaining edges moves to the front,
  // its populations at every depth with it.
  for (int i = 1; i < N; ++i) {
    int m = i;
    for (int j = i + 1; j <= N; ++j)
      if (edges.EDGE(j) < edges.EDGE(m)) m = j;
    if (m == i) continue;
    numerics::ORD(edges.EDGE(i), edges.EDGE(m));
    numerics::ORD(edges.SIG0(i), edges.SIG0(m));
    numerics::ORD(edges.ALPHA(i), edges.ALPHA(m));
    numerics::ORD(edges.S(i), edges.S(m));
    numerics::ORDI(edges.STAGE(i), edges.STAGE(m));
    for (int ND = 1; ND <= NDMAX; ++ND) {
      numerics::ORD(edges.NPOP(i, ND), edges.NPOP(m, ND));
      numerics::ORD(edges.NSTAR(i, ND), edges.NSTAR(m, ND));
    }
  }

  bool changed = ITER == 1 || N != grid.NSTAGES;
  for (int i = 1; i <= N && !changed; ++i) changed = edges.STAGE(i) != grid.STAGES(i);
  if (changed) {
    grid.GRIDNEW = true;
    grid.NSTAGES = N;
    for (int i = 1; i <= N; ++i) grid.STAGES(i) = edges.STAGE(i);
  }
}

void FREGRID(int ITER, const EDGELIST& edges, const core::Array1<double>& WLFLUX, FREQGRID& grid,
             core::OutputChannel& out) {
  const int NEDGE = edges.NEDGE;
  if (NEDGE < 2)
    core::fatal({fortio::list_line(" FREGRID: EDGES=", NEDGE)}, "FREGRID: FEWER THAN TWO BOUND-FREE EDGES");
  GridBuild g{{}, {}, NGRIDMAX};
  for (double x : FIXED)
    if (edges.EDGE(1) > x) g.append(x, 0);

  double spacing = 0.0;  // the step the last edge interval was filled with
  for (int m = 1; m <= NEDGE; ++m) {
    const double E = edges.EDGE(m);
    // A point just below the edge, kept when it is clear of the last point.
    const double D = std::pow(10.0, std::trunc(std::log10(E)) - 5.0);
    const double P = E - 5.0 * D;
    if (g.FR.empty() || P - g.FR.back() > 25.0 * D) g.append(P, m - 1);
    FRESTEP(0, 0, 1, m, E, 0.0, g);
    if (m == NEDGE) break;
    const double G = edges.EDGE(m + 1) - E;
    spacing = G;
    if (G < E / 100.0) continue;
    if (G < E / 20.0) {
      FRESTEP(1, 1, 1, m, E, G / 2.0, g);
    } else {
      spacing = G / 8.0;
      FRESTEP(1, 2, 1, m, E, spacing, g);
      FRESTEP(2, 3, 2, m, E, spacing, g);
    }
  }
  // The tail beyond the last edge: 1, 2, 4, 6, 12, 18 and 24 half steps.
  const double S = spacing / 2.0;
  FRESTEP(1, 2, 1, NEDGE, edges.EDGE(NEDGE), S, g);
  FRESTEP(2, 3, 2, NEDGE, edges.EDGE(NEDGE), S, g);
  FRESTEP(2, 4, 6, NEDGE, edges.EDGE(NEDGE), S, g);

  const GridBuild merged = FREBIG(g, WLFLUX, NEDGE);
  grid.NF = static_cast<int>(merged.FR.size());
  for (int i = 1; i <= grid.NF; ++i) {
    grid.FR(i) = merged.FR[i - 1];
    grid.IPOS(i) = merged.IPOS[i - 1];
  }
  grid.FR10000 = grid_wavenumber_at(10000.0, ITER, grid, out);
  grid.FR2000 = grid_wavenumber_at(2000.0, ITER, grid, out);
}

void grid_weights(FREQGRID& grid) {
  numerics::FREWE(grid.FR.data(), grid.WNU.data(), grid.NF, 4, numerics::FreintRules::grey());
}

}  // namespace radtherm
