// \brief The wind solution of one pass of the mass-loss iteration, its
// report and the model-file output: the steps the main routine hands over.
#pragma once

#include "hydro/state.hpp"

namespace hydro {

// One pass: critical-point estimate, the run-option header (passes after the
// first), and the CAK solution with its trials. Leaves the hydrodynamic grid,
// XMDOT [g/s], run.NP and run.NTRIAL.
void solve_wind_pass(State& s);

// Wind structure in physical units and the report of the pass.
void report_wind_pass(State& s);

// Records 1, 2 and 4 of "TMODEL" from the final solution.
void write_wind_model(State& s);

}  // namespace hydro
