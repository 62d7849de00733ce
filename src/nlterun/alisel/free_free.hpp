// \brief The free-free contributors of the continuum opacity: per element
// and depth point the ions above the lowest treated stage, with their
// number densities, appended to the free-free list; the list's count kept
// at the start of phase 2 so that an iteration that treats only the later
// elements keeps the entries of the first two.
#pragma once

#include <array>

#include "core/array.hpp"
#include "nlterun/grid/blocks.hpp"

namespace nlte {

class FreeFreeContributors {
 public:
  // OPTFF: every element contributes (otherwise only hydrogen and helium);
  // OPT6 and KILL4 the restart settings of the iteration.
  FreeFreeContributors(bool OPTFF, bool OPT6, int KILL4) : OPTFF_(OPTFF), OPT6_(OPT6), KILL4_(KILL4) {}

  // OCCFF: element K at depth L, treated stages ILOW..IMAX, stage
  // populations POPSTG relative to hydrogen (stage J at POPSTG[J-1]), HYDN
  // the hydrogen density per depth. Appends stages max(ILOW,2)..IMAX+1.
  void add(FreeFreeList& ff, int K, int L, const std::array<double, 9>& POPSTG, int ILOW, int IMAX,
           const core::Array1<double>& HYDN) const;
  // OCCFFSV: at the restart iteration of phase 2 the current count is kept.
  void save(int NITC, int NIT, const FreeFreeList& ff);
  // OCCFFRS: at a new depth point the list starts empty (IOFF = 0) or with
  // the kept entries of the first two elements (IOFF = 2).
  void restore(int IOFF, FreeFreeList& ff) const;

 private:
  bool OPTFF_;
  bool OPT6_;
  int KILL4_;
  int NFFSAV_ = 0;
};

}  // namespace nlte
