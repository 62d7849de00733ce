// \brief The whole state of one run of the wind program: every block, and
// the evaluation families, the wind equation and the integrator bound to
// the blocks they read.
#pragma once

#include "hydro/blocks.hpp"
#include "hydro/bulirsch_stoer.hpp"
#include "hydro/continuum_force.hpp"
#include "hydro/line_force.hpp"
#include "hydro/wind_equation.hpp"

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
  TrialHistory trials;
  HydroGrid hyd;
  WindStructure wind;
  ReductionTable red;
  IntegrationState integ;
  ContinuumTables cont;
  FiniteConeTable fmtab;

  ContinuumForce cforce{cont, star, derived, crit};
  LineForceFactor lforce{star, fm, crit, grid, integ, fmtab};
  WindEquation weq{integ, crit, derived, star, run, cforce, lforce};
  BulirschStoer bs;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

}  // namespace hydro
