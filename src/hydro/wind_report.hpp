// \brief The wind structure of a pass in physical units and its report: mass
// loss, trial radii, Rosseland depth, radius, velocity, gradient, density and
// Eddington factor on the grid, the sonic and photospheric points placed by
// interpolation, the interval points, and for object type PCF the outer wind
// recomputed with a reduced line force.
#pragma once

#include "core/output_channel.hpp"
#include "hydro/blocks.hpp"

namespace hydro {

// TRANSFM: converts the hydrodynamic grid of run.NP points in place (UH to
// radius in photospheric radii, WH to km/s, WPH to dv/dr, FCH to the total
// Eddington factor, RHOH to density), XMDOT to 1e-6 solar masses per year
// and the run.NTRIAL trial points SP, PP to radii in stellar radii; places
// the sonic point (velocity exactly the sound speed) and the photospheric
// point (radius exactly 1) and sets IPHOT, the interval points and NPH.
// Prints the report of the pass with the model name unless FIRSTIT. For
// object type "PCF" on the last pass (OPTLAST) the outer wind is recomputed
// with the reduced line force (FMCA) and the table printed again; OPTLAST is
// then cleared. A value that cannot be computed stops the run.
void TRANSFM(const RunInput& input, const StarParams& star, const DerivedParams& der, const FmParams& fm,
             const IntervalGrid& grid, RunControl& run, IntegrationState& integ, HydroGrid& hyd, WindStructure& wind,
             ModelPoints& model, TrialHistory& trials, ReductionTable& red, core::OutputChannel& out);

// The new outer wind of FMCA, slot j for grid point j = 1..NNEW.
struct ReducedWind {
  int NNEW = 0;
  core::Array1<double> RNEW{100}, VNEW{100}, DVDRNEW{100}, GAMNEW{100};
};

// FMCA: from the critical point (grid point ICRIT) outward, the line part of
// the Eddington factor scaled by the factor of the reduction table at the
// point's t (the table cut to the t range below the critical point), and
// the velocity integrated outward from the momentum equation with the sound
// speed, Thomson Eddington factor, gravity and radius of the star. UH in
// photospheric radii, WH in km/s, FCH the Eddington factor, TH the CAK t. A
// negative squared velocity (the reduced force stalls the wind) stops the
// run.
ReducedWind FMCA(int ICRIT, const StarParams& star, const DerivedParams& der, const core::Array1<double>& UH,
                 const core::Array1<double>& WH, const core::Array1<double>& TH, const core::Array1<double>& FCH,
                 ReductionTable& red);

}  // namespace hydro
