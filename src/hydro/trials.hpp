// \brief One CAK wind solution: trials of the critical point until the
// photosphere of the integrated wind lies at the stellar radius.
#pragma once

#include "core/output_channel.hpp"
#include "hydro/blocks.hpp"
#include "hydro/smodel/aitken.hpp"
#include "numerics/table_search.hpp"

namespace hydro {

// The blocks the trials read and those they write.
struct TrialBlocks {
  const StarParams& star;
  const RunControl& run;
  const PhotosphereParams& phot;
  const ContinuumTables& cont;
  FmParams& fm;             // interval parameters copied by INITPC
  DerivedParams& der;       // the eigenvalue CAKFAC
  CriticalPoint& crit;      // the trial critical point and its start values
  IntegrationState& integ;  // what the integration leaves
  IntervalGrid& grid;       // interval points moved by the integration
  ModelPoints& model;       // the seven interval points
  HydroGrid& hyd;           // the last solution
  WindStructure& wind;      // its density
  TrialHistory& trials;     // trial critical and photospheric points
  FiniteConeTable& fmtab;   // straightened by the integration
  numerics::IntervalSearch& search;
};

// The points of the last solution and the outer trials made.
struct TrialsResult {
  int NP = 0;
  int NTRIAL = 0;
};

// CAKES: outer trials M = 1.. (3 with the continuum force of the earlier
// model, else 6) from the trial critical points SP(M), each with inner
// trials that move the point outward while the integration misses the
// photospheric depth; from trial 2 on the next point is predicted by
// AITKEN; with OPTCFT the last trial iterates the point until the
// photosphere lies at RPHOT. UIN is the u below which the inward
// integration takes the single equation. Stops: "1I-UKRIT STRANGE!" (90
// start-value failures in a row), "1S-UKRIT OR TDEPTH-STRANGE!" (20 inner
// trials without photosphere).
TrialsResult CAKES(double UIN, const TrialBlocks& b, core::OutputChannel& out);

}  // namespace hydro
