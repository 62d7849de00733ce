// \brief The continuum transfer as the control calls it.
#include "nlterun/control/continuum_transfer.hpp"

#include <optional>

#include "atomic/line_list.hpp"
#include "core/fatal.hpp"
#include "nlterun/blocking/line_force.hpp"
#include "nlterun/blocking/sampling.hpp"
#include "nlterun/control/start_ionisation.hpp"
#include "nlterun/rates/sweep_columns.hpp"

namespace nlte {

namespace {

// The NLTE solution as the sampling and the force read it.
NlteSolution nlte_solution(const TransferBlocks& b) {
  return {b.occ.OCC, b.occ.DEPCO, b.ionrange.ILOW, b.ionrange.IMAX, b.atoms.iontab.NLEVEL};
}

}  // namespace

// The list is positional, so it must follow the member order of TransferBlocks. The members are
// references: nothing is copied, and the State must outlive the result and any object built from
// it.
TransferBlocks transfer_blocks(State& s) {
  RateBlocks& r = s.rates;
  IterationBlocks& it = s.iter;
  return {s.opt,    s.run,       s.atoms,  s.setup,  s.model,  s.grid,      r.ionrange, r.alicount,
          r.alisel, s.blocking,  it.occ,   it.start, it.acc,   it.FLUXCORR, it.phase,   it.work};
}

// The bundle of references is copied into b_, so a temporary may be passed for it. The rates, the
// output channel and the state behind the bundle are only referred to and must outlive this
// object.
NlteContinuumTransfer::NlteContinuumTransfer(const TransferBlocks& b, RateEquations& rates, core::OutputChannel& out)
    : b_(b), rates_(rates), out_(out) {}

// Defined in this source because the header only forward-declares SamplingWork, and unique_ptr
// needs the complete type to delete it.
NlteContinuumTransfer::~NlteContinuumTransfer() = default;

// Collects the step data that both report calls share. The flags are read from the state at each
// call, while LASTIT comes from the caller: the head passes the sweep's value, the frequency
// report the one in its own record.
ReportStep NlteContinuumTransfer::report_step(int NITC, int NIT, int LASTIT, bool FINPASS) const {
  ReportStep r;
  r.NIT = NIT;
  r.NITC = NITC;
  r.LASTIT = LASTIT;
  r.NTZ = b_.opt.depthctl.NTZ;
  r.NITB = b_.run.flags.NITB;
  r.OSHOCK = b_.opt.shockpar.OSHOCK;
  r.OPTNEB = b_.opt.blkpar.OPTNEB;
  r.FINPASS = FINPASS;
  r.OPTBL1 = b_.run.flags.OPTBL1;
  r.OPT6 = b_.run.flags.OPT6;
  return r;
}

// Fills IONEDG_, which report_frequency reads again, so the head has to precede the frequencies of
// a sweep and must be called anew when the edge list changes.
void NlteContinuumTransfer::report_head(int NITC, int NIT, int LASTIT, bool FINPASS, core::OutputChannel& out) {
  const EdgeList& e = b_.grid.edges;
  for (int j = 1; j <= e.NEDGE; ++j) {
    const int ion = e.EDION(j);
    // The range test keeps the lookup inside IONSTG: an edge with ion index 0, or one above IIN,
    // gets stage 0.
    IONEDG_(j) = ion >= 1 && ion <= atomic::IIN ? b_.atoms.ioncat.IONSTG(ion) : 0;
  }
  // A label left pending by an earlier sweep must not carry over into this report.
  LEDGE_ = false;
  const ReportEdges edges{e.EDSYM, IONEDG_, e.EDLEV, e.EDFRQ, e.EDBDEP, e.NEDGE};
  report_.CONTOUT(report_step(NITC, NIT, LASTIT, FINPASS), edges, b_.phase.NSLOT[1], b_.opt.modopt, out);
}

void NlteContinuumTransfer::report_frequency(const FrequencyReport& f, int NITC, int NIT, bool FINPASS,
                                             core::OutputChannel& out) {
  const EdgeList& e = b_.grid.edges;
  const ReportEdges edges{e.EDSYM, IONEDG_, e.EDLEV, e.EDFRQ, e.EDBDEP, e.NEDGE};
  const int NTZ = b_.opt.depthctl.NTZ;
  // Designated initialisers have to stay in the member order of ReportFrequency. XJI is cut to the
  // full NDMAX, WDIL to the NTZ depth points in use.
  const ReportFrequency r{.K = f.K,
                          .IEDGE = b_.grid.gridlab.NEFREQ,
                          .THINOFF = f.THINOFF,
                          .XLAM = f.XLAM,
                          .TAU = f.TAU,
                          .XICORE = f.XICORE,
                          .XJI = f.XJI.section(core::Range{1, NDMAX}),
                          .IXINT = b_.grid.depthgrid.ITR,
                          .WDIL = b_.setup.depthstr.WDIL.section(core::Range{1, NTZ}),
                          .BFIX = f.BFIX,
                          .SNWIN = f.SNWIN,
                          .ETASH = f.ETASH,
                          .ETASHT = f.ETASHT,
                          .FLUMSH = b_.setup.hydpar.HLUMF,
                          .ABL = f.ABL,
                          .FFIT = f.FFIT};
  report_.CONTOU2(report_step(NITC, NIT, f.LASTIT, FINPASS), r, edges, b_.opt.modopt, LEDGE_,
                  RJW_.section(core::Range{1, NDMAX}), out);
}

// Gathers inputs, targets and report callbacks for one sweep and passes them to ContinuumSweep.
// The callbacks capture locals by reference, so they are valid only until this call returns.
void NlteContinuumTransfer::CONTTH(const Sweep& sw) {
  const TransferBlocks& s = b_;
  const MODOPT& m = s.opt.modopt;
  const int NTZ = s.opt.depthctl.NTZ;
  // Made at the first sweep and then kept; a later change of OPT6 does not rebuild it. It must
  // exist before the targets below dereference it.
  if (!refdepth_)
    refdepth_ =
        std::make_unique<ReferenceDepth>(s.opt.optsel.TAUDUM, s.opt.optsel.OPTSELF,
                                         IterationSchedule{m.KILL3, m.KILL2, m.KILL1, m.KILL4, s.run.flags.OPT6});
  // Also made once, from TEFF and T as they stand at the first sweep. The lambda in the inputs
  // holds its raw pointer, so emint_ must not be replaced while the sweep runs.
  if (!emint_)
    emint_ = std::make_unique<PhotosphericIntensity>(s.atoms.fluxtab, s.setup.starcon.TEFF, s.run.T, NTZ,
                                                     out_);
  // A sweep without a unit table leaves the previous one in place, because LINEB later takes its
  // folder from units_.
  if (sw.units != nullptr) units_ = sw.units;
  // Stays empty until use_blocking_grid has supplied the factors and the dynamic blocking has
  // points; the sweep then receives a null pointer instead.
  std::optional<BlockingFactors> bf;
  if (blocking_.factors && s.blocking.dynamic.NFBL > 0) bf.emplace(blocking_.factors());
  std::array<core::Array2<double>*, 4> XLF{};
  // Once the continuum tables are released the four pointers stay null, and there is no key to
  // renew.
  if (s.work.continuum) {
    for (std::size_t i = 0; i < 4; ++i) XLF[i] = &s.work.continuum->C[i];
    s.work.continuum->key = new_sweep_key();  // the sweep renews C and its source function and extinction
  }
  // The sweep reads the slot counts through the grid's slots as well as from the phase, so the two
  // are made equal first.
  s.grid.slots.NSLOT = s.phase.NSLOT;

  const SweepInputs in{s.opt,
                       s.setup.starpar,
                       s.setup.hydgrid,
                       s.atoms.ioncat,
                       s.atoms.basicdat,
                       s.atoms.fluxtab,
                       s.grid.slots,
                       s.grid.ff,
                       s.acc.element,
                       s.model.RSTAR,
                       s.atoms.ionpot.IONPOT(1, 1),
                       s.phase.CONVEL,
                       s.phase.NSLOT,
                       [e = emint_.get()](double x) { return e->EMINT(x); },
                       s.setup.shock.get(),
                       bf ? &*bf : nullptr,
                       s.blocking.lbprep.KJCT};
  SweepTargets to{s.run,
                  s.setup.starcon,
                  s.setup.depcon,
                  s.setup.depthstr,
                  s.setup.hydpar,
                  s.grid,
                  s.alicount,
                  s.alisel,
                  *refdepth_,
                  s.blocking.dynamic,
                  s.acc.depth,
                  s.FLUXCORR,
                  units_,
                  XLF};
  const int NITC = sw.NITC, NIT = sw.NIT;
  // A reference, so that the report callbacks see LASTBP as it stands when they run, not as it was
  // at the start of the sweep.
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
    GROUND1(start_model(s.opt, s.run.T, s.setup, s.atoms, s.ionrange), 100, false, s.model.WNE, NE, s.start, rates_,
            out);
  };
  const SweepCall c{NITC, NIT, sw.ITLIMIT, sw.LASTIT, sw.CONVOK, sw.TCONV, sw.ICOUNT, sw.LASTBP, sw.EXSW,
                    s.model.OPTLOCAL};
  sweep_->CONTTH(c, in, to, reports, out_);
}

