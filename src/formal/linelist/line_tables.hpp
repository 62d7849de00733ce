// \brief The line tables of the formal solution: the line identifier, the
// level tables of the ion catalogue (FLINES), and the kept and reduced line
// lists that stand in for the scratch files of the reduction, held in
// memory in records of IRECL1 lines.
#pragma once

#include <cstdint>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "atomic/line_id.hpp"
#include "core/array.hpp"
#include "formal/model/blocks.hpp"

namespace formal {

inline constexpr int NLINBLK = atomic::NBLKLEN;  // lines per block of the line list
inline constexpr int KISF = atomic::KISN;        // ionisation stages per element
inline constexpr int IRECL1_DEFAULT = 200;       // lines per record of the reduced list
inline constexpr int NGRPMAX = 624;              // lines of the record buffer of the reduction
inline constexpr int NVBIN = 11;                 // velocity bins of the line index
inline constexpr int NOVMAX = 200;               // lines the formal solution follows at one point

// The line identifier of the line list, shared with the NLTE program.
using LineId = atomic::LineId;

// The level tables of the catalogue: levels per element and stage (0 where
// the catalogue has no such ion), the highest catalogued stage per element
// (1 when none), and the offset of a stage's first level within the levels
// of its element, counted from the lowest stage treated.
struct FLINES {
  core::Array2<int> NLEVF{NELEM, KISF};
  core::Array1<int> KMAXF{NELEM};
  core::Array2<int> LEVOFF{NELEM, KISF};
};

// One kept line with everything the reduction knows of it: wavelength
// (Angstrom), gf, identifier, its estimated force-multiplier contribution,
// the running sum of those contributions over the list up to this line, its
// largest strength over the depth points and the continuum-frequency indices
// that bound its interaction range.
struct KeptLine {
  float WAV = 0.0f;
  float GF = 0.0f;
  std::int32_t ID = 0;
  double FM = 0.0;
  double FMC = 0.0;
  double SLM = 0.0;
  int IFRLO = 0, IFRHI = 0;
};

// Number of records of a list and the lines of its last record.
struct RecordLayout {
  int NRECW = 0;
  int NLASTR = 0;
};
inline RecordLayout record_layout(int nlines, int IRECL1) {
  if (nlines <= 0) return {};
  const int nrec = (nlines + IRECL1 - 1) / IRECL1;
  return {nrec, nlines - (nrec - 1) * IRECL1};
}

// The lists of a line-list pass: `full` the kept lines as the reduction
// wrote them (before the overlap reduction), `reduced` the list that the
// formal solution reads (wavelength, gf, identifier, interaction range, and
// the running force sum of the force interval), both in wavelength order.
// Record n of either holds lines (n-1)*IRECL1+1 .. n*IRECL1.
struct ScratchLists {
  int IRECL1 = IRECL1_DEFAULT;
  std::vector<KeptLine> full;
  std::vector<KeptLine> reduced;
};

}  // namespace formal
