// \brief The continuum sweep of one NLTE iteration (CONTTH).
#include "nlterun/transfer/continuum_sweep.hpp"

#include <algorithm>
#include <atomic>
#include <exception>

#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "fortio/format.hpp"
#include "nlterun/files/restart_files.hpp"
#include "nlterun/grid/edges.hpp"
#include "nlterun/grid/frequency_grid.hpp"
#include "nlterun/grid/integration_grid.hpp"
#include "nlterun/grid/shock_emissivity.hpp"
#include "nlterun/grid/transfer_depth_grid.hpp"

namespace nlte {

// What the ordered steps before the transfer decide for one frequency, and
// what the transfer and its listing leave for the ordered steps after it.
struct ContinuumSweep::Frequency {
  InnerBoundaryTerms ib;
  bool THINOFF = false, WINBL = false;
  bool SNWIN = false;                    // inside the supernova blocking window
  core::OutputChannel window;            // the window routine's messages
  std::exception_ptr window_error;       // its stop, raised in frequency order
  double BFIX = 1.0;
  bool TAUSET = false;  // TAUCONT(K, .) of this sweep was in place when the ordered steps stopped here
  core::Array1<double> TAU{NDMAX};  // TAUCONT(K, .) for the report
  int LASTIT = 0;
  TransferMoments mom;
  core::OutputChannel before, transfer;  // listing of the ordered steps before the transfer, and of the transfer
  std::exception_ptr error;              // the stop met at this frequency
  double TAUTOT = 0.0;                   // the optical depth worked out ahead
  std::exception_ptr tau_error;          // its stop, raised in frequency order
  double TRAD = 0.0;                     // the radiation temperature at the outer boundary
  std::exception_ptr trad_error;         // its stop, raised in frequency order
};

namespace {

// The element number of a symbol, 0 when it is none of the table's.
int element_of(const std::string& sym, const atomic::BASICDAT& basic) {
  auto trim = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
  };
  const std::string t = trim(sym);
  for (int k = 1; k <= atomic::KELN; ++k)
    if (trim(basic.STRING1(k)) == t) return k;
  return 0;
}

// The frequency's continuum set at the depth points, as the opacity left it.
void continuum_columns(const ContinuumOpacity& res, int K, int NTZ, FrequencyColumns& cols) {
  for (int L = 1; L <= NTZ; ++L) {
    cols.OPAF(L) = res.OPAF(L, K);
    cols.ETAF(L) = res.ETAF(L, K);
    cols.SCRF(L) = res.SCAF(L, K);
  }
}

}  // namespace

// The work of the transfer of a frequency, one per thread of the transfer
// loop, kept from sweep to sweep while the rays stay. A frequency sets
// every part of it that it reads before reading it.
struct ContinuumSweep::Scratch {
  explicit Scratch(int NP) : work(NP) {}
  TransferWork work;
  FrequencyColumns cols;
  core::Array1<double> A{NDMAX}, B{NDMAX}, C{NDMAX};
  IntegrationGridValues cont, blocked;
};

ContinuumSweep::ContinuumSweep()
    : band_(std::make_unique<BandLuminosity>()),
      flux_(std::make_unique<FluxTestState>()),
      scale_(std::make_unique<RosselandScale>()),
      opa_(std::make_unique<ContinuumOpacity>()),
      mean_(std::make_unique<MeanOpacitySums>()),
      SFNS_(std::make_unique<core::Array2<double>>(NDMAX, NFMAX)),
      OPAFS_(std::make_unique<core::Array2<double>>(NDMAX, NFMAX)),
      ETASH_(std::make_unique<core::Array2<double>>(NDMAX, NFMAX)),
      ETASHT_(std::make_unique<core::Array2<double>>(NDMAX, NFMAX)),
      TAUAHEAD_(std::make_unique<core::Array2<double>>(NFMAX, NDMAX)) {}

ContinuumSweep::~ContinuumSweep() = default;

ContinuumSweep::Frequency& ContinuumSweep::frequency(int K) { return fr_[static_cast<std::size_t>(K - 1)]; }

