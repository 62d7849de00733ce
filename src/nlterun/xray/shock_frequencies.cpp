// \brief Shock frequency points and their insertion into the continuum grid.
#include "nlterun/xray/shock_frequencies.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/sorting.hpp"

namespace nlte::xray {

namespace {

// Lines are held to these limits twice: strong_lines tests the line energy, group_lines the edges
// of its group. A line at 3980 eV passes the first test but is dropped by the second, since its
// upper edge would be about 4009.6 eV.
constexpr double EMIN = 2e-5, EMAX = 4000.0;  // eV
// Base grid: log10 steps of its three stretches, 2e-5..50, 50..200 and
// 200..4000 eV.
constexpr double STEP1 = 1.066323334778673, STEP2 = 0.06689555459199582, STEP3 = 0.026551632564571045;
constexpr std::array<double, 16> BASE16 = {2e-05,
                                           0.0002329986101501426,
                                           0.0027144176165949064,
                                           0.03162277660168379,
                                           0.3684031498640386,
                                           4.291871094662785,
                                           49.99999999999999,
                                           58.32645197880583,
                                           68.03950000871885,
                                           79.37005259840998,
                                           92.58747122872904,
                                           108.00597388923062,
                                           125.99210498948732,
                                           146.97344922755988,
                                           171.44879657061458,
                                           200.0};

// Half width of a line group relative to the line's energy.
constexpr double DWREL = 0.00743;

// The base point at or below E, from the base grid's formula.
int base_index(double E) {
  // Inverts the logarithmic spacing, with offsets 1, 7 and 16 for the indices at which the
  // stretches begin. For 100 eV, log10(2) / STEP2 + 7 = 11.5, which truncates to point 11 at 92.6
  // eV. The clamp keeps energies outside the grid on a valid index.
  double k = 0.0;
  if (E < 50.0) {
    k = std::log10(E / EMIN) / STEP1 + 1.0;
  } else if (E < 200.0) {
    k = std::log10(E / 50.0) / STEP2 + 7.0;
  } else {
    k = std::log10(E / 200.0) / STEP3 + 16.0;
  }
  return std::clamp(static_cast<int>(k), 1, NBASE);
}

// Line energies [eV] of the lines strong somewhere in the zone, ascending.
std::vector<double> strong_lines(const ShockZone& zone, const ShockAbundances& ab, XRAYDAT& xr, SpectrumWork& w) {
  core::Array2<double> peak(NXEL, NXLINE), wave(NXEL, NXLINE);
  for (int L = 1; L <= zone.NTZ; ++L) {
    if (!zone.emits(L)) continue;
    GENSPEC(zone.TSH(L), 1.2 * zone.HYDN(L), ab, xr, w);
    for (int e = 1; e <= NXEL; ++e)
      for (int j = 1; j <= NXLINE; ++j)
        if (xr.XEMIS(e, j) > peak(e, j)) {
          // The wavelength is stored with the peak, so each slot keeps the line as it was at the
          // depth where it emitted most.
          peak(e, j) = xr.XEMIS(e, j);
          wave(e, j) = xr.XWAVE(e, j);
        }
  }
  std::vector<double> lam;
  for (int e = 1; e <= NXEL; ++e)
    for (int j = 1; j <= NXLINE; ++j) {
      if (!(peak(e, j) > 0.0)) continue;
      const double E = HC_EV_A / wave(e, j);
      if (E >= EMIN && E <= EMAX) lam.push_back(wave(e, j));
    }
  std::vector<double> carried(lam.size());
  std::vector<int> icarried(lam.size());
  // Descending wavelength gives the ascending energies that group_lines relies on; the two carried
  // arrays only fill the sort's argument list.
  numerics::SORTH3(static_cast<int>(lam.size()), lam.data(), carried.data(), icarried.data(), false);
  std::vector<double> E;
  for (double l : lam) E.push_back(HC_EV_A / l);
  return E;
}

}  // namespace

std::vector<LineGroup> group_lines(const std::vector<double>& energies, const core::Array1<double>& FSH,
                                   core::Array1<int>& IDSH) {
  // Each line is compared with the last group only, which is enough because the energies ascend.
  // It then opens a group, widens the last one or splits the overlap with it.
  std::vector<LineGroup> groups;
  for (double E : energies) {
    const double DW = DWREL * E, ELO = E - DW, EHI = E + DW;
    const double F1 = E < 50.0 ? 2.0 : E < 200.0 ? 5.0 : 10.0;
    const double F2 = E < 50.0 ? 10.0 : E < 200.0 ? 5.0 : 2.0;
    if (ELO < EMIN || EHI > EMAX) continue;
    if (groups.empty() || E > groups.back().hi + F2 * DW) {
      // Far enough above the last group to stand alone: the gap must exceed 10, 5 or 2 half
      // widths, depending on the energy range.
      groups.push_back({ELO, E, EHI});
    } else if (LineGroup& g = groups.back(); E == g.centre || EHI - g.lo <= E / F1) {
      // Merging is allowed while the joint width stays within E / F1. Lines at 100 and 101 eV give
      // 99.257 to 101.750 eV, about 2.5 wide against a limit of 20.2, with the centre moved to
      // about 100.50.
      g.hi = std::max(EHI, g.hi);
      g.centre = std::min((g.lo + g.hi) / 2.0, E);
    } else if (E > g.hi + DW) {
      // Too wide to merge, but the new lower edge still clears the old upper edge, so neither
      // group needs trimming.
      groups.push_back({ELO, E, EHI});
    } else {
      // Overlapping groups meet half way between their centres.
      const double M = (E + g.centre) / 2.0;
      // The 0.001 eV on either side of M keeps the two edges from becoming the same frequency
      // point.
      g.hi = M - 0.001;
      groups.push_back({M + 0.001, E, EHI});
    }
    // Base points inside the current group give way to it.
    const LineGroup& cur = groups.back();
    // Walks down from the group's upper edge and stops at the first base point outside it. Running
    // this after every line also catches points that a widened group has newly covered.
    for (int k = base_index(cur.hi); k >= 1; --k) {
      if (!(cur.lo <= FSH(k) && FSH(k) <= cur.hi)) break;
      IDSH(k) = -1;
    }
  }
  return groups;
}

void SETSHFR(const ShockZone& zone, const ShockAbundances& ab, XRAYDAT& xr, SpectrumWork& w,
             core::OutputChannel& out) {
  xr.FSH.fill(0.0);
  xr.IDSH.fill(0);
  // Must be zero before strong_lines calls GENSPEC, which then yields lines only. CALETAS sets the
  // real energy bins after this function returns.
  xr.NBIN = 0;
  xr.EBIN0 = 0.0;
  xr.DLEBIN = 0.0;
  for (int k = 1; k <= 16; ++k) xr.FSH(k) = BASE16[static_cast<std::size_t>(k - 1)];
  for (int k = 1; k <= NBASE - 16; ++k) xr.FSH(16 + k) = 200.0 * std::pow(10.0, k * STEP3);

  const std::vector<LineGroup> groups = group_lines(strong_lines(zone, ab, xr, w), xr.FSH, xr.IDSH);
  // Tested before anything is appended, and without allowing for eliminated base points, because
  // all three points per group are stored before the covered ones are removed.
  if (NBASE + 3 * static_cast<int>(groups.size()) > NXFREQ)
    core::fatal({fortio::list_line(" SETSHFR: MORE THAN", NXFREQ, "SHOCK FREQUENCY POINTS")}, "SETSHFR");
  int NTOT = NBASE;
  for (const LineGroup& g : groups) {
    xr.FSH(NTOT + 1) = g.lo;
    xr.FSH(NTOT + 2) = g.centre;
    xr.FSH(NTOT + 3) = g.hi;
    NTOT += 3;
  }
  int NELIM = 0;
  for (int k = 1; k <= NBASE; ++k)
    if (xr.IDSH(k) == -1) {
      // Zero lies below every real point, so the ascending sort gathers the eliminated ones at the
      // front and the shift below drops them. With 10 groups and 4 eliminated, NTOT is 95 and
      // entries 5 to 95 move to 1 to 91. Entries above NFSH keep leftovers and must not be read.
      xr.FSH(k) = 0.0;
      ++NELIM;
    }
  xr.NFSH = NTOT - NELIM;
  numerics::SORTH2I(NTOT, &xr.FSH(1), &xr.IDSH(1), true);
  for (int i = 1; i <= xr.NFSH; ++i) {
    xr.FSH(i) = xr.FSH(i + NELIM);
    xr.IDSH(i) = xr.IDSH(i + NELIM);
  }
  out.line("");
  out.print("(1X,A,I5)", "number of freq. points: ", xr.NFSH);
  out.print("(1X,A,I5)", "eliminated: ", NELIM);
}

void FRESH(const ContinuumGrid& grid, const XRAYDAT& xr, double T1, double C2) {
  // The merge writes into the same arrays it reads, so the old grid is copied first; otherwise an
  // inserted point would overwrite old points not yet merged.
  const int nold = grid.NF;
  std::vector<double> oldf(static_cast<std::size_t>(nold));
  std::vector<int> oldi(static_cast<std::size_t>(nold));
  for (int j = 1; j <= nold; ++j) {
    oldf[static_cast<std::size_t>(j - 1)] = grid.FREQ(j);
    oldi[static_cast<std::size_t>(j - 1)] = grid.IFRQ(j);
  }
  int k = 0;
  auto put = [&](double f, int companion, int mark) {
    if (k == NFCONT)
      core::fatal({fortio::list_line(" FRESH: MORE THAN", NFCONT, "CONTINUUM FREQUENCIES WITH THE SHOCK POINTS")},
                  "FRESH");
    ++k;
    grid.FREQ(k) = f;
    grid.IFRQ(k) = companion;
    grid.IFINS(k) = mark;
  };
  // Beyond the old grid the radiation of the innermost point has died out
  // once its Planck function is down to 1e-125.
  auto dead = [&]() {
    // For large exponents expm1 overflows to infinity and the quotient becomes 0, which counts as
    // died out. The test reads the last point written, so k must be at least 1.
    const double f = grid.FREQ(k);
    return 3.9724e-16 * f * f * f / std::expm1(C2 * f / T1) <= 1e-125;
  };
  int i = 1, j = 1;
  while (i <= xr.NFSH && j <= nold) {
    // On equal frequencies the old point goes first and the shock point follows it; both are kept.
    if (xr.FSH(i) >= oldf[static_cast<std::size_t>(j - 1)]) {
      put(oldf[static_cast<std::size_t>(j - 1)], oldi[static_cast<std::size_t>(j - 1)], 0);
      ++j;
    } else {
      // An inserted point takes the companion of the next old point above it, or 0 when it lies
      // below the whole old grid.
      put(xr.FSH(i), j == 1 ? 0 : oldi[static_cast<std::size_t>(j - 1)], -1);
      ++i;
    }
  }
  if (i > xr.NFSH) {
    for (; j <= nold; ++j) put(oldf[static_cast<std::size_t>(j - 1)], oldi[static_cast<std::size_t>(j - 1)], 0);
  } else if (k == 0 || !dead()) {
    for (; i <= xr.NFSH; ++i) {
      // Above the old grid the companion of the last old point is passed on from point to point.
      // The test comes after the write, so the first point that has died out is still included.
      put(xr.FSH(i), k == 0 ? 0 : grid.IFRQ(k), -1);
      if (dead()) break;
    }
  }
  grid.NF = k;
}

}  // namespace nlte::xray
