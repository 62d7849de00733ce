// \brief SUB17: the flat table of tabulated cross sections into level codes,
// tables and counts per level.
#include "atomic/tabulated_cross_sections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/stops.hpp"

namespace {

using atomic::SUB17;

// n level codes, then per table its second code, 20 points k + 100 j and
// 20 values -(k + 100 j): each number tells where it came from.
std::vector<double> flat_table(const std::vector<double>& levels, const std::vector<double>& second) {
  std::vector<double> t(levels);
  for (std::size_t j = 1; j <= levels.size(); ++j) {
    t.push_back(second[j - 1]);
    for (int k = 1; k <= 20; ++k) t.push_back(k + 100.0 * static_cast<double>(j));
    for (int k = 1; k <= 20; ++k) t.push_back(-(k + 100.0 * static_cast<double>(j)));
  }
  return t;
}

TEST(Sub17, codes_are_truncated_and_records_fill_their_columns) {
  const auto xs = SUB17(7, 4, flat_table({1.9, 1.0, 3.2, 60.0}, {2.7, -0.5, 1.0, 5.99}));
  EXPECT_EQ(xs.NXS, 4);
  const int lev[] = {1, 1, 3, 60}, up[] = {2, 0, 1, 5};
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(xs.XSLEV(j), lev[j - 1]) << j;
    EXPECT_EQ(xs.XSUP(j), up[j - 1]) << j;
    for (int k = 1; k <= 20; ++k) {
      EXPECT_EQ(xs.XSFREQ(k, j), k + 100.0 * j);
      EXPECT_EQ(xs.XSSIG(k, j), -(k + 100.0 * j));
    }
  }
  // Level 1 has two tables, level 3 one; every other level counts one
  // transition, and the code 60 lies beyond the 50 levels counted.
  EXPECT_EQ(xs.NXSL(1), 2);
  for (int l = 2; l <= 50; ++l) EXPECT_EQ(xs.NXSL(l), 1) << l;
}

TEST(Sub17, empty_table_counts_one_transition_per_level) {
  const auto xs = SUB17(1, 0, {});
  EXPECT_EQ(xs.NXS, 0);
  for (int l = 1; l <= 50; ++l) EXPECT_EQ(xs.NXSL(l), 1);
}

TEST(Sub17, bad_tables_stop) {
  struct Case {
    const char* name;
    int ion, n;
    std::vector<double> table;
    std::string stop;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"decreasing level codes", 5, 2, flat_table({2, 1}, {1, 1}), "SUB11"},
      {"level code above 100", 5, 2, flat_table({1, 101}, {1, 1}), "SUB11"},
      {"level code 100 is allowed, below 1 is not", 5, 1, flat_table({0.5}, {1}), "SUB17: LEVEL CODE BELOW 1"},
      {"level code not a number", 5, 1, flat_table({nan}, {1}), "SUB17: LEVEL CODE IS NOT A NUMBER"},
      {"more than 50 tables", 5, 51, std::vector<double>(51 * 42, 1.0), "SUB17: MORE THAN 50 TABLES"},
      {"table shorter than its count", 5, 2, flat_table({1}, {1}), "SUB17: TABLE SHORTER THAN ITS COUNT"},
      {"ion outside the catalogue", 150, 0, {}, "SUB17: ION OUTSIDE 1 TO 149"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testsupport::stop_of([&] { (void)SUB17(c.ion, c.n, c.table); }).stop_text(), c.stop) << c.name;
  }
  EXPECT_EQ(SUB17(5, 1, flat_table({100}, {1})).XSLEV(1), 100);
}

}  // namespace
