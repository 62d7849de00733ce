// \brief Continuum-force function, sound speed squared and electron density
// of an earlier model at a radius u = -1/r, with their u-derivatives.
#pragma once

#include "core/output_channel.hpp"
#include "hydro/blocks.hpp"

namespace hydro {

// Each family is one call that returns the value at u and its u-derivatives
// up to the order asked for (the higher ones stay 0). A derivative that needs
// dx/du at a radius of 0.95 stellar radii stops with "<entry>: DX/DU
// UNDEFINED", named by the entry of that derivative (SFCFT1, GFCFT2, ...).

// Sound speed squared a^2(u) of the earlier model, derivatives to order 3,
// and the Rosseland opacity at u.
struct SoundSpeed {
  double S0 = 0.0, S1 = 0.0, S2 = 0.0, S3 = 0.0;
  double OPAROS = 0.0;
};
SoundSpeed SFCFT(const ContinuumTables& tab, const StarParams& star, double u, int order);

// G(u) = Gamma - 1 - 2 a^2/(u GM) - (da^2/du)/GM, in units of GM/r^2, and
// n_e/n_H of the 41-point table, derivatives to order 2. Where the table
// holds no G (beyond the isothermal cut) G is formed from the sound speed S
// at the same u (S0 and, from order 1, S1). Order 2 inside the innermost
// knot stops ("THIS CASE WAS NOT CONSIDERED IN GFCFT2").
struct ContinuumG {
  double G = 0.0, G1 = 0.0, G2 = 0.0;
  double NE = 0.0, NE1 = 0.0, NE2 = 0.0;
};
ContinuumG GFCFT(const ContinuumTables& tab, const StarParams& star, const DerivedParams& der, const SoundSpeed& S,
                 double u, int order);

// n_e/n_H of the seven-point table, derivatives to order 2.
struct ElectronDensity {
  double NE = 0.0, NE1 = 0.0, NE2 = 0.0;
};
ElectronDensity EDEN(const ContinuumTables& tab, const StarParams& star, double u, int order);

// The Eddington check of the seven-point table, made once per run before
// its first evaluation: an electron density that rises steeply inward and,
// continued to r = 0.999, would carry the Thomson Eddington factor above
// 0.96, is made constant (with a message).
void check_eddington_limit(const DerivedParams& der, ContinuumTables& tab, EvaluationMemory& memory,
                           core::OutputChannel& out);

}  // namespace hydro
