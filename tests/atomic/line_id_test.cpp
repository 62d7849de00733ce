// \brief The line identifier of the line list: its decoding into element,
// stage and levels, and the choice of the lines that the NLTE program and
// the formal solution take, against identifiers composed by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "atomic/line_id.hpp"
#include "core/capacities.hpp"

using atomic::LineId;

namespace {

struct DecodeCase {
  const char* what;
  std::int32_t id;
  int KEL, ION, LOW, UP;
};

TEST(LineId, decodes_element_stage_and_levels_of_hand_composed_identifiers) {
  const DecodeCase cases[] = {
      {"H I Lyman alpha", 1100102, 1, 1, 1, 2},
      {"Fe IV 12-2", 26401202, 26, 4, 12, 2},
      {"O III upper level outside the model atom", 8300500, 8, 3, 5, 0},
      {"Zn IX highest two-digit levels", 30909999, 30, 9, 99, 99},
      {"three-digit lower level", 26315002, 26, 3, 150, 2},
      {"no element", 100102, 0, 1, 1, 2},
      {"element beyond the table", 31100102, 31, 1, 1, 2},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const LineId d = LineId::decode(c.id);
    EXPECT_EQ(d.KEL, c.KEL);
    EXPECT_EQ(d.ION, c.ION);
    EXPECT_EQ(d.LOW, c.LOW);
    EXPECT_EQ(d.UP, c.UP);
    EXPECT_EQ(d.encode(), c.id);
  }
}

struct SelectionCase {
  const char* what;
  LineId id;
  float gf;
  bool treated;  // in_treated_stage
  bool taken;    // nlte_takes_line
};

TEST(LineId, takes_the_lines_of_the_stages_treated_at_the_outermost_point_and_not_too_weak) {
  // Iron treated in stages 3..5 at the outermost point (depth 1), hydrogen
  // in 1..2; deeper in, iron is treated in 9..9 only, which must not count.
  core::Array2<int> ILOW(core::NDMAX, core::NELEM), IMAX(core::NDMAX, core::NELEM);
  for (int K = 1; K <= core::NELEM; ++K)
    for (int L = 1; L <= core::NDMAX; ++L) ILOW(L, K) = IMAX(L, K) = 0;
  ILOW(1, 26) = 3, IMAX(1, 26) = 5;
  ILOW(2, 26) = IMAX(2, 26) = 9;
  ILOW(1, 1) = 1, IMAX(1, 1) = 2;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const SelectionCase cases[] = {
      {"Fe below the lowest stage", {26, 2, 1, 2}, 1.0f, false, false},
      {"Fe lowest stage", {26, 3, 1, 2}, 1.0f, true, true},
      {"Fe highest stage", {26, 5, 1, 2}, 1.0f, true, true},
      {"Fe above the highest stage", {26, 6, 1, 2}, 1.0f, false, false},
      {"Fe stage treated only deeper in", {26, 9, 1, 2}, 1.0f, false, false},
      {"H I at the gf threshold", {1, 1, 1, 2}, 1e-7f, true, true},
      {"H I just below the gf threshold", {1, 1, 1, 2}, 0.99e-7f, true, false},
      {"H I with gf not a number", {1, 1, 1, 2}, nan, true, false},
      {"element not treated at all", {6, 1, 1, 2}, 1.0f, false, false},
      {"no element", {0, 1, 1, 2}, 1.0f, false, false},
      {"element beyond the table", {31, 1, 1, 2}, 1.0f, false, false},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.id.in_treated_stage(ILOW, IMAX), c.treated);
    EXPECT_EQ(atomic::nlte_takes_line(c.id, c.gf, ILOW, IMAX), c.taken);
  }
}

}  // namespace
