// \brief The phases of the NLTE iteration and the pass at fixed radiation
// field.
#include "nlterun/control/iteration_phases.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <span>
#include <variant>
#include <vector>

#include "core/cputime.hpp"
#include "core/parallel.hpp"
#include "nlterun/control/rate_equations.hpp"
#include "fortio/format.hpp"
#include "nlterun/files/restart_files.hpp"

namespace nlte {

namespace {

bool holds(const core::Array1<int>& list, int first, int last, int element) {
  for (int i = first; i <= last; ++i)
    if (list(i) == element) return true;
  return false;
}

// Depth point 1's bound-free refresh can be worked out ahead on all threads:
// the rates have a depth-parallel face, there is more than one thread, and
// the call is not itself an item of a parallel loop.
bool can_work_ahead(const DepthParallelRates* own) {
  return own != nullptr && core::parallel_threads() > 1 && !core::in_parallel_item();
}

// The element's highest stage has levels in the ion table.
bool has_top_stage(const atomic::IONTAB& iontab, int K) {
  const int J = iontab.NSTMAX(K);
  return J >= 1 && J <= NSTAGE && iontab.NLEVEL(K, J) != 0;
}

// The depth line of the detailed report; `head` is "TRUCONT: " or the
// page feed of FIXCONT.
void depth_line(const char* head, int NIT, int L, const DEPTHSTR& d, const core::Array1<double>& T,
                core::OutputChannel& out) {
  out.print(std::string("('") + head +
                "',5X,'NIT=',I3,2X,'NT=',I3,2X,'N(H)=',E8.2,3X,'W=',E8.2,2X,'N(E)/N(H)=',E10.4,2X,"
                "'(INPUT FOR H.D. PROGRAM)',2X,'TEMP=',F8.0)",
            NIT, L, d.HYDN(L), d.WDIL(L), d.EDENH(L), T(L));
}

}  // namespace

Switches LOGEXS(int NITC, int NIT, int NITX3, int NITX2, int NITX1, int KILL4, bool OPTEXL, bool OPT6) {
  const int first = NITX3 + NITX2;  // phase 1
  const int second = NITX1;         // phase 2, and after a restart at KILL4
  Switches EXSW{};
  EXSW[0] = (NITC == 1 && NIT == first) || (NITC == 2 && NIT == second) || (OPT6 && NIT == KILL4 + second);
  if (!EXSW[0])
    EXSW[1] = (NITC == 1 && NIT == first + 1) || (NITC == 2 && NIT == second + 1) ||
              (OPT6 && NIT == KILL4 + second + 1);
  if (OPTEXL) {
    EXSW[2] = (NITC == 1 && NIT > first) || (NITC == 2 && NIT > second) ||
              (OPT6 && (NIT == KILL4 + second || NIT == KILL4 + second + 1));
    EXSW[3] = (NITC == 1 && NIT > first + 1) || (NITC == 2 && NIT > second + 1) ||
              (OPT6 && NIT == KILL4 + second + 1);
  }
  return EXSW;
}

void LOGEXZ(Switches& SW) { SW.fill(false); }

PhaseStart CONTRU_start(int NITB, const MODOPT& modopt, bool OPT6, bool OPTSELF, const TDEPTH& tdepth,
                        const core::Array1<int>& IELCON, const atomic::BASICDAT& basic, core::Array1<double>& EDENH,
                        PhaseState& phase) {
  phase.PRTFIX = false;
  if (NITB != 0 && !OPT6) {
    for (int L = 1; L <= NDMAX; ++L) EDENH(L) = phase.EDSAVE(L);
    return {modopt.ITB1, modopt.ITB1 == 2 ? modopt.KILL4 : 1};
  }
  const PhaseStart start = OPT6 ? PhaseStart{2, modopt.KILL4} : PhaseStart{1, 1};
  const bool H1 = holds(tdepth.ICALC, 1, 2, 1), He1 = holds(tdepth.ICALC, 1, 2, 2);
  const bool H2 = holds(IELCON, 1, NCALC, 1), He2 = holds(IELCON, 1, NCALC, 2);
  if (!OPTSELF) {
    phase.NSLOT = {H1 ? 3 : 4, H2 ? 16 : 17};
  } else {
    phase.NSLOT[0] = H1 && He1 ? 3 : H1 ? 4 : He1 ? 5 : 6;
    phase.NSLOT[1] = H2 && He2 ? 23 : H2 ? 24 : He2 ? 25 : 26;
  }
  phase.CONVEL = {basic.STRING1(IELCON(2)), basic.STRING1(IELCON(3))};
  return start;
}

PhaseLimits CONTRU_phase(int NITC, int NITB, int ITMIN, const MODOPT& modopt, bool OPTNEB, core::OutputChannel& out) {
  core::CPUTIME(out);
  int ITLIMIT = 30;
  if (OPTNEB) {
    ITLIMIT = 1000;
  } else if (NITC == 1) {
    ITLIMIT = 100;
  } else if (NITB > 0 && modopt.ITB3 < 30) {
    out.print("('TRUCONT:  NITB=',I2,'  NITC=',I2,' ITLIMIT=',I3,' ---> ',I3)", NITB, NITC, 30, modopt.ITB3);
    ITLIMIT = modopt.ITB3;
  }
  if (modopt.OPTLB2)
    out.print("(' TRUCONT-LOOP 21:  NITB=',I2,' NITC=',I2,' ITMIN=',I3,' ITLIMIT=',I4)", NITB, NITC, ITMIN, ITLIMIT);
  return {ITLIMIT, ITLIMIT - 1};
}

IterationStart CONTRU_iteration(int NITC, int NIT, int ITMIN, int LASTIT, const MODOPT& modopt, bool OPT6, bool OPTEXL,
                                bool OPTBL1) {
  IterationStart it;
  it.ITPREV = !(NIT == 1 || (OPT6 && NIT == modopt.KILL4));
  // Before KILL4 the rates of phase 2 leave out the first two elements
  // (their phase-1 populations stand), so their heating and cooling would
  // be missing from the thermal balance: hydrogen's photoionisation heating
  // above all, without which the balance halves T in one correction.
  const bool partial = NITC == 2 && NIT < modopt.KILL4;
  it.TCCALL = (modopt.OPTLB3 && !OPTBL1 && NIT != 1 && !partial) &&
              (NIT % 3 == 1 || NIT >= LASTIT || NIT == ITMIN);
  it.EARLYIT = NITC == 1 && NIT <= 2;
  it.EXSW = LOGEXS(NITC, NIT, modopt.KILL3, modopt.KILL2, modopt.KILL1, modopt.KILL4, OPTEXL, OPT6);
  return it;
}

DepthWindow CONTRU_depth(int L, int NITC, int NIT, const MODOPT& modopt, bool OPT6, const PhaseState& phase, bool& SETSW) {
  if (NIT == 1 || L == 2 || (OPT6 && NIT == modopt.KILL4)) SETSW = false;
  if (NITC == 1) return {0.0, 1, 0, 0, 2};
  if (NIT >= modopt.KILL4) {
    if (!OPT6 && NIT == modopt.KILL4 && L == 1) SETSW = true;
    return {0.0, 1, 0, 0, NCALC};
  }
  return {phase.ENE1(L), 3, phase.NSLOT[0], 2, NCALC - 2};
}

namespace {

// One element's solution at a depth point whose solutions run ahead of the
// steps in depth order: what those steps need of it.
struct ElementStep {
  int K = 0;
  StageSolution sol;
  ElementKeep kept;
  core::OutputChannel listing;  // what its set-up and solution printed
  std::exception_ptr stop;      // the stop it ran into
};

// A depth point whose solutions run ahead: its window and set-up switch,
// the electrons counted over its elements, and the elements' solutions in
// element order (up to the first that stopped).
struct DepthAhead {
  DepthWindow w;
  bool SETSW = false;
  double ENEW = 0.0;
  std::vector<ElementStep> elements;  // kept from iteration to iteration
  std::size_t solved = 0;
  double seconds = 0.0;  // what its solutions took, last time
};

// Forgets the bound-free rates worked out ahead when the ordered set-up of
// depth point 1 ends, also when it stops.
struct AheadDropped {
  explicit AheadDropped(DepthParallelRates* o) : own(o) {}
  DepthParallelRates* own;
  AheadDropped(const AheadDropped&) = delete;
  AheadDropped& operator=(const AheadDropped&) = delete;
  ~AheadDropped() {
    if (own != nullptr) own->drop_ahead();
  }
};

// What the NLTE iteration and the pass at fixed radiation field both work
// with: their inputs and targets, the subsystems, the run's files and
// listing, the rates' depth-parallel face (none: depth points in order) and
// the number of depth points.
class PhaseSteps {
 protected:
  PhaseSteps(const PhaseInputs& in, PhaseTargets& to, const Subsystems& sub, RunFiles& files,
             core::OutputChannel& out)
      : in_(in), to_(to), sub_(sub), files_(files), out_(out), own_(sub.depth_parallel), NTZ_(in.opt.depthctl.NTZ) {}

