// \brief The rate equations as the control calls them.
#include "nlterun/control/rate_equations.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "atomic/atomic_models.hpp"
#include "atomic/data_files.hpp"
#include "core/fatal.hpp"
#include "core/parallel.hpp"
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

// What the set-up of an element reads, over the program's blocks and the
// shared tables.
struct NlteRateEquations::Views {
  Views(const Blocks& s, const SharedRateTables& t, bool HCFLAG);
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
  // A line took the overlap with the continuum here since depth point 1
  // last renewed the shared tables (read at depth point 2 only).
  bool overlap_read = false;
};

// What every depth point reads and depth point 1 alone renews: the
// photoionisation tables, the grid tables and the recombination factor of
// the bound-free rates, the Auger constants and rates, the photospheric
// intensity, the level counts, the key of the grids the lines are placed
// on and whether their places are to be found anew; and, in the program's
// blocks, the bound-free rate tables and the lines' places, intensities and
// dielectronic grid intervals of every ion slot. Held by const reference,
// all of them read only.
struct NlteRateEquations::SharedRateTables {
  explicit SharedRateTables(Blocks& b) : rates_(b.rates), work_(b.iter.work) {}

  PHOTAB photab;
  atomic::ATLINE line;
  atomic::ATCOL col;
  AugerIonisation auger;
  BoundFreeGrid bfg;
  core::Array2<double> XJ{NFMAX, NDMAX};  // recombination factor of the grid
  std::optional<PhotosphericIntensity> photosphere;
  core::Array2<int> NLEVST{NELEM, NSTAGE};
  // The key of the grids the lines are placed on, worked out at depth
  // point 1 and read by the depth points after it.
  std::uint64_t line_grids = 0;
  // The lines' places are to be found anew at depth point 1 (a reset since
  // the depth points beyond it last took the overlap).
  bool RECOMP = true;
  LineGridKey grid_key;  // works out line_grids

  BoundFreeRateTables& bf() { return rates_.bf; }
  const BoundFreeRateTables& bf() const { return rates_.bf; }
  WORKARR::Slots& slots() { return *work_.slots; }
  const WORKARR::Slots& slots() const { return *work_.slots; }
  SlotLineState lines() {
    WORKARR::Slots& sl = slots();
    return {sl.T[2], sl.T[3], sl.PLACED, sl.A21, RECOMP};
  }
  SlotLineTables lines() const {
    const WORKARR::Slots& sl = slots();
    return {sl.T[2], sl.T[3], sl.PLACED, sl.A21};
  }
  SharedRateView view() const { return {photab, bf(), slots().DR, auger}; }

 private:
  RateBlocks& rates_;
  WORKARR& work_;
};

// What the set-up at a depth point writes: the depth point's own work, and
// its entries (., L, .) of the heating and cooling sums of the elements.
struct NlteRateEquations::DepthWork {
  DepthState& ds;
  core::Array3<double>& thermal;
  int L = 1;
};

// What the rate equations keep for the run: the photoionisation tables and
// files, the line and collision data of every slot, the bound-free scratch
// and grid tables, the Auger rates, the photospheric intensity, the system
// of the element being solved, and the selection, free-free and report
// state between calls.
struct NlteRateEquations::Tables {
  explicit Tables(Blocks& b) : sh(b) {}
  SharedRateTables sh;
  PHOWORK phowork;
  atomic::PHOSLOT phoslot;
  atomic::PhotoFiles files;
  std::optional<fortio::TextInput> atompho, atomlev;
  BoundFreeWork bfw;
  BoundFreeAhead ahead;  // the refresh of depth point 1 worked out ahead
  // Per element: its transitions listed for the refresh worked out ahead,
  // with the scratch of the listing, and how many it listed last time.
  struct AheadPart {
    BoundFreeWork scratch;
    BoundFreeAhead list;
    int last = 0;
  };
  std::array<std::unique_ptr<AheadPart>, NELEM + 1> parts;
  core::Array1<double> RR{NDMAX};  // radii in stellar radii
  std::array<std::unique_ptr<DepthState>, NDMAX + 1> depth;
  ExcitedLevelSelection selex;
  std::optional<FreeFreeContributors> ff;
  DepartureTables dep;  // the report tables of the NLTE iteration
  int IE = 1;
  bool new_depth = true;
  std::array<int, 3> gfix{-1, -1, -1};  // pass, phase and iteration of the last grid tables
  // The continuum grid each element's edge weights belong to (they are
  // renewed element by element at depth point 1).
  std::array<GridSignature, NELEM + 1> grid_of{};
};

