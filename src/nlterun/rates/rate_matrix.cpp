// \brief The statistical-equilibrium system of one element at one depth
// point.
#include "nlterun/rates/rate_matrix.hpp"

#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nlterun/rates/hydrogen_recombination.hpp"

namespace nlte {

namespace {

// The variable j reached by a transition of the stage must be one of the
// system's: the atomic data and the stage range must agree.
void check_target(const StageAtDepth& s, int j, const char* what) {
  if (j < 1 || j > s.N)
    core::fatal({fortio::list_line(" MATRIXC: K=", s.K, " J=", s.J, " L=", s.L, " ", what, " VARIABLE", j, " N=", s.N)},
                std::string("MATRIXC: ") + what + " OUTSIDE THE SYSTEM");
}

// The four terms of a transition i -> j with upward rate up (per particle
// in i) and downward rate down (per particle in j).
void enter_pair(int i, int j, double up, double down, RateSystem& sys) {
  sys.AMAT(i, i) += up;
  sys.AMAT(i, j) -= down;
  sys.AMAT(j, j) += down;
  sys.AMAT(j, i) -= up;
}

PhotoIteration photo_iteration(const RateSetupControl& c) {
  return {c.NITB, c.NITC, c.NIT, c.sched.KILL4, c.sched.OPT6};
}

// The photoionisation set-up of stage J at depth point 1: bookkeeping,
// levels of the next stage, laws, thresholds and Boltzmann factors.
NextIon photo_setup(const StageAtDepth& s, const RateSetupControl& c, const RateSetupData& d, RateSetupShared& sh,
                    RateWork& w, core::OutputChannel& out) {
  const bool setup = PHINIT(s.ION, s.SLOT, s.L, photo_iteration(c), c.OPTPHO, d.ioncat, d.ioncat2, sh.src, sh.photab, sh.phowork, out);
  w.ion.OXS = false;
  w.ion.IXS = 1;
  NextIon up = TRANSIT(s.ION, s.K, s.J, s.IMAX, c.OPTPHO, s.SLOT, d.ioncat, d.iontab, d.tran.lev, d.basic, sh.phowork);
  const PhotoDepth pd{s.L, d.depth.NTZ, d.depth.HCKT, c.TCHANGED, c.EDGNEW};
  PHOTOCS(s.NL, s.K, s.J, s.IMAX, s.ION, s.SLOT, setup, c.OPTPHO, pd, d.ionpot, d.tran.lev, d.basic, up, d.tran.fg,
          sh.phowork, sh.photab);
  return up;
}

BoundFreeSwitches bound_free_switches(const RateSetupControl& c) {
  BoundFreeSwitches sw;
  sw.NIT = c.NIT;
  sw.NITC = c.NITC;
  sw.LASTIT = c.LASTIT;
  sw.SW = c.SW;
  sw.FORCETR = c.LSTART();
  sw.EARLY = c.EARLYIT;
  sw.SW4 = c.SW4;
  sw.HCFLAG = c.HCFLAG;
  sw.OPTALI = c.OPTALI;
  sw.OPTALEX = c.OPTALEX;
  sw.OSHOCK = c.OSHOCK;
  sw.BLKON = c.BLKON;
  sw.OPTNEB = c.OPTNEB;
  return sw;
}

// Calls f(t, k) for every bound-free transition t of the stage, k its
// number in the slot tables, in the order of the refresh.
template <class F>
void each_bound_free(const StageAtDepth& s, const PHOTAB& photab, F&& f) {
  const int i1 = s.OFF + s.NL;
  for (int l = 1; l <= s.NL; ++l)
    for (int m = 1; m <= photab.MERKL(l, s.SLOT); ++m) {
      const int k = photab.IPHPOS(l + 50 * (m - 1));
      f(BoundFreeTransition{l, s.K, s.J, s.ION, s.SLOT, m, s.OFF + l, i1 + photab.KUPT(k, s.SLOT)}, k);
    }
}

// The bound-free rates of every transition of the stage at all depth
// points into the tables, with the nebular correction of hydrogen.
void refresh_bound_free(const StageAtDepth& s, const RateSetupControl& c, const RateSetupData& d, RateSetupShared& sh,
                        const NextIon& up, RateWork& w, core::OutputChannel& out) {
  const BoundFreeSwitches sw = bound_free_switches(c);
  const BoundFreeAtoms atoms{sh.photab, up, d.tran.lev, d.ionpot, d.NLEVST, d.tran.dr, nullptr};
  const int NTZ = d.depth.NTZ;
  each_bound_free(s, sh.photab, [&](const BoundFreeTransition& t, int k) {
    check_target(s, t.LUPP, "BOUND-FREE UPPER");
    BFRCF(t, sw, atoms, d.rad, d.depth, d.lists, w.ion, sh.counts, w.edge, w.tran.IDR, sh.bfw, out);
    store_rates(k, s.SLOT, NTZ, sh.bfw, sh.bf);
    if (sh.thermal != nullptr && c.HCFLAG) add_thermal_sums(s.K, NTZ, sh.bfw, *sh.thermal);
  });
  if (c.OPTNEB && s.K == 1) nebular_hydrogen(s, NTZ, d.depth.T, d.depth.HYDN, d.depth.EDENH, sh.bf, out);
}

// Stage J of element e, its variables from OFF + 1 of the system's N.
StageAtDepth stage_at(const ElementAtDepth& e, int J, int N, int OFF, const RateSetupData& d) {
  StageAtDepth s;
  s.K = e.K;
  s.J = J;
  s.L = e.L;
  s.ION = d.ioncat.IONNO(e.K, J);
  s.SLOT = d.ioncat.IONSLOT(s.ION);
  s.NL = d.NLEVST(e.K, J);
  s.NLINES = d.ioncat.NLINI(s.ION);
  s.N = N;
  s.OFF = OFF;
  s.IMAX = e.IMAX;
  s.NSTMAXK = d.iontab.NSTMAX(e.K);
  return s;
}

// Depth point 1 refreshes the element's bound-free tables.
bool refreshes(int K, int L, const RateSetupControl& c, const RateSetupData& d) {
  return L == 1 && c.refresh(d.range.ICMAX(1, K, 1) != 0);
}

}  // namespace

int MATRIXI(int ILOW, int IMAX, int K, const core::Array2<int>& NLEVST, RateSystem& sys) {
  int N = 1;
  for (int J = ILOW; J <= IMAX; ++J) {
    if (N + NLEVST(K, J) > NLEVMAX)
      core::fatal({fortio::list_line("MAXIMUM DIMENSION OF", " LEVM MUST BE CHANGED !")}, "SETNLTE");
    N += NLEVST(K, J);
  }
  for (int i = 1; i <= N; ++i) sys.BVEC(i) = 0.0;
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) sys.AMAT(i, j) = 0.0;
  return N;
}