  const PhaseInputs& in_;
  PhaseTargets& to_;
  const Subsystems& sub_;
  RunFiles& files_;
  core::OutputChannel& out_;
  DepthParallelRates* own_;
  const int NTZ_;
};

// The NLTE iteration of one blocking pass: its phases, their iterations,
// and in each iteration the rates at every depth point followed by the
// continuum sweep. Depth point 1 renews what the others read; with the
// rates' depth-parallel face and more than one thread the solutions of
// the other depth points run ahead as items of a parallel loop, and the
// steps that follow each solution run after them in depth order.
class NlteIteration : PhaseSteps {
 public:
  NlteIteration(const PhaseInputs& in, PhaseTargets& to, const Subsystems& sub, RunFiles& files,
                core::OutputChannel& out)
      : PhaseSteps(in, to, sub, files, out),
        NITB_(to.flags.NITB),
        OPTNEB_(in.opt.blkpar.OPTNEB),
        ahead_(static_cast<std::size_t>(NTZ_) + 1) {}

  void run();

 private:
  // The iteration under way.
  struct Iteration {
    int NITC = 0, NIT = 0;
    IterationStart it;
    bool selex = false;  // the excited levels are selected (EXSW(2) with OPTALEX)
  };

  bool iteration(int NITC, int NIT, int ITMIN, int ITLIMIT, bool& CONVOK, bool& TCONV);
  void depth_points();
  int solved(int i) const;
  DepthWindow begin_depth(int L, bool& D);
  void after_solution(int K, int L, const DepthWindow& w, bool D, const StageSolution& sol);
  void end_depth(int L, double ENEW, bool D);
  void serial_depth(int L);
  void run_ahead(int first, int last);
  void solve_ahead(int L);
  void steps_in_order(int first, int last);