NlteRateEquations::Views::Views(const Blocks& s, const SharedRateTables& t, bool HCFLAG)
    : tin{s.atoms.levdat, t.line, t.col, s.atoms.atdr, s.iter.start.tables, s.setup.depcon, s.setup.depthstr,
          s.T, s.setup.starcon.HCKT, s.setup.hydgrid.NJSCAT, s.iter.occ, s.grid.freqgrid, HCFLAG},
      rad{{s.grid.freqgrid, t.bfg, s.grid.radfld.XJ2, t.XJ}, t.slots().DR, *t.photosphere},
      bd{s.opt.depthctl.NTZ,     s.T,         s.setup.starcon.HCKT, s.setup.depthstr.HYDN,
         s.setup.depthstr.EDENH, s.setup.depthstr.WDIL,  s.setup.depcon.COLA,  s.setup.depcon.COLB,
         s.setup.starcon.SAHA,   s.setup.starcon.TEFF},
      lists{s.rates.alisel, s.iter.occ},
      af{s.grid.freqgrid, s.grid.radfld.XJ2, t.bfg, s.opt.depthctl.NTZ},
      data{s.atoms.ioncat, s.atoms.ioncat2, s.atoms.iontab, s.atoms.ionpot, s.atoms.basicdat, t.NLEVST, tin, rad, bd,
           lists, s.rates.ionrange, af} {}

NlteRateEquations::NlteRateEquations(State& s, core::OutputChannel& out)
    : b_{s.opt, s.run.flags, s.run.T, s.atoms, s.setup, s.model, s.grid, s.rates, s.iter, s.blocking},
      out_(out),
      JSTATWK_(NELEM),
      t_(std::make_unique<Tables>(b_)) {}

NlteRateEquations::~NlteRateEquations() = default;

// Every depth slot of the run is made by the renewal of the shared tables
// at depth point 1, before any other depth point runs; a depth point read
// or set up before that stops the run.
NlteRateEquations::DepthState& NlteRateEquations::at(int L) {
  return const_cast<DepthState&>(std::as_const(*this).at(L));
}

const NlteRateEquations::DepthState& NlteRateEquations::at(int L) const {
  const auto& d = t_->depth.at(static_cast<std::size_t>(L));
  if (!d) core::fatal({fortio::list_line(" RATE EQUATIONS: DEPTH POINT", L, " READ BEFORE ITS SET-UP")},
                      "RATE EQUATIONS: DEPTH POINT READ BEFORE ITS SET-UP");
  return *d;
}

LteIonisationInput NlteRateEquations::lte_input(bool OPTOUT) const {
  const MODOPT& m = b_.opt.modopt;
  const DEPTHSTR& d = b_.setup.depthstr;
  const AtomicData& a = b_.atoms;
  LteIonisationInput in{a.iontab, a.ioncat, a.levdat, a.ionpot, a.elemabu, a.fluxtab, JSTATWK_,
                        b_.T, b_.setup.starcon.HCKT, d.WDIL, d.HYDN};
  in.NTZ = b_.opt.depthctl.NTZ;
  in.TEFF = b_.setup.starcon.TEFF;
  in.LOGG = b_.setup.starpar.LOGG;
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
  StageChoiceInput in{b_.opt.tdepth.ICALC, b_.T, b_.atoms.elemabu};
  in.TEFF = b_.setup.starcon.TEFF;
  in.NTZ = b_.opt.depthctl.NTZ;
  in.OPTLTE = b_.opt.modopt.OPTLTE;
  in.OPTNEB = b_.opt.blkpar.OPTNEB;
  StageChoiceTables tab{b_.atoms.iontab, b_.atoms.ioncat};
  int IS = JMAX;
  nlte::SETION(K, NSK, L, IS, IONISSC, lte_->SUMPR, LREF, NS, in, tab, b_.rates.ionrange, out_);
}