void enter_bound_bound(const StageAtDepth& s, const TRANWORK& tran, RateSystem& sys) {
  const int NL = s.NL;
  // Upper level by upper level: the column of the upper level takes its
  // losses to the lower levels side by side, and its diagonal their sum,
  // added in the order of the lower levels as the pairs list them. The
  // matrix spans 180 kB: walking a row of it instead would touch a cache
  // line per pair for the diagonal and another for the column.
  for (int u = 2; u <= NL; ++u) {
    const int j = s.OFF + u;
    double* const down = &sys.AMAT(s.OFF + 1, j);  // AMAT(OFF + l, j), l = 1..u-1
    double diagonal = sys.AMAT(j, j);
    for (int l = 1, p = u - 1; l < u; p += NL - l - 1, ++l) {
      diagonal += tran.RDOWN(p);
      down[l - 1] -= tran.RDOWN(p);
      sys.AMAT(j, s.OFF + l) -= tran.RUP(p);
    }
    sys.AMAT(j, j) = diagonal;
  }
  for (int l = 1; l < NL; ++l) {
    double out = 0.0;
    for (int u = l + 1; u <= NL; ++u) out += tran.RUP(pair_index(l, u, NL));
    sys.AMAT(s.OFF + l, s.OFF + l) += out;
  }
}