// One sweep's context, made once at its start: the call and the blocks, the
// options the sweep reads, the flags and tolerances of the set-up, the views
// of the blocks that the ordered steps hand on, and the call structures of
// the per-frequency steps filled once for the sweep (each frequency sets
// only its own K and what the steps before it at that frequency decided).
struct ContinuumSweep::Context {
  Context(const SweepCall& c_, const SweepInputs& in_, SweepTargets& to_, const SweepReports& reports_,
          core::OutputChannel& out_)
      : c(c_),
        in(in_),
        to(to_),
        reports(reports_),
        out(out_),
        m(in_.opt.modopt),
        os(in_.opt.optsel),
        bp(in_.opt.blkpar),
        sp(in_.opt.shockpar),
        NTZ(in_.opt.depthctl.NTZ),
        NTZ0(in_.opt.depthctl.NTZ0),
        NITB(to_.run.flags.NITB),
        g(to_.grid),
        fg(to_.grid.freqgrid),
        rf(to_.grid.radfld),
        dg(to_.grid.depthgrid),
        dyn(to_.dynamic),
        sel{to_.grid.edges, in_.basic.STRING1, in_.ioncat, to_.alicount, to_.alisel},
        conv{c_.LASTIT, c_.CONVOK, c_.FINPASS},
        inner{to_.depth.RG, to_.run.T, to_.starcon.HCKT, to_.depcon.HCKT2},
        lab{to_.grid.gridlab.NEFREQ, to_.grid.edges, in_.ioncat} {}

  const SweepCall& c;
  const SweepInputs& in;
  SweepTargets& to;
  const SweepReports& reports;
  core::OutputChannel& out;
  const MODOPT& m;
  const OPTSEL& os;
  const BLKPAR& bp;
  const SHOCKPAR& sp;
  const int NTZ, NTZ0, NITB;
  GridBlocks& g;
  FREQGRID& fg;
  RADFLD& rf;
  const TransferDepthGrid& dg;
  DynamicBlocking& dyn;
  int NF = 0;  // the frequencies of the grid, once the set-up has built it

  // What the set-up decides.
  SweepFlags flags;
  ConvergenceTolerances tol;

  // What the ordered steps before the transfer read and write of the blocks.
  EdgeSelection sel;
  const ConvergenceFlags conv;
  const InnerStructure inner;
  const EdgeLabels lab;

  // The per-frequency calls, filled once for the sweep.
  ComptauCall comptau;
  InnerBoundaryCall boundary;
  TransferFrequency transfer;
  RadvalCall radval;
  files::SweepFrequency file;
};

void ContinuumSweep::CONTTH(const SweepCall& c, const SweepInputs& in, SweepTargets& to,
                            const SweepReports& reports, core::OutputChannel& out) {
  Context x(c, in, to, reports, out);
  set_up(x);
  fill_calls(x);
  // The frequencies' records are kept from sweep to sweep (their listings
  // and arrays are costly to make anew for every sweep); each step below
  // sets what it leaves in them.
  if (fr_.size() < static_cast<std::size_t>(std::max(x.NF, 0))) fr_.resize(static_cast<std::size_t>(x.NF));
  opacities(x);
  const int KSTOP = before_transfer(x);
  transfer(x, KSTOP);
  finish_frequencies(x, KSTOP);
  rosseland_scale(x);
  flux_checks(x);
  temperature_correction(x);
  close_sweep(x);
}

// Set-up of the sweep: tolerances and flags, edges, report head, grid,
// depth grid of the transfer, external blocking.
void ContinuumSweep::set_up(Context& x) {
  const SweepCall& c = x.c;
  const SweepInputs& in = x.in;
  SweepTargets& to = x.to;
  GridBlocks& g = x.g;
  const SweepIteration it{c.NITC, c.NIT, x.NITB, c.ITLIMIT, c.TCONV, c.FINPASS};
  const SelectionList list{to.alisel.CELTXT, to.alisel.ISTTHR, in.CONVPAR[1]};
  const SweepResets resets{RSUMI_, RSUMD_, RSUMSN_, *mean_, x.dyn.SNWIN, x.dyn.SNWOPEN, x.rf.KFIRST};
  x.tol = INIT(it, x.m, to.run.flags, to.run.flags.OPTBLOCK, in.opt.depthctl, in.CONVEL, list, c.LASTIT, g.depthgrid, conv_,
               resets, x.flags, x.out);
  g.edges.EDGNEW = false;
  ORDER(c.NITC, c.NIT, x.NITB, x.m.KILL4, c.EXSW, x.os.OAUGER, x.NTZ, in.slots, g.edges);
  x.flags.NEWGRID = g.edges.EDGNEW;
  if (x.reports.head) x.reports.head(c.LASTIT, x.out);
  if (x.flags.NEWGRID) {
    GridIteration gi;
    gi.NITC = c.NITC;
    gi.NIT = c.NIT;
    gi.CONVEL = in.CONVEL;
    for (int p = 0; p < 2; ++p) {
      const int k = element_of(in.CONVEL[p], in.basic);
      const int J = conv_.NCONVEL[p];
      gi.IONCONV[p] = k >= 1 && J >= 1 && J <= atomic::KISN ? in.ioncat.IONNO(k, J) : 0;
    }
    FREGRID(gi, g.edges, {x.m, to.run.flags, x.os, x.sp, x.NTZ, to.starcon.TEFF}, in.opt.blksamp, in.fluxtab, in.xray, g, x.out);
  }
  x.NF = x.fg.NF;
  SETGRID(in.RSTAR, to.run.T, c.NIT, {in.opt.depthctl, in.opt.dirpar, x.bp, x.os}, to.depth, g.depthgrid,
          conv_.choice.LCONV, x.out);
  if (x.to.run.flags.OPTBLOCK) {
    if (in.blocking == nullptr)
      core::fatal({" CONTTH: EXTERNAL LINE BLOCKING WITHOUT A BLOCKING GRID"}, "CONTTH: NO BLOCKING GRID");
    BLOCKINIT(x.dyn, x.flags.NEWGRID, c.NIT, c.NITC, x.NITB, x.m, x.m.KILL3, x.m.KILL1, x.fg, *in.blocking, x.out);
  }
}

