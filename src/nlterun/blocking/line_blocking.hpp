// \brief Dynamic line blocking on the continuum grid: closing a blocking
// pass (BLOCKFACT), the start of a sweep (BLOCKINIT), the blocking factors
// applied to the radiation field of one frequency (JBLOCK), and the
// supernova window of low opacity (CONTROLIB, CONTROLIB2).
#pragma once

#include <functional>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/blocking/blocks.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

// The blocking grid of the formal solution: frequencies (Kayser,
// increasing) and the factors of the mean intensity and of the flux
// (blocking point, depth point). In a nebula also the formal solution's
// continuum mean intensity that BFJ refers to (same layout), which turns
// the lines' excess over the continuum into an intensity of its own.
struct BlockingFactors {
  int NFBL = 0;
  const core::Array1<double>& FREQBL;
  const core::Array2<double>& BFJ;
  const core::Array2<double>& BFH;
  const core::Array2<double>* CONTJ = nullptr;
};

// Closes a blocking pass: marks the last pass when NBMPAS = NOPTBM, clears
// OPTHCOR, counts the pass, switches the dynamic blocking on, runs
// `write_model` (the model-file update, which runs the formal solution in
// blocking mode and renews the blocking grid), clears TCSTAGE and reports
// the grid `after` returns.
void BLOCKFACT(int& NBMPAS, int NOPTBM, bool& FINPASS, bool& OPTHCOR, bool& OPTBLOCK, DynamicBlocking& dyn,
               int& TCSTAGE, const std::function<BlockingFactors()>& write_model, core::OutputChannel& out);

// At the start of a sweep: whether the factors apply in iteration NIT of
// phase NITC of blocking pass NITB, and the continuum range the blocking
// grid covers, looked up after each BLOCKFACT and whenever the grid is new.
void BLOCKINIT(DynamicBlocking& dyn, bool NEWGRID, int NIT, int NITC, int NITB, const MODOPT& modopt, int NITX3,
               int NITX1, const FREQGRID& fg, const BlockingFactors& bf, core::OutputChannel& out);

// The factors at continuum frequency K (matched or interpolated on the
// blocking grid, or taken from the point below where the emergent flux XHOUT
// drops by more than 3 just above K) multiply XJ2(K, L), XH(K, L) and the
// transfer's XJI, XHI at IXINT(L). With CONTJ (a nebula) a factor of J
// above 1 adds (factor - 1) times the lesser of the present J and the
// formal solution's continuum J (interpolated alike): the lines' light
// neither grows with the field nor exceeds what the factor gives it.
void JBLOCK(int NTZ, int K, DynamicBlocking& dyn, const core::Array1<int>& IXINT, core::Array1<double>& XJI,
            core::Array1<double>& XHI, const FREQGRID& fg, const BlockingFactors& bf,
            const core::Array1<double>& XHOUT, core::Array2<double>& XJ2, core::Array2<double>& XH,
            core::OutputChannel& out);

// The supernova window: opens where the blocked opacity at the innermost
// point falls to TAUSCL, closes where it rises again (XLAM in cm).
void CONTROLIB(double OPAL1, double TAUSCL, double XLAM, int NITB, DynamicBlocking& dyn, core::OutputChannel& out);
void CONTROLIB2(double OPAL1, double TAUSCL, DynamicBlocking& dyn);

}  // namespace nlte
