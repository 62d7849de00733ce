// \brief The update of the model file and the result files at the end of a
// run and before each additional blocking pass (STWITFIN), with the formal
// solution it runs.
#pragma once

#include "core/output_channel.hpp"
#include "nlterun/control/state.hpp"
#include "nlterun/control/subsystems.hpp"

namespace nlte {

// STWITFIN: unless the run is a restart (OPTNOP), records 2 (41 points), 6,
// 7 and 3 of the model file with the current temperatures, electron
// ratios, ionisation ranges, mean opacities and the line force `force`,
// then "FINFIELD" and "BHOPFP". The formal solution runs when exactly one
// of OPTSPEC1 (the spectral windows) and OPTBLK (blocking mode) is set,
// with the ion-slot arrays released around it. Blocking mode then starts
// the intermediate files anew; the end of the run closes the unit table.
//
// What it reads: the run options, the Hopf parameters of the run, the set-up blocks (temperatures, electron
// ratios, the star's parameters), the abundances and the ionisation
// ranges; what it writes: the mean opacities (per unit mass once the
// records are written) and the work arrays (the ion-slot arrays released
// around the formal solution).
struct EndOfRunBlocks {
  const Options& opt;
  const RunState& run;  // the temperature and the Hopf parameters as the run left them
  const SetupBlocks& setup;
  const AtomicData& atoms;
  const IONRANGE& ionrange;
  SAMPOPA& sampopa;
  WORKARR& work;
};
void STWITFIN(const EndOfRunBlocks& b, const LineForce& force, bool OPTSPEC1, bool OPTBLK, const Subsystems& sub,
              RunFiles& files, core::OutputChannel& out);

}  // namespace nlte
