// \brief Model atoms built from published atomic data: levels (fine
// structure merged into terms where the capacity of the files forces it),
// lines, collision strengths, photoionisation cross sections and
// dielectronic recombination, in the representations of the model-atom
// files.
#pragma once

#include <string>
#include <vector>

#include "atomic_model.hpp"
#include "atomic_sources.hpp"

namespace shipped {

// Capacities of the model-atom files per ion.
inline constexpr int MAX_LEVELS = 50;
inline constexpr int MAX_LINES = 612;
inline constexpr int MAX_COLLISIONS = 367;
inline constexpr int MAX_DR = 394;

// Where the lines of one source of one ion went: counted per line of the
// source, with the sums of gf between 912 and 2000 Angstrom and of
// gf exp(-hc E_lower/kT) at 40 kK there (the part a hot wind's line force
// can feel: lines between highly excited levels weigh little).
struct LineAccount {
  int Z = 0, stage = 0;
  std::string source;
  struct Tally {
    long lines = 0;
    double gf = 0.0, weighted = 0.0;
  };
  Tally in;             // every line of the source
  Tally no_pair;        // its two levels fall on one level of the union
  Tally earlier;        // an earlier source has the transition
  Tally radio;          // longer than a centimetre
  Tally no_lower;       // its lower level is not a level of the model atom
  Tally listed;         // in the binary line list
};

// Figures of the conversion, for the generator's summary.
struct BuildReport {
  std::vector<LineAccount> line_accounts;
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