// The per-frequency calls of the sweep: what holds for every frequency.
// LASTIT, the test depth LCONV2 and the inner boundary's decisions move
// from frequency to frequency and are set at each.
void ContinuumSweep::fill_calls(Context& x) {
  const SweepCall& c = x.c;
  const MODOPT& m = x.m;
  ComptauCall& cc = x.comptau;
  cc.NITC = c.NITC;
  cc.NIT = c.NIT;
  cc.NITB = x.NITB;
  cc.NTZ = x.NTZ;
  cc.OPTNEB = x.bp.OPTNEB;
  cc.TCONV = c.TCONV;
  cc.SW1 = c.EXSW[0];
  cc.ITBMIN = m.ITBMIN;
  cc.KILL4 = m.KILL4;
  cc.NBADD = x.to.run.flags.NBADD;

  InnerBoundaryCall& ic = x.boundary;
  ic.NIT = c.NIT;
  ic.NITC = c.NITC;
  ic.NTZ = x.NTZ;
  ic.OPT6 = x.to.run.flags.OPT6;
  ic.KILL4 = m.KILL4;
  ic.OPTNEB = x.bp.OPTNEB;
  ic.TAUBIC = m.TAUBIC;
  ic.OPTDIFF = m.OPTDIFF;
  ic.FLUXCORR = x.to.FLUXCORR;

  TransferFrequency& tf = x.transfer;
  tf.NITC = c.NITC;
  tf.NIT = c.NIT;
  tf.NITX1 = m.KILL1;
  tf.NITX2 = m.KILL2;
  tf.NITX3 = m.KILL3;
  tf.NEWGRID = x.flags.NEWGRID;
  tf.LOCDATA = c.LOCDATA;
  tf.TAUSCL = TAUSCL_;
  tf.SR = x.in.RSTAR;

  RadvalCall& rc = x.radval;
  rc.NTZ = x.NTZ;
  rc.NITC = c.NITC;
  rc.NIT = c.NIT;
  rc.OSHOCK = x.sp.OSHOCK;
  rc.OSHOCK2 = x.sp.OSHOCK2;

  files::SweepFrequency& sf = x.file;
  sf.NITC = c.NITC;
  sf.NIT = c.NIT;
  sf.NF = x.NF;
  sf.RSTAR = x.in.RSTAR;
  // The Rosseland scale of the supernova window as the sweep uses it:
  // SOPASN times the innermost Rosseland mean of the sweep before.
  sf.OPASNR = OPASNR_;
}

