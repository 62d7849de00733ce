// \brief The photospheric point of a trial wind: electron-scattering optical
// depth integrated inward over a monotone cubic of the integrand, and the
// point where it reaches the target depth.
#pragma once

#include "hydro/state.hpp"

namespace hydro {

// Target depth of the photosphere: TAUPH when OPTTAU, otherwise by object
// type (25 for OBG/OBR/OBO, 100 for W/R, 5 for the nebula nuclei, else 1).
double target_depth(const PhotosphereParams& phot, const IntervalGrid& grid);

// PHOTPT: density RHO(i) = XMDOT u^2/(4 pi v) and the optical-depth
// integrand (overwriting CHI, which holds n_e/n_H on entry with the model's
// electron density) on the N points U(1) > U(2) > ... of a solution, then the
// photospheric u by PHOTPTS (0 when the solution does not reach the target
// depth). B, C, D are work arrays of N values. M and MSUM are the trial
// counters of the messages.
void PHOTPT(State& s, const core::Array1<double>& U, const core::Array1<double>& W, core::Array1<double>& RHO,
            core::Array1<double>& CHI, core::Array1<double>& B, core::Array1<double>& C, core::Array1<double>& D,
            int N, int M, int MSUM, double& UPHOT);

// PHOTPTS: the u at which the optical depth from infinity, integrated over
// the cubic pieces of the integrand F (coefficients B, C, D), reaches the
// target depth; 0 when the whole solution stays below it. A start value
// outside its interval stops with "RPHOT1"; a Newton iteration that leaves
// the interval or does not converge in 200 steps returns the start value or
// the last iterate with a warning block.
double PHOTPTS(State& s, const core::Array1<double>& U, const core::Array1<double>& F, const core::Array1<double>& B,
               const core::Array1<double>& C, const core::Array1<double>& D, int N, int M, int MSUM);

}  // namespace hydro