// Opens the line list anew at each call, whereas the sampling's work tables are made at the first
// call and reused.
void NlteContinuumTransfer::LINEB(bool LASTBP) {
  const TransferBlocks& s = b_;
  atomic::LineList list(s.opt.dirpar.ABDIR, s.atoms.fluxtab);
  const NlteSolution nlte = nlte_solution(s);
  if (!sampling_) sampling_ = std::make_unique<SamplingWork>();
  // The qualified name is needed: a plain LINEB would find this member function. Without a unit
  // table from an earlier sweep the folder is an empty path.
  nlte::LINEB(LASTBP, s.run.flags.NITB, s.run.T, list, s.opt, s.setup, s.atoms, nlte, s.grid.radfld.XJ2, s.grid,
              s.blocking, *sampling_, units_ != nullptr ? units_->folder().dir : std::filesystem::path(), out_);
}

// Has to run before release_continuum, since it works in the four continuum tables and stops the
// run if they are gone.
void NlteContinuumTransfer::LINEF(LineForce& f, bool& ICOUNT) {
  const TransferBlocks& s = b_;
  // The formal solution's tables are required only when the blocking grid has points; with NFBL =
  // 0 a null table passes.
  if (s.blocking.dynamic.NFBL > 0 && (!blocking_.tables[0] || blocking_.tables[0]->size() == 0))
    core::fatal({" LINEF: THE FLUX ON THE BLOCKING GRID NEEDS THE FORMAL SOLUTION'S TABLES"},
                "LINEF: NO BLOCKING GRID");
  if (!s.work.continuum)
    core::fatal({" LINEF: THE LINE-FORCE TABLES OF THE TRANSFER ARE NOT KEPT"}, "LINEF: NO TRANSFER TABLES");
  std::array<core::Array2<double>*, 4> XLF{};
  for (std::size_t i = 0; i < 4; ++i) XLF[i] = &s.work.continuum->C[i];
  s.work.continuum->key = new_sweep_key();  // the line force rebuilds the flux in XLF4 and XLF6
  const ForceField field{s.grid.radfld.XH, s.grid.radfld.XJ2, XLF, blocking_.tables, 0, report_.IPRDEP()};
  const NlteSolution nlte = nlte_solution(s);
  atomic::LineList list(s.opt.dirpar.ABDIR, s.atoms.fluxtab);
  // NX and IFMBEG are local copies, written back after the call, so f keeps its old values of both
  // if LINEF throws. XFM is handed over directly.
  int NX = f.NX, IFMBEG = f.IXFM;
  nlte::LINEF(s.opt.modopt.OPTNL, s.model.TD, s.model.WNE, f.XFM, NX, IFMBEG, s.model.RSTAR, ICOUNT, list, s.opt,
              s.setup, s.atoms, s.grid, nlte, field, s.blocking, out_);
  f.NX = NX;
  f.IXFM = IFMBEG;
}

void NlteContinuumTransfer::start_dynamic_blocking() {
  const TransferBlocks& s = b_;
  // Needs use_blocking_grid and a formal solution in blocking mode beforehand, which set the
  // factors and NFBL.
  if (!blocking_.factors || s.blocking.dynamic.NFBL <= 0)
    core::fatal({" BLOCKFACT: DYNAMIC BLOCKING NEEDS THE BLOCKING GRID OF THE FORMAL SOLUTION"},
                "BLOCKFACT: NO BLOCKING GRID");
  // The control has counted the pass, set the last-pass flag, cleared the
  // renormalisation and written the model; what is left here is the
  // blocking's own start on the new grid and its message, so the pass
  // counters are handed over as copies.
  int NBMPAS = 0, NOPTBM = -1;
  bool FINPASS = false, OPTHCOR = false;
  BLOCKFACT(NBMPAS, NOPTBM, FINPASS, OPTHCOR, s.run.flags.OPTBLOCK, s.blocking.dynamic, s.run.hopf.HSTAGE,
            blocking_.factors, out_);
}

}  // namespace nlte
