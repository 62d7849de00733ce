// \brief The LTE level populations of one element at one depth point
// (NLTERUN): Boltzmann populations of the levels of the treated stages and
// the ground level of the stage above them.
#pragma once

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "radtherm/blocks.hpp"

namespace radtherm {

inline constexpr int NOCC = 3 * LPHN + 1;  // three stages and the next ground level
inline constexpr int NSTG1 = KISN + 1;     // stages and the one above the top

struct LevelPops {
  core::Array1<double> OCC{NOCC};        // level populations (cm^-3), stage ILOW first
  core::Array1<double> FRACST{NSTG1};    // stage populations relative to hydrogen
  core::Array2<double> POP5{5, NSTG1};   // the five lowest slots of each treated stage
};

// The populations of element K at depth L over the stages ILOW(L,K) ..
// IMAX(L,K), the ground level of stage IMAX+1 in the slot after them. An
// element not treated at this depth (IMAX = 0) has no populations.
LevelPops NLTERUN(int L, int K, const ELEMTAB& elem, const IONIS& ion, const atomic::LEVDAT& lev,
                  const core::Array1<double>& HCKT, const GEOM& geom, const core::Array1<int>& JSTATWK);

}  // namespace radtherm
