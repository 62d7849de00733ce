// \brief The steps of a run after its set-up: per pass the critical-point
// estimate and the CAK solution with its trials, the wind structure and its
// report, and at the end the model-file output.
#include "hydro/wind_solution.hpp"

#include "hydro/continuum_force.hpp"
#include "hydro/critical_point.hpp"
#include "hydro/run_control.hpp"
#include "hydro/trials.hpp"
#include "hydro/wind_report.hpp"

namespace hydro {

void solve_wind_pass(State& s, core::OutputChannel& out) {
  DETERUC(s.star, s.derived, s.fm, s.run, s.grid, s.crit, s.trials);
  if (!s.run.FIRSTIT) print_pass_header(s.input.RUNOPT, out);
  // The seven-point electron density is first evaluated at the first trial
  // critical point of the run.
  if (s.run.OPTNE && !s.run.OPTCFT) check_eddington_limit(s.derived, s.cont, s.memory, out);
  const TrialBlocks b{s.star, s.run,   s.phot, s.cont, s.fm,     s.derived, s.crit,         s.integ,
                      s.grid, s.model, s.hyd,  s.wind, s.trials, s.fmtab,   s.memory.search};
  const TrialsResult r = CAKES(s.star.UINNER, b, out);
  s.run.NP = r.NP;
  s.run.NTRIAL = r.NTRIAL;
}

void report_wind_pass(State& s, core::OutputChannel& out) {
  TRANSFM(s.input, s.star, s.derived, s.fm, s.grid, s.run, s.integ, s.hyd, s.wind, s.model, s.trials, s.red, out);
}

void write_wind_model(State& s, const ModelFiles& files, core::OutputChannel& out) {
  TOPEN(s.input, s.star, s.derived, s.fm, s.run, s.cont, s.integ, s.wind, s.hyd, s.model, files, out);
}

}  // namespace hydro
