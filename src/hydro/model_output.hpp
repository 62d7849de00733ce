// \brief The model-file output of the wind: the hydrodynamic grid (record 1),
// the 41 depth points chosen on the wind with their report "OUTRUB"
// (record 2) and the seven interval points (record 4).
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "hydro/state.hpp"

namespace hydro {

// The values of the depth-point choice that outlive the call.
struct DepthGridResult {
  double RMAX = 0.0;    // outer radius in photospheric radii
  double TAUMIN = 0.0;  // Thomson depth of the outer boundary
  double TAUMAX = 0.0;  // Thomson depth of the final model over the density cubic
  double VMAX = 0.0, VMIN = 0.0;  // velocity at the first and last grid point, cm/s
  double CMASS = 0.0;   // Mdot/(4 pi), g/s
  double RHOPHO = 0.0;  // density at the last grid point
  bool OPT1 = false;
};

// Velocity [cm/s] at radius R from the monotone cubic of P = (v r)^2/2 over
// the decreasing radii X(1..N) (coefficients A = P, B, C, D); I is the
// interval index of the forward search, kept by the caller.
double VFUNC(double R, const core::Array1<double>& X, const core::Array1<double>& A, const core::Array1<double>& B,
             const core::Array1<double>& C, const core::Array1<double>& D, int N, int& I);

// Moves the entries I..I+M of the three arrays one place up.
void VINDEX(core::Array1<double>& A1, core::Array1<double>& A2, core::Array1<double>& A3, int N, int M, int I);

// SMODEL: chooses ND depth points on the grid RH (radius in photospheric
// radii, RH(NDIM) = 1), VH (velocity, km/s), in groups of ND1 points even in
// log Thomson depth, ND2 at the largest relative velocity changes, ND3 at the
// largest density ratios, ND4 inside RDAT, ND5 (OBO only) in log depth
// beyond about 0.05, the midpoint next to the innermost point and a point at
// 0.95 of the outer radius. Returns radius [cm], velocity [cm/s], density and
// TINV = 1/(dw/du) at the points; RH, VH leave in cm and cm/s. Writes the
// report to `outrub` and a few lines to standard output. XMLOSS in solar
// masses per year; RMAX the requested outer radius.
DepthGridResult SMODEL(int ND, int NDIM, int ND1, int ND2, int ND3, int ND4, int ND5, core::Array1<double>& RH,
                       core::Array1<double>& VH, core::Array1<double>& BP, core::Array1<double>& CP,
                       core::Array1<double>& DP, core::Array1<double>& RMOD, core::Array1<double>& RHOMOD,
                       core::Array1<double>& VMOD, core::Array1<double>& TINV, core::Array1<double>& BR,
                       core::Array1<double>& CR, core::Array1<double>& DR, double XMLOSS, double RMAX,
                       const std::string& OBJTYPE, double RSTAR, double TEFF, double YHE, std::ostream& outrub);

// TOPEN: writes record 1 (the grid to the photospheric point, outermost
// first), chooses the 41 points (report "OUTRUB" in `outrub_path`), computes
// t, n_e/W, temperature and the log force multiplier there, writes records 2
// and 4 of `tmodel` and prints the interval points and the 41 points.
void TOPEN(State& s, double RMAX, const std::string& OBJTYPE, const std::string& RUNOPT,
           const std::filesystem::path& tmodel = "TMODEL", const std::filesystem::path& outrub_path = "OUTRUB");

}  // namespace hydro
