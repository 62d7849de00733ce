// \brief The depth-point count of the run (SETREAD), the stellar and
// physical constants (SETCONS) and the per-depth and per-element factors of
// the depth structure (SETCDEP).
#pragma once

#include "atomic/atomic_blocks.hpp"
#include "core/output_channel.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"

namespace nlte {

// Checks NTZ (7, 14, 21 or 41; any other count stops with "WRONG NUMBER OF
// DEPTH POINTS") and sets NTZ0, the count after interpolation; prints the
// count and OPTFM.
void SETREAD(bool OPTFM, DEPTHCTL& depthctl, core::OutputChannel& out);

// The constants of STARCON that follow from TEFF (already in `starcon`) and
// the temperatures T(1..NTZ).
void SETCONS(const MODOPT& modopt, const TDEPTH& tdepth, int NTZ, STARCON& starcon);

// DEPCON from the depth structure in cgs units, the temperatures, the
// atomic weights, the ionisation energy of hydrogen and the turbulence.
void SETCDEP(const DEPTHSTR& depth, const TDEPTH& tdepth, const STARCON& starcon, const MODOPT& modopt,
             const atomic::BASICDAT& basic, const atomic::IONPOT& ionpot, int NTZ, DEPCON& depcon);

}  // namespace nlte