// The opacities of all frequencies (their own parallel loop; the sums in
// frequency order).
void ContinuumSweep::opacities(Context& x) {
  const SweepInputs& in = x.in;
  const MODOPT& m = x.m;
  GridBlocks& g = x.g;
  const int NTZ = x.NTZ, NTZ0 = x.NTZ0, NF = x.NF;
  ContinuumOpacity& res = *opa_;
  const OpacityInputs oin{x.fg, g.fgridout, g.gridlab, g.comlb4, g.edges, in.ff, x.dg, x.to.run.T,
                          x.to.starcon.HCKT, x.to.depcon, x.rf.XJ2};
  OpacityControl ctl{m, x.to.run.flags, x.os, in.opt.blksamp, 0, 1, 1, 1, 0.0, OPASNR_, {}, {}, {}};
  ctl.NTZ = NTZ;
  ctl.NITC = x.c.NITC;
  ctl.NIT = x.c.NIT;
  ctl.LCONV = conv_.choice.LCONV;
  ctl.RSTAR = in.RSTAR;
  ctl.EMINT = in.EMINT;
  // The radial optical depth of a frequency reads only its own opacities
  // and writes only its own row: worked out in the opacity's items, into
  // a table of its own that the ordered steps copy row by row (a stop at
  // frequency K leaves the rows above K as they were), its stop raised in
  // frequency order there.
  const bool OPTNEB = x.bp.OPTNEB;
  const DEPTHSTR& depth = x.to.depth;
  const TransferDepthGrid& dg = x.dg;
  ctl.opacity_ready = [&](int K) {
    Frequency& f = frequency(K);
    f.tau_error = nullptr;
    try {
      f.TAUTOT = continuum_optical_depth(K, NTZ, NTZ0, OPTNEB, res.OPAF.section(core::Range{1, NTZ}, K), depth.RG,
                                         dg.LRG, dg.RTR, *TAUAHEAD_);
    } catch (...) {
      f.tau_error = std::current_exception();
    }
  };
  // The supernova blocking window follows the blocked opacity at the
  // innermost point against TAUSCL, frequency after frequency:
  // CONTROLIB keeps one window per sweep, CONTROLIB2 decides each
  // frequency alone.
  for (int K = 1; K <= NF; ++K) {
    Frequency& f = frequency(K);
    f.SNWIN = false;
    f.window.clear();
    f.window_error = nullptr;
  }
  DynamicBlocking& dyn = x.dyn;
  const FREQGRID& fg = x.fg;
  const int NITB = x.NITB;
  if (m.IBSN == 2 || m.IBSN == 3)
    ctl.SNWIN = [&](int K) {
      Frequency& f = frequency(K);
      try {
        if (m.IBSN == 2)
          CONTROLIB(res.CHIC(1, K), TAUSCL_, 1.0 / fg.FREQ(K), NITB, dyn, f.window);
        else
          CONTROLIB2(res.CHIC(1, K), TAUSCL_, dyn);
      } catch (...) {
        f.window_error = std::current_exception();
      }
      f.SNWIN = dyn.SNWIN;
      return f.SNWIN;
    };
  const RosselandSums sums{RSUMI_, RSUMD_, RSUMSN_};
  auto& a = x.to.accdepth;
  core::Array1<double> HEATFF(NDMAX), COOLFF(NDMAX), DHEATFF(NDMAX), DCOOLFF(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) {
    HEATFF(L) = a(L, 8);
    COOLFF(L) = a(L, 7);
    DHEATFF(L) = a(L, 4);
    DCOOLFF(L) = a(L, 3);
  }
  OPACITY(oin, ctl, g.opacity, res, sums, {HEATFF, COOLFF, DHEATFF, DCOOLFF}, x.out);
  if (m.OPTSN)
    for (int K = 1; K <= NF; ++K) g.OPRATIO(K) = res.SNRAT(K);
  for (int L = 1; L <= NDMAX; ++L) {
    a(L, 8) = HEATFF(L);
    a(L, 7) = COOLFF(L);
    a(L, 4) = DHEATFF(L);
    a(L, 3) = DCOOLFF(L);
  }
}

// Ordered steps before the transfer: shock emission, blocking window,
// optical depth with the convergence test, the edge jumps and the
// reference depth, and the inner boundary. A stop at a frequency ends the
// sweep there, after the frequencies below it have been finished and
// listed as in a serial run; returns that frequency, NF + 1 without one.
int ContinuumSweep::before_transfer(Context& x) {
  const SweepCall& c = x.c;
  core::Array1<double> SHRAT(NDMAX);
  const int NSH =
      x.sp.OSHOCK && c.NITC == 2 && x.flags.NEWGRID ? shock_zone_start(x.to.hydpar, x.to.depth.RG, x.NTZ) : x.g.NSH;
  x.g.NSH = NSH;
  const ShockEmissionInputs shock{x.to.hydpar, x.sp, x.in.xray, x.in.RSTAR, NSH, x.flags.NEWGRID, c.NIT};
  // The optical depths worked out ahead take the place of the last sweep's
  // in one exchange of the two tables' columns (contiguous in frequency),
  // rather than frequency by frequency across the depth columns; the
  // ordered steps read only the rows of frequencies they have reached. A
  // stop at frequency K exchanges the rows the ordered steps had not taken
  // back, so the rows above the stop keep the last sweep's depths as in a
  // walk that stops there.
  const auto exchange_rows = [&](int K1) {
    if (K1 > x.NF) return;
    core::parallel_for(1, x.NTZ, x.out, [&](int L, core::OutputChannel&) {
      std::swap_ranges(&x.fg.TAUCONT(K1, L), &x.fg.TAUCONT(x.NF, L) + 1, &(*TAUAHEAD_)(K1, L));
    });
  };
  exchange_rows(1);
  for (int K = 1; K <= x.NF; ++K) {
    Frequency& f = frequency(K);
    f.before.clear();
    f.transfer.clear();
    f.error = nullptr;
    f.TAUSET = false;
    try {
      prepare_frequency(x, K, shock, SHRAT);
    } catch (...) {
      f.error = std::current_exception();
      exchange_rows(f.TAUSET ? K + 1 : K);
      return K;
    }
  }
  return x.NF + 1;
}

