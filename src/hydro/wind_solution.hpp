// \brief The wind solution of one pass of the mass-loss iteration, its
// report and the model-file output: the steps the main routine hands over.
#pragma once

#include "core/output_channel.hpp"
#include "hydro/model_output.hpp"
#include "hydro/state.hpp"

namespace hydro {

// One pass: critical-point estimate, the run-option header (passes after the
// first), the Eddington check of the seven-point electron density before its
// first use, and the CAK solution with its trials. Leaves the hydrodynamic
// grid, XMDOT [g/s], run.NP and run.NTRIAL.
void solve_wind_pass(State& s, core::OutputChannel& out);

// Wind structure in physical units and the report of the pass.
void report_wind_pass(State& s, core::OutputChannel& out);

// Records 1, 2 and 4 of the model file from the final solution.
void write_wind_model(State& s, const ModelFiles& files, core::OutputChannel& out);

}  // namespace hydro