bool NlteRateEquations::included(int K) const { return b_.rates.ionrange.ICMAX(1, K, 1) != 0; }

void NlteRateEquations::read_atomic_data() {
  Tables& t = *t_;
  const std::string& ABDIR = b_.opt.dirpar.ABDIR;
  auto open = [&](const char* name, const char* what) {
    return atomic::open_data_text(atomic::data_path(ABDIR, std::string(atomic::ATOMIC_DIR) + name), "SETNLTE", what);
  };
  if (!t.atompho) t.atompho.emplace(open("atompho", "photoionisation data"));
  if (!t.atomlev) t.atomlev.emplace(open("atomlev", "level designations"));
  WORKARR::Slots& slots = *b_.iter.work.slots;
  const atomic::IONCAT& cat = b_.atoms.ioncat;
  const int NITB = b_.flags.NITB;
  const NLTECTL& n = b_.opt.nltectl;
  if (n.OPTCOL) {
    fortio::TextInput unit = open("atomcol", "collision data");
    atomic::SUB13(b_.atoms.ioncat2.NCOLI, cat.NLEVI, cat.IONSLOT, NITB, t.sh.col, slots.T[1], unit, out_);
  }
  fortio::TextInput gf3 = open("atomgf3", "line data");
  atomic::RLINE(cat.NLINI, cat.NLEVI, cat.IONSLOT, NITB, n.OPTJSIN, t.sh.line, slots.T[0], slots.A21, gf3, out_);
  if (n.OPTDR && NITB == 0) {
    fortio::TextInput dr = open("atomnldr", "dielectronic data");
    atomic::RLINEDR(cat.IONSLOT, b_.atoms.atdr, dr);
  }
}

void NlteRateEquations::renew_grid_tables(int NITC, int NIT, bool restart) {
  Tables& t = *t_;
  const std::array<int, 3> key{b_.flags.NITB, NITC, NIT};
  const FREQGRID& fg = b_.grid.freqgrid;
  if (fg.NF < 2) return;
  if (restart || key == t.gfix) {
    // A sweep or the line blocking since the tables were made renews the
    // mean intensity, which the grid sums read through its tails (the
    // recombination factor stays the one of the tables).
    const int NTZ = b_.opt.depthctl.NTZ;
    if (intensity_tails_stale(NTZ, fg, b_.grid.radfld.XJ2, t.sh.bfg)) {
      drop_ahead();
      renew_intensity_tails(NTZ, fg, b_.grid.radfld.XJ2, t.sh.XJ, t.sh.bfg);
    }
    return;
  }
  // Rates worked out ahead on the old tables are no longer those of the
  // set-up, and the tables must not change under them.
  drop_ahead();
  t.gfix = key;
  const MODOPT& m = b_.opt.modopt;
  const IterationSchedule sched{m.KILL3, m.KILL2, m.KILL1, m.KILL4, b_.flags.OPT6};
  const double T0 = fg.TAUCONT(1, 1);
  double OUT = T0;
  GAMALIF(NITC, NIT + 1, T0, sched, OUT);
  PHOGFIX(b_.opt.depthctl.NTZ, T0 > 0.0 ? OUT / T0 : 1.0, fg, b_.setup.starcon.HCKT, b_.grid.radfld.XJ2, t.sh.bfg,
          t.sh.XJ);
}

