// \brief The continuum sweep of one NLTE iteration (CONTTH).
#include "nlterun/transfer/continuum_sweep.hpp"

#include <algorithm>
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
  core::Array1<double> TAU{NDMAX};  // TAUCONT(K, .) for the report
  int LASTIT = 0;
  TransferMoments mom;
  core::OutputChannel before, transfer;  // listing of the ordered steps before the transfer, and of the transfer
  std::exception_ptr error;              // the stop met at this frequency
  double TAUTOT = 0.0;                   // the optical depth worked out ahead
  std::exception_ptr tau_error;          // its stop, raised in frequency order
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

// The work of the transfer of one run of frequencies, kept from sweep to
// sweep while the rays stay.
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

void ContinuumSweep::CONTTH(const SweepCall& c, SweepBlocks& b, const SweepReports& reports,
                            core::OutputChannel& out) {
  MODOPT& m = b.opt.modopt;
  OPTSEL& os = b.opt.optsel;
  const BLKPAR& bp = b.opt.blkpar;
  const SHOCKPAR& sp = b.opt.shockpar;
  const int NTZ = b.opt.depthctl.NTZ;
  const int NTZ0 = b.opt.depthctl.NTZ0;
  const int NITB = b.opt.blksamp.NITB;
  GridBlocks& g = b.grid;
  FREQGRID& fg = g.freqgrid;
  RADFLD& rf = g.radfld;
  DynamicBlocking& dyn = b.dynamic;

  // Set-up of the sweep: tolerances and flags, edges, report head, grid,
  // depth grid of the transfer, external blocking.
  SweepFlags flags;
  const SweepIteration it{c.NITC, c.NIT, NITB, c.ITLIMIT, c.TCONV, c.FINPASS};
  const SelectionList list{b.rates.alisel.CELTXT, b.rates.alisel.ISTTHR, b.CONVPAR[1]};
  const SweepResets resets{RSUMI_, RSUMD_, RSUMSN_, *mean_, dyn.SNWIN, dyn.SNWOPEN, rf.KFIRST};
  const ConvergenceTolerances tol =
      INIT(it, m, os.OPTBLOCK, b.opt.depthctl, b.CONVEL, list, c.LASTIT, g.depthgrid, conv_, resets, flags, out);
  g.edges.EDGNEW = false;
  ORDER(c.NITC, c.NIT, NITB, m.KILL4, c.EXSW, os.OAUGER, NTZ, b.slots, g.edges);
  flags.NEWGRID = g.edges.EDGNEW;
  if (reports.head) reports.head(c.LASTIT, out);
  if (flags.NEWGRID) {
    GridIteration gi;
    gi.NITC = c.NITC;
    gi.NIT = c.NIT;
    gi.CONVEL = b.CONVEL;
    for (int p = 0; p < 2; ++p) {
      const int k = element_of(b.CONVEL[p], b.basic);
      const int J = conv_.NCONVEL[p];
      gi.IONCONV[p] = k >= 1 && J >= 1 && J <= atomic::KISN ? b.ioncat.IONNO(k, J) : 0;
    }
    FREGRID(gi, g.edges, {m, os, sp, NTZ, b.starcon.TEFF}, b.opt.blksamp, b.fluxtab, b.xray, g, out);
  }
  const int NF = fg.NF;
  SETGRID(b.RSTAR, b.opt.tdepth.T, c.NIT, {b.opt.depthctl, b.opt.dirpar, bp, os}, b.depth, g.depthgrid,
          conv_.choice.LCONV, out);
  const TransferDepthGrid& dg = g.depthgrid;
  if (os.OPTBLOCK) {
    if (b.blocking == nullptr)
      core::fatal({" CONTTH: EXTERNAL LINE BLOCKING WITHOUT A BLOCKING GRID"}, "CONTTH: NO BLOCKING GRID");
    BLOCKINIT(dyn, flags.NEWGRID, c.NIT, c.NITC, NITB, m, m.KILL3, m.KILL1, fg, *b.blocking, out);
  }

  // The frequencies' records are kept from sweep to sweep (their listings
  // and arrays are costly to make anew for every sweep); each step below
  // sets what it leaves in them.
  if (fr_.size() < static_cast<std::size_t>(std::max(NF, 0))) fr_.resize(static_cast<std::size_t>(NF));
  auto at = [&](int K) -> Frequency& { return fr_[static_cast<std::size_t>(K - 1)]; };

  // The opacities of all frequencies (their own parallel loop; the sums in
  // frequency order).
  ContinuumOpacity& res = *opa_;
  {
    const OpacityInputs in{fg, g.fgridout, g.gridlab, g.comlb4, g.edges, b.ff, dg, b.opt.tdepth.T,
                           b.starcon.HCKT, b.depcon, rf.XJ2};
    OpacityControl ctl{m, os, b.opt.blksamp, 0, 1, 1, 1, 0.0, OPASNR_, {}, {}, {}};
    ctl.NTZ = NTZ;
    ctl.NITC = c.NITC;
    ctl.NIT = c.NIT;
    ctl.LCONV = conv_.choice.LCONV;
    ctl.RSTAR = b.RSTAR;
    ctl.EMINT = b.EMINT;
    // The radial optical depth of a frequency reads only its own opacities
    // and writes only its own row: worked out in the opacity's items, into
    // a table of its own that the ordered steps copy row by row (a stop at
    // frequency K leaves the rows above K as they were), its stop raised in
    // frequency order there.
    ctl.opacity_ready = [&](int K) {
      Frequency& f = at(K);
      f.tau_error = nullptr;
      try {
        f.TAUTOT = continuum_optical_depth(K, NTZ, NTZ0, bp.OPTNEB, res.OPAF.section(core::Range{1, NTZ}, K),
                                           b.depth.RG, dg.LRG, dg.RTR, *TAUAHEAD_);
      } catch (...) {
        f.tau_error = std::current_exception();
      }
    };
    // The supernova blocking window follows the blocked opacity at the
    // innermost point against TAUSCL, frequency after frequency:
    // CONTROLIB keeps one window per sweep, CONTROLIB2 decides each
    // frequency alone.
    for (int K = 1; K <= NF; ++K) {
      Frequency& f = at(K);
      f.SNWIN = false;
      f.window.clear();
      f.window_error = nullptr;
    }
    if (m.IBSN == 2 || m.IBSN == 3)
      ctl.SNWIN = [&](int K) {
        Frequency& f = at(K);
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
    auto& a = b.accdepth;
    core::Array1<double> HEATFF(NDMAX), COOLFF(NDMAX), DHEATFF(NDMAX), DCOOLFF(NDMAX);
    for (int L = 1; L <= NDMAX; ++L) {
      HEATFF(L) = a(L, 8);
      COOLFF(L) = a(L, 7);
      DHEATFF(L) = a(L, 4);
      DCOOLFF(L) = a(L, 3);
    }
    OPACITY(in, ctl, g.opacity, res, sums, {HEATFF, COOLFF, DHEATFF, DCOOLFF}, out);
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
  // reference depth, and the inner boundary.
  // A stop at a frequency ends the sweep there, after the frequencies
  // below it have been finished and listed as in a serial run.
  int KSTOP = NF + 1;
  {
    core::Array1<double> SHRAT(NDMAX);
    EdgeSelection sel{g.edges, b.basic.STRING1, b.ioncat, b.rates.alicount, b.rates.alisel};
    const ConvergenceFlags conv{c.LASTIT, c.CONVOK, c.FINPASS};
    const InnerStructure inner{b.depth.RG, b.opt.tdepth.T, b.starcon.HCKT, b.depcon.HCKT2};
    const EdgeLabels lab{g.gridlab.NEFREQ, g.edges, b.ioncat};
    const int NSH = sp.OSHOCK && c.NITC == 2 && flags.NEWGRID ? shock_zone_start(b.hydpar, b.depth.RG, NTZ) : g.NSH;
    g.NSH = NSH;
    for (int K = 1; K <= NF; ++K) {
      Frequency& f = at(K);
      f.before.clear();
      f.transfer.clear();
      f.error = nullptr;
      try {
        core::OutputChannel& o = f.before;
        o.write(f.window.text());
        if (f.window_error) std::rethrow_exception(f.window_error);
        if (sp.OSHOCK && c.NITC == 2) {
          const ShockEmissionInputs si{b.hydpar, sp, b.xray, b.RSTAR, NSH, flags.NEWGRID, c.NIT};
          ETASHM(K, si, res, *ETASH_, SHRAT);
          for (int L = 1; L <= NDMAX; ++L) (*ETASHT_)(L, K) = SHRAT(L);
        }
        f.WINBL = dyn.OPTBLACT && dyn.NFBMIN <= K && K <= dyn.NFBMAX;
        ComptauCall cc;
        cc.K = K;
        cc.NITC = c.NITC;
        cc.NIT = c.NIT;
        cc.NITB = NITB;
        cc.NTZ = NTZ;
        cc.OPTNEB = bp.OPTNEB;
        cc.TCONV = c.TCONV;
        cc.SW1 = c.EXSW[0];
        cc.ITBMIN = m.ITBMIN;
        cc.KILL4 = m.KILL4;
        cc.NBADD = bp.NBADD;
        if (f.tau_error) std::rethrow_exception(f.tau_error);
        for (int L = 1; L <= NTZ; ++L) fg.TAUCONT(K, L) = (*TAUAHEAD_)(K, L);
        const double TAUTOT =
            COMPTAU(cc, f.TAUTOT, fg, g.gridlab, sel, b.refdepth, flags, tol, conv_, conv, o);
        InnerBoundaryCall ic;
        ic.K = K;
        ic.NIT = c.NIT;
        ic.NITC = c.NITC;
        ic.NTZ = NTZ;
        ic.OPT6 = m.OPT6;
        ic.KILL4 = m.KILL4;
        ic.OPTNEB = bp.OPTNEB;
        ic.XLAM = 1.0 / fg.FREQ(K);
        ic.TAUTOT = TAUTOT;
        ic.LCONV2 = conv_.choice.LCONV2;
        ic.TAUBIC = m.TAUBIC;
        ic.OPTDIFF = m.OPTDIFF;
        ic.FLUXCORR = b.FLUXCORR;
        f.ib = boundary_.AICIB(ic, inner, fg, lab, flags, BFIX_, b.EMINT, o);
        f.THINOFF = flags.THINOFF;
        f.BFIX = BFIX_;
        f.LASTIT = c.LASTIT;
        for (int L = 1; L <= NTZ; ++L) f.TAU(L) = fg.TAUCONT(K, L);
      } catch (...) {
        f.error = std::current_exception();
        KSTOP = K;
        break;
      }
    }
  }

  // The transfer of every frequency: independent, in the parallel loop, on
  // contiguous runs of frequencies that each own their scratch.
  const RayGrid rays{NTZ0, dg.NRAY, g.depthgrid.RTR, dg.PRAY, dg.ZRAY};
  const TransferOptions topt{os.OPTTHIN, os.OPTSELF, bp.OPTNEB, os.OPTLUD, bp.RATNEB};
  if (NF > 0) transfer_.prepare(rays, topt);
  const TransferTables tables{OPAFS_.get(), SFNS_.get(), b.XLF};
  const int NC = KSTOP - 1;
  // Eight runs of frequencies per thread, so that the threads finish
  // together; each run keeps its scratch from sweep to sweep.
  const int runs = std::max(1, std::min(NC, 8 * core::parallel_threads()));
  if (scratch_.size() < static_cast<std::size_t>(runs)) scratch_.resize(static_cast<std::size_t>(runs));
  for (auto& w : scratch_)
    if (w && w->work.NP != dg.NRAY) w.reset();
  bool& KFLAG = flags.KFLAG;
  core::OutputChannel unused;
  core::parallel_for(1, NC > 0 ? runs : 0, unused, [&](int run, core::OutputChannel&) {
    const int K1 = 1 + static_cast<int>(static_cast<long long>(NC) * (run - 1) / runs);
    const int K2 = static_cast<int>(static_cast<long long>(NC) * run / runs);
    auto& kept = scratch_[static_cast<std::size_t>(run - 1)];
    if (!kept) kept = std::make_unique<Scratch>(dg.NRAY);
    Scratch& w = *kept;
    const TransferDepths depths{NTZ, dg.ITR, b.depth.WDIL, b.hydgrid, w.cols, fg};
    for (int K = K1; K <= K2; ++K) {
      Frequency& f = at(K);
      f.mom.clear();
      try {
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
        TransferFrequency tf;
        tf.K = K;
        tf.WAVEL = 1e8 / fg.FREQ(K);
        tf.NITC = c.NITC;
        tf.NIT = c.NIT;
        tf.LASTIT = f.LASTIT;
        tf.NITX1 = m.KILL1;
        tf.NITX2 = m.KILL2;
        tf.NITX3 = m.KILL3;
        tf.NEWGRID = flags.NEWGRID;
        tf.WINBL = f.WINBL;
        tf.THINOFF = f.THINOFF;
        tf.SNWIN = f.SNWIN;
        tf.LOCDATA = c.LOCDATA;
        tf.KFLAG = K == 1 ? &KFLAG : nullptr;
        tf.TAUSCL = TAUSCL_;
        tf.SR = b.RSTAR;
        transfer_.CONT1(rays, sets, f.ib, tf, topt, depths, w.work, f.mom, rf, tables, f.transfer);
      } catch (...) {
        f.error = std::current_exception();
        break;
      }
    }
  });

  // Ordered steps after the transfer: the listing in frequency order, the
  // external blocking, the emissivities and band values, the files, the
  // report and the flux-mean sums.
  {
    FrequencyColumns cols;
    for (int K = 1; K <= std::min(NF, KSTOP); ++K) {
      Frequency& f = at(K);
      out.write(f.before.text());
      out.write(f.transfer.text());
      if (f.error) std::rethrow_exception(f.error);
      if (f.WINBL) {
        if (b.blocking == nullptr)
          core::fatal({" CONTTH: EXTERNAL LINE BLOCKING WITHOUT A BLOCKING GRID"}, "CONTTH: NO BLOCKING GRID");
        JBLOCK(NTZ, K, dyn, dg.ITR, f.mom.XJI, f.mom.XHI, fg, *b.blocking, rf.XHOUT, rf.XJ2, rf.XH, out);
      }
      continuum_columns(res, K, NTZ, cols);
      RadvalCall rc;
      rc.K = K;
      rc.NTZ = NTZ;
      rc.NITC = c.NITC;
      rc.NIT = c.NIT;
      rc.LASTIT = f.LASTIT;
      rc.OSHOCK = sp.OSHOCK;
      rc.OSHOCK2 = sp.OSHOCK2;
      rc.XLAM = 1.0 / fg.FREQ(K);
      const double TRAD = RADVAL(rc, b.depth.WDIL, fg, rf, cols, g.gridlab.NEFREQ, g.edges, b.ioncat,
                                 b.hydpar.HLUMF, *band_);
      if ((c.FINPASS || NITB == m.ITBLOCK) && b.units != nullptr) {
        files::SweepFrequency sf;
        sf.NITC = c.NITC;
        sf.NIT = c.NIT;
        sf.LASTIT = f.LASTIT;
        sf.chi = std::span<const double>(&cols.OPAF(1), static_cast<std::size_t>(NTZ));
        sf.etaJ2 = std::span<const double>(&cols.ETAJ2(1), static_cast<std::size_t>(NTZ));
        sf.ETAFJ = std::span<const double>(&cols.ETAT(1), static_cast<std::size_t>(NTZ));
        sf.WLCM = 1.0 / fg.FREQ(K);
        sf.IFR = K;
        sf.NF = NF;
        sf.V1 = f.ib.XIB;
        sf.V2 = TRAD;
        sf.KSAMP = g.sampidx.KSAMP(K);
        sf.RSTAR = b.RSTAR;
        sf.CHIC1 = res.CHIC(1, K);
        // The Rosseland scale of the supernova window as the sweep uses it:
        // SOPASN times the innermost Rosseland mean of the sweep before.
        sf.OPASNR = OPASNR_;
        COMLB4& lb = g.comlb4;
        b.units->OPAWRIT(sf, NTZ, b.opt.blksamp.NSAMP, bp.KJCT, KJCT1_,
                         {lb.FSVAL1, lb.FSVAL2, lb.FSVAL3, lb.CHILB, lb.ETALB, lb.FSTAB});
      }
      if ((NITB == 0 || NITB == m.ITBLOCK || c.FINPASS) && reports.frequency) {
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
                                g.opacity.FBLOCK(K),
                                res.FIN(K)};
        reports.frequency(r, out);
      }
      if (flags.OPTFLXM) {
        core::Array1<double> KAPC(NDMAX), DBDT(NDMAX);
        for (int L = 1; L <= NTZ; ++L) {
          KAPC(L) = res.KAPC(L, K);
          DBDT(L) = res.DBDT(L, K);
        }
        FLUXMEAN(g.fgridout.WFREQ(K), K, NTZ, rf.XH, KAPC, dg.OPAES, DBDT, *mean_);
      }
    }
  }

  // After the sweep: the Rosseland scale, the flux checks, the temperature
  // correction and what follows it, the mean opacities, the radii back in
  // cm and the band integrals.
  fc_.FLUXCORR = b.FLUXCORR;
  RosselandInput ri{NTZ, b.depth.RG, b.opt.tdepth.T, RSUMD_};
  ri.RSUMSN = RSUMSN_;
  ri.HSTAR = b.starcon.HSTAR;
  ri.TEFF = b.starcon.TEFF;
  ri.LOGG = b.starpar.LOGG;
  ri.NITB = NITB;
  ri.NIT = c.NIT;
  ri.LASTIT = c.LASTIT;
  ri.ITBLOCK = m.ITBLOCK;
  ri.IBSN = m.IBSN;
  ri.OPTCORR = bp.OPTCORR;
  ri.OPTBL1 = os.OPTBL1;
  ri.LASTBP = c.FINPASS;
  const bool write_fluxcorr = TAUROSC(ri, RSUMI_, g.sampopa, *scale_, fc_, out);
  b.FLUXCORR = fc_.FLUXCORR;
  if (write_fluxcorr && b.units != nullptr)
    files::write_flux_correction(b.units->folder() / "FLUXCORR", b.FLUXCORR);
  TAUSCL_ = m.SOPASN * g.sampopa.TAUROS(1);
  OPASNR_ = m.SOPASN * RSUMI_(1);

  if (m.OPTLUM) {
    FluxTestInput fi{NTZ, b.depth.RG, b.depth.MUSTAR, b.RSTAR, b.starcon.HSTAR, fg, g.fgridout.WFREQ,
                     g.comlb4.NSFIRST, g.sampidx.IXSAMP};
    fi.KJCT1 = KJCT1_;
    fi.NT23 = scale_->NT23;
    fi.NITB = NITB;
    fi.NITC = c.NITC;
    fi.NIT = c.NIT;
    fi.LASTIT = c.LASTIT;
    fi.ITBLOCK = m.ITBLOCK;
    fi.LASTBP = c.FINPASS;
    fi.OPTNEGH = m.OPTNEGH;
    fi.OPTBLOCK = os.OPTBLOCK;
    SweepField sf{rf.XH, rf.XJ2, rf.XJ, rf.XHOUT, *SFNS_, *OPAFS_};
    flux_->ICOUNT = c.ICOUNT;
    FLUXTEST(fi, sf, *flux_, out);
    c.ICOUNT = flux_->ICOUNT;
    for (int L = 1; L <= NDMAX; ++L) b.starcon.LLCORE(L) = flux_->LLCORE(L);
  }

  if (m.OPTLB3) {
    const HeatingCooling hc = thermal_sums(NTZ, b.accdepth, b.accelement);
    TfitInput ti{NTZ, *scale_, g.sampopa.TAUROS, b.starcon.LLCORE, b.depth.WDIL, b.depth.HYDN, hc.HEATSUM, hc.COOLSUM};
    ti.TEFF = b.starcon.TEFF;
    ti.RSTAR = b.starpar.RSTAR;  // in solar radii, as read (b.RSTAR is in cm)
    ti.MDOT = b.starpar.MDOT;
    ti.TALPHA = b.starpar.TALPHA;
    ti.IONPOT11 = b.IONPOT11;
    ti.NITB = NITB;
    ti.NITC = c.NITC;
    ti.NIT = c.NIT;
    ti.LASTIT = c.LASTIT;
    ti.ITBLOCK = m.ITBLOCK;
    ti.LASTBP = c.FINPASS;
    ti.OPTBLOCK = os.OPTBLOCK;
    ti.OPTLUM = m.OPTLUM;
    const TfitResult tf = TFIT(ti, b.opt, c.TCONV, tmem_, b.starcon, b.depcon, out);
    if (tf.flux_file && b.units != nullptr)
      b.units->FLUXWRIT({NTZ, NF, g.comlb4.NSFIRST, g.comlb4.NSLAST, b.starcon.LLCORE, fg.FREQ, rf.XH, rf.XHOUT,
                         b.depth.RG, g.sampopa.TAUROS, b.starcon.HSTAR, b.RSTAR, b.starcon.TEFF});
    if (m.TCHANGED && tf.new_ionisation && reports.new_start_ionisation) reports.new_start_ionisation(out);
  }

  if (flags.OPTFLXM) {
    flags.OPTFLXM = false;
    OPAFLUX(NTZ, dg.OPAES, *mean_, g.sampopa);
  }
  SETGSCL(b.RSTAR, NTZ, b.depth);
  RADVAL2({NF, c.NITC, c.NIT, c.LASTIT, sp.OSHOCK, sp.OSHOCK2}, fg, g.fgridout.WFREQ, *band_, b.hydpar, out);
}

}  // namespace nlte
