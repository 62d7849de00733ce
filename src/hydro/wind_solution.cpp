// \brief The steps of a run after its set-up: per pass the critical-point
// estimate and the CAK solution with its trials, the wind structure and its
// report, and at the end the model-file output.
#include "hydro/wind_solution.hpp"

#include "hydro/critical_point.hpp"
#include "hydro/model_output.hpp"
#include "hydro/run_control.hpp"
#include "hydro/trials.hpp"
#include "hydro/wind_report.hpp"

namespace hydro {

void solve_wind_pass(State& s) {
  DETERUC(s);
  if (!s.run.FIRSTIT) print_pass_header(s.input.RUNOPT);
  CAKES(s, s.run.NP, s.run.NTRIAL, true, s.cont.KCUT, s.star.UINNER);
}

void report_wind_pass(State& s) {
  TRANSFM(s, s.run.NP, s.run.NTRIAL, s.input.MODNAME, s.input.OBJTYPE, s.run.OPTLAST);
}

void write_wind_model(State& s) { TOPEN(s, s.input.RMAX, s.input.OBJTYPE, s.input.RUNOPT); }

}  // namespace hydro