RateSetupControl NlteRateEquations::control(int K, int NIT, const Switches& EXSW, bool SETSW, bool ITPREV) const {
  const MODOPT& m = b_.opt.modopt;
  const NLTECTL& n = b_.opt.nltectl;
  const IterationFlags& f = b_.flags;
  RateSetupControl c;
  c.NIT = NIT;
  c.NITC = f.NITC;
  c.NITB = b_.flags.NITB;
  c.LASTIT = b_.iter.phase.LASTIT;
  c.sched = {m.KILL3, m.KILL2, m.KILL1, m.KILL4, f.OPT6};
  c.SW = EXSW;
  c.SW2 = SETSW;
  c.SW3 = ITPREV;
  c.SW4 = b_.model.OPTLOCAL;
  c.OPTCOL = n.OPTCOL;
  c.OPTDR = n.OPTDR;
  c.OPTPHO = n.OPTPHO;
  c.OPTCONT = n.OPTCONT;
  c.EARLYIT = f.EARLYIT;
  c.OPTNEB = b_.opt.blkpar.OPTNEB;
  c.OAUGER = b_.opt.optsel.OAUGER;
  c.HCFLAG = f.TCCALL;
  c.OPTALI = m.OPTALI;
  c.OPTALEX = m.OPTALEX;
  c.OSHOCK = b_.opt.shockpar.OSHOCK;
  c.BLKON = f.BLKON;
  c.TCHANGED = f.TCHANGED;
  // The edge weights follow the continuum grid: a new grid, or one built
  // since the element's weights were last computed (the sampling points
  // enter the grid without a change of its edges).
  const FREQGRID& fg = b_.grid.freqgrid;
  const bool new_grid = fg.NF > 1 && !(grid_signature(fg) == t_->grid_of[static_cast<std::size_t>(K)]);
  c.EDGNEW = fg.NF > 1 && (b_.grid.edges.EDGNEW || new_grid);
  return c;
}

ElementAtDepth NlteRateEquations::element(int K, int L) const {
  const IONRANGE& r = b_.rates.ionrange;
  return {K, L, r.ILOW(L, K), r.IMAX(L, K)};
}

// Depth point 1 first renews what every depth point reads, then sets up
// its own system (which refreshes the bound-free tables of all depth
// points), then fills the caches that the other depth points would fill on
// first use; the other depth points set up their own system from the
// shared tables, read only.
void NlteRateEquations::SETNLTE(int K, int NIT, int L, const Switches& EXSW, bool SETSW, bool ITPREV,
                                core::OutputChannel& out) {
  if (L == 1) {
    if (!b_.iter.work.slots) b_.iter.work.obtain_slots();
    if (b_.flags.NEWPASS) {
      read_atomic_data();
      b_.flags.NEWPASS = false;
    }
  }
  const RateSetupControl c = control(K, NIT, EXSW, SETSW, ITPREV);
  // The lines take the escape probabilities of the depth point's tables,
  // corrected for their overlap with the continuum of the last sweep.
  const OverlapTables ov = overlap_tables();
  if (L == 1) {
    refresh_shared(K, c, ov, t_->sh, out);
    set_up_first(K, c, ov, at(1), out);
    fill_first_use_caches(K, c);
    return;
  }
  if (!b_.iter.work.slots || !t_->sh.photosphere || b_.flags.NEWPASS)
    core::fatal({fortio::list_line(" SETNLTE: K=", K, " L=", L, " BEFORE DEPTH POINT 1 OF THE PASS")},
                "SETNLTE: A DEPTH POINT BEYOND THE FIRST SET UP BEFORE DEPTH POINT 1");
  const SharedRateTables& sh = t_->sh;
  const Views v(b_, sh, c.HCFLAG);
  DepthWork dw{at(L), b_.iter.acc.element, L};
  solve_at(K, L, c, v, ov, b_.setup, sh, dw, out);
}

void NlteRateEquations::refresh_shared(int K, const RateSetupControl& c, const OverlapTables& ov, SharedRateTables& sh,
                                       core::OutputChannel& out) {
  Tables& t = *t_;
  const int NTZ = b_.opt.depthctl.NTZ;
  renew_grid_tables(c.NITC, c.NIT, c.iteration().restart());
  if (c.EDGNEW) t.grid_of[static_cast<std::size_t>(K)] = grid_signature(b_.grid.freqgrid);
  if (!sh.photosphere) sh.photosphere.emplace(b_.atoms.fluxtab, b_.setup.starcon.TEFF, b_.T, NTZ, out);
  for (int k = 1; k <= NELEM; ++k)
    for (int J = 1; J <= NSTAGE; ++J) sh.NLEVST(k, J) = b_.atoms.iontab.NLEVEL(k, J);
  // The work of every depth point, made at the first set-up of the run: its
  // large zeroed tables are filled by the threads side by side, each depth
  // point's own. Once they are there no loop is started, so none waits for
  // work running behind the set-up.
  bool missing = false;
  for (int l = 1; l <= NTZ; ++l) missing = missing || !t.depth.at(static_cast<std::size_t>(l));
  if (missing)
    core::parallel_for(1, NTZ, out, [&t](int l, core::OutputChannel&) {
      auto& d = t.depth[static_cast<std::size_t>(l)];
      if (!d) d = std::make_unique<DepthState>();
    });
  // The places are found anew until the depth points beyond the first have
  // taken the overlap with the continuum once (depth point 2 records it).
  if (NTZ >= 2 && t.depth[2]->overlap_read) {
    sh.RECOMP = false;
    t.depth[2]->overlap_read = false;
  }
  if (ov.cont) sh.line_grids = sh.grid_key.of(*ov.cont, ov.set, ov.blk ? &*ov.blk : nullptr);
}

