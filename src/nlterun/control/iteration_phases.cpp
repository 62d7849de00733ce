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

// The element's highest stage has levels in the ion table.
bool has_top_stage(const atomic::IONTAB& iontab, int K) {
  const int J = iontab.NSTMAX(K);
  return J >= 1 && J <= NSTAGE && iontab.NLEVEL(K, J) != 0;
}

// The depth line of the detailed report; `head` is "TRUCONT: " or the
// page feed of FIXCONT.
void depth_line(const char* head, int NIT, int L, const State& s, core::OutputChannel& out) {
  const DEPTHSTR& d = s.setup.depthstr;
  out.print(std::string("('") + head +
                "',5X,'NIT=',I3,2X,'NT=',I3,2X,'N(H)=',E8.2,3X,'W=',E8.2,2X,'N(E)/N(H)=',E10.4,2X,"
                "'(INPUT FOR H.D. PROGRAM)',2X,'TEMP=',F8.0)",
            NIT, L, d.HYDN(L), d.WDIL(L), d.EDENH(L), s.opt.tdepth.T(L));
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

PhaseStart CONTRU_start(int NITB, const MODOPT& modopt, bool OPTSELF, const TDEPTH& tdepth,
                        const core::Array1<int>& IELCON, const atomic::BASICDAT& basic, core::Array1<double>& EDENH,
                        PhaseState& phase) {
  phase.PRTFIX = false;
  if (NITB != 0 && !modopt.OPT6) {
    for (int L = 1; L <= NDMAX; ++L) EDENH(L) = phase.EDSAVE(L);
    return {modopt.ITB1, modopt.ITB1 == 2 ? modopt.KILL4 : 1};
  }
  const PhaseStart start = modopt.OPT6 ? PhaseStart{2, modopt.KILL4} : PhaseStart{1, 1};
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

IterationStart CONTRU_iteration(int NITC, int NIT, int ITMIN, int LASTIT, const MODOPT& modopt, const OPTSEL& optsel) {
  IterationStart it;
  it.ITPREV = !(NIT == 1 || (modopt.OPT6 && NIT == modopt.KILL4));
  // Before KILL4 the rates of phase 2 leave out the first two elements
  // (their phase-1 populations stand), so their heating and cooling would
  // be missing from the thermal balance: hydrogen's photoionisation heating
  // above all, without which the balance halves T in one correction.
  const bool partial = NITC == 2 && NIT < modopt.KILL4;
  it.TCCALL = (modopt.OPTLB3 && !optsel.OPTBL1 && NIT != 1 && !partial) &&
              (NIT % 3 == 1 || NIT >= LASTIT || NIT == ITMIN);
  it.EARLYIT = NITC == 1 && NIT <= 2;
  it.EXSW = LOGEXS(NITC, NIT, modopt.KILL3, modopt.KILL2, modopt.KILL1, modopt.KILL4, optsel.OPTEXL, modopt.OPT6);
  return it;
}

DepthWindow CONTRU_depth(int L, int NITC, int NIT, const MODOPT& modopt, const PhaseState& phase, bool& SETSW) {
  if (NIT == 1 || L == 2 || (modopt.OPT6 && NIT == modopt.KILL4)) SETSW = false;
  if (NITC == 1) return {0.0, 1, 0, 0, 2};
  if (NIT >= modopt.KILL4) {
    if (!modopt.OPT6 && NIT == modopt.KILL4 && L == 1) SETSW = true;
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

// Depth points first..last, those whose solutions took longest last time
// first: handed to the threads in this order, they finish together.
std::vector<int> costliest_first(int first, int last, const std::vector<DepthAhead>& ahead) {
  std::vector<int> order;
  for (int L = first; L <= last; ++L) order.push_back(L);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return ahead[static_cast<std::size_t>(a)].seconds > ahead[static_cast<std::size_t>(b)].seconds;
  });
  return order;
}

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

}  // namespace

void TRUCONT(State& s, const Subsystems& sub, RunFiles& files, core::OutputChannel& out) {
  MODOPT& m = s.opt.modopt;
  IterationFlags& f = s.run.flags;
  PhaseState& phase = s.iter.phase;
  DEPTHSTR& depth = s.setup.depthstr;
  const int NTZ = s.opt.depthctl.NTZ;
  const int NITB = s.opt.blksamp.NITB;
  const bool OPTNEB = s.opt.blkpar.OPTNEB;
  bool& LASTBP = s.iter.pass.LASTBP;
  DepthParallelRates* own = sub.depth_parallel;

  files.units.IONWRIT_pass(NITB);
  const PhaseStart start = CONTRU_start(NITB, m, s.opt.optsel.OPTSELF, s.opt.tdepth, s.setup.starcon.IELCON,
                                        s.atoms.basicdat, depth.EDENH, phase);
  int IER = 0;
  bool SETSW = false;
  std::vector<DepthAhead> ahead(static_cast<std::size_t>(NTZ) + 1);
  for (int NITC = start.NITC0; NITC <= 2; ++NITC) {
    f.NITC = NITC;
    const PhaseLimits lim = CONTRU_phase(NITC, NITB, start.ITMIN, m, OPTNEB, out);
    const int ITLIMIT = lim.ITLIMIT;
    phase.LASTIT = lim.LASTIT;
    bool CONVOK = false, TCONV = false;
    for (int NIT = start.ITMIN, count = 0; count < ITLIMIT - start.ITMIN + 1; ++NIT, ++count) {
      const IterationStart it = CONTRU_iteration(NITC, NIT, start.ITMIN, phase.LASTIT, m, s.opt.optsel);
      f.TCCALL = it.TCCALL;
      if (it.TCCALL) s.iter.acc.clear();
      sub.rates.OCCFF_iteration(NITC, NIT);
      f.EARLYIT = it.EARLYIT;
      const Switches& EXSW = it.EXSW;
      const bool selex = EXSW[1] && m.OPTALEX;

      // Element ICALC(i) when its rate equations are solved, else 0.
      auto solved = [&](int i) {
        const int K = s.opt.tdepth.ICALC(i);
        return sub.rates.included(K) && has_top_stage(s.atoms.iontab, K) ? K : 0;
      };
      // The start of depth point L: its window, and whether it is reported
      // (the report of the boundary points follows the last solution's IER).
      auto begin_depth = [&](int L, bool& D) {
        const DepthWindow w = CONTRU_depth(L, NITC, NIT, m, phase, SETSW);
        phase.ISLOT0(L) = w.ISLOT0;
        sub.rates.OCCFF_depth(w.IEL0);
        D = OPTNEB || ((L == 1 || L == NTZ) && NITC == 2 && IER > 1 && NIT > phase.LASTIT &&
                       (NITB == m.ITBLOCK || LASTBP));
        if (D) depth_line("TRUCONT: ", NIT, L, s, out);
        return w;
      };
      // What follows the solution of element K at depth L: the report line,
      // the continuum-source list, its excited levels, the free-free
      // contributors and the departure report.
      auto after_solution = [&](int K, int L, const DepthWindow& w, bool D, const StageSolution& sol) {
        IER = sol.IER;
        if (D)
          out.print("('TRUCONT: ',I2,2X,I3,2X,9(1X,E9.3),6X,I1,4I6)", L, K, std::span<const double>(sol.P), IER,
                    std::span<const int>(sol.LTEFLAG));
        sub.rates.SELOPA(K, L, w.ISLOT0, w.ISELM, NITC, EXSW, NIT);
        if (selex) sub.rates.SELEX(K, w.ISLOT0, L);
        sub.rates.OCCFF(K, L, sol.P, NIT, NITC);
        if (D) {
          int unread = 0;
          sub.rates.DEPC(K, NIT, L, unread);
        }
      };
      auto end_depth = [&](int L, double ENEW, bool D) {
        depth.EDENH(L) = ENEW;
        if (NITC == 1) phase.ENE1(L) = ENEW;
        if (D) sub.rates.DEPOUT(NIT, L, out);
      };
      auto serial_depth = [&](int L) {
        bool D = false;
        DepthWindow w = begin_depth(L, D);
        // The bound-free refresh of depth point 1, worked out ahead on all
        // threads; the set-up below takes what is still valid.
        if (L == 1 && own != nullptr && core::parallel_threads() > 1 && !core::in_parallel_item()) {
          std::vector<int> elements;
          for (int i = w.IEL0 + 1; i <= w.IEL0 + w.NEL; ++i)
            if (const int K = solved(i); K != 0) elements.push_back(K);
          own->work_ahead(elements, NIT, EXSW, SETSW, it.ITPREV);
        }
        const AheadDropped dropped{L == 1 ? own : nullptr};
        for (int i = w.IEL0 + 1; i <= w.IEL0 + w.NEL; ++i) {
          const int K = solved(i);
          if (K == 0) continue;
          sub.rates.SETNLTE(K, NIT, L, EXSW, SETSW, it.ITPREV, out);
          const StageSolution sol = sub.rates.OCCNUM(K, L, NITC, NIT, w.ENEW, false, out);
          after_solution(K, L, w, D, sol);
        }
        end_depth(L, w.ENEW, D);
      };
      // Depth points first..last with their solutions run ahead as items of
      // the parallel loop, then the steps in depth order. A solution at L
      // reads of the other depth points only what depth point 1 renews
      // (the bound-free rates, the photoionisation tables, the first-use
      // caches); the selection lists, the free-free contributors and the
      // report tables it does not read. The excited levels that the
      // operator treats it does read, and the excited-level selection
      // changes them at the depth where the continuum becomes thin: the
      // caller ends a run-ahead there.
      auto run_ahead = [&](int first, int last) {
        bool setsw = SETSW;
        for (int L = first; L <= last; ++L) {
          DepthAhead& d = ahead[static_cast<std::size_t>(L)];
          d.w = CONTRU_depth(L, NITC, NIT, m, phase, setsw);
          d.SETSW = setsw;
        }
        core::parallel_for(first, last, costliest_first(first, last, ahead), out, [&](int L, core::OutputChannel&) {
          DepthAhead& d = ahead[static_cast<std::size_t>(L)];
          const auto started = std::chrono::steady_clock::now();
          d.ENEW = d.w.ENEW;
          if (d.elements.size() < static_cast<std::size_t>(d.w.NEL))
            d.elements.resize(static_cast<std::size_t>(d.w.NEL));
          d.solved = 0;
          for (int i = d.w.IEL0 + 1; i <= d.w.IEL0 + d.w.NEL; ++i) {
            const int K = solved(i);
            if (K == 0) continue;
            ElementStep& e = d.elements[d.solved++];
            e.K = K;
            e.listing.clear();
            e.stop = nullptr;
            try {
              sub.rates.SETNLTE(K, NIT, L, EXSW, d.SETSW, it.ITPREV, e.listing);
              e.sol = sub.rates.OCCNUM(K, L, NITC, NIT, d.ENEW, false, e.listing);
              own->keep(L, e.kept);
            } catch (...) {
              e.stop = std::current_exception();
              break;
            }
          }
          d.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        });
        for (int L = first; L <= last; ++L) {
          DepthAhead& d = ahead[static_cast<std::size_t>(L)];
          bool D = false;
          const DepthWindow w = begin_depth(L, D);
          for (std::size_t j = 0; j < d.solved; ++j) {
            const ElementStep& e = d.elements[j];
            out.write(e.listing.text());
            if (e.stop) std::rethrow_exception(e.stop);
            own->put_back(L, e.kept);
            after_solution(e.K, L, w, D, e.sol);
          }
          end_depth(L, d.ENEW, D);
        }
      };

      if (own == nullptr || core::parallel_threads() < 2 || core::in_parallel_item() || NTZ < 2) {
        for (int L = 1; L <= NTZ; ++L) serial_depth(L);
      } else {
        // Depth point 1 renews what the others read.
        serial_depth(1);
        const int NTEX = s.rates.alicount.NTEX;
        if (selex && NTEX >= 2 && NTEX < NTZ) {
          run_ahead(2, NTEX);
          run_ahead(NTEX + 1, NTZ);
        } else {
          run_ahead(2, NTZ);
        }
      }

      sub.transfer.CONTTH(
          Sweep{NITC, NIT, ITLIMIT, phase.LASTIT, CONVOK, TCONV, s.model.ICOUNT, LASTBP, SETSW, EXSW, &files.units});
      if ((NITC == 1 && NIT % 20 == 0) || (NITC == 2 && NIT % 5 == 0)) {
        out.line("");
        out.print("(' IN NITB= ',I5,' ITERATION ',I5,' COMPLETED')", NITB, NIT);
        out.line("");
        core::CPUTIME(out);
      }
      if (NIT == phase.LASTIT + 1) {
        if (CONVOK) out.print("(//,5X,'CONVERGENCY IS ACHIEVED !',/)");
        break;
      }
    }
  }
  for (int L = 1; L <= NDMAX; ++L) phase.EDSAVE(L) = depth.EDENH(L);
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

}  // namespace

void FIXCONT(State& s, const Subsystems& sub, RunFiles& files, core::OutputChannel& out) {
  const MODOPT& m = s.opt.modopt;
  PhaseState& phase = s.iter.phase;
  DEPTHSTR& depth = s.setup.depthstr;
  const int NTZ = s.opt.depthctl.NTZ;
  const int NITB = s.opt.blksamp.NITB;
  const bool OPTCONT = s.opt.nltectl.OPTCONT;
  const bool last_pass = NITB == m.ITBLOCK || s.iter.pass.LASTBP;

  s.run.flags.NITC = 0;
  Switches EXSW;
  LOGEXZ(EXSW);
  for (int L = 1; L <= NTZ; ++L) phase.JCNT(L) = 0;
  const bool ITPREV = OPTCONT;

  // Up to 11 passes of every element at depth point L until four elements
  // have settled; the listing goes to `o`, the "IONTEST" lines to `ion`.
  DepthParallelRates* own = sub.depth_parallel;
  // The elements solved in pass IT.
  auto solved = [&](int K, int IT) {
    return (IT >= 3 || !OPTCONT || !sub.rates.included(K)) && has_top_stage(s.atoms.iontab, K);
  };
  auto depth_point = [&](int L, FixedFieldDepth& f, core::OutputChannel& o, IonRecords& ion) {
    f.FINIT = false;
    f.PRTFIX = false;
    f.LASTIT = 0;
    const bool S = m.OPTALD || NTZ <= 14 || (NTZ == 41 && L % 3 == 1) || (NTZ == 21 && L % 3 != 0);
    const bool printed = S && last_pass;
    for (int IT = 1; IT <= 11; ++IT) {
      const bool SETSW = OPTCONT && L == 1 && (IT == 1 || IT == 3);
      if (IT == 11 || f.LASTIT == 4) f.FINIT = true;
      f.LASTIT = 0;
      if (L == 1) phase.LASTIT = 0;  // the bound-free refresh of depth point 1 reads it
      if (!OPTCONT) f.ENEW = 0.0;
      const bool report = f.FINIT && printed;
      if (report) {
        depth_line("1", IT, L, s, o);
        o.line("");
        o.print("(5X,'N(J,K)/N(H)',85X,'IER  IERL  OKGL  LLT   DEX')");
        f.PRTFIX = true;
      }
      if (f.FINIT) ion.lines.push_back(IonRecords::Depth{L, s.opt.tdepth.T(L), s.setup.starcon.LLCORE(L)});
      // The bound-free refresh of depth point 1, worked out ahead on all
      // threads; the set-up below takes what is still valid.
      if (L == 1 && own != nullptr && core::parallel_threads() > 1 && !core::in_parallel_item()) {
        std::vector<int> elements;
        for (int K = 1; K <= NELEM; ++K)
          if (solved(K, IT)) elements.push_back(K);
        own->work_ahead(elements, IT, EXSW, SETSW, ITPREV);
      }
      const AheadDropped dropped{L == 1 ? own : nullptr};
      for (int K = 1; K <= NELEM; ++K) {
        if (!solved(K, IT)) continue;
        sub.rates.SETNLTE(K, IT, L, EXSW, SETSW, ITPREV, o);
        if (f.PRTFIX && own != nullptr) phase.JCNT(L) += own->strong_lines(L);
        const StageSolution sol = sub.rates.OCCNUM(K, L, 0, IT, f.ENEW, report, o);
        if (report) {
          o.line("");
          o.print("(I3,2X,9(1X,E9.3))", K, std::span<const double>(sol.P));
          o.print("(101X,I1,4(3X,I3))", sol.IER, std::span<const int>(sol.LTEFLAG));
        }
        if (f.FINIT) ion.lines.push_back(std::pair{K, sol.P});
        sub.rates.DEPC(K, IT, L, f.LASTIT);
        if (L == 1) phase.LASTIT = f.LASTIT;
      }
      if (!OPTCONT) depth.EDENH(L) = f.ENEW;
      if (report) sub.rates.DEPOUT(IT, L, o);
      if (f.FINIT) break;
    }
  };

  // Depth point 1 renews the tables every depth point reads (the bound-free
  // rates, the photoionisation data); the others are independent of each
  // other when the rates keep their work per depth point, as the program's
  // own do, and run as items of the parallel loop.
  std::vector<FixedFieldDepth> state(static_cast<std::size_t>(NTZ) + 1);
  std::vector<IonRecords> ion(static_cast<std::size_t>(NTZ) + 1);
  int written = 0;
  auto write_records = [&](int upto) {
    for (; written < upto; ++written) ion[static_cast<std::size_t>(written) + 1].write(files.units);
  };
  depth_point(1, state[1], out, ion[1]);
  write_records(1);
  if (own != nullptr && NTZ > 1) {
    // A depth point that stops has written its lines up to the stop, and
    // those before it all of theirs, as in the serial run.
    std::vector<char> done(static_cast<std::size_t>(NTZ) + 1, 0);
    try {
      core::parallel_for(2, NTZ, out, [&](int L, core::OutputChannel& item) {
        // The electrons counted start from nothing: without OPTCONT every
        // pass starts them anew, with it they are not used.
        depth_point(L, state[static_cast<std::size_t>(L)], item, ion[static_cast<std::size_t>(L)]);
        done[static_cast<std::size_t>(L)] = 1;
      });
    } catch (...) {
      int first_failed = 2;
      while (first_failed <= NTZ && done[static_cast<std::size_t>(first_failed)]) ++first_failed;
      write_records(std::min(first_failed, NTZ));
      throw;
    }
    write_records(NTZ);
  } else {
    for (int L = 2; L <= NTZ; ++L) {
      state[static_cast<std::size_t>(L)].ENEW = state[static_cast<std::size_t>(L) - 1].ENEW;
      depth_point(L, state[static_cast<std::size_t>(L)], out, ion[static_cast<std::size_t>(L)]);
      write_records(L);
    }
  }
  const FixedFieldDepth& last = state[static_cast<std::size_t>(NTZ)];
  phase.FINIT = last.FINIT;
  phase.PRTFIX = last.PRTFIX;
  phase.LASTIT = last.LASTIT;

  if (last_pass) {
    files::write_level_table(files.units.folder() / "OCCSEQ", NTZ, s.iter.occ.OCC);
    files::write_level_table(files.units.folder() / "ODQSEQ", NTZ, s.iter.occ.DEPCO);
    out.line(" FIXCONT:");
    const auto& J = phase.JCNT;
    out.print("(' NT= 2:',I5,' 25:',I5,' 28:',I5,' 31:',I5,' 34:',I5,' 37:',I5,' 41:',I5,' J-CN. FOR STRONG LINES ')",
              J(2), J(25), J(28), J(31), J(34), J(37), J(41));
  }
  core::CPUTIME(out);
}

}  // namespace nlte
