// \brief The moment equation of spherical transfer at one frequency
// (MOMCONT): J on the radial grid from the Eddington factor and the
// sphericality factor of the ray solution, with scattering implicit, and
// r^2 H on the cell interfaces.
#pragma once

#include "core/array.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/transfer/ray_weights.hpp"
#include "numerics/views.hpp"

namespace nlte {

// The medium on the radial grid (l = 1 the outer boundary, ND the core):
// thermal source term, opacity per stellar radius and scattering fraction.
struct TransferMedium {
  numerics::ConstVector STHI, OPAI, SCRI;
};

// What enters at the core: the intensity XIB, the diffusion gradient term
// DBDR and its flux factor HFAC.
struct InnerBoundary {
  double XIB = 0.0, DBDR = 0.0, HFAC = 0.0;
};

// What the rays hand the moment equation: the Feautrier intensity
// u(ray, point), the envelope factor 1 - exp(-T_j) of each ray, and the
// ray moments J and K at every point.
struct RayField {
  numerics::ConstMatrix UFEAU;
  numerics::ConstVector EOUT, XJR, XKI;
};

// What the moment equation works with, kept by the caller (one per
// frequency item): the Eddington factor f, the sphericality factor q, the
// reciprocal steps of the q-weighted optical depth, the three diagonals and
// the right-hand side.
struct MomentWork {
  core::Array1<double> FEDD{NDMAX}, QSPH{NDMAX}, DXINV{NDMAX};
  core::Array1<double> G{NDMAX}, Q{NDMAX};
  core::Array1<double> A{NDMAX}, B{NDMAX}, C{NDMAX}, R{NDMAX};
  // ln(r(l)/r(l+1)) of the radii RGRID of the last call (NGRID points):
  // the grid is the same at every frequency, so its logarithms are taken
  // once.
  core::Array1<double> RGRID{NDMAX}, LNR{NDMAX};
  int NGRID = 0;
};

// Solves for y = r^2 J the tridiagonal system of q d2(f q y)/dX2 = y - r^2 S
// (S = STHI + SCRI J, dX = q chi dr), with the ray-given boundary factors
// h_out, h_in and the envelope's back-scattering at the outer boundary;
// XJI (ND) returns J and XRHI (ND+1) r^2 H at the outer boundary, the
// interfaces and the core. With SNWIN the core's diffusion term takes
// TAUSCL as the innermost opacity. RINT are the radii in stellar radii.
// OPTNEB: the nebular geometry, in which the core's light enters along the
// central ray only (the weights of WEIGHPN) and the other rays reaching the
// inner radius cross an empty cavity.
void MOMCONT(numerics::ConstVector RINT, const TransferMedium& med, const InnerBoundary& ib, const RayWeights& w,
             const RayField& rays, bool SNWIN, double TAUSCL, bool OPTNEB, MomentWork& work, numerics::Vector XJI,
             numerics::Vector XRHI);

}  // namespace nlte