namespace {
// The escape probabilities' context at depth point L.
EscapeContext escape_context(int L, const SetupBlocks& set, const EscapeSettings& es, const SweepContinuum* cont,
                             const BlockingContinuum* blk, const SamplingWindows* samp,
                             const PhotosphericIntensity& ph, std::uint64_t grid_key) {
  EscapeContext ctx{EscapeDepth{L, set.muetab, set.depthstr},
                    set.hydgrid,
                    es,
                    cont,
                    blk,
                    samp,
                    [&ph](double lambda) { return ph.EMINT(lambda); }};
  if (cont) ctx.grid_key = grid_key;
  return ctx;
}

// The collisional exchange of element K at depth L added to its heating
// and cooling sums.
void add_exchange(int K, int L, const CollisionalExchange& hc, core::Array3<double>& el) {
  el(K, L, thermal::HEATBB) += hc.heating;
  el(K, L, thermal::COOLBB) += hc.cooling;
  el(K, L, thermal::DHEATBB) += hc.dheating;
  el(K, L, thermal::DCOOLBB) += hc.dcooling;
}
}  // namespace

void NlteRateEquations::set_up_first(int K, const RateSetupControl& c, const OverlapTables& ov, DepthState& ds,
                                     core::OutputChannel& out) {
  Tables& t = *t_;
  SharedRateTables& shared = t.sh;
  const Views v(b_, shared, c.HCFLAG);
  PhotoSources src{t.files, t.phoslot, *t.atompho, *t.atomlev};
  RateSetupShared sh{shared.photab, t.phowork,       src,           shared.bf(), b_.rates.alicount,
                     shared.slots().DR, shared.auger, t.bfw,         &b_.iter.acc.element};
  const EscapeContext ctx = escape_context(1, b_.setup, ov.set, ov.cont ? &*ov.cont : nullptr,
                                           ov.blk ? &*ov.blk : nullptr, ov.samp ? &*ov.samp : nullptr,
                                           *shared.photosphere, shared.line_grids);
  SlotLineState st = shared.lines();
  LineEscapeDriver esc{ctx, st};
  CollisionalExchange hc;
  ds.N = nlte::SETNLTE(element(K, 1), c, v.data, sh, esc, ds.w, hc, out);
  ds.strong = esc.strong;
  if (c.HCFLAG) add_exchange(K, 1, hc, b_.iter.acc.element);
}

void NlteRateEquations::solve_at(int K, int L, const RateSetupControl& c, const Views& v, const OverlapTables& ov,
                                 const SetupBlocks& set, const SharedRateTables& sh, DepthWork& dw,
                                 core::OutputChannel& out) {
  const EscapeContext ctx = escape_context(L, set, ov.set, ov.cont ? &*ov.cont : nullptr, ov.blk ? &*ov.blk : nullptr,
                                           ov.samp ? &*ov.samp : nullptr, *sh.photosphere, sh.line_grids);
  const SlotLineTables lines = sh.lines();
  DepthState& ds = dw.ds;
  LineEscapeAtDepth esc{ctx, lines, ds.w.XMULT};
  CollisionalExchange hc;
  const IONRANGE& r = v.data.range;
  ds.N = nlte::SETNLTE({K, L, r.ILOW(L, K), r.IMAX(L, K)}, c, v.data, sh.view(), esc, ds.w, hc, out);
  ds.strong = esc.strong;
  if (L == 2 && esc.overlap_read) ds.overlap_read = true;
  if (c.HCFLAG) add_exchange(K, L, hc, dw.thermal);
}

int NlteRateEquations::strong_lines(int L) const { return at(L).strong; }

