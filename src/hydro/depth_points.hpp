// \brief The 41 depth points of the new model chosen on the wind solution:
// velocity from the monotone cubic of (v r)^2/2, density from continuity,
// Thomson depth by the trapezoid and by the density cubic, and the report
// "OUTRUB" of the choice.
#pragma once

#include <ostream>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "hydro/blocks.hpp"

namespace hydro {

// Velocity [cm/s] at radius R from the monotone cubic of P = (v r)^2/2 over
// the decreasing radii X(1..N) (coefficients A = P, B, C, D); I is the
// interval index of the forward search, kept by the caller.
double VFUNC(double R, const core::Array1<double>& X, const core::Array1<double>& A, const core::Array1<double>& B,
             const core::Array1<double>& C, const core::Array1<double>& D, int N, int& I);

// Moves the entries I..I+M of the three arrays one place up (N entries at
// most).
void VINDEX(core::Array1<double>& A1, core::Array1<double>& A2, core::Array1<double>& A3, int N, int M, int I);

// The groups of the ND depth points: ND1 even in log Thomson depth, ND2 at
// the largest relative velocity changes, ND3 at the largest density ratios,
// ND4 inside RDAT, ND5 (OBO only) in log depth beyond about 0.05; the two
// further points are the midpoint next to the innermost point and a point at
// 0.95 of the outer radius.
struct DepthGroups {
  int ND = NDMAX;
  int ND1 = 9, ND2 = 18, ND3 = 7, ND4 = 5, ND5 = 0;
};

// The depth grid chosen: radius [cm], velocity [cm/s], density and
// TINV = 1/(dw/du) at the ND points, and the values of the choice that
// outlive the call.
struct DepthGrid {
  core::Array1<double> RMOD{NDMAX}, RHOMOD{NDMAX}, VMOD{NDMAX}, TINV{NDMAX};
  double RMAX = 0.0;              // outer radius in photospheric radii
  double TAUMIN = 0.0;            // Thomson depth of the outer boundary
  double TAUMAX = 0.0;            // Thomson depth of the final model over the density cubic
  double VMAX = 0.0, VMIN = 0.0;  // velocity at the first and last grid point, cm/s
  double CMASS = 0.0;             // Mdot/(4 pi), g/s
  double RHOPHO = 0.0;            // density at the last grid point
  bool OPT1 = false;
};

// SMODEL: chooses the depth points of `groups` on the grid RH (radius in
// photospheric radii, RH(NDIM) = 1), VH (velocity, km/s) of a wind losing
// XMLOSS solar masses per year, within the requested outer radius RMAX of
// the run input (whose object type chooses the ND5 group), for the star's
// radius, temperature and helium abundance. RH, VH leave in cm and cm/s.
// Writes the report to `outrub` and a few lines to the listing.
DepthGrid SMODEL(const DepthGroups& groups, int NDIM, core::Array1<double>& RH, core::Array1<double>& VH, double XMLOSS,
                 const RunInput& input, const StarParams& star, std::ostream& outrub, core::OutputChannel& out);

}  // namespace hydro
