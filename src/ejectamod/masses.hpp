// \brief Total mass and kinetic energy of a structure, and the mean mass per
// electron of the zones from their abundances.
#pragma once

#include <string>

#include "core/array.hpp"

namespace ejectamod {

struct MassAndEnergy {
  double M = 0.0;  // g
  double E = 0.0;  // erg
};

// TOTALMASS: radii R (cm, increasing), densities RHO and velocities V (cm/s)
// of N points (at most 500). The density follows the monotone cubic through
// the points on 10000 equidistant radii, the velocity is linear in radius;
// the sphere inside R(1) is counted at the first density.
MassAndEnergy TOTALMASS(const double* R, const double* RHO, const double* V, int N);

// TOTALMASS2: the same from the points themselves, each point's density and
// velocity filling the shell between the geometric means of its radius and
// its neighbours' (the last shell ending at R(N)).
MassAndEnergy TOTALMASS2(const double* R, const double* RHO, const double* V, int N);

// The atomic weights of H..Zn (amu) from the shipped element data under
// ABDIR.
core::Array1<double> atomic_weights(const std::string& ABDIR);

// GETMUE: mean mass per electron of each zone of ABUIN(30, NZ), in amu,
// with 1.2 free electrons per atom.
core::Array1<double> GETMUE(const core::Array2<double>& ABUIN, int NZ, const core::Array1<double>& AWEIGHT);

}  // namespace ejectamod