  const int NITB_;
  const bool OPTNEB_;
  int IER_ = 0;         // the status of the last solution; the boundary points' report follows it
  bool SETSW_ = false;  // the set-up switch of the depth points in order
  Iteration cur_;
  std::vector<DepthAhead> ahead_;  // per depth point, kept from iteration to iteration
};

void NlteIteration::run() {
  const MODOPT& m = in_.opt.modopt;
  PhaseState& phase = to_.phase;
  files_.units.IONWRIT_pass(NITB_);
  const PhaseStart start = CONTRU_start(NITB_, m, to_.flags.OPT6, in_.opt.optsel.OPTSELF, in_.opt.tdepth, in_.starcon.IELCON,
                                        in_.basic, to_.depth.EDENH, phase);
  for (int NITC = start.NITC0; NITC <= 2; ++NITC) {
    to_.flags.NITC = NITC;
    const PhaseLimits lim = CONTRU_phase(NITC, NITB_, start.ITMIN, m, OPTNEB_, out_);
    phase.LASTIT = lim.LASTIT;
    bool CONVOK = false, TCONV = false;
    for (int NIT = start.ITMIN, count = 0; count < lim.ITLIMIT - start.ITMIN + 1; ++NIT, ++count)
      if (iteration(NITC, NIT, start.ITMIN, lim.ITLIMIT, CONVOK, TCONV)) break;
  }
  for (int L = 1; L <= NDMAX; ++L) phase.EDSAVE(L) = to_.depth.EDENH(L);
}

// Iteration NIT of phase NITC: its start, the rates at every depth point,
// the continuum sweep and the progress lines; true when it was the
// phase's last.
bool NlteIteration::iteration(int NITC, int NIT, int ITMIN, int ITLIMIT, bool& CONVOK, bool& TCONV) {
  const MODOPT& m = in_.opt.modopt;
  PhaseState& phase = to_.phase;
  cur_.NITC = NITC;
  cur_.NIT = NIT;
  cur_.it = CONTRU_iteration(NITC, NIT, ITMIN, phase.LASTIT, m, to_.flags.OPT6, in_.opt.optsel.OPTEXL,
                              to_.flags.OPTBL1);
  to_.flags.TCCALL = cur_.it.TCCALL;
  if (cur_.it.TCCALL) to_.acc.clear();
  sub_.rates.OCCFF_iteration(NITC, NIT);
  to_.flags.EARLYIT = cur_.it.EARLYIT;
  cur_.selex = cur_.it.EXSW[1] && m.OPTALEX;

  depth_points();

  sub_.transfer.CONTTH(Sweep{NITC, NIT, ITLIMIT, phase.LASTIT, CONVOK, TCONV, to_.ICOUNT, to_.pass.LASTBP, SETSW_,
                             cur_.it.EXSW, &files_.units});
  if ((NITC == 1 && NIT % 20 == 0) || (NITC == 2 && NIT % 5 == 0)) {
    out_.line("");
    out_.print("(' IN NITB= ',I5,' ITERATION ',I5,' COMPLETED')", NITB_, NIT);
    out_.line("");
    core::CPUTIME(out_);
  }
  if (NIT == phase.LASTIT + 1) {
    if (CONVOK) out_.print("(//,5X,'CONVERGENCY IS ACHIEVED !',/)");
    return true;
  }
  return false;
}

// The rates of the iteration at depth points 1..NTZ: in depth order, or
// depth point 1 first and the others run ahead. A solution at L reads of
// the other depth points only what depth point 1 renews (the bound-free
// rates, the photoionisation tables, the first-use caches); the selection
// lists, the free-free contributors and the report tables it does not
// read. The excited levels that the operator treats it does read, and the
// excited-level selection changes them at the depth point where the
// continuum becomes thin (NTEX): a run-ahead ends there.
void NlteIteration::depth_points() {
  if (own_ == nullptr || core::parallel_threads() < 2 || core::in_parallel_item() || NTZ_ < 2) {
    for (int L = 1; L <= NTZ_; ++L) serial_depth(L);
    return;
  }
  serial_depth(1);
  const int NTEX = in_.alicount.NTEX;
  if (cur_.selex && NTEX >= 2 && NTEX < NTZ_) {
    run_ahead(2, NTEX);
    run_ahead(NTEX + 1, NTZ_);
  } else {
    run_ahead(2, NTZ_);
  }
}

// Element ICALC(i) when its rate equations are solved, else 0.
int NlteIteration::solved(int i) const {
  const int K = in_.opt.tdepth.ICALC(i);
  return sub_.rates.included(K) && has_top_stage(in_.iontab, K) ? K : 0;
}

// The start of depth point L: its window, and whether it is reported (the
// report of the boundary points follows the last solution's IER).
DepthWindow NlteIteration::begin_depth(int L, bool& D) {
  const DepthWindow w = CONTRU_depth(L, cur_.NITC, cur_.NIT, in_.opt.modopt, to_.flags.OPT6, to_.phase, SETSW_);
  to_.phase.ISLOT0(L) = w.ISLOT0;
  sub_.rates.OCCFF_depth(w.IEL0);
  D = OPTNEB_ || ((L == 1 || L == NTZ_) && cur_.NITC == 2 && IER_ > 1 && cur_.NIT > to_.phase.LASTIT &&
                  (NITB_ == in_.opt.modopt.ITBLOCK || to_.pass.LASTBP));
  if (D) depth_line("TRUCONT: ", cur_.NIT, L, to_.depth, in_.T, out_);
  return w;
}

// What follows the solution of element K at depth L: the report line, the
// continuum-source list, its excited levels, the free-free contributors
// and the departure report.
void NlteIteration::after_solution(int K, int L, const DepthWindow& w, bool D, const StageSolution& sol) {
  const int NITC = cur_.NITC, NIT = cur_.NIT;
  IER_ = sol.IER;
  if (D)
    out_.print("('TRUCONT: ',I2,2X,I3,2X,9(1X,E9.3),6X,I1,4I6)", L, K, std::span<const double>(sol.P), IER_,
               std::span<const int>(sol.LTEFLAG));
  sub_.rates.SELOPA(K, L, w.ISLOT0, w.ISELM, NITC, cur_.it.EXSW, NIT);
  if (cur_.selex) sub_.rates.SELEX(K, w.ISLOT0, L);
  sub_.rates.OCCFF(K, L, sol.P, NIT, NITC);
  if (D) {
    int unread = 0;
    sub_.rates.DEPC(K, NIT, L, unread);
  }
}

// The end of depth point L: its electrons, and its report.
void NlteIteration::end_depth(int L, double ENEW, bool D) {
  to_.depth.EDENH(L) = ENEW;
  if (cur_.NITC == 1) to_.phase.ENE1(L) = ENEW;
  if (D) sub_.rates.DEPOUT(cur_.NIT, L, out_);
}

// Depth point L in depth order: set-up, solution and the steps after it,
// element by element.
void NlteIteration::serial_depth(int L) {
  const int NITC = cur_.NITC, NIT = cur_.NIT;
  bool D = false;
  DepthWindow w = begin_depth(L, D);
  // The bound-free refresh of depth point 1, worked out ahead on all
  // threads; the set-up below takes what is still valid.
  if (L == 1 && can_work_ahead(own_)) {
    std::vector<int> elements;
    for (int i = w.IEL0 + 1; i <= w.IEL0 + w.NEL; ++i)
      if (const int K = solved(i); K != 0) elements.push_back(K);
    own_->work_ahead(elements, NIT, cur_.it.EXSW, SETSW_, cur_.it.ITPREV);
  }
  const AheadDropped dropped{L == 1 ? own_ : nullptr};
  for (int i = w.IEL0 + 1; i <= w.IEL0 + w.NEL; ++i) {
    const int K = solved(i);
    if (K == 0) continue;
    sub_.rates.SETNLTE(K, NIT, L, cur_.it.EXSW, SETSW_, cur_.it.ITPREV, out_);
    const StageSolution sol = sub_.rates.OCCNUM(K, L, NITC, NIT, w.ENEW, false, out_);
    after_solution(K, L, w, D, sol);
  }
  end_depth(L, w.ENEW, D);
}

// Depth points first..last: their windows and set-up switches as the
// depth order gives them, their solutions as items of the parallel loop,
// then the steps after the solutions in depth order.
void NlteIteration::run_ahead(int first, int last) {
  bool setsw = SETSW_;
  for (int L = first; L <= last; ++L) {
    DepthAhead& d = ahead_[static_cast<std::size_t>(L)];
    d.w = CONTRU_depth(L, cur_.NITC, cur_.NIT, in_.opt.modopt, to_.flags.OPT6, to_.phase, setsw);
    d.SETSW = setsw;
  }
  const auto seconds = [this](int L) { return ahead_[static_cast<std::size_t>(L)].seconds; };
  core::parallel_for(first, last, core::costliest_first(first, last, seconds), out_,
                     [this](int L, core::OutputChannel&) { solve_ahead(L); });
  steps_in_order(first, last);
}

// The item of depth point L: the set-up and solution of its elements, each
// with its listing, what the steps after it read, and the stop it ran into
// (which ends the depth point).
void NlteIteration::solve_ahead(int L) {
  DepthAhead& d = ahead_[static_cast<std::size_t>(L)];
  const auto started = std::chrono::steady_clock::now();
  d.ENEW = d.w.ENEW;
  if (d.elements.size() < static_cast<std::size_t>(d.w.NEL)) d.elements.resize(static_cast<std::size_t>(d.w.NEL));
  d.solved = 0;
  for (int i = d.w.IEL0 + 1; i <= d.w.IEL0 + d.w.NEL; ++i) {
    const int K = solved(i);
    if (K == 0) continue;
    ElementStep& e = d.elements[d.solved++];
    e.K = K;
    e.listing.clear();
    e.stop = nullptr;
    try {
      sub_.rates.SETNLTE(K, cur_.NIT, L, cur_.it.EXSW, d.SETSW, cur_.it.ITPREV, e.listing);
      e.sol = sub_.rates.OCCNUM(K, L, cur_.NITC, cur_.NIT, d.ENEW, false, e.listing);
      own_->keep(L, e.kept);
    } catch (...) {
      e.stop = std::current_exception();
      break;
    }
  }
  d.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The steps after the solutions of depth points first..last, in depth
// order: each element's listing, its stop if it ran into one, then what
// follows its solution.
void NlteIteration::steps_in_order(int first, int last) {
  for (int L = first; L <= last; ++L) {
    DepthAhead& d = ahead_[static_cast<std::size_t>(L)];
    bool D = false;
    const DepthWindow w = begin_depth(L, D);
    for (std::size_t j = 0; j < d.solved; ++j) {
      ElementStep& e = d.elements[j];
      out_.write(e.listing.text());
      if (e.stop) std::rethrow_exception(e.stop);
      own_->put_back(L, e.kept);
      after_solution(e.K, L, w, D, e.sol);
    }
    end_depth(L, d.ENEW, D);
  }
}

}  // namespace

void TRUCONT(const PhaseInputs& in, PhaseTargets& to, const Subsystems& sub, RunFiles& files,
             core::OutputChannel& out) {
  NlteIteration(in, to, sub, files, out).run();
}

namespace {

// The "IONTEST" records of one depth point of the pass at fixed radiation
// field, kept while the depth point runs as an item and written after the
// loop in depth order: the depth line, then the elements' lines.
struct IonRecords {
  struct Depth {
    int L;
    double T, LLCORE;
  };
  std::vector<std::variant<Depth, std::pair<int, std::array<double, 9>>>> lines;
  void write(files::ResultFiles& units) const {
    for (const auto& r : lines) {
      if (const auto* d = std::get_if<Depth>(&r))
        units.IONWRIT_depth(d->L, d->T, d->LLCORE);
      else
        units.IONWRIT(std::get<1>(r).first, std::get<1>(r).second);
    }
  }
};

// What one depth point of the pass at fixed radiation field leaves for the
// next one: the electrons counted and the phase flags of its last pass.
struct FixedFieldDepth {
  double ENEW = 0.0;
  bool FINIT = false, PRTFIX = false;
  int LASTIT = 0;
};

// The pass at fixed radiation field: up to 11 passes of every element at
// each depth point until four elements have settled. Depth point 1 renews
// the tables every depth point reads (the bound-free rates, the
// photoionisation data); the others are independent of each other when the
// rates keep their work per depth point, as the program's own do, and run
// as items of the parallel loop.
class FixedFieldPass : PhaseSteps {
 public:
  FixedFieldPass(const PhaseInputs& in, PhaseTargets& to, const Subsystems& sub, RunFiles& files,
                 core::OutputChannel& out)
      : PhaseSteps(in, to, sub, files, out),
        OPTCONT_(in.opt.nltectl.OPTCONT),
        last_pass_(to.flags.NITB == in.opt.modopt.ITBLOCK || to.pass.LASTBP),
        ITPREV_(OPTCONT_),
        state_(static_cast<std::size_t>(NTZ_) + 1),
        ion_(static_cast<std::size_t>(NTZ_) + 1) {}

