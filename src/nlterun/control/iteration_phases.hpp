// \brief The NLTE iteration of one blocking pass (TRUCONT) with the
// bookkeeping of its phases, iterations and depth points (CONTRU and its
// entries, LOGEXS), and the pass at fixed radiation field (FIXCONT).
#pragma once

#include "core/output_channel.hpp"
#include "nlterun/control/state.hpp"
#include "nlterun/control/subsystems.hpp"

namespace nlte {

// The switches of iteration NIT of phase NITC: NITX1, NITX2, NITX3 and
// KILL4 are the run's fixed iteration counts (4, 10, 20 and 10 by
// default). The switches of phase 1 turn on at NITX3 + NITX2 and one
// later, those of phase 2 at NITX1 and one later, those of a run restarted
// at KILL4 (OPT6) NITX1 and NITX1 + 1 iterations after it; the third and
// fourth stay on from then on and need OPTEXL.
Switches LOGEXS(int NITC, int NIT, int NITX3, int NITX2, int NITX1, int KILL4, bool OPTEXL, bool OPT6);
// LOGEXZ: the switches of the passes at fixed radiation field, all off.
void LOGEXZ(Switches& SW);

// CONTRU entry 1, the start of TRUCONT in blocking pass NITB: the first
// phase and the first iteration. A later pass (without OPT6) starts with
// the electron ratios EDSAVE of the end of the previous pass's iteration;
// the first pass (or one with OPT6) counts the ion slots of the two phases
// and takes the convergence elements (second and third of IELCON).
struct PhaseStart {
  int NITC0 = 1;
  int ITMIN = 1;
};
PhaseStart CONTRU_start(int NITB, const MODOPT& modopt, bool OPT6, bool OPTSELF, const TDEPTH& tdepth,
                        const core::Array1<int>& IELCON, const atomic::BASICDAT& basic, core::Array1<double>& EDENH,
                        PhaseState& phase);

// CONTRU entry 2, the start of phase NITC: its iteration limit (30; 100 in
// phase 1; 1000 for a nebula; ITB3 in phase 2 of a later pass when it is
// smaller) and its last iteration, with the lines that report them.
struct PhaseLimits {
  int ITLIMIT = 0;
  int LASTIT = 0;
};
PhaseLimits CONTRU_phase(int NITC, int NITB, int ITMIN, const MODOPT& modopt, bool OPTNEB, core::OutputChannel& out);

// CONTRU entry 3, the start of iteration NIT.
struct IterationStart {
  bool ITPREV = false;   // an earlier iteration's rates exist
  bool TCCALL = false;   // the temperature correction is due (its sums are cleared)
  bool EARLYIT = false;  // iterations 1 and 2 of phase 1
  Switches EXSW{};
};
IterationStart CONTRU_iteration(int NITC, int NIT, int ITMIN, int LASTIT, const MODOPT& modopt, bool OPT6, bool OPTEXL,
                                bool OPTBL1);

// CONTRU entry 4, the start of depth point L: the electrons already
// counted, the element window ICALC(IEL0+1 .. IEL0+NEL) and the operator's
// slot offset; SETSW is cleared at the start of an iteration's rates and
// set where phase 2 first treats all elements.
struct DepthWindow {
  double ENEW = 0.0;
  int ISELM = 1;
  int ISLOT0 = 0;
  int IEL0 = 0;
  int NEL = 2;
};
DepthWindow CONTRU_depth(int L, int NITC, int NIT, const MODOPT& modopt, bool OPT6, const PhaseState& phase, bool& SETSW);

// What the NLTE iteration of a pass and the pass at fixed radiation field
// read: the run options, the ion table and the element names, the star's
// convergence elements and core points, the depth point where the
// continuum becomes thin (NTEX of the operator's level counts), and the
// occupation numbers that the last pass writes to its files.
struct PhaseInputs {
  const Options& opt;
  const core::Array1<double>& T;  // the temperature per depth point, as the temperature correction leaves it
  const atomic::IONTAB& iontab;
  const atomic::BASICDAT& basic;
  const STARCON& starcon;
  const AliLevelCounts& alicount;
  const OCCDAT& occ;
};

// What the two write besides what the subsystems write themselves: the
// iteration's flags, the electron ratios EDENH of the depth structure, the
// phase bookkeeping, the pass's LASTBP (the sweep sets it when the passes
// have converged), the heating and cooling sums (cleared where the
// temperature correction is due) and the sweep's renormalisation flag.
struct PhaseTargets {
  IterationFlags& flags;  // NITC, TCCALL, EARLYIT
  DEPTHSTR& depth;
  PhaseState& phase;
  PassState& pass;
  NLTEACC& acc;
  bool& ICOUNT;
};

// TRUCONT: the phases of the NLTE iteration of the current blocking pass.
void TRUCONT(const PhaseInputs& in, PhaseTargets& to, const Subsystems& sub, RunFiles& files,
             core::OutputChannel& out);

// FIXCONT: the rate equations at fixed radiation field, depth point by
// depth point, until four elements have settled (at most 11 iterations);
// in the last pass the occupation-number files are written.
void FIXCONT(const PhaseInputs& in, PhaseTargets& to, const Subsystems& sub, RunFiles& files,
             core::OutputChannel& out);

}  // namespace nlte
