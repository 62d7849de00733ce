// \brief The blocks of the accelerated operator's selection, which the rate
// equations fill and the continuum sweep reads: the ionisation range of
// every element and depth point, the counts of the operator's excited
// levels, the list of bound-free continuum sources with the free-free
// list, and the view of one element's solution that the list is made from.
#pragma once

#include <array>
#include <string>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/capacities.hpp"

namespace nlte {

inline constexpr int NALI = 27;      // entries of the continuum-source list
inline constexpr int NALILEV = 5;    // levels per entry: the ground level and four more

// The stages treated per element and depth point (depth index first):
// ICMAX(1, K, L) non-zero marks element K as computed in the NLTE
// iteration; the ordered stage list of the entry is written by the
// selection of the accelerated operator.
struct IONRANGE {
  core::Array3<int> ICMAX{atomic::KISN, core::NELEM, core::NDMAX};
  core::Array2<int> IMAX{core::NDMAX, core::NELEM};
  core::Array2<int> ILOW{core::NDMAX, core::NELEM};
};

// The counts of the accelerated operator's levels, kept across depth
// points and iterations: excited levels per element and stage, the depth
// where the continuum at the reference frequency becomes thin, and the
// excited levels of each continuum-source entry.
struct AliLevelCounts {
  core::Array2<int> LEVEXK{core::NELEM, atomic::KISN};
  int NTEX = 0;
  core::Array1<int> LEVELEX{NALI};
};

// The list of bound-free continuum sources per depth point (entries N =
// 1..27, levels i = 1..5 of the entry's ion) and the free-free list.
struct ALISEL {
  core::Array3<double> OCCG{NALILEV, NALI, core::NDMAX};    // populations after the latest solution
  core::Array2<double> FQKTG{NALILEV, NALI};                // thresholds, Kayser
  core::Array2<double> ALF0G{NALILEV, NALI};                // threshold cross sections
  core::Array3<double> OCCLG{NALILEV, NALI, core::NDMAX};   // LTE populations to the new ground of the next stage
  core::Array1<int> ISTTHR{NALI};                           // stage of entry N
  core::Array3<double> OCCOG{NALILEV, NALI, core::NDMAX};   // populations before the latest solution
  core::Array3<double> OCCLOG{NALILEV, NALI, core::NDMAX};  // LTE populations to the old ground
  bool FIXFIN = false;
  core::Array1<int> ITHR{core::NDMAX};                      // entries at depth L
  core::Array2<int> ITHRK{core::NELEM, core::NDMAX};        // first entry of element K at depth L
  core::Array1<int> NSTSEL{core::NELEM};                    // stages of element K in the list
  core::Array1<int> KELTHR{NALI};                           // element of entry N (with OAUGER)
  core::Array2<double> EIPG{NALILEV, NALI};                 // ionisation frequencies, Kayser
  core::Array2<double> SAHG{NALILEV, NALI};                 // weight and Saha factors
  core::Array2<double> DTAUED{core::NELEM, atomic::KISN};   // optical-depth jump at the edges at depth NTEX
  std::array<std::string, NALI> CELTXT{};                   // element symbol of entry N
};

// What SELOPA reads of one element's solution at one depth point, level i
// of stage J: the populations before and after the solution and, at depth
// 1, the edge data of the accelerated operator's levels (ionisation and
// threshold frequencies in Kayser, the threshold cross section, and
// g(i) SAHA / g1(next stage)).
struct SolvedStages {
  const core::Array2<double>& OCCST1;
  const core::Array2<double>& OCCST2;
  const core::Array2<double>& EDGEIP;
  const core::Array2<double>& EDGEFQ;
  const core::Array2<double>& EDGEA0;
  const core::Array2<double>& EDGESG;
};

}  // namespace nlte
