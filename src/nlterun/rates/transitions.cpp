// \brief LTE populations and bound-bound rates of one stage at one depth
// point.
#include "nlterun/rates/transitions.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nlterun/rates/radiation_field.hpp"

namespace nlte {

namespace {

constexpr double H = 6.6262e-27;
constexpr double C = 2.997925e10;
constexpr double TWOHC = 3.9729677e-16;     // 2hc, frequencies in Kayser
constexpr double BLU_FACTOR = 1.6789084e15;  // 4 pi (pi e^2/m c)/(h c)

[[noreturn]] void lte_too_different(int which, int K, int L) {
  core::fatal({fortio::list_line(which == 1 ? " 1-NLTE-LTE IONI. TOO DIFFERENT" : " 2-NLTE-LTE IONI. TOO DIFFERENT"),
               fortio::list_line(" ELEMENT = ", K, "  DEPTH = ", L)},
              "");
}

// Step 1: the statistical weights and LTE populations of the stage, and of
// the last variable after the highest stage.
//
// The reference is the Saha-Boltzmann population of the LTE factors, which
// the start ionisation renews after every change of the temperature. In a
// restart iteration it is built from them, and a factor of zero for the
// stage above the range stops the run. In the other iterations it is built
// from them too wherever they hold the stage: a reference carried over from
// the last solution would keep the temperature of the last restart, and the
// departure coefficients of a model whose temperature was corrected since
// would be off by exp(+-hc E dT/kT^2), largest for the high levels and the
// highly charged ions of the hot inner points. A stage whose factor the
// start ionisation left at zero (it lies outside the stages it balanced)
// keeps the reference of the last solution.
void lte_populations(const StageAtDepth& s, const RateIteration& it, const TransitionInput& in,
                     const StagePairFactors& f, LtePopulations& lte) {
  const int K = s.K, J = s.J, L = s.L;
  const double NH = in.depth.HYDN(L);
  const bool restart = it.restart();
  for (int l = 1; l <= s.NL; ++l) lte.GSTAT(s.OFF + l) = in.lev.GLEV(l, s.ION);
  if (J == s.IMAX) {
    lte.GSTAT(s.N) = s.IMAX < s.NSTMAXK ? in.start.GGRND(K, s.IMAX + 1) : in.start.GTOPK(K);
  }
  // g SAHAFAC 1.2 N(H) exp(hc (XIK - E)/kT) = g POPGRD 1.2 N(H) exp(-hcE/kT),
  // taken in the second form, whose factors a double holds in cold gas. A
  // population below the smallest normal double is held there: the level is
  // empty for every purpose, and the departure coefficients n/n* and the
  // rate solver's scaling by the start vector stay finite.
  auto carried = [&](int i) { return lte.GSTAT(i) * in.occ.OCC(i, K, L) * 1.2 * NH / in.occ.DEPCO(i, K, L); };
  const double P = in.start.POPGRD(L, K, J);
  for (int l = 1; l <= s.NL; ++l) {
    const int i = s.OFF + l;
    const double saha = lte.GSTAT(i) * P * 1.2 * NH * f.LEVEXP[static_cast<std::size_t>(l - 1)];
    lte.POPLTE(i) = restart || P > 0.0 ? std::max(saha, std::numeric_limits<double>::min()) : carried(i);
  }
  if (J == s.IMAX) {
    const bool below_top = s.IMAX < s.NSTMAXK;
    const double f = below_top ? in.start.SAHAFAC(L, K, s.IMAX + 1) : in.start.SAHATOP(L, K);
    if (restart && f == 0.0) lte_too_different(below_top ? 1 : 2, K, L);
    lte.POPLTE(s.N) = f > 0.0 ? lte.GSTAT(s.N) * f * 1.2 * NH : carried(s.N);
  }
}

// The pairs' Boltzmann factors g_u/g_l exp(-hc (E_u - E_l)/kT) from the
// levels' factors e_l = exp(-hc E_l/kT) as (g_u e_u) / (g_l e_l): one
// exponential per level instead of one per pair. A level whose factor lies
// outside [TINY, 1/TINY] (a high level of a cold gas, where e_l underflows
// and the ratio would be 0/0 or lose its digits) takes the direct
// exponential of the energy difference for every pair it is in.
constexpr int MAXNL = 51;  // levels of a stage whose pairs the tables hold
static_assert(MAXNL * (MAXNL - 1) / 2 == NPAIR);

template <class Weight, class Energy>
void boltzmann_factors(int NL, const std::vector<double>& LEVEXP, Weight g, Energy E, double HCKT,
                       std::vector<double>& BOLTZ) {
  constexpr double TINY = 1e-290;
  std::array<double, MAXNL + 1> up{}, down{};
  bool all = true;
  for (int l = 1; l <= NL; ++l) {
    const double e = LEVEXP[static_cast<std::size_t>(l - 1)];
    const bool normal = e >= TINY && e <= 1.0 / TINY;
    all = all && normal;
    up[static_cast<std::size_t>(l)] = normal ? g(l) * e : 0.0;
    down[static_cast<std::size_t>(l)] = normal ? 1.0 / (g(l) * e) : 0.0;
  }
  std::size_t q = 0;
  for (int l = 1; l <= NL - 1; ++l) {
    const double dl = down[static_cast<std::size_t>(l)];
    if (all) {
      for (int u = l + 1; u <= NL; ++u, ++q) BOLTZ[q] = up[static_cast<std::size_t>(u)] * dl;
      continue;
    }
    for (int u = l + 1; u <= NL; ++u, ++q)
      BOLTZ[q] = dl != 0.0 && up[static_cast<std::size_t>(u)] != 0.0
                     ? up[static_cast<std::size_t>(u)] * dl
                     : g(u) / g(l) * std::exp(-HCKT * (E(u) - E(l)));
  }
}

// The lower and upper levels of the pairs of a stage of NL levels (pair q
// at q - 1), laid out once for every number of levels the pair tables
// hold: they depend on NL alone, and the stages set up one after another
// in a depth point's work differ in it.
struct PairLevels {
  std::vector<int> lo, up;
};
const PairLevels& pair_levels(int NL) {
  static const std::array<PairLevels, MAXNL + 1> table = [] {
    std::array<PairLevels, MAXNL + 1> t;
    for (int n = 1; n <= MAXNL; ++n) {
      PairLevels& p = t[static_cast<std::size_t>(n)];
      for (int l = 1; l <= n - 1; ++l)
        for (int u = l + 1; u <= n; ++u) {
          p.lo.push_back(l);
          p.up.push_back(u);
        }
    }
    return t;
  }();
  return table[static_cast<std::size_t>(std::clamp(NL, 0, MAXNL))];
}

// The pair factors of the stage at its depth point: the Boltzmann factors
// and the fitted collision strengths made anew when T or hc/kT differ in a
// bit from the values they were made with, the collision rates when T, n_e
// or the collision constants do (the electron density changes in every
// iteration, the temperature only at its corrections), the lines'
// comoving frequencies and interaction limits when the Doppler shifts do;
// all of them, and the lines' own constants, when the slot holds another
// ion. Every factor is the same expression as the direct computation's.
const StagePairFactors& pair_factors(const StageAtDepth& s, const TransitionInput& in, int NCOLT,
                                     PairFactorCache& cache) {
  const int L = s.L, ION = s.ION, NL = s.NL, SLOT = s.SLOT;
  if (SLOT < 0 || SLOT > atomic::NSLOT || NL < 0 || NL * (NL - 1) / 2 > NPAIR)
    core::fatal({fortio::list_line(" INITRAN: ION=", ION, " SLOT", SLOT, " LEVELS", NL)},
                "INITRAN: STAGE OUTSIDE THE SLOT OR PAIR TABLES");
  const double ne = in.depth.EDENH(L);
  const double HCKT = in.HCKT(L);
  auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  const std::array<std::uint64_t, 2> thermal{bits(in.T(L)), bits(HCKT)};
  const std::array<std::uint64_t, 4> collisional{bits(in.T(L)), bits(ne), bits(in.dep.COLC(L)),
                                                 bits(in.dep.COLD(L))};
  const std::array<std::uint64_t, 3> doppler{bits(in.dep.DOPM(L)), bits(in.dep.FBLUE(s.K)), bits(in.dep.FRED(s.K))};
  StagePairFactors& f = cache.slot[static_cast<std::size_t>(SLOT)];
  const bool same_ion = f.ION == ION && f.NL == NL && f.NLINES == s.NLINES;
  const bool boltzmann = !same_ion || f.thermal != thermal;
  const bool collisions = !same_ion || f.collisional != collisional;
  const bool shifts = !same_ion || f.doppler != doppler;
  const bool fits = boltzmann || f.NCOLT != NCOLT;
  if (!boltzmann && !collisions && !shifts && !fits) return f;

  const auto& E = in.lev.XLEVEL;
  auto g = [&](int l) { return static_cast<double>(in.lev.GLEV(l, ION)); };
  const std::size_t NP = static_cast<std::size_t>(NL * (NL - 1) / 2);
  // A stage of more lines than a slot holds stops in the set-up; its lines
  // take no constants here.
  const int NLINES = s.NLINES <= atomic::LINM ? std::max(s.NLINES, 0) : 0;
  const std::size_t NLIN = static_cast<std::size_t>(NLINES);
  auto at = [](int k) { return static_cast<std::size_t>(k - 1); };
  f.BOLTZ.resize(NP);
  f.CREF.resize(static_cast<std::size_t>(NL));
  f.LEVEXP.resize(static_cast<std::size_t>(NL));
  if (boltzmann) {
    for (int l = 1; l <= NL; ++l) f.LEVEXP[at(l)] = std::exp(-HCKT * E(l, ION));
    boltzmann_factors(NL, f.LEVEXP, [&](int l) { return g(l); }, [&](int l) { return E(l, ION); }, HCKT, f.BOLTZ);
  }
  if (!same_ion) {
    // The lines' wave numbers, pairs and Einstein coefficients: atomic
    // data of the ion, the same in every iteration at every depth point.
    f.WAVE.resize(NLIN);
    f.BLU.resize(NLIN);
    f.BUL.resize(NLIN);
    f.AUL.resize(NLIN);
    f.PAIR.resize(NLIN);
    f.OUTSIDE = 0;
    f.STRONGCOL.clear();
    const auto& gf = in.line.LINPB;
    for (int k = 1; k <= NLINES; ++k) {
      const int l = in.line.LINLOW(k, SLOT), u = in.line.LINUP(k, SLOT);
      const bool inside = l >= 1 && u > l && u <= NL;
      if (!inside && f.OUTSIDE == 0) f.OUTSIDE = k;
      const double nu = 1e8 / in.line.LINPA(k, SLOT);
      f.WAVE[at(k)] = nu;
      f.PAIR[at(k)] = inside ? pair_index(l, u, NL) : 0;
      if (gf(k, SLOT) >= 1e-3) f.STRONGCOL.push_back(k);
      if (!inside) {
        f.BLU[at(k)] = f.BUL[at(k)] = f.AUL[at(k)] = std::numeric_limits<double>::quiet_NaN();
        continue;
      }
      const double BLU = gf(k, SLOT) * BLU_FACTOR / (g(l) * nu);
      const double BUL = BLU * g(l) / g(u);
      f.BLU[at(k)] = BLU;
      f.BUL[at(k)] = BUL;
      f.AUL[at(k)] = TWOHC * nu * nu * nu * BUL;
    }
    // Collision strength 1 by default (a rate of the upper level alone),
    // van Regemorter's rate per unit gf for the lines of STRONGCOL (3.5
    // times larger within one principal quantum number).
    f.CDEN.resize(f.STRONGCOL.size());
    f.CSHELL.resize(f.STRONGCOL.size());
    f.STRONGPAIR.resize(f.STRONGCOL.size());
    for (std::size_t i = 0; i < f.STRONGCOL.size(); ++i) {
      const int k = f.STRONGCOL[i];
      f.STRONGPAIR[i] = f.PAIR[at(k)];
      const int l = in.line.LINLOW(k, SLOT), u = in.line.LINUP(k, SLOT);
      if (f.PAIR[at(k)] == 0) {
        f.CDEN[i] = std::numeric_limits<double>::quiet_NaN();
        f.CSHELL[i] = 1.0;
        continue;
      }
      double dE = E(u, ION) - E(l, ION);
      if (dE <= 0.0) dE = 1e-5;
      f.CDEN[i] = dE * g(u);
      f.CSHELL[i] = in.lev.NQLEV(l, ION) == in.lev.NQLEV(u, ION) ? 3.5 : 1.0;
    }
  }
  if (shifts) {
    const double DOPM = in.dep.DOPM(L), FBLUE = in.dep.FBLUE(s.K), FRED = in.dep.FRED(s.K);
    f.FRQL.resize(NLIN);
    f.FRLO.resize(NLIN);
    f.FRHI.resize(NLIN);
    for (std::size_t k = 0; k < NLIN; ++k) {
      const double nu = f.WAVE[k];
      f.FRQL[k] = nu / DOPM;
      f.FRLO[k] = nu / FBLUE;
      f.FRHI[k] = nu / FRED;
    }
  }
  if (collisions) {
    for (int l = 1; l <= NL; ++l) f.CREF[at(l)] = in.dep.COLC(L) * ne / g(l);
    // van Regemorter's rate of the pair of each line that takes it, the
    // other pairs left out: per unit gf, times the line's gf. A line
    // outside the stage takes NaN here: the set-up stops at it before its
    // rate is read.
    const double cd = in.dep.COLD(L) * ne;
    const std::size_t NS = f.STRONGCOL.size();
    f.CVRG.resize(NS);
    const double* const den = f.CDEN.data();
    const double* const shell = f.CSHELL.data();
    double* const rate = f.CVRG.data();
    const auto& gf = in.line.LINPB;
    for (std::size_t i = 0; i < NS; ++i) rate[i] = cd / den[i] * shell[i] * gf(f.STRONGCOL[i], SLOT);
  }
  if (fits) {
    // The fits a t + b with t = (T - 20000 K)/10000 K, held at b/10.
    const std::size_t NC = static_cast<std::size_t>(std::max(NCOLT, 0));
    f.CFIT.resize(NC);
    f.CFITPAIR.resize(NC);
    f.CFITUP.resize(NC);
    const double t = (in.T(L) - 20000.0) / 10000.0;
    for (int m = 1; m <= NCOLT; ++m) {
      const int l = in.col.COLLOW(m, SLOT), u = in.col.COLUP(m, SLOT);
      const bool inside = l >= 1 && u > l && u <= NL;
      const double a = in.col.COLPA(m, SLOT), b = in.col.COLPB(m, SLOT);
      f.CFIT[at(m)] = std::max(a * t + b, b / 10.0);
      f.CFITPAIR[at(m)] = inside ? pair_index(l, u, NL) : 0;
      f.CFITUP[at(m)] = u;
    }
  }
  if (fits || collisions) {
    const std::size_t NC = static_cast<std::size_t>(std::max(NCOLT, 0));
    f.CFITRATE.resize(NC);
    for (std::size_t m = 0; m < NC; ++m)
      f.CFITRATE[m] =
          f.CFITPAIR[m] != 0 ? f.CREF[at(f.CFITUP[m])] * f.CFIT[m] : std::numeric_limits<double>::quiet_NaN();
  }
  f.ION = ION;
  f.NL = NL;
  f.NLINES = s.NLINES;
  f.thermal = thermal;
  f.collisional = collisional;
  f.doppler = doppler;
  f.NCOLT = NCOLT;
  if (boltzmann) ++cache.made_boltzmann;
  ++cache.made;
  return f;
}

// Step 2: whether the radiative line rates enter in this iteration.
bool lines_enter(const RateIteration& it) {
  const auto& s = it.sched;
  const int NITC = it.NITC, NIT = it.NIT;
  return !((NITC == 0 && NIT == 1) || (NITC == 2 && s.OPT6 && NIT <= s.NITX1 + s.KILL4) ||
           (NITC == 1 && NIT < s.NITX3) || (NITC == 2 && NIT <= s.NITX1));
}

[[noreturn]] [[gnu::noinline, gnu::cold]] void line_outside_stage(const StageAtDepth& s, int k, int l, int u) {
  core::fatal({fortio::list_line(" INITRAN: ION=", s.ION, " LINE", k, " LEVELS", l, u)},
              "INITRAN: LINE LEVELS OUTSIDE THE STAGE");
}

// Whether grid interval k holds frequency nu: FREQ(k) <= nu < FREQ(k+1),
// k = NF at or above the last grid frequency, k = 1 below the first. Before
// the first grid (NF = 0) every frequency lies above it, at k = 0, as the
// search of the next grid frequency leaves it.
bool interval_holds(int k, double nu, const FREQGRID& fg) {
  if (fg.NF < 1) return k == 0;
  return (k >= 1 && k < fg.NF && fg.FREQ(k) <= nu && nu < fg.FREQ(k + 1)) || (k == fg.NF && nu >= fg.FREQ(fg.NF)) ||
         (k == 1 && nu < fg.FREQ(1));
}

}  // namespace

bool GALIO(const RateIteration& it) {
  const auto& s = it.sched;
  const int NITC = it.NITC, NIT = it.NIT;
  return NITC == 0 || (NITC == 1 && (NIT < s.NITX3 + s.NITX2 || NIT % 5 == 0)) ||
         (NITC == 2 && (NIT <= s.NITX1 + 2 || NIT % 3 == 0)) ||
         (s.OPT6 && NITC == 2 && (NIT <= s.KILL4 + s.NITX1 + 2 || NIT % 3 == 0));
}

void dielectronic_intervals(int NDRTR, int SLOT, const atomic::ATDR& dr, const FREQGRID& fg, core::Array2<int>& KDR) {
  if (KDR(1, SLOT) == 0) {
    for (int d = 1; d <= NDRTR; ++d)
      if (dr.DRPB(d, SLOT) > 1e-7) next_grid_frequency(fg, dr.DRPA(d, SLOT), KDR(d, SLOT));
    return;
  }
  // The continuum grid is rebuilt whenever its edges change (excited
  // levels entering the operator, another ion at an edge), and an index
  // kept from the old grid would interpolate the mean intensity outside its
  // interval. An index that no longer brackets its frequency is found again.
  for (int d = 1; d <= NDRTR; ++d) {
    if (!(dr.DRPB(d, SLOT) > 1e-7)) continue;
    const double nu = dr.DRPA(d, SLOT);
    if (!interval_holds(KDR(d, SLOT), nu, fg)) next_grid_frequency(fg, nu, KDR(d, SLOT));
  }
}

namespace {

// INITRAN's work on the stage, with `escape(lines, results, enable)` the
// lines' escape probabilities; returns their strong-line count.
template <class Escape>
int stage_transitions(const StageAtDepth& s, const RateIteration& it, const TransitionInput& in, Escape&& escape,
                      RateWork& w, CollisionalExchange& hc) {
  const int K = s.K, L = s.L, SLOT = s.SLOT, ION = s.ION, NL = s.NL, NLINES = s.NLINES;
  auto& tr = w.tran;
  const StagePairFactors& f = pair_factors(s, in, w.ion.NCOLT, w.pairs);
  lte_populations(s, it, in, f, w.lte);

  const bool LLATE = lines_enter(it);
  const auto& gf = in.line.LINPB;
  const auto& lambda = in.line.LINPA;
  auto at = [](int k) { return static_cast<std::size_t>(k - 1); };
  // The lines of some strength take van Regemorter's rate after the first
  // iteration.
  const bool first = it.NIT == 1;

  // The stage's occupation numbers, the ion's weights and the slot's lines
  // read through their columns, which the arrays keep contiguous: the
  // loops over the lines index them in the lines' scattered levels.
  const double* const occ = NL > 0 ? &in.occ.OCC(s.OFF + 1, K, L) : nullptr;
  const int* const G = NL > 0 ? &in.lev.GLEV(1, ION) : nullptr;
  auto OCC = [occ](int l) { return occ[l - 1]; };
  auto g = [G](int l) { return static_cast<double>(G[l - 1]); };
  const int* const LOW = NLINES > 0 ? &in.line.LINLOW(1, SLOT) : nullptr;
  const int* const UP = NLINES > 0 ? &in.line.LINUP(1, SLOT) : nullptr;

  if (NLINES > atomic::LINM) [[unlikely]]
    core::fatal({fortio::list_line(" INITRAN: ION=", ION, " LINES", NLINES, " MORE THAN", atomic::LINM)},
                "INITRAN: MORE LINES THAN A SLOT HOLDS");
  if (LLATE && f.OUTSIDE > 0) [[unlikely]]
    line_outside_stage(s, f.OUTSIDE, in.line.LINLOW(f.OUTSIDE, SLOT), in.line.LINUP(f.OUTSIDE, SLOT));

  // Sobolev optical depths and the inputs of the escape probabilities.
  if (LLATE) {
    const double SOB = in.dep.SOBFAC(L), VGTH = in.dep.VGTH(L, K), NESC = in.dep.ESCN(L) * in.depth.EDENH(L);
    const double* const GF = &gf(1, SLOT);
    const double* const LAMBDA = &lambda(1, SLOT);
    for (int k = 1; k <= NLINES; ++k) {
      const int l = LOW[k - 1], u = UP[k - 1];
      const double d = OCC(l) - OCC(u);
      const double fs = SOB * GF[k - 1] * LAMBDA[k - 1];
      const double TAUL = d > 0.0 ? fs * d : fs * OCC(l);
      const double OPLIN = TAUL * VGTH;
      tr.TAUL(k) = TAUL;
      tr.OPLIN(k) = OPLIN;
      tr.TAUE(k) = OPLIN / NESC;
    }
  }
  int strong = 0;
  {
    const core::Range lines{1, std::max(NLINES, 1)};
    // The comoving frequencies and interaction limits read where the pair
    // factors keep them (NLINES of them when the lines enter).
    auto kept = [&](const std::vector<double>& v) {
      return core::ArrayView<const double, 1>(v.data(), std::max(NLINES, 1));
    };
    SlotLines sl{NLINES,
                 tr.TAUL.section(lines),
                 tr.OPLIN.section(lines),
                 tr.TAUE.section(lines),
                 kept(f.FRQL),
                 kept(f.FRLO),
                 kept(f.FRHI),
                 in.line.LINPA.section(lines, SLOT)};
    SlotEscape out{tr.BETAL.section(lines), tr.BETAC.section(lines), {}};
    strong = escape(sl, out, LLATE);
  }

  const bool LGALI = GALIO(it);

  // Collisional rates: collision strength 1 by default, van Regemorter's
  // rate for lines of some strength, the fits where the data give them.
  const double HCKT = in.HCKT(L);
  const auto& E = in.lev.XLEVEL;
  const PairLevels& levels = pair_levels(NL);
  tr.IPLO = core::ArrayView<const int, 1>(levels.lo.data(), static_cast<int>(levels.lo.size()));
  tr.IPUP = core::ArrayView<const int, 1>(levels.up.data(), static_cast<int>(levels.up.size()));
  // The downward and upward collision rates, the upward through the pairs'
  // Boltzmann factors, and on them the radiative rates of the lines: net
  // rates through the escape probability, or, where the line's source
  // function is well defined and the continuum drives it, the mean
  // intensity over the resonance zone. A pair without a line takes its
  // collision rates alone (added to a radiative rate of 0).
  //
  // One pass over the pairs lays down the collision strength 1 (the rate of
  // the upper level, pairs (l, l+1..NL) side by side), the Boltzmann factors
  // and the rates from them; the pairs given van Regemorter's rate or a fit
  // take theirs over it afterwards, rates and all, in the same order, so
  // that a pair given both keeps the fit's.
  double* const CD = &tr.CDOWN(1);
  double* const RD = &tr.RDOWN(1);
  double* const RU = &tr.RUP(1);
  const double* const BZ = f.BOLTZ.data();
  tr.BOLTZ = core::ArrayView<const double, 1>(BZ, static_cast<int>(f.BOLTZ.size()));
  {
    const double* const CREF = f.CREF.data();
    for (int l = 1, q = 0; l <= NL - 1; ++l)
      for (int u = l + 1; u <= NL; ++u, ++q) {
        const double c = CREF[u - 1];
        CD[q] = c;
        RD[q] = 0.0 + c;
        RU[q] = 0.0 + c * BZ[q];
      }
  }
  // Pair q (1-based) takes the collision rate c.
  auto collide = [&](int q, double c) {
    CD[q - 1] = c;
    RD[q - 1] = 0.0 + c;
    RU[q - 1] = 0.0 + c * BZ[q - 1];
  };
  if (!first)
    for (std::size_t i = 0; i < f.STRONGCOL.size(); ++i) {
      const int q = f.STRONGPAIR[i];
      if (q == 0) [[unlikely]] {
        const int k = f.STRONGCOL[i];
        line_outside_stage(s, k, in.line.LINLOW(k, SLOT), in.line.LINUP(k, SLOT));
      }
      collide(q, f.CVRG[i]);
    }
  for (int m = 1; m <= w.ion.NCOLT; ++m) {
    const int q = f.CFITPAIR[at(m)];
    if (q == 0)
      core::fatal({fortio::list_line(" INITRAN: ION=", ION, " COLLISION", m, " LEVELS", in.col.COLLOW(m, SLOT),
                                     in.col.COLUP(m, SLOT))},
                  "INITRAN: COLLISION LEVELS OUTSIDE THE STAGE");
    collide(q, f.CFITRATE[at(m)]);
  }

  if (LLATE) {
    // Einstein coefficients (the mean intensity in Hz) of the pair factors.
    const double* const AUL = f.AUL.data();
    const double* const BUL = f.BUL.data();
    const double* const BLU = f.BLU.data();
    for (int k = 1; k <= NLINES; ++k) {
      const int l = LOW[k - 1], u = UP[k - 1];
      const int p = f.PAIR[at(k)];
      const double A = AUL[k - 1], Bul = BUL[k - 1], Blu = BLU[k - 1];
      const double beta = tr.BETAL(k), betac = tr.BETAC(k);
      const double ol = OCC(l), ou = OCC(u);
      const double cd = CD[p - 1], cu = CD[p - 1] * BZ[p - 1];
      if (LGALI || L >= in.JSCAT || ol <= ou) {
        tr.RDOWN(p) = (A * beta + Bul * betac) + cd;
        tr.RUP(p) = Blu * betac + cu;
        continue;
      }
      const double S = ou * A / (ol * Blu * g(l) / g(u) - ou * Bul);
      const double JBAR = (1.0 - beta) * S + betac;
      if (1e10 * betac > JBAR) {
        tr.RDOWN(p) = (A + Bul * JBAR) + cd;
        tr.RUP(p) = Blu * JBAR + cu;
      } else {
        tr.RDOWN(p) = A * (beta - betac / S) + cd;
        tr.RUP(p) = 0.0 + cu;
      }
    }
  }
  if (in.HCFLAG) {
    // The exchange sums run in registers over the pairs in their order and
    // are added to the element's at the end. The temperature derivatives
    // (de-excitation rates going as T^-1/2, excitation rates as
    // T^-1/2 exp(-hc dE/kT)) are summed over the pairs before their one
    // division by T.
    const double NH = in.depth.HYDN(L), T = in.T(L);
    double heating = hc.heating, cooling = hc.cooling, dheating = 0.0, dcooling = 0.0;
    for (int l = 1, q = 1; l <= NL - 1; ++l) {
      const double nl = 1.2 * NH * g(l) * OCC(l);
      for (int u = l + 1; u <= NL; ++u, ++q) {
        const double dE = E(u, ION) - E(l, ION);
        const double x = HCKT * dE;
        const double nu = 1.2 * NH * g(u) * OCC(u);
        const double cq = tr.CDOWN(q);
        const double A = H * C * dE * nu * cq;
        const double B = H * C * dE * nl * cq * f.BOLTZ[at(q)];
        heating += A;
        cooling += B;
        dheating += A;
        dcooling += (x - 0.5) * B;
      }
    }
    hc.heating = heating;
    hc.cooling = cooling;
    hc.dheating += -0.5 * dheating / T;
    hc.dcooling += dcooling / T;
  }

  tr.IDR = 1;
  return strong;
}

// Whether the stage's dielectronic stabilising transitions take their
// continuum intervals in this iteration.
bool places_dielectronic(const RateIteration& it, const IONWORK& ion) {
  return !it.restart_phase() && ion.NDRGRP != 0 && ion.NDRTR > 0;
}

}  // namespace

bool dielectronic_intervals_hold(int NDRTR, int SLOT, const atomic::ATDR& dr, const FREQGRID& fg,
                                 const core::Array2<int>& KDR) {
  for (int d = 1; d <= NDRTR; ++d) {
    if (!(dr.DRPB(d, SLOT) > 1e-7)) continue;
    const double nu = dr.DRPA(d, SLOT);
    if (!interval_holds(KDR(d, SLOT), nu, fg)) return false;
  }
  return true;
}

int INITRAN(const StageAtDepth& s, const RateIteration& it, bool SW2, const TransitionInput& in,
            LineEscapeDriver& esc, RateWork& w, core::Array2<int>& KDR, CollisionalExchange& hc) {
  const int strong = stage_transitions(
      s, it, in,
      [&](const SlotLines& sl, const SlotEscape& out, bool LLATE) {
        return INTERPSC(s.K, s.L, s.SLOT, sl, out, SW2, LLATE, esc.ctx, esc.state, &w.columns, &w.escape_tables,
                        &w.windows);
      },
      w, hc);
  // Continuum intervals of the dielectronic stabilising transitions.
  if (SW2 && w.ion.NDRTR > 0)
    for (int d = 1; d <= w.ion.NDRTR; ++d) KDR(d, s.SLOT) = 0;
  if (places_dielectronic(it, w.ion)) dielectronic_intervals(w.ion.NDRTR, s.SLOT, in.dr, in.fg, KDR);
  return strong;
}

int INITRAN(const StageAtDepth& s, const RateIteration& it, const TransitionInput& in, LineEscapeAtDepth& esc,
            const core::Array2<int>& KDR, RateWork& w, CollisionalExchange& hc) {
  const int strong = stage_transitions(
      s, it, in,
      [&](const SlotLines& sl, const SlotEscape& out, bool LLATE) {
        if (LLATE && overlap_applies(esc.ctx)) esc.overlap_read = true;
        return INTERPSC(s.K, s.L, s.SLOT, sl, out, LLATE, esc.ctx, esc.tables, esc.own, &w.columns,
                        &w.escape_tables, &w.windows);
      },
      w, hc);
  // The intervals are depth point 1's to find, for every stage the depth
  // points beyond it treat.
  if (places_dielectronic(it, w.ion) && !dielectronic_intervals_hold(w.ion.NDRTR, s.SLOT, in.dr, in.fg, KDR))
    core::fatal({fortio::list_line(" INITRAN: ION=", s.ION, " DEPTH", s.L, " DIELECTRONIC INTERVALS NOT FOUND AT DEPTH 1")},
                "INITRAN: DIELECTRONIC INTERVALS READ BEFORE DEPTH POINT 1 FOUND THEM");
  return strong;
}

}  // namespace nlte
