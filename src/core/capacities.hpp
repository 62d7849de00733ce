// \brief The capacities of the suite: the sizes that the model file, the
// abundance file and the programs' arrays share.
#pragma once

namespace core {

inline constexpr int NDMAX = 41;    // depth points of a model
inline constexpr int ND1MAX = 199;  // points of the hydrodynamic grid of the wind
inline constexpr int NINT = 7;      // force-multiplier interval points
inline constexpr int NELEM = 30;    // elements hydrogen to zinc

}  // namespace core
