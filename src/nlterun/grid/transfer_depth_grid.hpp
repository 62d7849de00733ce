// \brief The depth grid of the continuum transfer (SETGRID, SETGSCL): the
// electron scattering and free-free prefactor per depth, the radii in
// stellar radii, the transfer radii between and below the NLTE points, the
// impact-parameter rays, and the Thomson depth outside the convergence
// depth.
#pragma once

#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"

namespace nlte {

// What SETGRID reads of the options.
struct DepthGridOptions {
  const DEPTHCTL& depthctl;  // NTZ, NTZ0
  const DIRPAR& dirpar;      // NCORE
  const BLKPAR& blkpar;      // OPTNEB
  const OPTSEL& optsel;      // OPTDIL, NTDIL
};

// For every depth point FFF = 1.371e-23 HYDN EDENH / sqrt(T) and OPAES =
// 6.65e-25 HYDN EDENH; RG becomes stellar radii; FBL1 is the integral of the
// monotone cubic through (R*/r, 0.75 R* OPAES) (scaled by RG(NTDIL)^2 with
// OPTDIL) from LCONV to the outer point; at NIT = 2 with FBL1 < 1.25 LCONV
// moves one point inward (printed) and FBL1 is formed again. The transfer
// radii RTR (index 1 outermost) are the NLTE radii at ITR(L), NINS(L) points
// evenly spaced in radius between L and L+1 and points evenly spaced down
// to 1 below the innermost; then NCORE core rays and one ray tangent to each
// transfer radius, with z = sqrt(max(0, r^2 - p^2)). Stops when NCORE is
// too small for the core rays or ITR, NINS do not describe NTZ0 points.
void SETGRID(double RSTAR, const core::Array1<double>& T, int NIT, const DepthGridOptions& opt, DEPTHSTR& depth,
             TransferDepthGrid& dg, int& LCONV, core::OutputChannel& out);

// Back to cm: RG(L) = RSTAR RG(L), L = 1..NTZ.
void SETGSCL(double RSTAR, int NTZ, DEPTHSTR& depth);

}  // namespace nlte
