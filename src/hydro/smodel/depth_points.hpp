// \brief The 41 depth points of a model chosen on a finer structure (the
// wind solution or a supernova start structure): velocity from the monotone
// cubic of (v r)^2/2, density from continuity or from the structure's
// electron densities, Thomson depth by the trapezoid and by the density
// cubic, and the report "OUTRUB" of the choice.
#pragma once

#include <ostream>
#include <string>

#include "core/array.hpp"
#include "core/capacities.hpp"
#include "core/output_channel.hpp"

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
  int ND = core::NDMAX;
  int ND1 = 9, ND2 = 18, ND3 = 7, ND4 = 5, ND5 = 0;
};

// What the choice needs of the star and the run: the requested outer radius
// (photospheric radii), the object type (OBO adds the ND5 group), the
// stellar radius (solar radii) and the temperature that sets the sound
// speed of RDAT.
struct DepthChoiceParams {
  double RMAX = 0.0;
  std::string OBJTYPE = "   ";
  double RSTAR = 0.0;
  double TEFF = 0.0;
};

// Where the density of a depth point comes from.
//   wind      continuity, rho = Mdot / (4 pi r^2 v) for XMLOSS solar masses
//             per year, with the electron-scattering opacity per gram of a
//             gas of N(He)/N(H) = YHE;
//   envelope  the electron density NE(1..NDIM) given at the grid's points,
//             through its monotone cubic, with the Thomson cross section per
//             electron. The structure has no mass-loss rate: XMLOSS enters
//             only the report. The density of the result is then n_e.
struct DensitySource {
  enum class Kind { wind, envelope };
  Kind kind = Kind::wind;
  double XMLOSS = 0.0;
  double YHE = 0.0;
  const core::Array1<double>* NE = nullptr;

  static DensitySource wind(double XMLOSS, double YHE) { return {Kind::wind, XMLOSS, YHE, nullptr}; }
  static DensitySource envelope(const core::Array1<double>& NE) { return {Kind::envelope, 0.0, 0.0, &NE}; }
};

// The depth grid chosen: radius [cm], velocity [cm/s], density (g/cm^3 for
// the wind, electrons per cm^3 for the envelope) and TINV = 1/(dw/du) at the
// ND points, and the values of the choice that outlive the call.
struct DepthGrid {
  core::Array1<double> RMOD{core::NDMAX}, RHOMOD{core::NDMAX}, VMOD{core::NDMAX}, TINV{core::NDMAX};
  double RMAX = 0.0;              // outer radius in photospheric radii
  double TAUMIN = 0.0;            // Thomson depth of the outer boundary
  double TAUMAX = 0.0;            // Thomson depth of the final model over the density cubic
  double VMAX = 0.0, VMIN = 0.0;  // velocity at the first and last grid point, cm/s
  double CMASS = 0.0;             // Mdot/(4 pi), g/s
  double RHOPHO = 0.0;            // density at the last grid point
  bool OPT1 = false;
};

// SMODEL: chooses the depth points of `groups` on the grid RH (radius in
// photospheric radii, RH(NDIM) = 1), VH (velocity, km/s), with the density
// from `density`, within the requested outer radius of `params`. RH, VH
// leave in cm and cm/s. Writes the report to `outrub` and a few lines to the
// listing.
DepthGrid SMODEL(const DepthGroups& groups, int NDIM, core::Array1<double>& RH, core::Array1<double>& VH,
                 const DensitySource& density, const DepthChoiceParams& params, std::ostream& outrub,
                 core::OutputChannel& out);

}  // namespace hydro
