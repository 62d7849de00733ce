// \brief The outer loop of the NLTE solution (NLTEOCN): the line-blocking
// passes, each the NLTE iteration, the pass at fixed radiation field and
// the sampling of the line list, with the additional passes that BLOCKFACT
// begins.
#pragma once

#include "core/output_channel.hpp"
#include "nlterun/control/state.hpp"
#include "nlterun/control/subsystems.hpp"

namespace nlte {

// NLTEOCN: at most ITBLOCK + NOPTBM + 1 passes, NITB counting them from 0.
// After pass ITBLOCK, or the pass in which the transfer found the passes
// converged, NOPTBM additional passes follow (with OPTBADD), each begun by
// BLOCKFACT; the last of them runs with LASTBP set.
void NLTEOCN(State& s, const Subsystems& sub, RunFiles& files, core::OutputChannel& out);

// BLOCKFACT: the start of an additional pass: the next pass is the last one
// when this is the NOPTBM-th, dynamic blocking goes on, and the model file
// and the emergent spectrum in blocking mode are renewed (STWITFIN).
void BLOCKFACT(State& s, const Subsystems& sub, RunFiles& files, core::OutputChannel& out);

}  // namespace nlte