NlteRateEquations::OverlapTables NlteRateEquations::overlap_tables() const {
  const Options& o = b_.opt;
  OverlapTables ov;
  EscapeSettings& es = ov.set;
  es.OPTSELF = o.optsel.OPTSELF;
  es.OPTTHIN = o.optsel.OPTTHIN;
  es.BLKITER = b_.blocking.dynamic.OPTBLACT;
  es.TAU0KB = o.blkpar.TAU0KB;
  es.TAUKB = o.blkpar.TAUKB;
  es.KJCT = b_.blocking.lbprep.KJCT;
  es.NJCT = b_.blocking.lbprep.NJCT;
  es.NJCH = b_.blocking.lbprep.NJCH;
  es.NTZ = o.depthctl.NTZ;
  const LineOverlapSources& src = overlap_;
  const WORKARR& work = b_.iter.work;
  if (!es.OPTSELF || !work.continuum || !src.S || !src.CHI) return ov;
  const FREQGRID& fg = b_.grid.freqgrid;
  ov.cont.emplace(
      SweepContinuum{fg, fg.NF, b_.grid.radfld.KFIRST, work.continuum->C, *src.S, *src.CHI, work.continuum->key});
  const int NFBL = b_.blocking.dynamic.NFBL;
  if (es.BLKITER && src.FREQBL && NFBL > 1 && src.FREQBL->size() >= static_cast<std::size_t>(NFBL))
    ov.blk.emplace(BlockingContinuum{NFBL, *src.FREQBL, src.BFC});
  if (b_.flags.NITB > 0 && src.KJCT1) {
    const LBPREP& lb = b_.blocking.lbprep;
    ov.samp.emplace(SamplingWindows{b_.grid.sampidx.IXSAMP, o.blksamp.NSAMP, b_.grid.sampidx.SLSTART, b_.grid.sampidx.SLSTEP,
                                    b_.grid.sampidx.OPTLOGS, *src.KJCT1, lb.SHIFTF, lb.DOPRNG,
                                    &b_.grid.sampidx.windows});
  }
  return ov;
}

void NlteRateEquations::work_ahead(const std::vector<int>& elements, int NIT, const Switches& EXSW, bool SETSW,
                                   bool ITPREV) {
  Tables& t = *t_;
  drop_ahead();
  // Before the first set-up of the run the tables are not there yet.
  if (!b_.iter.work.slots || !t.sh.photosphere || elements.empty()) return;
  const RateSetupControl first = control(elements.front(), NIT, EXSW, SETSW, ITPREV);
  renew_grid_tables(b_.flags.NITC, NIT, first.iteration().restart());
  // The listing reads the photoionisation data, the operator lists and the
  // field as they stand and writes nothing the other elements read: each
  // element lists into a list and scratch of its own, side by side (those
  // with the most transitions last time first), and the lists join in
  // element order, the order in which the set-up takes them.
  const int n = static_cast<int>(elements.size());
  for (const int K : elements) {
    auto& p = t.parts.at(static_cast<std::size_t>(K));
    if (!p) p = std::make_unique<Tables::AheadPart>();
  }
  const auto part = [&](int i) -> Tables::AheadPart& {
    return *t.parts[static_cast<std::size_t>(elements[static_cast<std::size_t>(i - 1)])];
  };
  const std::vector<int> order = core::costliest_first(1, n, [&](int i) { return part(i).last; });
  core::OutputChannel unused;  // the listing prints nothing
  core::parallel_for(1, n, order, unused, [&](int i, core::OutputChannel&) {
    const int K = elements[static_cast<std::size_t>(i - 1)];
    Tables::AheadPart& p = part(i);
    p.list.clear();
    const RateSetupControl c = control(K, NIT, EXSW, SETSW, ITPREV);
    const Views v(b_, t.sh, c.HCFLAG);
    refresh_ahead(element(K, 1), c, v.data, t.sh.photab, t.phowork, b_.rates.alicount, p.scratch, p.list);
    p.last = p.list.listed();
  });
  for (int i = 1; i <= n; ++i) t.ahead.append(part(i).list);
  if (t.ahead.listed() == 0) return;
  t.ahead.compute(BoundFreeField{b_.grid.freqgrid, t.sh.bfg, b_.grid.radfld.XJ2, t.sh.XJ});
  t.bfw.ahead = &t.ahead;
}

