// \brief The whole state of one run of the wind program: every block, in one
// plain aggregate that copies like a value.
#pragma once

#include "core/tmodel.hpp"
#include "hydro/blocks.hpp"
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
  EvaluationMemory memory;
  // Record 5 of the model file, written after the wind.
  core::tmodel::ForceMultiplierParams record5;
};

// The blocks of a run that the wind equation reads.
inline WindInputs wind_inputs(const State& s) {
  return {s.star, s.derived, s.fm, s.run, s.grid, s.crit, s.integ, s.cont, s.fmtab};
}

}  // namespace hydro