  void run();

 private:
  bool solved(int K, int IT) const;
  void depth_point(int L, FixedFieldDepth& f, core::OutputChannel& o, IonRecords& ion);
  void report_head(int IT, int L, core::OutputChannel& o) const;
  void later_depth_points();
  void write_records(int upto);
  void last_pass_files();

  const bool OPTCONT_, last_pass_, ITPREV_;
  Switches EXSW_{};
  std::vector<FixedFieldDepth> state_;  // per depth point
  std::vector<IonRecords> ion_;         // per depth point
  int written_ = 0;                     // depth points whose records are written
};

void FixedFieldPass::run() {
  PhaseState& phase = to_.phase;
  to_.flags.NITC = 0;
  LOGEXZ(EXSW_);
  for (int L = 1; L <= NTZ_; ++L) phase.JCNT(L) = 0;

  depth_point(1, state_[1], out_, ion_[1]);
  write_records(1);
  later_depth_points();
  const FixedFieldDepth& last = state_[static_cast<std::size_t>(NTZ_)];
  phase.FINIT = last.FINIT;
  phase.PRTFIX = last.PRTFIX;
  phase.LASTIT = last.LASTIT;

  if (last_pass_) last_pass_files();
  core::CPUTIME(out_);
}

// The elements solved in pass IT.
bool FixedFieldPass::solved(int K, int IT) const {
  return (IT >= 3 || !OPTCONT_ || !sub_.rates.included(K)) && has_top_stage(in_.iontab, K);
}

// The head of the report of the final pass at depth point L.
void FixedFieldPass::report_head(int IT, int L, core::OutputChannel& o) const {
  depth_line("1", IT, L, to_.depth, in_.T, o);
  o.line("");
  o.print("(5X,'N(J,K)/N(H)',85X,'IER  IERL  OKGL  LLT   DEX')");
}

// Up to 11 passes of every element at depth point L until four elements
// have settled; the listing goes to `o`, the "IONTEST" lines to `ion`.
void FixedFieldPass::depth_point(int L, FixedFieldDepth& f, core::OutputChannel& o, IonRecords& ion) {
  const MODOPT& m = in_.opt.modopt;
  PhaseState& phase = to_.phase;
  f.FINIT = false;
  f.PRTFIX = false;
  f.LASTIT = 0;
  const bool S = m.OPTALD || NTZ_ <= 14 || (NTZ_ == 41 && L % 3 == 1) || (NTZ_ == 21 && L % 3 != 0);
  const bool printed = S && last_pass_;
  for (int IT = 1; IT <= 11; ++IT) {
    const bool SETSW = OPTCONT_ && L == 1 && (IT == 1 || IT == 3);
    if (IT == 11 || f.LASTIT == 4) f.FINIT = true;
    f.LASTIT = 0;
    if (L == 1) phase.LASTIT = 0;  // the bound-free refresh of depth point 1 reads it
    if (!OPTCONT_) f.ENEW = 0.0;
    const bool report = f.FINIT && printed;
    if (report) {
      report_head(IT, L, o);
      f.PRTFIX = true;
    }
    if (f.FINIT) ion.lines.push_back(IonRecords::Depth{L, in_.T(L), in_.starcon.LLCORE(L)});
    // The bound-free refresh of depth point 1, worked out ahead on all
    // threads; the set-up below takes what is still valid.
    if (L == 1 && can_work_ahead(own_)) {
      std::vector<int> elements;
      for (int K = 1; K <= NELEM; ++K)
        if (solved(K, IT)) elements.push_back(K);
      own_->work_ahead(elements, IT, EXSW_, SETSW, ITPREV_);
    }
    const AheadDropped dropped{L == 1 ? own_ : nullptr};
    for (int K = 1; K <= NELEM; ++K) {
      if (!solved(K, IT)) continue;
      sub_.rates.SETNLTE(K, IT, L, EXSW_, SETSW, ITPREV_, o);
      if (f.PRTFIX && own_ != nullptr) phase.JCNT(L) += own_->strong_lines(L);
      const StageSolution sol = sub_.rates.OCCNUM(K, L, 0, IT, f.ENEW, report, o);
      if (report) {
        o.line("");
        o.print("(I3,2X,9(1X,E9.3))", K, std::span<const double>(sol.P));
        o.print("(101X,I1,4(3X,I3))", sol.IER, std::span<const int>(sol.LTEFLAG));
      }
      if (f.FINIT) ion.lines.push_back(std::pair{K, sol.P});
      sub_.rates.DEPC(K, IT, L, f.LASTIT);
      if (L == 1) phase.LASTIT = f.LASTIT;
    }
    if (!OPTCONT_) to_.depth.EDENH(L) = f.ENEW;
    if (report) sub_.rates.DEPOUT(IT, L, o);
    if (f.FINIT) break;
  }
}

// Depth points 2..NTZ: as items of the parallel loop with the rates'
// depth-parallel face, else in depth order with the electrons counted
// carried from one to the next.
void FixedFieldPass::later_depth_points() {
  if (own_ != nullptr && NTZ_ > 1) {
    // A depth point that stops has written its lines up to the stop, and
    // those before it all of theirs, as in the serial run.
    std::vector<char> done(static_cast<std::size_t>(NTZ_) + 1, 0);
    // The depth points differ by the passes they need until four elements
    // have settled: handed out costliest first (as timed in the last pass),
    // the threads finish together.
    core::Array1<double>& seconds = to_.phase.FIXSEC;
    const std::vector<int> order = core::costliest_first(2, NTZ_, [&](int L) { return seconds(L); });
    try {
      core::parallel_for(2, NTZ_, order, out_, [&](int L, core::OutputChannel& item) {
        const auto started = std::chrono::steady_clock::now();
        // The electrons counted start from nothing: without OPTCONT every
        // pass starts them anew, with it they are not used.
        depth_point(L, state_[static_cast<std::size_t>(L)], item, ion_[static_cast<std::size_t>(L)]);
        seconds(L) = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        done[static_cast<std::size_t>(L)] = 1;
      });
    } catch (...) {
      int first_failed = 2;
      while (first_failed <= NTZ_ && done[static_cast<std::size_t>(first_failed)]) ++first_failed;
      write_records(std::min(first_failed, NTZ_));
      throw;
    }
    write_records(NTZ_);
  } else {
    for (int L = 2; L <= NTZ_; ++L) {
      state_[static_cast<std::size_t>(L)].ENEW = state_[static_cast<std::size_t>(L) - 1].ENEW;
      depth_point(L, state_[static_cast<std::size_t>(L)], out_, ion_[static_cast<std::size_t>(L)]);
      write_records(L);
    }
  }
}

// The "IONTEST" records of the depth points up to `upto` not yet written.
void FixedFieldPass::write_records(int upto) {
  for (; written_ < upto; ++written_) ion_[static_cast<std::size_t>(written_) + 1].write(files_.units);
}

// The occupation-number files of the last pass and its count of the strong
// lines with explicit mean intensities.
void FixedFieldPass::last_pass_files() {
  files::write_level_table(files_.units.folder() / "OCCSEQ", NTZ_, in_.occ.OCC);
  files::write_level_table(files_.units.folder() / "ODQSEQ", NTZ_, in_.occ.DEPCO);
  out_.line(" FIXCONT:");
  const auto& J = to_.phase.JCNT;
  out_.print("(' NT= 2:',I5,' 25:',I5,' 28:',I5,' 31:',I5,' 34:',I5,' 37:',I5,' 41:',I5,' J-CN. FOR STRONG LINES ')",
             J(2), J(25), J(28), J(31), J(34), J(37), J(41));
}

}  // namespace

void FIXCONT(const PhaseInputs& in, PhaseTargets& to, const Subsystems& sub, RunFiles& files,
             core::OutputChannel& out) {
  FixedFieldPass(in, to, sub, files, out).run();
}

}  // namespace nlte