void ContinuumSweep::prepare_frequency(Context& x, int K, const ShockEmissionInputs& shock,
                                       core::Array1<double>& SHRAT) {
  const SweepCall& c = x.c;
  FREQGRID& fg = x.fg;
  Frequency& f = frequency(K);
  core::OutputChannel& o = f.before;
  o.write(f.window.text());
  if (f.window_error) std::rethrow_exception(f.window_error);
  if (x.sp.OSHOCK && c.NITC == 2) {
    ETASHM(K, shock, *opa_, *ETASH_, SHRAT);
    for (int L = 1; L <= NDMAX; ++L) (*ETASHT_)(L, K) = SHRAT(L);
  }
  f.WINBL = x.dyn.OPTBLACT && x.dyn.NFBMIN <= K && K <= x.dyn.NFBMAX;
  if (f.tau_error) std::rethrow_exception(f.tau_error);
  f.TAUSET = true;
  ComptauCall cc = x.comptau;
  cc.K = K;
  const double TAUTOT =
      COMPTAU(cc, f.TAUTOT, fg, x.g.gridlab, x.sel, x.to.refdepth, x.flags, x.tol, conv_, x.conv, o);
  InnerBoundaryCall ic = x.boundary;
  ic.K = K;
  ic.XLAM = 1.0 / fg.FREQ(K);
  ic.TAUTOT = TAUTOT;
  ic.LCONV2 = conv_.choice.LCONV2;
  f.ib = boundary_.AICIB(ic, x.inner, fg, x.lab, x.flags, BFIX_, x.in.EMINT, o);
  f.THINOFF = x.flags.THINOFF;
  f.BFIX = BFIX_;
  f.LASTIT = c.LASTIT;
}

