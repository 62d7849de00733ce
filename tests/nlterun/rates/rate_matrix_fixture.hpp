// \brief What the tests and the benchmark of the rate-equation system
// share: the shipped data with the line and collision data of every slot,
// Saha-Boltzmann populations worked out level by level, and one element of
// the shipped data set up at a few depth points in a Planck field, with
// every block SETNLTE and OCCNUM read.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "atomic/atomic_models.hpp"
#include "bound_free_fixture.hpp"
#include "nlterun/rates/rate_matrix.hpp"

namespace rmtest {

using namespace nlte;

constexpr double C2 = bftest::C2;
constexpr double SAHA = bftest::SAHA;

// The shipped data with the line and collision data of every slot.
struct AllAtoms : bftest::ShippedAtoms {
  std::unique_ptr<atomic::ATLINE> line = std::make_unique<atomic::ATLINE>();
  std::unique_ptr<atomic::ATCOL> col = std::make_unique<atomic::ATCOL>();
  core::Array2<int> LINTR{atomic::LINM, atomic::NSLOT}, COLTR{atomic::LINMC, atomic::NSLOT};
  core::Array2<double> XMULTIJ{atomic::LINM, atomic::NSLOT};
  AllAtoms() {
    core::OutputChannel out;
    fortio::TextInput gf3 = open("atomgf3");
    atomic::RLINE(ioncat.NLINI, ioncat.NLEVI, ioncat.IONSLOT, 0, true, *line, LINTR, XMULTIJ, gf3, out);
    fortio::TextInput colf = open("atomcol");
    atomic::SUB13(ioncat2.NCOLI, ioncat.NLEVI, ioncat.IONSLOT, 0, *col, COLTR, colf, out);
  }
};

// Saha-Boltzmann populations (cm^-3) of the variables of element K with
// stages ILOW..IMAX at depth L, worked out level by level from the ground
// of stage ILOW: every level relative to the ground of the next stage by
// Saha's equation, every stage's ground from the one above; normalised to
// the element's density. The weight of the last variable is `gtop`.
inline std::vector<double> saha_boltzmann(const AllAtoms& a, int K, int ILOW, int IMAX, double T, double ne, double total,
                                   int gtop) {
  // ln of the ground of each stage relative to the ground of stage IMAX + 1.
  std::vector<double> ground(IMAX + 2, 0.0);
  auto g1 = [&](int J) { return J > IMAX ? gtop : a.lev.GLEV(1, a.ioncat.IONNO(K, J)); };
  for (int J = IMAX; J >= ILOW; --J)
    ground[J] = ground[J + 1] + std::log(static_cast<double>(g1(J)) / g1(J + 1) * SAHA * ne * std::pow(T, -1.5)) +
                C2 / T * a.ionpot.IONPOT(K, J);
  std::vector<double> lnn(1, 0.0);
  for (int J = ILOW; J <= IMAX; ++J) {
    const int ion = a.ioncat.IONNO(K, J);
    for (int l = 1; l <= a.NLEVST(K, J); ++l)
      lnn.push_back(ground[J] + std::log(static_cast<double>(a.lev.GLEV(l, ion)) / g1(J)) -
                    C2 / T * a.lev.XLEVEL(l, ion));
  }
  lnn.push_back(0.0);
  double top = lnn[1];
  for (std::size_t i = 1; i < lnn.size(); ++i) top = std::max(top, lnn[i]);
  std::vector<double> n(lnn.size(), 0.0);
  double sum = 0.0;
  for (std::size_t i = 1; i < lnn.size(); ++i) sum += n[i] = std::exp(lnn[i] - top);
  for (double& v : n) v *= total / sum;
  return n;
}

// One element of the shipped data at NTZ depth points of one temperature:
// the set-up as the rate equations do it, the Planck field, the
// occupation numbers of LTE, and every block SETNLTE and OCCNUM read.
struct Element {
  AllAtoms& a;
  const bftest::Depths& d;
  core::OutputChannel out;
  bftest::ElementSetup e;
  std::unique_ptr<atomic::FLUXTAB> flux;
  std::unique_ptr<PhotosphericIntensity> ph;
  std::unique_ptr<LteStartTables> start = std::make_unique<LteStartTables>();
  std::unique_ptr<DEPCON> dep = std::make_unique<DEPCON>();
  std::unique_ptr<DEPTHSTR> depth = std::make_unique<DEPTHSTR>();
  std::unique_ptr<OCCDAT> occ = std::make_unique<OCCDAT>();
  std::unique_ptr<MUETAB> tab = std::make_unique<MUETAB>();
  std::unique_ptr<HYDGRID> hyd = std::make_unique<HYDGRID>();
  std::unique_ptr<ALISEL> alisel = std::make_unique<ALISEL>();
  std::unique_ptr<IONRANGE> range = std::make_unique<IONRANGE>();
  std::unique_ptr<BoundFreeRateTables> bf = std::make_unique<BoundFreeRateTables>();
  std::unique_ptr<AliLevelCounts> counts = std::make_unique<AliLevelCounts>();
  std::unique_ptr<AugerIonisation> auger = std::make_unique<AugerIonisation>();
  std::unique_ptr<BoundFreeWork> bfw = std::make_unique<BoundFreeWork>();
  std::unique_ptr<RateWork> w = std::make_unique<RateWork>();
  std::unique_ptr<LTEFLAG> flags = std::make_unique<LTEFLAG>();
  core::Array2<double> ABUNR{core::NELEM, core::NDMAX};
  core::Array2<int> LINIF1{atomic::LINM, atomic::NSLOT}, LINIF2{atomic::LINM, atomic::NSLOT};
  core::Array1<std::uint64_t> PLACED{atomic::NSLOT};
  bool RECOMP = true;
  int ILOW = 1, IMAX = 1;
  int N = 0;  // variables of the latest solve in the element's own system

