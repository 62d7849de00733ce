// \brief The continuum transfer as the control calls it.
#include "nlterun/control/continuum_transfer.hpp"

#include <optional>

#include "atomic/line_list.hpp"
#include "core/fatal.hpp"
#include "nlterun/blocking/line_force.hpp"
#include "nlterun/blocking/sampling.hpp"
#include "nlterun/control/start_ionisation.hpp"

namespace nlte {

namespace {

// The NLTE solution as the sampling and the force read it.
NlteSolution nlte_solution(const State& s) {
  return {s.iter.occ.OCC, s.iter.occ.DEPCO, s.rates.ionrange.ILOW, s.rates.ionrange.IMAX, s.atoms.iontab.NLEVEL};
}

}  // namespace

NlteContinuumTransfer::NlteContinuumTransfer(State& s, RateEquations& rates, core::OutputChannel& out)
    : s_(s), rates_(rates), out_(out) {}

NlteContinuumTransfer::~NlteContinuumTransfer() = default;

ReportStep NlteContinuumTransfer::report_step(int NITC, int NIT, int LASTIT, bool FINPASS) const {
  ReportStep r;
  r.NIT = NIT;
  r.NITC = NITC;
  r.LASTIT = LASTIT;
  r.NTZ = s_.opt.depthctl.NTZ;
  r.NITB = s_.opt.blksamp.NITB;
  r.OSHOCK = s_.opt.shockpar.OSHOCK;
  r.OPTNEB = s_.opt.blkpar.OPTNEB;
  r.FINPASS = FINPASS;
  r.OPTBL1 = s_.opt.optsel.OPTBL1;
  return r;
}

void NlteContinuumTransfer::report_head(int NITC, int NIT, int LASTIT, bool FINPASS, core::OutputChannel& out) {
  const EdgeList& e = s_.grid.edges;
  for (int j = 1; j <= e.NEDGE; ++j) {
    const int ion = e.EDION(j);
    IONEDG_(j) = ion >= 1 && ion <= atomic::IIN ? s_.atoms.ioncat.IONSTG(ion) : 0;
  }
  LEDGE_ = false;
  const ReportEdges edges{e.EDSYM, IONEDG_, e.EDLEV, e.EDFRQ, e.EDBDEP, e.NEDGE};
  report_.CONTOUT(report_step(NITC, NIT, LASTIT, FINPASS), edges, s_.iter.phase.NSLOT[1], s_.opt.modopt, out);
}

void NlteContinuumTransfer::report_frequency(const FrequencyReport& f, int NITC, int NIT, bool FINPASS,
                                             core::OutputChannel& out) {
  const EdgeList& e = s_.grid.edges;
  const ReportEdges edges{e.EDSYM, IONEDG_, e.EDLEV, e.EDFRQ, e.EDBDEP, e.NEDGE};
  const int NTZ = s_.opt.depthctl.NTZ;
  const ReportFrequency r{.K = f.K,
                          .IEDGE = s_.grid.gridlab.NEFREQ,
                          .THINOFF = f.THINOFF,
                          .XLAM = f.XLAM,
                          .TAU = f.TAU,
                          .XICORE = f.XICORE,
                          .XJI = f.XJI.section(core::Range{1, NDMAX}),
                          .IXINT = s_.grid.depthgrid.ITR,
                          .WDIL = s_.setup.depthstr.WDIL.section(core::Range{1, NTZ}),
                          .BFIX = f.BFIX,
                          .SNWIN = f.SNWIN,
                          .ETASH = f.ETASH,
                          .ETASHT = f.ETASHT,
                          .FLUMSH = s_.setup.hydpar.HLUMF,
                          .ABL = f.ABL,
                          .FFIT = f.FFIT};
  report_.CONTOU2(report_step(NITC, NIT, f.LASTIT, FINPASS), r, edges, s_.opt.modopt, LEDGE_,
                  RJW_.section(core::Range{1, NDMAX}), out);
}

void NlteContinuumTransfer::CONTTH(const Sweep& sw) {
  State& s = s_;
  const MODOPT& m = s.opt.modopt;
  const int NTZ = s.opt.depthctl.NTZ;
  if (!refdepth_)
    refdepth_ = std::make_unique<ReferenceDepth>(s.opt.optsel.TAUDUM, s.opt.optsel.OPTSELF,
                                                 IterationSchedule{m.KILL3, m.KILL2, m.KILL1, m.KILL4, m.OPT6});
  if (!emint_)
    emint_ = std::make_unique<PhotosphericIntensity>(s.atoms.fluxtab, s.setup.starcon.TEFF, s.opt.tdepth.T, NTZ,
                                                     out_);
  if (sw.units != nullptr) units_ = sw.units;
  std::optional<BlockingFactors> bf;
  if (blocking_.factors && s.opt.blksamp.NFBL > 0) bf.emplace(blocking_.factors());
  std::array<core::Array2<double>*, 4> XLF{};
  if (s.iter.work.continuum)
    for (std::size_t i = 0; i < 4; ++i) XLF[i] = &s.iter.work.continuum->C[i];
  s.grid.slots.NSLOT = s.iter.phase.NSLOT;

  const SweepInputs in{s.opt,
                       s.setup.starpar,
                       s.setup.hydgrid,
                       s.atoms.ioncat,
                       s.atoms.basicdat,
                       s.atoms.fluxtab,
                       s.grid.slots,
                       s.grid.ff,
                       s.iter.acc.element,
                       s.model.RSTAR,
                       s.atoms.ionpot.IONPOT(1, 1),
                       s.iter.phase.CONVEL,
                       s.iter.phase.NSLOT,
                       [e = emint_.get()](double x) { return e->EMINT(x); },
                       s.setup.shock.get(),
                       bf ? &*bf : nullptr};
  SweepTargets to{s.opt,
                  s.run.flags,
                  s.setup.starcon,
                  s.setup.depcon,
                  s.setup.depthstr,
                  s.setup.hydpar,
                  s.grid,
                  s.rates.alicount,
                  s.rates.alisel,
                  *refdepth_,
                  s.blocking.dynamic,
                  s.iter.acc.depth,
                  s.iter.FLUXCORR,
                  units_,
                  XLF};
  const int NITC = sw.NITC, NIT = sw.NIT;
  bool& FINPASS = sw.LASTBP;
  SweepReports reports;
  reports.head = [&](int LASTIT, core::OutputChannel& out) { report_head(NITC, NIT, LASTIT, FINPASS, out); };
  reports.frequency = [&](const FrequencyReport& f, core::OutputChannel& out) {
    report_frequency(f, NITC, NIT, FINPASS, out);
  };
  // The LTE start ionisation for corrected temperatures renews the LTE
  // reference tables; its electron densities stay its own. Written into
  // EDENH they would replace the NLTE solution's electron densities after
  // every correction (in a nebula, where LTE ionises helium twice, by 10 %
  // more electrons), and an iteration whose temperature is still being
  // corrected could never settle.
  reports.new_start_ionisation = [&](core::OutputChannel& out) {
    core::Array1<double> NE = s.setup.depthstr.EDENH;
    GROUND1(start_model(s), 100, false, s.model.WNE, NE, s.iter.start, rates_, out);
  };
  const SweepCall c{NITC, NIT, sw.ITLIMIT, sw.LASTIT, sw.CONVOK, sw.TCONV, sw.ICOUNT, sw.LASTBP, sw.EXSW,
                    s.model.OPTLOCAL};
  sweep_->CONTTH(c, in, to, reports, out_);
}

void NlteContinuumTransfer::LINEB(bool LASTBP) {
  State& s = s_;
  atomic::LineList list(s.opt.dirpar.ABDIR, s.atoms.fluxtab);
  const NlteSolution nlte = nlte_solution(s);
  if (!sampling_) sampling_ = std::make_unique<SamplingWork>();
  nlte::LINEB(LASTBP, list, s.opt, s.setup, s.atoms, nlte, s.grid.radfld.XJ2, s.grid, s.blocking, *sampling_,
              units_ != nullptr ? units_->folder().dir : std::filesystem::path(), out_);
}

void NlteContinuumTransfer::LINEF(LineForce& f, bool& ICOUNT) {
  State& s = s_;
  if (s.opt.blksamp.NFBL > 0 && (!blocking_.tables[0] || blocking_.tables[0]->size() == 0))
    core::fatal({" LINEF: THE FLUX ON THE BLOCKING GRID NEEDS THE FORMAL SOLUTION'S TABLES"},
                "LINEF: NO BLOCKING GRID");
  if (!s.iter.work.continuum)
    core::fatal({" LINEF: THE LINE-FORCE TABLES OF THE TRANSFER ARE NOT KEPT"}, "LINEF: NO TRANSFER TABLES");
  std::array<core::Array2<double>*, 4> XLF{};
  for (std::size_t i = 0; i < 4; ++i) XLF[i] = &s.iter.work.continuum->C[i];
  const ForceField field{s.grid.radfld.XH, s.grid.radfld.XJ2, XLF, blocking_.tables, 0, report_.IPRDEP()};
  const NlteSolution nlte = nlte_solution(s);
  atomic::LineList list(s.opt.dirpar.ABDIR, s.atoms.fluxtab);
  int NX = f.NX, IFMBEG = f.IXFM;
  nlte::LINEF(s.opt.modopt.OPTNL, s.model.TD, s.model.WNE, f.XFM, NX, IFMBEG, s.model.RSTAR, ICOUNT, list, s.opt,
              s.setup, s.atoms, s.grid, nlte, field, s.blocking, out_);
  f.NX = NX;
  f.IXFM = IFMBEG;
}

void NlteContinuumTransfer::start_dynamic_blocking() {
  State& s = s_;
  if (!blocking_.factors || s.opt.blksamp.NFBL <= 0)
    core::fatal({" BLOCKFACT: DYNAMIC BLOCKING NEEDS THE BLOCKING GRID OF THE FORMAL SOLUTION"},
                "BLOCKFACT: NO BLOCKING GRID");
  // The control has counted the pass, set the last-pass flag, cleared the
  // renormalisation and written the model; what is left here is the
  // blocking's own start on the new grid and its message, so the pass
  // counters are handed over as copies.
  int NBMPAS = 0, NOPTBM = -1;
  bool FINPASS = false, OPTHCOR = false;
  BLOCKFACT(NBMPAS, NOPTBM, FINPASS, OPTHCOR, s.opt.optsel, s.blocking.dynamic, s.opt.blksamp.HSTAGE,
            blocking_.factors, out_);
}

}  // namespace nlte
