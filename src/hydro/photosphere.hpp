// \brief The photospheric point of a trial wind: electron-scattering optical
// depth integrated inward over a monotone cubic of the integrand, and the
// point where it reaches the target depth.
#pragma once

#include "core/output_channel.hpp"
#include "hydro/blocks.hpp"

namespace hydro {

// Target depth of the photosphere: TAUPH when OPTTAU, otherwise by object
// type (25 for OBG/OBR/OBO, 100 for W/R, 5 for the nebula nuclei, else 1).
double target_depth(const PhotosphereParams& phot, const IntervalGrid& grid);

// What the search for the photospheric point reads besides the integrand:
// the target depth, the stellar radius [cm], and for its messages the trial
// critical point (u), the pass and the trial counters.
struct PhotosphereSearch {
  double TDEP = 1.0;
  double RPHOT = 0.0;
  double UC = 0.0;
  bool FIRSTIT = true;
  int M = 1, MSUM = 1;
};

// The search of trial (M, MSUM) of a run's pass.
PhotosphereSearch photosphere_search(const StarParams& star, const PhotosphereParams& phot, const IntervalGrid& grid,
                                     const RunControl& run, const CriticalPoint& crit, int M, int MSUM);

// PHOTPT: density RHO(i) = XMDOT u^2/(4 pi v) and the optical-depth
// integrand (overwriting CHI, which holds n_e/n_H on entry with the model's
// electron density) on the N points U(1) > U(2) > ... of a solution, then the
// photospheric u by PHOTPTS (0 when the solution does not reach the target
// depth).
double PHOTPT(const PhotosphereSearch& ps, const RunControl& run, const DerivedParams& der,
              const IntegrationState& integ, const core::Array1<double>& U, const core::Array1<double>& W, int N,
              core::Array1<double>& RHO, core::Array1<double>& CHI, core::OutputChannel& out);

// PHOTPTS: the u at which the optical depth from infinity, integrated over
// the cubic pieces of the integrand F (coefficients B, C, D), reaches the
// target depth; 0 when the whole solution stays below it (said from the
// third trial of a later pass on). A start value outside its interval stops
// with "RPHOT1"; a Newton iteration that leaves the interval or does not
// converge in 200 steps returns the start value or the last iterate with a
// warning block.
double PHOTPTS(const PhotosphereSearch& ps, const core::Array1<double>& U, const core::Array1<double>& F,
               const core::Array1<double>& B, const core::Array1<double>& C, const core::Array1<double>& D, int N,
               core::OutputChannel& out);

}  // namespace hydro