NlteRateEquations::AheadUse NlteRateEquations::ahead_use() const { return {t_->ahead.listed(), t_->ahead.taken()}; }

void NlteRateEquations::drop_ahead() {
  t_->bfw.ahead = nullptr;
  t_->ahead.clear();
}

StageSolution NlteRateEquations::OCCNUM(int K, int L, int NITC, int NIT, double& ENEW, bool print,
                                        core::OutputChannel& out) {
  const MODOPT& m = b_.opt.modopt;
  const ElementAtDepth e = element(K, L);
  const RateIteration it{NITC, NIT, {m.KILL3, m.KILL2, m.KILL1, m.KILL4, b_.flags.OPT6}};
  SolutionInput in{b_.atoms.iontab, b_.atoms.elemabu.ABUNR, b_.setup.depthstr.HYDN, b_.rates.alicount};
  in.OPTLUD = b_.opt.optsel.OPTLUD;
  in.SWINV = b_.model.OPTLOCAL;
  in.SWLUD = print;
  DepthState& ds = at(L);
  ds.last = nlte::OCCNUM(e, ds.N, it, in, ds.w, b_.iter.occ, b_.rates.lteflag, ENEW, out);
  StageSolution sol;
  sol.P = ds.last.POPSTG;
  sol.IER = ds.last.IER;
  const LTEFLAG& f = b_.rates.lteflag;
  sol.LTEFLAG = {f.LTEST1(K, L), f.LTEST2(K, L), f.LTEST3(K, L), 0};
  return sol;
}

