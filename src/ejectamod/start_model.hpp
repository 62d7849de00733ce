// \brief The start model of the supernova envelope on 250 points: a density
// law or table from an outer radius down to the inner radius whose Thomson
// depth is the one asked for, and the Thomson depth of a structure.
#pragma once

#include <string>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "ejectamod/blocks.hpp"

namespace ejectamod {

// TAUTHOMSON: Thomson depth at the radii R(1..N) (cm, outermost first) of
// the electron densities NE, from sigma_T NE(1) R(1) / 6 at the outer point
// (the depth beyond it of a density falling as r^-7) inward along the
// monotone cubic of NE(R).
core::Array1<double> TAUTHOMSON(const core::Array1<double>& R, const core::Array1<double>& NE, int N);

// The accepted start model, outermost point first: radius in units of the
// inner radius RMIN (R(ND) = 1), homologous velocity (cm/s), density
// (g/cm^3), mean mass per electron (amu); and the text of
// "Startmodel.dat".
struct StartModel {
  core::Array1<double> R{NDSTART}, V{NDSTART}, RHO{NDSTART}, XMUE{NDSTART};
  double RMIN = 0.0;  // solar radii
  std::string table;
};

// STARTMODEL: the model of the density law of `in` on ND = 250 points, the
// inner radius iterated until its Thomson depth is in.TAUMAX (when that is
// at least 0.001). A model is accepted only when its inner radius is the
// stellar radius of the input (relative difference at most 1e-5); otherwise
// the report names the parameters that would make it so, and the run stops.
// Divides the zone radii env.RIN by RMIN.
StartModel STARTMODEL(const InputValues& in, Envelope& env, core::OutputChannel& out);

}  // namespace ejectamod