// The transfer of every frequency below KSTOP: independent, in the
// parallel loop, in short runs of eight neighbouring frequencies handed out
// one by one in frequency order, so that the threads finish within about
// one run of each other (a frequency's time in one sweep does not foretell
// its time in the next: they are alike, within a factor of about three).
// Neighbouring frequencies share cache lines of the radiation field's
// (frequency, depth) tables, so a run keeps them on one thread. Each
// thread works in the scratch of its slot. Each item reads the sweep's
// context and writes only its frequencies' records, their columns of the
// depth-by-frequency tables and their rows of the radiation field; the
// first frequency alone records itself in the flags (KFLAG). A frequency
// that meets a stop keeps it in its record, and frequencies above it are
// skipped: the ordered steps after the transfer raise the stop of the
// lowest one.
void ContinuumSweep::transfer(Context& x, int KSTOP) {
  const TransferDepthGrid& dg = x.dg;
  const OPTSEL& os = x.os;
  // The ray quadrature snaps the radii next to the core radius onto it.
  const RayGrid rays{x.NTZ0, dg.NRAY, x.g.depthgrid.RTR, dg.PRAY, dg.ZRAY};
  const TransferOptions topt{os.OPTTHIN, os.OPTSELF, x.bp.OPTNEB, os.OPTLUD, x.bp.RATNEB};
  if (x.NF > 0) transfer_.prepare(rays, topt);
  const TransferTables tables{OPAFS_.get(), SFNS_.get(), x.to.XLF};
  const int NC = KSTOP - 1;
  if (NC < 1) return;
  const auto slots = static_cast<std::size_t>(std::max(1, core::parallel_threads()));
  if (scratch_.size() < slots) scratch_.resize(slots);
  for (auto& w : scratch_)
    if (w && w->work.NP != dg.NRAY) w.reset();
  const ContinuumOpacity& res = *opa_;
  const Context& cx = x;
  bool& KFLAG = x.flags.KFLAG;
  const int NTZ = x.NTZ, NTZ0 = x.NTZ0;
  const core::Array1<double>& WDIL = x.to.depth.WDIL;
  // The report's optical depths: a row of TAUCONT, which no frequency's
  // transfer writes, gathered in the item rather than in the ordered walk.
  const bool report = reports_due(x);
  std::atomic<int> failed_at{KSTOP};
  // Frequency K in the scratch w; false when it met a stop.
  const auto transfer_frequency = [&](int K, Scratch& w) {
    Frequency& f = frequency(K);
    f.mom.clear();
    try {
      const TransferDepths depths{NTZ, dg.ITR, cx.to.depth.WDIL, cx.in.hydgrid, w.cols, cx.fg};
      continuum_columns(res, K, NTZ, w.cols);
      INTGRID(w.cols.SCRF, w.cols.OPAF, w.cols.ETAF, dg, NTZ, NTZ0, w.cont);
      for (int L = 1; L <= NTZ; ++L) {
        w.A(L) = res.SCATC(L, K);
        w.B(L) = res.CHIC(L, K);
        w.C(L) = res.ETAC(L, K);
      }
      INTGRID(w.A, w.B, w.C, dg, NTZ, NTZ0, w.blocked);
      // S = ETA/CHI of the thermal emissivity is the transfer's thermal
      // source term; the scattering part follows J inside the transfer.
      const core::Range pts{1, NTZ0};
      const TransferSets sets{{w.cont.S.section(pts), w.cont.B.section(pts), w.cont.A.section(pts)},
                              {w.blocked.S.section(pts), w.blocked.B.section(pts), w.blocked.A.section(pts)}};
      TransferFrequency tf = cx.transfer;
      tf.K = K;
      tf.WAVEL = 1e8 / cx.fg.FREQ(K);
      tf.LASTIT = f.LASTIT;
      tf.WINBL = f.WINBL;
      tf.THINOFF = f.THINOFF;
      tf.SNWIN = f.SNWIN;
      tf.KFLAG = K == 1 ? &KFLAG : nullptr;
      transfer_.CONT1(rays, sets, f.ib, tf, topt, depths, w.work, f.mom, cx.rf, tables, f.transfer);
    } catch (...) {
      f.error = std::current_exception();
      core::lower_to(failed_at, K);
      return false;
    }
    // The outer radiation temperature reads only the frequency's own
    // outermost J, which the ordered steps after the transfer leave as it
    // is; its stop waits for them, at the place a serial walk meets it.
    if (report) for (int L = 1; L <= NTZ; ++L) f.TAU(L) = cx.fg.TAUCONT(K, L);
    f.trad_error = nullptr;
    try {
      f.TRAD = outer_radiation_temperature(cx.rf.XJ(K, NTZ), WDIL(NTZ), 1.0 / cx.fg.FREQ(K));
    } catch (...) {
      f.trad_error = std::current_exception();
    }
    return true;
  };
  constexpr int RUN = 8;
  core::parallel_for_slots(1, (NC + RUN - 1) / RUN, {}, [&](int run, int slot) {
    auto& kept = scratch_[static_cast<std::size_t>(slot)];
    if (!kept) kept = std::make_unique<Scratch>(dg.NRAY);
    Scratch& w = *kept;
    for (int K = RUN * (run - 1) + 1; K <= std::min(RUN * run, NC); ++K)
      if (K > failed_at.load(std::memory_order_relaxed) || !transfer_frequency(K, w)) break;
  });
}

// Whether the sweep's pass hands each frequency to the report.
bool ContinuumSweep::reports_due(const Context& x) {
  return (x.NITB == 0 || x.NITB == x.m.ITBLOCK || x.c.FINPASS) && x.reports.frequency;
}

// Ordered steps after the transfer: the listing in frequency order, the
// external blocking, the emissivities and band values, the files, the
// report and the flux-mean sums. The stop met at a frequency is raised
// there, after its listing.
void ContinuumSweep::finish_frequencies(Context& x, int KSTOP) {
  FrequencyColumns cols;
  for (int K = 1; K <= std::min(x.NF, KSTOP); ++K) finish_frequency(x, K, cols);
}