void NlteRateEquations::SELOPA(int K, int L, int ISLOT0, int ISELM, int, const Switches& EXSW, int) {
  Tables& t = *t_;
  if (t.new_depth) {
    b_.rates.alisel.ITHR(L) = ISLOT0;
    t.IE = ISELM;
    t.new_depth = false;
  }
  const SelectionModel model{b_.setup.depthstr, b_.setup.starcon, b_.opt.tdepth, b_.T, b_.opt.optsel, b_.atoms.basicdat,
                             b_.opt.depthctl.NTZ};
  SelectionLists lists{b_.rates.alisel, b_.rates.ionrange, b_.rates.alicount};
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
  const ALISEL& a = b_.rates.alisel;
  const EDGEDAT& edge = w.edge;
  SlotEdges& se = b_.grid.slots;
  const double T = b_.T(L);
  const double ne = b_.setup.depthstr.EDENH(L) * b_.setup.depthstr.HYDN(L);
  const double HCKT = b_.setup.starcon.HCKT(L);
  for (int N = a.ITHRK(K, L); N <= std::min(a.ITHR(L), NALI); ++N) {
    const int J = a.ISTTHR(N);
    const int levels = EXSW[2] ? b_.rates.alicount.LEVELEX(N) + 1 : 1;
    if (L == 1) {
      se.IONSYM(N) = a.CELTXT[static_cast<std::size_t>(N - 1)];
      se.IONSLT(N) = b_.atoms.ioncat.IONNO(K, J);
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
  const int NTZ = b_.opt.depthctl.NTZ;
  const double SR = b_.model.RSTAR;
  for (int l = 1; l <= NTZ; ++l) t.RR(l) = b_.setup.depthstr.RG(l) / SR;
  const ThresholdModel m{t.RR, SR, b_.setup.starcon.HCKT, t.sh.NLEVST, b_.grid.freqgrid, NTZ};
  t.selex.SELEX(K, L, m, b_.rates.alisel, b_.rates.ionrange, b_.rates.alicount, out_);
}

void NlteRateEquations::OCCFF(int K, int L, const std::array<double, 9>& P, int, int) {
  Tables& t = *t_;
  const IONRANGE& r = b_.rates.ionrange;
  if (!t.ff) t.ff.emplace(b_.opt.depthctl.OPTFF, b_.flags.OPT6, b_.opt.modopt.KILL4);
  t.ff->add(b_.grid.ff, K, L, P, r.ILOW(L, K), r.IMAX(L, K), b_.setup.depthstr.HYDN);
}

void NlteRateEquations::OCCFF_iteration(int NITC, int NIT) {
  Tables& t = *t_;
  if (!t.ff) t.ff.emplace(b_.opt.depthctl.OPTFF, b_.flags.OPT6, b_.opt.modopt.KILL4);
  t.ff->save(NITC, NIT, b_.grid.ff);
}

void NlteRateEquations::OCCFF_depth(int IEL0) {
  Tables& t = *t_;
  if (!t.ff) t.ff.emplace(b_.opt.depthctl.OPTFF, b_.flags.OPT6, b_.opt.modopt.KILL4);
  t.ff->restore(IEL0, b_.grid.ff);
  t.new_depth = true;
}

// The pass at fixed radiation field (phase 0) keeps its report tables per
// depth point: each depth point's report holds that depth point's solution.
void NlteRateEquations::DEPC(int K, int NIT, int L, int& COUNT) {
  Tables& t = *t_;
  const IONRANGE& r = b_.rates.ionrange;
  DepthState& ds = at(L);
  DepartureTables& dep = b_.flags.NITC == 0 ? ds.dep : t.dep;
  dep.DEPC(K, r.ILOW(L, K), r.IMAX(L, K), NIT, L, COUNT, ds.last.POPSTG, t.sh.NLEVST, b_.setup.depthstr.HYDN,
           ds.w.lte.POPLTE, ds.w.sys.XVEC);
}

void NlteRateEquations::DEPOUT(int NIT, int L, core::OutputChannel& out) {
  const MODOPT& m = b_.opt.modopt;
  const DepartureTables& dep = b_.flags.NITC == 0 ? at(L).dep : t_->dep;
  nlte::DEPOUT(NIT, L, b_.model.RSTAR, NREPLEV, b_.setup.depthstr.RG, dep, DEPSYM, m.OPTALD, m.OPTDEP,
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

void NlteRateEquations::put_back(int L, ElementKeep& kept) {
  DepthState& ds = at(L);
  ds.last = kept.last;
  // The tables have the work's shapes: trading them hands over the
  // element's values without copying them.
  std::swap(kept.OCCST1, ds.w.OCCST1);
  std::swap(kept.OCCST2, ds.w.OCCST2);
  std::swap(kept.POPLTE, ds.w.lte.POPLTE);
  std::swap(kept.XVEC, ds.w.sys.XVEC);
}

void NlteRateEquations::fill_first_use_caches(int K, const RateSetupControl& c) {
  Tables& t = *t_;
  const AugerField af{b_.grid.freqgrid, b_.grid.radfld.XJ2, t.sh.bfg, b_.opt.depthctl.NTZ};
  const AtomicData& a = b_.atoms;
  const IONRANGE& r = b_.rates.ionrange;
  WORKARR::Slots& slots = *b_.iter.work.slots;
  const int NTZ = b_.opt.depthctl.NTZ;
  const RateIteration it = c.iteration();
  for (int L = 2; L <= NTZ; ++L)
    for (int J = r.ILOW(L, K); J <= r.IMAX(L, K); ++J) {
      if (J >= r.ILOW(1, K) && J <= r.IMAX(1, K)) continue;  // filled at depth point 1 itself
      const int ion = a.ioncat.IONNO(K, J), SLOT = a.ioncat.IONSLOT(ion);
      // The lines' photospheric intensities of the plain escape probabilities.
      const int NLIN = a.ioncat.NLINI(ion);
      if (NLIN > 0 && slots.A21(1, SLOT) == 0.0)
        for (int j = 1; j <= NLIN; ++j) slots.A21(j, SLOT) = t.sh.photosphere->EMINT(t.sh.line.LINPA(j, SLOT) * 1e-8);
      // The grid intervals of the stabilising transitions.
      const int NDRTR = c.OPTDR ? a.atdr.NDRTR(ion) : 0;
      if (!it.restart_phase() && c.OPTDR && a.atdr.NDRLEV(ion) != 0 && NDRTR > 0)
        dielectronic_intervals(NDRTR, SLOT, a.atdr, b_.grid.freqgrid, slots.DR);
      // The Auger constants of the stage.
      if (c.auger() && af.fg.NF > 2) t.sh.auger.constants(K, J, r, af.NTZ);
    }
}

}  // namespace nlte
