// \brief The outer loop of the NLTE solution (NLTEOCN): the line-blocking
// passes, each the NLTE iteration, the pass at fixed radiation field and
// the sampling of the line list, with the additional passes that BLOCKFACT
// begins.
#pragma once

#include "core/output_channel.hpp"
#include "nlterun/control/end_of_run.hpp"
#include "nlterun/control/iteration_phases.hpp"
#include "nlterun/control/state.hpp"
#include "nlterun/control/subsystems.hpp"

namespace nlte {

// What the blocking passes reach of the program's state, handed out by
// FMULTI: the run options, the iteration's flags (NITB, BLKON, NEWPASS,
// TCHANGED, TCCALL, NITC, EARLYIT, NBADD, OPTBL1, OPTBLOCK, OPT6) and the
// Hopf parameters' stage HSTAGE, the
// atomic data, the set-up blocks (the electron
// ratios EDENH written), the rates' ionisation ranges and operator
// counts, the mean opacities renewed with the model file, the sweep's
// renormalisation flag and the iteration's blocks. The frequency grid, the
// rates' own tables and the line blocking are reached by the subsystems
// alone.
struct PassBlocks {
  const Options& opt;
  RunState& run;
  const AtomicData& atoms;
  SetupBlocks& setup;
  const RateBlocks& rates;
  SAMPOPA& sampopa;
  bool& ICOUNT;
  IterationBlocks& iter;

  // The parts the NLTE iteration, the pass at fixed radiation field and the
  // end-of-run update read and write.
  PhaseInputs phase_inputs() const;
  PhaseTargets phase_targets() const;
  EndOfRunBlocks end_of_run() const;
};

// The blocking passes' parts of the program's state.
PassBlocks pass_blocks(State& s);

// NLTEOCN: at most ITBLOCK + NOPTBM + 1 passes, NITB counting them from 0.
// After pass ITBLOCK, or the pass in which the transfer found the passes
// converged, NOPTBM additional passes follow (with OPTBADD), each begun by
// BLOCKFACT; the last of them runs with LASTBP set.
void NLTEOCN(const PassBlocks& b, const Subsystems& sub, RunFiles& files, core::OutputChannel& out);

// BLOCKFACT: the start of an additional pass: the next pass is the last one
// when this is the NOPTBM-th, dynamic blocking goes on, and the model file
// and the emergent spectrum in blocking mode are renewed (STWITFIN).
void BLOCKFACT(const PassBlocks& b, const Subsystems& sub, RunFiles& files, core::OutputChannel& out);

}  // namespace nlte