void ContinuumSweep::finish_frequency(Context& x, int K, FrequencyColumns& cols) {
  const SweepCall& c = x.c;
  const MODOPT& m = x.m;
  const FREQGRID& fg = x.fg;
  RADFLD& rf = x.rf;
  const int NTZ = x.NTZ;
  const ContinuumOpacity& res = *opa_;
  Frequency& f = frequency(K);
  x.out.write(f.before.text());
  x.out.write(f.transfer.text());
  if (f.error) std::rethrow_exception(f.error);
  if (f.WINBL) {
    if (x.in.blocking == nullptr)
      core::fatal({" CONTTH: EXTERNAL LINE BLOCKING WITHOUT A BLOCKING GRID"}, "CONTTH: NO BLOCKING GRID");
    JBLOCK(NTZ, K, x.dyn, x.dg.ITR, f.mom.XJI, f.mom.XHI, fg, *x.in.blocking, rf.XHOUT, rf.XJ2, rf.XH, x.out);
  }
  // RADVAL in its parts: the outer temperature came with the transfer,
  // the band values follow the frequencies in order, and the total
  // emissivities are made only for the file that takes them.
  if (f.trad_error) std::rethrow_exception(f.trad_error);
  RadvalCall rc = x.radval;
  rc.K = K;
  rc.LASTIT = f.LASTIT;
  rc.XLAM = 1.0 / fg.FREQ(K);
  band_luminosity(rc, fg, rf, x.g.gridlab.NEFREQ, x.g.edges, x.in.ioncat, x.to.hydpar.HLUMF, *band_);
  if ((c.FINPASS || x.NITB == m.ITBLOCK) && x.to.units != nullptr) {
    continuum_columns(res, K, NTZ, cols);
    total_emissivities(K, NTZ, rf, cols);
    write_frequency(x, K, cols, f.TRAD);
  }
  if (reports_due(x)) {
    const FrequencyReport r{K,
                            f.LASTIT,
                            f.THINOFF,
                            f.SNWIN,
                            1.0 / fg.FREQ(K),
                            f.mom.XICORE,
                            f.BFIX,
                            f.mom.XJI,
                            f.TAU.section(core::Range{1, NTZ}),
                            ETASH_->section(core::Range{1, NDMAX}, K),
                            ETASHT_.get(),
                            x.g.opacity.FBLOCK(K),
                            res.FIN(K)};
    x.reports.frequency(r, x.out);
  }
  if (x.flags.OPTFLXM) {
    for (int L = 1; L <= NTZ; ++L) {
      KAPC_(L) = res.KAPC(L, K);
      DBDT_(L) = res.DBDT(L, K);
    }
    FLUXMEAN(x.g.fgridout.WFREQ(K), K, NTZ, rf.XH, KAPC_, x.dg.OPAES, DBDT_, *mean_);
  }
}

// The frequency's opacity record (OPAWRIT), in the passes that write it.
void ContinuumSweep::write_frequency(Context& x, int K, const FrequencyColumns& cols, double TRAD) {
  const int NTZ = x.NTZ;
  const Frequency& f = frequency(K);
  files::SweepFrequency sf = x.file;
  sf.LASTIT = f.LASTIT;
  sf.chi = std::span<const double>(&cols.OPAF(1), static_cast<std::size_t>(NTZ));
  sf.etaJ2 = std::span<const double>(&cols.ETAJ2(1), static_cast<std::size_t>(NTZ));
  sf.ETAFJ = std::span<const double>(&cols.ETAT(1), static_cast<std::size_t>(NTZ));
  sf.WLCM = 1.0 / x.fg.FREQ(K);
  sf.IFR = K;
  sf.V1 = f.ib.XIB;
  sf.V2 = TRAD;
  sf.KSAMP = x.g.sampidx.KSAMP(K);
  sf.CHIC1 = opa_->CHIC(1, K);
  COMLB4& lb = x.g.comlb4;
  x.to.units->OPAWRIT(sf, NTZ, x.in.opt.blksamp.NSAMP, x.in.KJCT, KJCT1_,
                      {lb.FSVAL1, lb.FSVAL2, lb.FSVAL3, lb.CHILB, lb.ETALB, lb.FSTAB});
}

// After the sweep: the Rosseland scale with the flux-correction factor of
// the inner boundary, and the optical-depth scale of the supernova window
// for the next sweep.
void ContinuumSweep::rosseland_scale(Context& x) {
  const SweepCall& c = x.c;
  SweepTargets& to = x.to;
  fc_.FLUXCORR = to.FLUXCORR;
  RosselandInput ri{x.NTZ, to.depth.RG, to.run.T, RSUMD_};
  ri.RSUMSN = RSUMSN_;
  ri.HSTAR = to.starcon.HSTAR;
  ri.TEFF = to.starcon.TEFF;
  ri.LOGG = x.in.starpar.LOGG;
  ri.NITB = x.NITB;
  ri.NIT = c.NIT;
  ri.LASTIT = c.LASTIT;
  ri.ITBLOCK = x.m.ITBLOCK;
  ri.IBSN = x.m.IBSN;
  ri.OPTCORR = x.bp.OPTCORR;
  ri.OPTBL1 = x.to.run.flags.OPTBL1;
  ri.LASTBP = c.FINPASS;
  const bool write_fluxcorr = TAUROSC(ri, RSUMI_, x.g.sampopa, *scale_, fc_, x.out);
  to.FLUXCORR = fc_.FLUXCORR;
  if (write_fluxcorr && to.units != nullptr)
    files::write_flux_correction(to.units->folder() / "FLUXCORR", to.FLUXCORR);
  TAUSCL_ = x.m.SOPASN * x.g.sampopa.TAUROS(1);
  OPASNR_ = x.m.SOPASN * RSUMI_(1);
}

