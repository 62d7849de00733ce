// \brief The whole state of one run of the wind program: every block, and
// the evaluation families bound to the blocks they read.
#pragma once

#include "hydro/blocks.hpp"
#include "hydro/continuum_force.hpp"
#include "hydro/line_force.hpp"

namespace hydro {

struct State {
  RunInput input;
  StarParams star;
  DerivedParams derived;
  FmParams fm;
  RunControl run;
  ModelPoints model;
  IntervalGrid grid;
  PhotosphereParams phot;
  CriticalPoint crit;
  HydroGrid hyd;
  IntegrationState integ;
  ContinuumTables cont;
  FiniteConeTable fmtab;

  ContinuumForce cforce{cont, star, derived, crit};
  LineForceFactor lforce{star, fm, crit, grid, integ, fmtab};

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

}  // namespace hydro
