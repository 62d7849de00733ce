// \brief The depth quantities of one frequency carried from the NLTE points
// onto the integration grid of the transfer (INTGRID).
#pragma once

#include "core/array.hpp"
#include "nlterun/grid/blocks.hpp"

namespace nlte {

// Three quantities per NLTE point and their values on the transfer grid.
struct IntegrationGridValues {
  core::Array1<double> A{NDMAX}, B{NDMAX}, C{NDMAX};  // scattering fraction, extinction, emissivity
  core::Array1<double> S{NDMAX};                      // C/B, the source function
};

// At the NLTE points (ITR(L)) the values are copied; between them, and
// below the innermost point, each quantity follows the power law in r
// through its two neighbouring NLTE values (the first interval's extended
// inward); S = C/B everywhere. With NTZ = NTZ0 nothing is interpolated.
// Stops when a quantity to be interpolated is not positive or S has no
// value.
void INTGRID(const core::Array1<double>& A, const core::Array1<double>& B, const core::Array1<double>& C,
             const TransferDepthGrid& dg, int NTZ, int NTZ0, IntegrationGridValues& out);

}  // namespace nlte