  Element(int K, int ILOW_, int top, AllAtoms& a_, const bftest::Depths& d_)
      : a(a_), d(d_), e(K, a_, d_, out, 400, top) {
    ILOW = ILOW_;
    IMAX = e.JHIGH;
    flux = bftest::blackbody_flux(d.T(1));
    ph = std::make_unique<PhotosphericIntensity>(*flux, d.T(1), d.T, d.NTZ, out);
    for (int L = 1; L <= d.NTZ; ++L) {
      depth->HYDN(L) = d.HYDN(L);
      depth->EDENH(L) = d.EDENH(L);
      depth->WDIL(L) = 1.0;
      dep->COLC(L) = 8.631e-6 * d.HYDN(L) / std::sqrt(d.T(L));
      dep->COLD(L) = 0.2 * 7.975e-10 * 109678.0 * 109678.0 * d.HYDN(L) * std::sqrt(d.T(L)) * d.HCKT(L);
      ABUNR(K, L) = 1e-3;
      range->ILOW(L, K) = ILOW;
      range->IMAX(L, K) = IMAX;
    }
    range->ICMAX(1, K, 1) = 1;
    for (int J = 1; J <= atomic::KISN; ++J) {
      const int ion = J <= a.iontab.NSTMAX(K) ? a.ioncat.IONNO(K, J) : 0;
      start->GGRND(K, J) = ion != 0 ? a.lev.GLEV(1, ion) : 0;
    }
    start->GTOPK(K) = a.basic.JSTATWK(K);
    // The LTE occupation numbers per weight in units of 1.2 N(H).
    for (int L = 1; L <= d.NTZ; ++L) {
      const std::vector<double> n = lte(L);
      for (int i = 1; i < static_cast<int>(n.size()); ++i) {
        occ->OCC(i, K, L) = n[i] / (1.2 * d.HYDN(L) * weight(i));
        occ->DEPCO(i, K, L) = 1.0;
      }
    }
  }
  int top_weight() const { return e.up[IMAX].GUP(1); }
  std::vector<double> lte(int L) const {
    return saha_boltzmann(a, e.K, ILOW, IMAX, d.T(L), d.HYDN(L) * d.EDENH(L), ABUNR(e.K, L) * d.HYDN(L), top_weight());
  }
  int weight(int i) const {
    int first = 1;
    for (int J = ILOW; J <= IMAX; ++J) {
      const int NL = a.NLEVST(e.K, J);
      if (i < first + NL) return a.lev.GLEV(i - first + 1, a.ioncat.IONNO(e.K, J));
      first += NL;
    }
    return top_weight();
  }

  // SETNLTE and OCCNUM at depth L in iteration NIT of phase NITC.
  SolutionStatus solve(int L, int NITC, int NIT) { return solve(L, NITC, NIT, *w, out); }
  // The same with the system in `work` and the listing in `lst`: one item
  // of a loop over depth points.
  SolutionStatus solve(int L, int NITC, int NIT, RateWork& work, core::OutputChannel& lst) {
    RateSetupControl c;
    c.NIT = NIT;
    c.NITC = NITC;
    c.OAUGER = false;  // Auger ionisation has no inverse process
    const TransitionInput tin{a.lev, *a.line, *a.col, a.atdr, *start, *dep, *depth, d.T, d.HCKT, 41, *occ,
                              *e.field.fg, false};
    const BoundFreeRadiation rad{{*e.field.fg, *e.field.bfg, e.field.XJ2, e.field.XJ}, e.KDR, *ph};
    const BoundFreeDepth bd = d.view(d.T(1));
    const BoundFreeLists lists{*alisel, *occ};
    const AugerField af{*e.field.fg, e.field.XJ2, *e.field.bfg, d.NTZ};
    const RateSetupData data{a.ioncat, a.ioncat2, a.iontab, a.ionpot, a.basic, a.NLEVST, tin, rad, bd, lists,
                             *range, af};
    PhotoSources src{a.files, a.phoslot, a.atompho, a.atomlev};
    RateSetupShared sh{*e.photab, *e.work, src, *bf, *counts, e.KDR, *auger, *bfw, nullptr};
    EscapeContext ctx{EscapeDepth{L, *tab, *depth}, *hyd, EscapeSettings{}, nullptr, nullptr, nullptr,
                      [](double) { return 0.0; }};
    CollisionalExchange hc;
    const ElementAtDepth el{e.K, L, ILOW, IMAX};
    // Depth point 1 renews the shared tables; the depth points beyond it
    // read them only, as in the program.
    int N = 0;
    if (L == 1) {
      SlotLineState st{LINIF1, LINIF2, PLACED, a.XMULTIJ, RECOMP};
      LineEscapeDriver esc{ctx, st};
      N = SETNLTE(el, c, data, sh, esc, work, hc, lst);
    } else {
      const SlotLineTables lines{LINIF1, LINIF2, PLACED, a.XMULTIJ};
      LineEscapeAtDepth esc{ctx, lines, work.XMULT};
      N = SETNLTE(el, c, data, SharedRateView{*e.photab, *bf, e.KDR, *auger}, esc, work, hc, lst);
    }
    if (&work == w.get()) this->N = N;
    const SolutionInput in{a.iontab, ABUNR, depth->HYDN, *counts};
    double ELECH = 0.0;
    return OCCNUM(el, N, c.iteration(), in, work, *occ, *flags, ELECH, lst);
  }
};

}  // namespace rmtest