void enter_bound_free(const StageAtDepth& s, const PHOTAB& photab, const BoundFreeRateTables& bf, RateSystem& sys) {
  const int i1 = s.OFF + s.NL, L = s.L, SLOT = s.SLOT;
  // First transitions: all ionisations, then all recombinations, as the
  // sums of a level's row would be formed in that order.
  for (int l = 1; l <= s.NL; ++l) {
    const int i = s.OFF + l, j = i1 + photab.KUPT(l, SLOT);
    check_target(s, j, "BOUND-FREE UPPER");
    sys.AMAT(i, i) += bf.RBFIJ(l, L, SLOT);
    sys.AMAT(i, j) -= bf.RBFJI(l, L, SLOT);
  }
  for (int l = 1; l <= s.NL; ++l) {
    const int i = s.OFF + l, j = i1 + photab.KUPT(l, SLOT);
    sys.AMAT(j, j) += bf.RBFJI(l, L, SLOT);
    sys.AMAT(j, i) -= bf.RBFIJ(l, L, SLOT);
  }
  const int further = photab.MERKL(atomic::LPHN + 1, SLOT);
  if (further <= 0) return;
  int entered = 0;
  for (int l = 1; l <= s.NL; ++l) {
    const int n = photab.MERKL(l, SLOT);
    if (n <= 1) {
      if (entered == further) break;
      continue;
    }
    for (int m = 2; m <= n; ++m) {
      const int k = photab.IPHPOS(l + 50 * (m - 1));
      const int i = s.OFF + l, j = i1 + photab.KUPT(k, SLOT);
      check_target(s, j, "BOUND-FREE UPPER");
      enter_pair(i, j, bf.RBFIJ(k, L, SLOT), bf.RBFJI(k, L, SLOT), sys);
      ++entered;
    }
  }
}

void enter_auger(const StageAtDepth& s, const AugerRate& a, RateSystem& sys) {
  if (!a.AUGFLAG) return;
  const int t = s.OFF + s.NL + a.AUGLEV + 1;
  check_target(s, t, "AUGER TARGET");
  for (int l = 1; l <= s.NL; ++l) {
    const int i = s.OFF + l;
    sys.AMAT(i, i) += a.rate;
    sys.AMAT(t, i) -= a.rate;
  }
}

void nebular_hydrogen(const StageAtDepth& s, int NTZ, const core::Array1<double>& T, const core::Array1<double>& HYDN,
                      const core::Array1<double>& EDENH, BoundFreeRateTables& bf, core::OutputChannel& out) {
  const int NL = s.NL, SLOT = s.SLOT;
  for (int d = 1; d <= NTZ; ++d) {
    double SUMRJI = 0.0;
    for (int k = 1; k < NL; ++k) SUMRJI += bf.RBFJI(k, d, SLOT);
    const double RJIHUM = HUMMVAL(T(d), 1) * HYDN(d) * EDENH(d);
    const double RJIOLD = bf.RBFJI(NL, d, SLOT);
    bf.RBFJI(NL, d, SLOT) = RJIHUM - SUMRJI;
    out.print("('MATRIXC: K=',I2,', IN=',I2,', LL=',I2,', NT=',I2,', SUMRJI=',E11.4,', RJIHUM=',E11.4,"
              "', RJINEW=',E11.4,', RJIOLD=',E11.4)",
              s.K, SLOT, NL, d, SUMRJI, RJIHUM, bf.RBFJI(NL, d, SLOT), RJIOLD);
  }
}

namespace {

// The stage's collisional and dielectronic transitions that the options
// switch on.
void transition_counts(const StageAtDepth& s, const RateSetupControl& c, const RateSetupData& d, IONWORK& ion) {
  ion.NCOLT = c.OPTCOL ? d.ioncat2.NCOLI(s.ION) : 0;
  ion.NDRGRP = c.OPTDR ? d.tran.dr.NDRLEV(s.ION) : 0;
  ion.NDRTR = c.OPTDR ? d.tran.dr.NDRTR(s.ION) : 0;
}

}  // namespace

void MATRIXC(const StageAtDepth& s, const RateSetupControl& c, const RateSetupData& d, RateSetupShared& sh,
             const NextIon& up, RateWork& w, core::OutputChannel& out) {
  enter_bound_bound(s, w.tran, w.sys);
  if (refreshes(s.K, s.L, c, d)) refresh_bound_free(s, c, d, sh, up, w, out);
  enter_bound_free(s, sh.photab, sh.bf, w.sys);
  // Auger ionisation needs the continuum field beyond the K-shell edge:
  // none before the first grid.
  if (c.auger() && d.auger.fg.NF > 2) {
    const AugerRate a = sh.auger.RIJAUG(s.K, s.J, s.L, s.IMAX, d.range, d.NLEVST, d.auger);
    enter_auger(s, a, w.sys);
  }
}

