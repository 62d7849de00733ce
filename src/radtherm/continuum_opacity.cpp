// \brief Free-free Gaunt factors, the stages whose edges enter the
// continuum, the free-free ions and the monochromatic continuum opacity.
#include "radtherm/continuum_opacity.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace radtherm {

// Free-free Gaunt fits are cached per charge and depth, stages with bound-free edges are selected,
// and both feed the opacity sum at one frequency. The cache must be filled for the current
// temperatures before GFF or OPACITY reads it. SELOPA has to handle depth point 1 first, because
// the stages and edge constants stored there serve every later point. It also needs the elements
// in the same order at each point, with SELCOUNT restarted from zero, since that counter alone
// pairs an element with its entry. OCCFF likewise only appends, so NION must start from zero
// before the first element of a depth.
void fill_gaunt_cache(const core::Array1<double>& T, GAUNTFF& gaunt) {
  for (int ND = 1; ND <= NDMAX; ++ND)
    for (int Z = 1; Z <= NZFF; ++Z) {
      const GauntFit f = GFFINIT(Z, T(ND));
      gaunt.Y0(Z, ND) = f.Y0;
      for (int i = 1; i <= 8; ++i) gaunt.GCOEF(i, Z, ND) = f.GCOEF[i - 1];
    }
  gaunt.GAUNTSET = true;
}

double GFF(double NU, double T, int Z, int ND, const GAUNTFF& gaunt) {
  const double Y0 = gaunt.Y0(Z, ND);
  // A cached Y0 of exactly 100 sends the call to GFREE before the series variable is formed. The
  // exact comparison holds because the cache stores Y0 unchanged.
  if (Y0 == 100.0) return GFREE(NU, T, Z);
  const double y = atomic::hummer_frequency_variable(NU, Y0);
  if (std::abs(y) > 2.0) return GFREE(NU, T, Z);
  // Passing the address of the first coefficient relies on the first index of GCOEF running
  // contiguously in memory.
  return atomic::hummer_frequency_series(&gaunt.GCOEF(1, Z, ND), y);
}

namespace {

// The LTE population of level slot l of a stage from the ground population
// of the next stage (Saha-Boltzmann), or a stop when it cannot be computed.
double lte_population(double next_ground, double GRAT, double FQ1, const ContinuumDepth& d, int ND, int K) {
  const double v =
      next_ground * GRAT * d.ELNH(ND) * d.XNH(ND) * std::exp(FQ1 * d.HCKT(ND)) / std::pow(d.T(ND), 1.5);
  // The exponential overflows once FQ1 * HCKT exceeds about 709. That gives infinity, or NaN when
  // next_ground is 0, and either would spread into the opacity at every frequency above the edge.
  if (!std::isfinite(v))
    core::fatal({fortio::list_line(" SELOPA: ELEMENT K=", K, " NT=", ND, " EDGE=", FQ1, " T=", d.T(ND))},
                "SELOPA: LTE POPULATION OF AN EDGE LEVEL NOT FINITE");
  return v;
}

// The stage among 1..JHIGH with the largest ground population (the first of
// equal ones), 0 when none is populated; `skip` is left out of the search.
int most_populated(const LevelPops& p, int JHIGH, int skip) {
  int j = 0;
  double best = 0.0;
  for (int J = 1; J <= JHIGH; ++J)
    if (J != skip && p.POP5(1, J) > best) {
      best = p.POP5(1, J);
      j = J;
    }
  return j;
}

std::vector<int> column(const core::Array2<int>& A, int K) {
  std::vector<int> v;
  for (int L = 1; L <= NDMAX; ++L) v.push_back(A(L, K));
  return v;
}

}  // namespace

