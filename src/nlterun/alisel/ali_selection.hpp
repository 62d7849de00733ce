// \brief The continuum-source list of every depth point (the most populated
// stages of each element with the edge data and populations of their first
// levels), the count of excited levels that the accelerated operator treats
// per listed ion, from the threshold optical depth at the depth where the
// continuum becomes thin.
#pragma once

#include <array>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/alisel/blocks.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"

namespace nlte {

// What the selection reads of the model: the depth structure (HYDN, EDENH),
// hc/kT per depth, the temperatures and the calculation list, the options
// OPTSELF and OAUGER, and the element symbols.
struct SelectionModel {
  const DEPTHSTR& depth;
  const STARCON& starcon;
  const TDEPTH& tdepth;           // the calculation list ICALC
  const core::Array1<double>& T;  // the temperature per depth point
  const OPTSEL& optsel;
  const atomic::BASICDAT& basic;
  int NTZ = 0;
};

// What the selection writes: the list itself, the ordered stage lists, and
// the excited-level counts of the entries.
struct SelectionLists {
  ALISEL& alisel;
  IONRANGE& ionrange;
  AliLevelCounts& counts;
};

// SELOPA: element K at depth L, after its rate equations have been solved
// (populations before and after the solution in OCCST1, OCCST2; at depth 1
// the edge data of its stages). IE is the caller's
// position in the calculation list. SW are the iteration's four switches
// (the third lists the excited levels too). Depth 1 fixes which entry belongs to
// which element and stage; the other depths fill the same entries and must
// therefore come after depth 1.
void SELOPA(int K, int L, int& IE, const std::array<bool, 4>& SW, const SolvedStages& work, const SelectionModel& m,
            SelectionLists& lists);

// What SELEX reads besides the list: the radii per depth (stellar radii)
// and the stellar radius (cm), hc/kT per depth, the level counts per
// element and stage, and the continuum grid with its optical depths.
struct ThresholdModel {
  const core::Array1<double>& RR;
  double SR = 0.0;
  const core::Array1<double>& HCKT;
  const core::Array2<int>& NLEVST;
  const FREQGRID& grid;
  int NTZ = 0;
};

// SELEX: the threshold opacity of every level of element K's entries at
// each depth, kept from call to call, and at the depth NTEX where the
// continuum becomes thin the threshold optical depth integrated inward from
// the outer boundary, which sets how many excited levels of each entry the
// accelerated operator treats. The integration at NTEX takes the opacities
// further out from the latest call that reached them; an entry that has
// none there yet (the first selection of a run) is integrated when the
// depth loop reaches the outer boundary, from the opacities of this sweep.
// Depth points are therefore visited in order, innermost first. The
// element's entries are those SELOPA gave it at this depth; an element
// without entries stops the run.
class ExcitedLevelSelection {
 public:
  void SELEX(int K, int L, const ThresholdModel& m, const ALISEL& alisel, const IONRANGE& ionrange,
             AliLevelCounts& counts, core::OutputChannel& out);

  // The threshold opacity of level i of entry N at depth L.
  double CHI(int i, int L, int N) const { return CHI_(i, L, N); }

 private:
  // Entry N of element K, evaluated at depth L: stage J of rank j in the
  // element's list, with levels 1..mlev.
  struct ListedStage {
    int K, L, j, N, J, mlev;
  };
  void integrate(const ListedStage& e, const ThresholdModel& m, const ALISEL& alisel, AliLevelCounts& counts,
                 core::OutputChannel& out) const;

  core::Array3<double> CHI_{NALILEV, core::NDMAX, NALI};
  core::Array1<bool> deferred_{NALI};
};

}  // namespace nlte