int SETNLTE(const ElementAtDepth& e, const RateSetupControl& c, const RateSetupData& d, RateSetupShared& sh,
            LineEscapeDriver& esc, RateWork& w, CollisionalExchange& hc, core::OutputChannel& out) {
  const int N = MATRIXI(e.ILOW, e.IMAX, e.K, d.NLEVST, w.sys);
  const RateIteration it = c.iteration();
  int OFF = 0;
  for (int J = e.ILOW; J <= e.IMAX; ++J) {
    const StageAtDepth s = stage_at(e, J, N, OFF, d);
    // The photoionisation tables change only at depth point 1 (set-up
    // passes, new temperatures, a new grid); the other depth points read them.
    NextIon up;
    if (e.L == 1) up = photo_setup(s, c, d, sh, w, out);
    transition_counts(s, c, d, w.ion);
    esc.strong += INITRAN(s, it, c.SW2, d.tran, esc, w, sh.KDR, hc);
    MATRIXC(s, c, d, sh, up, w, out);
    OFF += s.NL;
  }
  return N;
}

int SETNLTE(const ElementAtDepth& e, const RateSetupControl& c, const RateSetupData& d, const SharedRateView& sh,
            LineEscapeAtDepth& esc, RateWork& w, CollisionalExchange& hc, core::OutputChannel&) {
  if (e.L == 1 || c.SW2)
    core::fatal({fortio::list_line(" SETNLTE: K=", e.K, " L=", e.L, " SW2=", c.SW2 ? 1 : 0)},
                "SETNLTE: DEPTH POINT 1'S RENEWAL ASKED OF A DEPTH POINT THAT ONLY READS");
  const int N = MATRIXI(e.ILOW, e.IMAX, e.K, d.NLEVST, w.sys);
  const RateIteration it = c.iteration();
  int OFF = 0;
  for (int J = e.ILOW; J <= e.IMAX; ++J) {
    const StageAtDepth s = stage_at(e, J, N, OFF, d);
    transition_counts(s, c, d, w.ion);
    esc.strong += INITRAN(s, it, d.tran, esc, sh.KDR, w, hc);
    // MATRIXC from the tables.
    enter_bound_bound(s, w.tran, w.sys);
    enter_bound_free(s, sh.photab, sh.bf, w.sys);
    if (c.auger() && d.auger.fg.NF > 2)
      enter_auger(s, sh.auger.rate(s.K, s.J, s.L, s.IMAX, d.range, d.NLEVST, d.auger), w.sys);
    OFF += s.NL;
  }
  return N;
}

void refresh_ahead(const ElementAtDepth& e, const RateSetupControl& c, const RateSetupData& d, const PHOTAB& photab,
                   const PHOWORK& phowork, const AliLevelCounts& counts, BoundFreeWork& w, BoundFreeAhead& ahead) {
  if (!refreshes(e.K, e.L, c, d)) return;
  int N = 1;
  for (int J = e.ILOW; J <= e.IMAX; ++J) N += d.NLEVST(e.K, J);
  if (N > NLEVMAX) return;
  const BoundFreeSwitches sw = bound_free_switches(c);
  // A set-up pass renews the laws themselves: nothing to list.
  if (setup_pass(1, photo_iteration(c))) return;
  const PhotoDepth renewal{1, d.depth.NTZ, d.depth.HCKT, c.TCHANGED, c.EDGNEW};
  int OFF = 0;
  for (int J = e.ILOW; J <= e.IMAX; ++J) {
    const StageAtDepth s = stage_at(e, J, N, OFF, d);
    OFF += s.NL;
    NextIon up;
    try {
      up = TRANSIT(s.ION, s.K, s.J, s.IMAX, c.OPTPHO, s.SLOT, d.ioncat, d.iontab, d.tran.lev, d.basic, phowork);
    } catch (const core::Stop&) {
      continue;
    }
    const BoundFreeAtoms atoms{photab, up, d.tran.lev, d.ionpot, d.NLEVST, d.tran.dr, nullptr};
    each_bound_free(s, photab, [&](const BoundFreeTransition& t, int) {
      if (t.LUPP >= 1 && t.LUPP <= N) BFRCF_ahead(t, sw, renewal, atoms, d.rad, d.depth, d.lists, counts, w, ahead);
    });
  }
}

}  // namespace nlte