// The flux checks (OPTLUM): the luminosity per depth against the core's.
void ContinuumSweep::flux_checks(Context& x) {
  if (!x.m.OPTLUM) return;
  const SweepCall& c = x.c;
  SweepTargets& to = x.to;
  GridBlocks& g = x.g;
  RADFLD& rf = x.rf;
  FluxTestInput fi{x.NTZ,  to.depth.RG,      to.depth.MUSTAR,     x.in.RSTAR,       to.starcon.HSTAR,
                   x.fg, g.fgridout.WFREQ, g.comlb4.NSFIRST, g.sampidx.IXSAMP};
  fi.KJCT1 = KJCT1_;
  fi.NT23 = scale_->NT23;
  fi.NITB = x.NITB;
  fi.NITC = c.NITC;
  fi.NIT = c.NIT;
  fi.LASTIT = c.LASTIT;
  fi.ITBLOCK = x.m.ITBLOCK;
  fi.LASTBP = c.FINPASS;
  fi.OPTNEGH = x.m.OPTNEGH;
  fi.OPTBLOCK = x.to.run.flags.OPTBLOCK;
  SweepField sf{rf.XH, rf.XJ2, rf.XJ, rf.XHOUT, *SFNS_, *OPAFS_};
  flux_->ICOUNT = c.ICOUNT;
  FLUXTEST(fi, sf, *flux_, x.out);
  c.ICOUNT = flux_->ICOUNT;
  for (int L = 1; L <= NDMAX; ++L) to.starcon.LLCORE(L) = flux_->LLCORE(L);
}

// The temperature correction (OPTLB3) and what follows it: the flux file
// and, when the temperature moved, the LTE start ionisation.
void ContinuumSweep::temperature_correction(Context& x) {
  if (!x.m.OPTLB3) return;
  const SweepCall& c = x.c;
  const SweepInputs& in = x.in;
  SweepTargets& to = x.to;
  GridBlocks& g = x.g;
  const int NTZ = x.NTZ;
  const HeatingCooling hc = thermal_sums(NTZ, to.accdepth, in.accelement);
  TfitInput ti{NTZ, *scale_, g.sampopa.TAUROS, to.starcon.LLCORE, to.depth.WDIL, to.depth.HYDN, hc.HEATSUM, hc.COOLSUM};
  ti.TEFF = to.starcon.TEFF;
  ti.RSTAR = in.starpar.RSTAR;  // in solar radii, as read (in.RSTAR is in cm)
  ti.MDOT = in.starpar.MDOT;
  ti.TALPHA = in.starpar.TALPHA;
  ti.IONPOT11 = in.IONPOT11;
  ti.NITB = x.NITB;
  ti.NITC = c.NITC;
  ti.NIT = c.NIT;
  ti.LASTIT = c.LASTIT;
  ti.ITBLOCK = x.m.ITBLOCK;
  ti.LASTBP = c.FINPASS;
  ti.OPTBLOCK = x.to.run.flags.OPTBLOCK;
  ti.OPTLUM = x.m.OPTLUM;
  const TfitResult tf = TFIT(ti, in.opt, to.run, c.TCONV, tmem_, to.starcon, to.depcon, x.out);
  if (tf.flux_file && to.units != nullptr)
    to.units->FLUXWRIT({NTZ, x.NF, g.comlb4.NSFIRST, g.comlb4.NSLAST, to.starcon.LLCORE, x.fg.FREQ, x.rf.XH,
                        x.rf.XHOUT, to.depth.RG, g.sampopa.TAUROS, to.starcon.HSTAR, in.RSTAR, to.starcon.TEFF});
  if (x.to.run.flags.TCHANGED && tf.new_ionisation && x.reports.new_start_ionisation) x.reports.new_start_ionisation(x.out);
}

// The close of the sweep: the flux-mean opacities, the radii back in cm
// and the band integrals.
void ContinuumSweep::close_sweep(Context& x) {
  const SweepCall& c = x.c;
  if (x.flags.OPTFLXM) {
    x.flags.OPTFLXM = false;
    OPAFLUX(x.NTZ, x.dg.OPAES, *mean_, x.g.sampopa);
  }
  SETGSCL(x.in.RSTAR, x.NTZ, x.to.depth);
  RADVAL2({x.NF, c.NITC, c.NIT, c.LASTIT, x.sp.OSHOCK, x.sp.OSHOCK2}, x.fg, x.g.fgridout.WFREQ, *band_, x.to.hydpar,
          x.out);
}

}  // namespace nlte
