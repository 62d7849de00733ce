// \brief Model atoms built from published atomic data: levels (fine
// structure merged into terms where the capacity of the files forces it),
// lines, collision strengths, photoionisation cross sections and
// dielectronic recombination, in the representations of the model-atom
// files.
#pragma once

#include <vector>

#include "atomic_model.hpp"
#include "atomic_sources.hpp"

namespace shipped {

// Capacities of the model-atom files per ion.
inline constexpr int MAX_LEVELS = 50;
inline constexpr int MAX_LINES = 612;
inline constexpr int MAX_COLLISIONS = 367;
inline constexpr int MAX_DR = 394;

// Figures of the conversion, for the generator's summary.
struct BuildReport {
  double max_collision_error = 0.0;  // relative, 10-100 kK, over all fitted transitions
  double max_collision_error_source = 0.0;  // the same for the transitions from the collections
  long collisions_fitted = 0;
  long collisions_over_10 = 0, collisions_over_25 = 0;  // fits worse than 10 % and 25 %
  long lines_without_lower_level = 0;  // source lines whose lower level is not in the model
  long morton_lines_used = 0;
};

// Replaces the model atoms of the ions the collections cover (every stage
// of H, He, C, N, O, Ne, Mg, Si, S and Fe in the catalogue, and the stages
// IV-VII of Cr, Mn, Co and Ni that the FAC line lists cover) by real ones,
// gives every ion's ground level Verner's cross section and every ion its
// dielectronic recombination, and fills the line list of every ion.
BuildReport apply_sources(std::vector<Ion>& ions, const AtomicSources& src);

}  // namespace shipped