void SELOPA(const ElementEdges& el, const ContinuumDepth& d, const IONIS& ion, SELECT& sel, core::OutputChannel& out) {
  const int K = el.K, ND = el.ND;
  for (int c = 1; c <= 2; ++c) {
    // A full table skips the remaining choices. SELCOUNT reaches the limit at the same element at
    // every depth, so the entries stay aligned.
    if (sel.SELCOUNT == NSELMAX) continue;
    if (K == 1 && c == 2) {
      if (ND == 1) sel.JSEL2(1) = 0;
      continue;
    }
    if (ND == 1) {
      // The second pass leaves out the first choice: ground populations 2, 7, 5 give JSEL1 = 2 and
      // JSEL2 = 3. A skip of 0 excludes nothing, since stages count from 1.
      const int j = most_populated(el.pops, el.JHIGH, c == 2 ? sel.JSEL1(K) : 0);
      (c == 1 ? sel.JSEL1 : sel.JSEL2)(K) = j;
      if (j == 0) continue;
      const int n = ++sel.SELCOUNT;
      sel.SELSTAGE(n) = j;
      sel.SELNLEV(n) = std::min(NEDGL, ion.NLEV(K, j));
      for (int l = 1; l <= NEDGL; ++l) {
        // Slots beyond the stage's level count get zero edge data, so nothing from an earlier
        // selection remains in them.
        const bool level = l <= sel.SELNLEV(n);
        sel.POPSEL(l, n, 1) = el.pops.POP5(l, j);
        sel.FQ1SAVE(l, n) = level ? el.edges.FQ1(l, j) : 0.0;
        sel.GRATSAVE(l, n) = level ? el.edges.GRAT(l, j) : 0.0;
        sel.SELFQ(l, n) = level ? el.edges.FQKT(l, j) : 0.0;
        sel.SELSIG0(l, n) = level ? el.edges.SIG0(l, j) : 0.0;
        sel.SELALPHA(l, n) = level ? el.edges.ALPHA(l, j) : 0.0;
        sel.SELS(l, n) = level ? el.edges.S(l, j) : 0.0;
        sel.POPLTE(l, n, 1) =
            level ? lte_population(el.pops.POP5(1, j + 1), sel.GRATSAVE(l, n), sel.FQ1SAVE(l, n), d, 1, K) : 0.0;
        if (level && sel.POPLTE(l, n, 1) == 0.0) {
          out.print_list(" NN=", l, " ITHR=", n, " NT=", ND, " JG=", j);
          out.print_list(" ");
          out.print_list(" OCCGL(1,JG)=", el.pops.POP5(1, j + 1));
        }
      }
      continue;
    }
    // The stage from depth point 1 is kept even if another dominates here, because an entry has
    // one set of edge constants for all depths.
    const int j = c == 1 ? sel.JSEL1(K) : sel.JSEL2(K);
    if (j == 0) continue;
    const int n = ++sel.SELCOUNT;
    for (int l = 1; l <= NEDGL; ++l) {
      sel.POPSEL(l, n, ND) = el.pops.POP5(l, j);
      sel.POPLTE(l, n, ND) = l <= sel.SELNLEV(n) ? lte_population(el.pops.POP5(1, j + 1), sel.GRATSAVE(l, n),
                                                                   sel.FQ1SAVE(l, n), d, ND, K)
                                                 : 0.0;
    }
    if (sel.POPSEL(1, n, ND) == 0.0)
      core::fatal({fortio::list_line("STOP ", c, ": DIFFERENT IONISATION STAGES IN T"),
                   fortio::list_line("K=", K, " ITHR=", n, " NT=", ND),
                   fortio::list_line("ICMAX(K)=", sel.JSEL1(K), " ILOW(NT,K)=", column(ion.ILOW, K),
                                     " IMAX(NT,K)=", column(ion.IMAX, K))},
                  "DIFFERENT IONISATION STAGES IN T");
  }
}

void OCCFF(int ND, const core::Array1<double>& FRACST, double XNH, int JLOW, int JHIGH, FREEFREE& ff) {
  // Stage J has charge J - 1, so the neutral stage 1 is left out. JLOW = 1 and JHIGH = 2 add
  // stages 2 and 3, with charges 1 and 2.
  for (int J = std::max(JLOW, 2); J <= JHIGH + 1; ++J) {
    const int k = ++ff.NION(ND);
    ff.FFION(k, ND) = J;
    ff.FFPOP(k, ND) = FRACST(J) * XNH;
  }
}

void OPACITY(int IF, const EDGELIST& edges, const FREQGRID& grid, const FREEFREE& ff, const ContinuumDepth& d,
             double RSTAR, double CLIGHT, const GAUNTFF& gaunt, MonoOpacity& op) {
  const double NU = grid.FR(IF);
  // The edges are sorted by wavenumber, so the first IPOS of them are those that can absorb at
  // this point.
  const int npos = grid.IPOS(IF);
  double SIGNU[NEDGEMAX + 1];
  for (int i = 1; i <= npos; ++i) {
    const double x = edges.EDGE(i) / NU;
    // The cross-section equals SIG0 at the edge, where x = 1. With x = 0.5, ALPHA = 1.5 and S = 2
    // it is 1.5 * 0.25 - 0.5 * 0.125 = 0.3125 of SIG0.
    SIGNU[i] = edges.SIG0(i) * (edges.ALPHA(i) * std::pow(x, edges.S(i)) +
                                (1.0 - edges.ALPHA(i)) * std::pow(x, edges.S(i) + 1.0));
  }
  for (int ND = 1; ND <= NDMAX; ++ND) {
    // Z^2 g_ff for the charges of the free-free ions of this depth.
    double GZ[NZFF + 1] = {};
    double FFSUM = 0.0;
    for (int k = 1; k <= ff.NION(ND); ++k) {
      const int Z = ff.FFION(k, ND) - 1;
      // Zero marks a charge not yet evaluated at this depth, so ions of equal charge share one
      // Gaunt factor. CLIGHT turns the wavenumber into Hz.
      if (GZ[Z] == 0.0) GZ[Z] = Z * Z * GFF(CLIGHT * NU, d.T(ND), Z, ND, gaunt);
      FFSUM += GZ[Z] * ff.FFPOP(k, ND);
    }
    const double E = std::exp(-d.HCKT(ND) * NU);
    // expm1 keeps the digits that 1 - E would lose when the exponent is tiny.
    const double one_minus_E = -std::expm1(-d.HCKT(ND) * NU);
    const double FFPRE = 1.371e-23 * d.XNH(ND) * d.ELNH(ND) / std::sqrt(d.T(ND));
    op.ESCAT(ND) = 6.65e-25 * d.XNH(ND) * d.ELNH(ND);
    const double KFF = FFSUM * FFPRE / (NU * NU * NU);
    double KBF = 0.0;
    // Stimulated emission is weighted with the LTE population. When NPOP equals NSTAR, the term
    // reduces to the same 1 - E factor that the free-free part gets below.
    for (int i = 1; i <= npos; ++i) KBF += SIGNU[i] * (edges.NPOP(i, ND) - E * edges.NSTAR(i, ND));
    op.KABS(ND) = KBF + KFF * one_minus_E;
    op.CHINU(ND) = RSTAR * (op.KABS(ND) + op.ESCAT(ND));
  }
}

}  // namespace radtherm
