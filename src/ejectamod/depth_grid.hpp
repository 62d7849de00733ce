// \brief The 41-point model of the supernova envelope on its start
// structure: the electron-scattering photosphere of the start structure,
// the depth points, and density, t and n_e/W with the abundances there.
#pragma once

#include <string>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "ejectamod/blocks.hpp"

namespace ejectamod {

// The start structure, outermost point first: radius in stellar radii
// (1 at the last point), velocity (cm/s), density (g/cm^3) and mean mass per
// electron (amu).
struct StartStructure {
  core::Array1<double> R, V, RHO, XMUE;
  int ND() const { return R.extent(1); }
};

// The 41-point model, innermost point first, with the abundances on it
// (ABU(30, 41)), the mass per hydrogen atom W (amu) and the report of the
// choice of the points ("OUTRUB").
struct Model41 {
  core::Array1<double> RR{NDMAX};   // r/R*
  core::Array1<double> RHO{NDMAX};  // g/cm^3
  core::Array1<double> V{NDMAX};    // km/s
  core::Array1<double> TD{NDMAX};   // CAK optical-depth parameter t
  core::Array1<double> WNE{NDMAX};  // n_e / W, cm^-3
  core::Array1<double> NE{NDMAX};   // cm^-3
  core::Array1<double> T{NDMAX};    // K, set by the caller
  core::Array2<double> ABU{NELEM, NDMAX};
  core::Array1<double> W{NDMAX};
  std::string outrub;
};

// MODEL41: the Thomson depth of the start structure with its photosphere
// (reported when the desired depth TAUMAX exceeds 1), the 41 depth points
// chosen on it, and the model there for the epoch TSEC (s), the star of
// `env` and the zones' abundances and mean masses per electron.
Model41 MODEL41(const StartStructure& s, double TSEC, double TAUMAX, const Envelope& env,
                const core::Array1<double>& AWEIGHT, core::OutputChannel& out);

}  // namespace ejectamod
