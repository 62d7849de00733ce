// \brief The identifier of a line in the binary line list, and the choice of
// the lines that the NLTE program and the formal solution take from it.
#pragma once

#include <cstdint>

#include "core/array.hpp"
#include "core/capacities.hpp"

namespace atomic {

// A line identifier element*1000000 + stage*100000 + lower*100 + upper
// (element by nuclear charge, stage 1 the neutral atom, levels counted
// within the stage's model atom); upper level 0 is a level that is not in
// the model atom.
struct LineId {
  int KEL = 0, ION = 0, LOW = 0, UP = 0;

  static LineId decode(std::int32_t id) {
    LineId d;
    d.KEL = id / 1000000;
    const int rest = id - 1000000 * d.KEL;
    d.ION = rest / 100000;
    d.LOW = (rest - 100000 * d.ION) / 100;
    d.UP = rest - 100000 * d.ION - 100 * d.LOW;
    return d;
  }
  std::int32_t encode() const { return KEL * 1000000 + ION * 100000 + LOW * 100 + UP; }

  // Whether the element is one of the table (1 to NELEM).
  bool known_element() const { return KEL >= 1 && KEL <= core::NELEM; }

  // Whether the line belongs to a known element and to a stage that the
  // occupation numbers cover at the outermost depth point: ILOW(1, KEL) <=
  // ION <= IMAX(1, KEL), with ILOW and IMAX indexed (depth, element).
  bool in_treated_stage(const core::Array2<int>& ILOW, const core::Array2<int>& IMAX) const {
    return known_element() && ION >= ILOW(1, KEL) && ION <= IMAX(1, KEL);
  }
};

// The weakest line that the NLTE program's opacity sampling and line force
// take: gf below 1e-7 adds nothing that either could resolve.
inline constexpr float GF_MIN_NLTE = 1e-7f;

// The lines of the NLTE program's opacity sampling and line force: a
// treated stage (see LineId::in_treated_stage) and gf >= GF_MIN_NLTE. A gf
// that is not a number is never taken.
inline bool nlte_takes_line(const LineId& id, float gf, const core::Array2<int>& ILOW,
                            const core::Array2<int>& IMAX) {
  return id.known_element() && gf >= GF_MIN_NLTE && id.in_treated_stage(ILOW, IMAX);
}

}  // namespace atomic
