// \brief The rate equations as the control calls them.
#include "nlterun/control/rate_equations.hpp"

#include <algorithm>
#include <string>

#include "atomic/atomic_models.hpp"
#include "atomic/data_files.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nlterun/grid/edges.hpp"
#include "nlterun/reports/departure_report.hpp"
#include "nlterun/rates/stage_choice.hpp"
#include "nlterun/transfer/temperature_correction.hpp"

namespace nlte {

namespace {
// What identifies a continuum grid for the edge weights computed on it.
struct GridSignature {
  int NF = 0;
  double top = 0.0, middle = 0.0;
  bool operator==(const GridSignature&) const = default;
};

GridSignature grid_signature(const FREQGRID& fg) {
  if (fg.NF < 1) return {};
  return {fg.NF, fg.FREQ(fg.NF), fg.FREQ((fg.NF + 1) / 2)};
}
}  // namespace

// What the set-up of an element reads, over the program's state.
struct NlteRateEquations::Views {
  Views(State& s, Tables& t, bool HCFLAG);
  Views(const Views&) = delete;
  Views& operator=(const Views&) = delete;
  TransitionInput tin;
  BoundFreeRadiation rad;
  BoundFreeDepth bd;
  BoundFreeLists lists;
  AugerField af;
  RateSetupData data;
};

struct NlteRateEquations::DepthState {
  RateWork w;
  int N = 0;            // variables of the element last set up here
  int strong = 0;       // its lines given the strong-line treatment
  SolutionStatus last;  // its solution
  DepartureTables dep;  // the report tables of the pass at fixed radiation field
};

// What the rate equations keep for the run: the photoionisation tables and
// files, the line and collision data of every slot, the bound-free scratch
// and grid tables, the Auger rates, the photospheric intensity, the system
// of the element being solved, and the selection, free-free and report
// state between calls.
struct NlteRateEquations::Tables {
  PHOTAB photab;
  PHOWORK phowork;
  atomic::PHOSLOT phoslot;
  atomic::PhotoFiles files;
  std::optional<fortio::TextInput> atompho, atomlev;
  atomic::ATLINE line;
  atomic::ATCOL col;
  AugerIonisation auger;
  BoundFreeWork bfw;
  BoundFreeWork ahead_scratch;
  BoundFreeAhead ahead;  // the refresh of depth point 1 worked out ahead
  BoundFreeGrid bfg;
  core::Array2<double> XJ{NFMAX, NDMAX};  // recombination factor of the grid
  std::optional<PhotosphericIntensity> photosphere;
  core::Array2<int> NLEVST{NELEM, NSTAGE};
  core::Array1<double> RR{NDMAX};  // radii in stellar radii
  std::array<std::unique_ptr<DepthState>, NDMAX + 1> depth;
  bool RECOMP = true;
  ExcitedLevelSelection selex;
  std::optional<FreeFreeContributors> ff;
  DepartureTables dep;  // the report tables of the NLTE iteration
  int IE = 1;
  bool new_depth = true;
  std::array<int, 3> gfix{-1, -1, -1};  // pass, phase and iteration of the last grid tables
  // The continuum grid each element's edge weights belong to (they are
  // renewed element by element at depth point 1).
  std::array<GridSignature, NELEM + 1> grid_of{};
  // The key of the grids the lines are placed on, worked out at depth
  // point 1 and read by the depth points after it.
  std::uint64_t line_grids = 0;
};

NlteRateEquations::Views::Views(State& s, Tables& t, bool HCFLAG)
    : tin{s.atoms.levdat, t.line, t.col, s.atoms.atdr, s.iter.start.tables, s.setup.depcon, s.setup.depthstr,
          s.opt.tdepth.T, s.setup.starcon.HCKT, s.setup.hydgrid.NJSCAT, s.iter.occ, s.grid.freqgrid, HCFLAG},
      rad{{s.grid.freqgrid, t.bfg, s.grid.radfld.XJ2, t.XJ}, s.iter.work.slots->DR, *t.photosphere},
      bd{s.opt.depthctl.NTZ,     s.opt.tdepth.T,         s.setup.starcon.HCKT, s.setup.depthstr.HYDN,
         s.setup.depthstr.EDENH, s.setup.depthstr.WDIL,  s.setup.depcon.COLA,  s.setup.depcon.COLB,
         s.setup.starcon.SAHA,   s.setup.starcon.TEFF},
      lists{s.rates.alisel, s.iter.occ},
      af{s.grid.freqgrid, s.grid.radfld.XJ2, t.bfg, s.opt.depthctl.NTZ},
      data{s.atoms.ioncat, s.atoms.ioncat2, s.atoms.iontab, s.atoms.ionpot, s.atoms.basicdat, t.NLEVST, tin, rad, bd,
           lists, s.rates.ionrange, af} {}

NlteRateEquations::NlteRateEquations(State& s, core::OutputChannel& out)
    : s_(s), out_(out), JSTATWK_(NELEM), t_(std::make_unique<Tables>()) {}

NlteRateEquations::~NlteRateEquations() = default;

NlteRateEquations::DepthState& NlteRateEquations::at(int L) {
  auto& d = t_->depth.at(static_cast<std::size_t>(L));
  if (!d) d = std::make_unique<DepthState>();
  return *d;
}

// Every depth slot of the run is made by the set-up of depth point 1,
// before any other depth point runs.
const NlteRateEquations::DepthState& NlteRateEquations::at(int L) const {
  const auto& d = t_->depth.at(static_cast<std::size_t>(L));
  if (!d) core::fatal({fortio::list_line(" RATE EQUATIONS: DEPTH POINT", L, " READ BEFORE ITS SET-UP")},
                      "RATE EQUATIONS: DEPTH POINT READ BEFORE ITS SET-UP");
  return *d;
}

LteIonisationInput NlteRateEquations::lte_input(bool OPTOUT) const {
  const MODOPT& m = s_.opt.modopt;
  const DEPTHSTR& d = s_.setup.depthstr;
  const AtomicData& a = s_.atoms;
  LteIonisationInput in{a.iontab, a.ioncat, a.levdat, a.ionpot, a.elemabu, a.fluxtab, JSTATWK_,
                        s_.opt.tdepth.T, s_.setup.starcon.HCKT, d.WDIL, d.HYDN};
  in.NTZ = s_.opt.depthctl.NTZ;
  in.TEFF = s_.setup.starcon.TEFF;
  in.LOGG = s_.setup.starpar.LOGG;
  in.OPTLTE = m.OPTLTE;
  in.TLOW = m.TLOW;
  in.OPTOUT = OPTOUT;
  in.OPT1A = m.OPT1A;
  in.OPT1B = m.OPT1B;
  in.OPT1C = m.OPT1C;
  return in;
}

void NlteRateEquations::PARTY(const core::Array1<double>& G, core::Array3<double>& U, bool OPTOUT) {
  for (int K = 1; K <= NELEM; ++K) JSTATWK_(K) = G(K);
  nlte::PARTY(lte_input(OPTOUT), *lte_, out_);
  for (int K = 1; K <= NELEM; ++K)
    for (int J = 1; J <= NSTAGE; ++J)
      for (int L = 1; L <= NDMAX; ++L) U(K, J, L) = lte_->UPART(K, J, L);
}

void NlteRateEquations::EQUION(int L, core::Array1<double>& WNE, core::Array1<double>& NE, StartIonisation& start,
                               core::Array1<int>& NS, bool OPTOUT) {
  nlte::EQUION(L, lte_input(OPTOUT), *lte_, WNE, NE, start.POPION, start.POPTOP, out_);
  for (int K = 1; K <= NELEM; ++K) NS(K) = lte_->NSION(K);
}

void NlteRateEquations::SETION(int K, int NSK, int L, int JMAX, int IONISSC, int LREF,
                               const core::Array1<int>& NS) {
  StageChoiceInput in{s_.opt.tdepth.ICALC, s_.opt.tdepth.T, s_.atoms.elemabu};
  in.TEFF = s_.setup.starcon.TEFF;
  in.NTZ = s_.opt.depthctl.NTZ;
  in.OPTLTE = s_.opt.modopt.OPTLTE;
  in.OPTNEB = s_.opt.blkpar.OPTNEB;
  StageChoiceTables tab{s_.atoms.iontab, s_.atoms.ioncat};
  int IS = JMAX;
  nlte::SETION(K, NSK, L, IS, IONISSC, lte_->SUMPR, LREF, NS, in, tab, s_.rates.ionrange, out_);
}

bool NlteRateEquations::included(int K) const { return s_.rates.ionrange.ICMAX(1, K, 1) != 0; }

void NlteRateEquations::read_atomic_data() {
  Tables& t = *t_;
  const std::string& ABDIR = s_.opt.dirpar.ABDIR;
  auto open = [&](const char* name, const char* what) {
    return atomic::open_data_text(atomic::data_path(ABDIR, std::string(atomic::ATOMIC_DIR) + name), "SETNLTE", what);
  };
  if (!t.atompho) t.atompho.emplace(open("atompho", "photoionisation data"));
  if (!t.atomlev) t.atomlev.emplace(open("atomlev", "level designations"));
  WORKARR::Slots& slots = *s_.iter.work.slots;
  const atomic::IONCAT& cat = s_.atoms.ioncat;
  const int NITB = s_.opt.blksamp.NITB;
  const NLTECTL& n = s_.opt.nltectl;
  if (n.OPTCOL) {
    fortio::TextInput unit = open("atomcol", "collision data");
    atomic::SUB13(s_.atoms.ioncat2.NCOLI, cat.NLEVI, cat.IONSLOT, NITB, t.col, slots.T[1], unit, out_);
  }
  fortio::TextInput gf3 = open("atomgf3", "line data");
  atomic::RLINE(cat.NLINI, cat.NLEVI, cat.IONSLOT, NITB, n.OPTJSIN, t.line, slots.T[0], slots.A21, gf3, out_);
  if (n.OPTDR && NITB == 0) {
    fortio::TextInput dr = open("atomnldr", "dielectronic data");
    atomic::RLINEDR(cat.IONSLOT, s_.atoms.atdr, dr);
  }
}

void NlteRateEquations::renew_grid_tables(int NITC, int NIT) {
  Tables& t = *t_;
  const std::array<int, 3> key{s_.opt.blksamp.NITB, NITC, NIT};
  const FREQGRID& fg = s_.grid.freqgrid;
  if (key == t.gfix || fg.NF < 2) return;
  // Rates worked out ahead on the old tables are no longer those of the
  // set-up, and the tables must not change under them.
  drop_ahead();
  t.gfix = key;
  const MODOPT& m = s_.opt.modopt;
  const IterationSchedule sched{m.KILL3, m.KILL2, m.KILL1, m.KILL4, m.OPT6};
  const double T0 = fg.TAUCONT(1, 1);
  double OUT = T0;
  GAMALIF(NITC, NIT + 1, T0, sched, OUT);
  PHOGFIX(s_.opt.depthctl.NTZ, T0 > 0.0 ? OUT / T0 : 1.0, fg, s_.setup.starcon.HCKT, s_.grid.radfld.XJ2, t.bfg,
          t.XJ);
}

RateSetupControl NlteRateEquations::control(int K, int NIT, const Switches& EXSW, bool SETSW, bool ITPREV) const {
  const MODOPT& m = s_.opt.modopt;
  const NLTECTL& n = s_.opt.nltectl;
  const IterationFlags& f = s_.run.flags;
  RateSetupControl c;
  c.NIT = NIT;
  c.NITC = f.NITC;
  c.NITB = s_.opt.blksamp.NITB;
  c.LASTIT = s_.iter.phase.LASTIT;
  c.sched = {m.KILL3, m.KILL2, m.KILL1, m.KILL4, m.OPT6};
  c.SW = EXSW;
  c.SW2 = SETSW;
  c.SW3 = ITPREV;
  c.SW4 = s_.model.OPTLOCAL;
  c.OPTCOL = n.OPTCOL;
  c.OPTDR = n.OPTDR;
  c.OPTPHO = n.OPTPHO;
  c.OPTCONT = n.OPTCONT;
  c.EARLYIT = f.EARLYIT;
  c.OPTNEB = s_.opt.blkpar.OPTNEB;
  c.OAUGER = s_.opt.optsel.OAUGER;
  c.HCFLAG = f.TCCALL;
  c.OPTALI = m.OPTALI;
  c.OPTALEX = m.OPTALEX;
  c.OSHOCK = s_.opt.shockpar.OSHOCK;
  c.BLKON = f.BLKON;
  c.TCHANGED = f.TCHANGED;
  // The edge weights follow the continuum grid: a new grid, or one built
  // since the element's weights were last computed (the sampling points
  // enter the grid without a change of its edges).
  const FREQGRID& fg = s_.grid.freqgrid;
  const bool new_grid = fg.NF > 1 && !(grid_signature(fg) == t_->grid_of[static_cast<std::size_t>(K)]);
  c.EDGNEW = fg.NF > 1 && (s_.grid.edges.EDGNEW || new_grid);
  return c;
}

ElementAtDepth NlteRateEquations::element(int K, int L) const {
  const IONRANGE& r = s_.rates.ionrange;
  return {K, L, r.ILOW(L, K), r.IMAX(L, K)};
}

// Depth point 1 first renews what every depth point reads, then sets up
// its own system (which refreshes the bound-free tables of all depth
// points), then fills the caches that the other depth points would fill on
// first use; the other depth points only set up their own system.
void NlteRateEquations::SETNLTE(int K, int NIT, int L, const Switches& EXSW, bool SETSW, bool ITPREV,
                                core::OutputChannel& out) {
  IterationFlags& f = s_.run.flags;
  if (!s_.iter.work.slots) s_.iter.work.obtain_slots();
  if (f.NEWPASS) {
    read_atomic_data();
    f.NEWPASS = false;
  }
  const RateSetupControl c = control(K, NIT, EXSW, SETSW, ITPREV);
  // The lines take the escape probabilities of the depth point's tables,
  // corrected for their overlap with the continuum of the last sweep.
  const OverlapTables ov = overlap_tables();
  if (L == 1) refresh_shared(K, c, ov, out);
  set_up_at(K, L, c, ov, at(L), out);
  if (L == 1) fill_first_use_caches(K, c);
}

void NlteRateEquations::refresh_shared(int K, const RateSetupControl& c, const OverlapTables& ov,
                                       core::OutputChannel& out) {
  Tables& t = *t_;
  const int NTZ = s_.opt.depthctl.NTZ;
  if (!c.iteration().restart()) renew_grid_tables(c.NITC, c.NIT);
  if (c.EDGNEW) t.grid_of[static_cast<std::size_t>(K)] = grid_signature(s_.grid.freqgrid);
  if (!t.photosphere) t.photosphere.emplace(s_.atoms.fluxtab, s_.setup.starcon.TEFF, s_.opt.tdepth.T, NTZ, out);
  for (int k = 1; k <= NELEM; ++k)
    for (int J = 1; J <= NSTAGE; ++J) t.NLEVST(k, J) = s_.atoms.iontab.NLEVEL(k, J);
  for (int l = 1; l <= NTZ; ++l) (void)at(l);
  if (ov.cont) t.line_grids = line_grid_key(*ov.cont, ov.set, ov.blk ? &*ov.blk : nullptr);
}

void NlteRateEquations::set_up_at(int K, int L, const RateSetupControl& c, const OverlapTables& ov, DepthState& ds,
                                  core::OutputChannel& out) {
  Tables& t = *t_;
  const Views v(s_, t, c.HCFLAG);
  const SetupBlocks& set = s_.setup;
  WORKARR::Slots& slots = *s_.iter.work.slots;
  const RateSetupData& data = v.data;
  PhotoSources src{t.files, t.phoslot, *t.atompho, *t.atomlev};
  RateSetupShared sh{t.photab, t.phowork, src, s_.rates.bf, s_.rates.alicount, slots.DR, t.auger, t.bfw,
                     &s_.iter.acc.element};
  const PhotosphericIntensity& ph = *t.photosphere;
  EscapeContext ctx{EscapeDepth{L, set.muetab, set.depthstr},
                    set.hydgrid,
                    ov.set,
                    ov.cont ? &*ov.cont : nullptr,
                    ov.blk ? &*ov.blk : nullptr,
                    ov.samp ? &*ov.samp : nullptr,
                    [&ph](double lambda) { return ph.EMINT(lambda); }};
  if (ov.cont) ctx.grid_key = t.line_grids;
  SlotLineState st{slots.T[2], slots.T[3], slots.PLACED, slots.A21, t.RECOMP};
  LineEscapeDriver esc{ctx, st};
  CollisionalExchange hc;
  ds.N = nlte::SETNLTE(element(K, L), c, data, sh, esc, ds.w, hc, out);
  ds.strong = esc.strong;
  if (c.HCFLAG) {
    core::Array3<double>& el = s_.iter.acc.element;
    el(K, L, thermal::HEATBB) += hc.heating;
    el(K, L, thermal::COOLBB) += hc.cooling;
    el(K, L, thermal::DHEATBB) += hc.dheating;
    el(K, L, thermal::DCOOLBB) += hc.dcooling;
  }
}

int NlteRateEquations::strong_lines(int L) const { return at(L).strong; }

NlteRateEquations::OverlapTables NlteRateEquations::overlap_tables() const {
  const Options& o = s_.opt;
  OverlapTables ov;
  EscapeSettings& es = ov.set;
  es.OPTSELF = o.optsel.OPTSELF;
  es.OPTTHIN = o.optsel.OPTTHIN;
  es.BLKITER = s_.blocking.dynamic.OPTBLACT;
  es.TAU0KB = o.blkpar.TAU0KB;
  es.TAUKB = o.blkpar.TAUKB;
  es.KJCT = o.blkpar.KJCT;
  es.NJCT = o.blkpar.NJCT;
  es.NJCH = o.blkpar.NJCH;
  es.NTZ = o.depthctl.NTZ;
  const LineOverlapSources& src = overlap_;
  const WORKARR& work = s_.iter.work;
  if (!es.OPTSELF || !work.continuum || !src.S || !src.CHI) return ov;
  const FREQGRID& fg = s_.grid.freqgrid;
  ov.cont.emplace(SweepContinuum{fg, fg.NF, s_.grid.radfld.KFIRST, work.continuum->C, *src.S, *src.CHI});
  const int NFBL = o.blksamp.NFBL;
  if (es.BLKITER && src.FREQBL && NFBL > 1 && src.FREQBL->size() >= static_cast<std::size_t>(NFBL))
    ov.blk.emplace(BlockingContinuum{NFBL, *src.FREQBL, src.BFC});
  if (o.blksamp.NITB > 0 && src.KJCT1) {
    const LBPREP& lb = s_.blocking.lbprep;
    ov.samp.emplace(SamplingWindows{s_.grid.sampidx.IXSAMP, o.blksamp.NSAMP, o.blksamp.SLSTART, o.blksamp.SLSTEP,
                                    s_.grid.sampidx.OPTLOGS, *src.KJCT1, lb.SHIFTF, lb.DOPRNG});
  }
  return ov;
}

void NlteRateEquations::work_ahead(const std::vector<int>& elements, int NIT, const Switches& EXSW, bool SETSW,
                                   bool ITPREV) {
  Tables& t = *t_;
  drop_ahead();
  // Before the first set-up of the run the tables are not there yet.
  if (!s_.iter.work.slots || !t.photosphere || elements.empty()) return;
  const RateSetupControl first = control(elements.front(), NIT, EXSW, SETSW, ITPREV);
  if (!first.iteration().restart()) renew_grid_tables(s_.run.flags.NITC, NIT);
  for (const int K : elements) {
    const RateSetupControl c = control(K, NIT, EXSW, SETSW, ITPREV);
    const Views v(s_, t, c.HCFLAG);
    refresh_ahead(element(K, 1), c, v.data, t.photab, t.phowork, s_.rates.alicount, t.ahead_scratch, t.ahead);
  }
  if (t.ahead.listed() == 0) return;
  t.ahead.compute(BoundFreeField{s_.grid.freqgrid, t.bfg, s_.grid.radfld.XJ2, t.XJ});
  t.bfw.ahead = &t.ahead;
}

void NlteRateEquations::drop_ahead() {
  t_->bfw.ahead = nullptr;
  t_->ahead.clear();
}

StageSolution NlteRateEquations::OCCNUM(int K, int L, int NITC, int NIT, double& ENEW, bool print,
                                        core::OutputChannel& out) {
  const MODOPT& m = s_.opt.modopt;
  const ElementAtDepth e = element(K, L);
  const RateIteration it{NITC, NIT, {m.KILL3, m.KILL2, m.KILL1, m.KILL4, m.OPT6}};
  SolutionInput in{s_.atoms.iontab, s_.atoms.elemabu.ABUNR, s_.setup.depthstr.HYDN, s_.rates.alicount};
  in.OPTLUD = s_.opt.optsel.OPTLUD;
  in.SWINV = s_.model.OPTLOCAL;
  in.SWLUD = print;
  DepthState& ds = at(L);
  ds.last = nlte::OCCNUM(e, ds.N, it, in, ds.w, s_.iter.occ, s_.rates.lteflag, ENEW, out);
  StageSolution sol;
  sol.P = ds.last.POPSTG;
  sol.IER = ds.last.IER;
  const LTEFLAG& f = s_.rates.lteflag;
  sol.LTEFLAG = {f.LTEST1(K, L), f.LTEST2(K, L), f.LTEST3(K, L), 0};
  return sol;
}

void NlteRateEquations::SELOPA(int K, int L, int ISLOT0, int ISELM, int, const Switches& EXSW, int) {
  Tables& t = *t_;
  if (t.new_depth) {
    s_.rates.alisel.ITHR(L) = ISLOT0;
    t.IE = ISELM;
    t.new_depth = false;
  }
  const SelectionModel model{s_.setup.depthstr, s_.setup.starcon, s_.opt.tdepth, s_.opt.optsel, s_.atoms.basicdat,
                             s_.opt.depthctl.NTZ};
  SelectionLists lists{s_.rates.alisel, s_.rates.ionrange, s_.rates.alicount};
  RateWork& w = at(L).w;
  nlte::SELOPA(K, L, t.IE, EXSW, solved_stages(w), model, lists);
  slot_edges(K, L, EXSW, w);
}

// The continuum-source entries of element K at depth L as the edge list of
// the continuum takes them: at depth 1 the entry's ion and the Seaton law
// of each listed level (the selection keeps the threshold and the cross
// section; the law's beta and s come from the element's edge data), at
// every depth the level populations and their LTE values in cm^-3, the
// latter also as logarithms for the cold gas where they overflow.
void NlteRateEquations::slot_edges(int K, int L, const Switches& EXSW, const RateWork& w) {
  const ALISEL& a = s_.rates.alisel;
  const EDGEDAT& edge = w.edge;
  SlotEdges& se = s_.grid.slots;
  const double T = s_.opt.tdepth.T(L);
  const double ne = s_.setup.depthstr.EDENH(L) * s_.setup.depthstr.HYDN(L);
  const double HCKT = s_.setup.starcon.HCKT(L);
  for (int N = a.ITHRK(K, L); N <= std::min(a.ITHR(L), NALI); ++N) {
    const int J = a.ISTTHR(N);
    const int levels = EXSW[2] ? s_.rates.alicount.LEVELEX(N) + 1 : 1;
    if (L == 1) {
      se.IONSYM(N) = a.CELTXT[static_cast<std::size_t>(N - 1)];
      se.IONSLT(N) = s_.atoms.ioncat.IONNO(K, J);
      se.ELMSLT(N) = K;
      se.NLEVSL(N) = levels - 1;
      for (int j = 1; j <= levels; ++j) {
        se.EDGFRQ(j, N) = a.FQKTG(j, N);
        se.EDGALF(j, N) = a.ALF0G(j, N);
        se.EDGBET(j, N) = edge.EDGEBE(j, J);
        se.EDGS(j, N) = edge.EDGESX(j, J);
      }
    }
    for (int j = 1; j <= levels; ++j) {
      se.EDGOCC(L, j, N) = a.OCCG(j, N, L);
      se.EDGLTE(L, j, N) = a.OCCLG(j, N, L);
      se.EDGLNL(L, j, N) = edge_lte_log(a.SAHG(j, N), ne, T, HCKT, a.EIPG(j, N), w.OCCST2(1, J + 1));
    }
  }
}

void NlteRateEquations::SELEX(int K, int, int L) {
  Tables& t = *t_;
  const int NTZ = s_.opt.depthctl.NTZ;
  const double SR = s_.model.RSTAR;
  for (int l = 1; l <= NTZ; ++l) t.RR(l) = s_.setup.depthstr.RG(l) / SR;
  const ThresholdModel m{t.RR, SR, s_.setup.starcon.HCKT, t.NLEVST, s_.grid.freqgrid, NTZ};
  t.selex.SELEX(K, L, m, s_.rates.alisel, s_.rates.ionrange, s_.rates.alicount, out_);
}

void NlteRateEquations::OCCFF(int K, int L, const std::array<double, 9>& P, int, int) {
  Tables& t = *t_;
  const IONRANGE& r = s_.rates.ionrange;
  if (!t.ff) t.ff.emplace(s_.opt.depthctl.OPTFF, s_.opt.modopt.OPT6, s_.opt.modopt.KILL4);
  t.ff->add(s_.grid.ff, K, L, P, r.ILOW(L, K), r.IMAX(L, K), s_.setup.depthstr.HYDN);
}

void NlteRateEquations::OCCFF_iteration(int NITC, int NIT) {
  Tables& t = *t_;
  if (!t.ff) t.ff.emplace(s_.opt.depthctl.OPTFF, s_.opt.modopt.OPT6, s_.opt.modopt.KILL4);
  t.ff->save(NITC, NIT, s_.grid.ff);
}

void NlteRateEquations::OCCFF_depth(int IEL0) {
  Tables& t = *t_;
  if (!t.ff) t.ff.emplace(s_.opt.depthctl.OPTFF, s_.opt.modopt.OPT6, s_.opt.modopt.KILL4);
  t.ff->restore(IEL0, s_.grid.ff);
  t.new_depth = true;
}

// The pass at fixed radiation field (phase 0) keeps its report tables per
// depth point: each depth point's report holds that depth point's solution.
void NlteRateEquations::DEPC(int K, int NIT, int L, int& COUNT) {
  Tables& t = *t_;
  const IONRANGE& r = s_.rates.ionrange;
  DepthState& ds = at(L);
  DepartureTables& dep = s_.run.flags.NITC == 0 ? ds.dep : t.dep;
  dep.DEPC(K, r.ILOW(L, K), r.IMAX(L, K), NIT, L, COUNT, ds.last.POPSTG, t.NLEVST, s_.setup.depthstr.HYDN,
           ds.w.lte.POPLTE, ds.w.sys.XVEC);
}

void NlteRateEquations::DEPOUT(int NIT, int L, core::OutputChannel& out) {
  const MODOPT& m = s_.opt.modopt;
  const DepartureTables& dep = s_.run.flags.NITC == 0 ? at(L).dep : t_->dep;
  nlte::DEPOUT(NIT, L, s_.model.RSTAR, NREPLEV, s_.setup.depthstr.RG, dep, DEPSYM, m.OPTALD, m.OPTDEP,
               out);
}

void NlteRateEquations::keep(int L, ElementKeep& into) const {
  const DepthState& ds = at(L);
  into.last = ds.last;
  std::copy(ds.w.OCCST1.begin(), ds.w.OCCST1.end(), into.OCCST1.begin());
  std::copy(ds.w.OCCST2.begin(), ds.w.OCCST2.end(), into.OCCST2.begin());
  std::copy(ds.w.lte.POPLTE.begin(), ds.w.lte.POPLTE.end(), into.POPLTE.begin());
  std::copy(ds.w.sys.XVEC.begin(), ds.w.sys.XVEC.end(), into.XVEC.begin());
}

void NlteRateEquations::put_back(int L, const ElementKeep& kept) {
  DepthState& ds = at(L);
  ds.last = kept.last;
  std::copy(kept.OCCST1.begin(), kept.OCCST1.end(), ds.w.OCCST1.begin());
  std::copy(kept.OCCST2.begin(), kept.OCCST2.end(), ds.w.OCCST2.begin());
  std::copy(kept.POPLTE.begin(), kept.POPLTE.end(), ds.w.lte.POPLTE.begin());
  std::copy(kept.XVEC.begin(), kept.XVEC.end(), ds.w.sys.XVEC.begin());
}

void NlteRateEquations::fill_first_use_caches(int K, const RateSetupControl& c) {
  Tables& t = *t_;
  const AugerField af{s_.grid.freqgrid, s_.grid.radfld.XJ2, t.bfg, s_.opt.depthctl.NTZ};
  const AtomicData& a = s_.atoms;
  const IONRANGE& r = s_.rates.ionrange;
  WORKARR::Slots& slots = *s_.iter.work.slots;
  const int NTZ = s_.opt.depthctl.NTZ;
  const RateIteration it = c.iteration();
  for (int L = 2; L <= NTZ; ++L)
    for (int J = r.ILOW(L, K); J <= r.IMAX(L, K); ++J) {
      if (J >= r.ILOW(1, K) && J <= r.IMAX(1, K)) continue;  // filled at depth point 1 itself
      const int ion = a.ioncat.IONNO(K, J), SLOT = a.ioncat.IONSLOT(ion);
      // The lines' photospheric intensities of the plain escape probabilities.
      const int NLIN = a.ioncat.NLINI(ion);
      if (NLIN > 0 && slots.A21(1, SLOT) == 0.0)
        for (int j = 1; j <= NLIN; ++j) slots.A21(j, SLOT) = t.photosphere->EMINT(t.line.LINPA(j, SLOT) * 1e-8);
      // The grid intervals of the stabilising transitions.
      const int NDRTR = c.OPTDR ? a.atdr.NDRTR(ion) : 0;
      if (!it.restart_phase() && c.OPTDR && a.atdr.NDRLEV(ion) != 0 && NDRTR > 0)
        dielectronic_intervals(NDRTR, SLOT, a.atdr, s_.grid.freqgrid, slots.DR);
      // The Auger constants of the stage.
      const int is = J - r.ILOW(1, K) + 1;
      if (c.auger() && af.fg.NF > 2 && is >= 1 && is <= 4) (void)t.auger.RIJAUG(K, J, L, r.IMAX(L, K), r, t.NLEVST, af);
    }
}

}  // namespace nlte
