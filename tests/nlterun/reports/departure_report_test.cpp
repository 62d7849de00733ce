// \brief The departure-coefficient report of a depth point against text
// worked out by hand from its field layout: the column headings, the three
// stage tables with their indentation, the page marks and the asterisks of
// values that do not fit.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nlterun/reports/departure_report.hpp"

namespace {

using namespace nlte;

std::string rep(int n, const std::string& s) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}
std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
const std::string ZERO = " .00E+00";  // E7.2 of 0 after its 1X

// getline drops the newline and adds no entry after a final one, while an empty line inside the
// text stays as "", so the blank line before each table is compared too.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);) v.push_back(l);
  return v;
}

// Hydrogen (one stage, three levels), carbon (stages 2..4, most populated
// 3, then 4, then 2) and nitrogen (stages 3 and 4, no third stage) at depth
// point 2; every other report element is untouched (stage 0, ratios 0).
struct Tables {
  DepartureTables t;
  // Indexed from 1 by depth point. The constructor sets only point 2; a test that prints another
  // point must set its radius first.
  core::Array1<double> R{41};
  Tables() {
    core::Array2<int> NLEVST(30, 9);
    NLEVST(1, 1) = 3;
    NLEVST(6, 2) = 1, NLEVST(6, 3) = 2, NLEVST(6, 4) = 1;
    NLEVST(7, 3) = 1, NLEVST(7, 4) = 1;
    core::Array1<double> HYDN(41), POPLTE(151), XVEC(151);
    HYDN.fill(1.0);
    POPLTE.fill(1.0);
    int NCONV = 0;
    // With HYDN and POPLTE all 1, each entry of b is itself the departure coefficient. The entries
    // run stage by stage from ILOW to IMAX, so b needs as many values as NLEVST gives these stages
    // together.
    const auto solve = [&](int K, int ILOW, int IMAX, std::array<double, 9> POPSTG, std::vector<double> b) {
      for (std::size_t i = 0; i < b.size(); ++i) XVEC(static_cast<int>(i) + 1) = b[i];
      t.DEPC(K, ILOW, IMAX, 1, 2, NCONV, POPSTG, NLEVST, HYDN, POPLTE, XVEC);
    };
    solve(1, 1, 1, {1.0}, {1.0, 0.5, 12345.0});
    // POPSTG element J-1 belongs to stage J. Populations 0.1, 0.7, 0.2 of stages 2, 3, 4 rank them
    // 3, 4, 2. The values of b split by level count: 1.5e-105 to stage 2, 0.996 and 2.0 to stage
    // 3, 7.0 to stage 4.
    solve(6, 2, 4, {0.0, 0.1, 0.7, 0.2}, {1.5e-105, 0.996, 2.0, 7.0});
    // XVEC(3) and XVEC(4) still hold carbon's values here, but nitrogen's two stages have one
    // level each and use only the first two.
    solve(7, 3, 4, {0.0, 0.0, 0.6, 0.4}, {2.5, 0.25});
    R(2) = 3.0e12;
  }
};

const std::string HEAD = " NIT=  5 NT=  2 R(  2)=   3.00   NLTE/LTE* RATIOS FOR THE MOST IMPORTANT IONISATION STAGES";
// Three characters for the level number, then 16 element columns of 8. The later tables have fewer
// columns but keep this full width.
const std::string RULER = "   " + rep(128, "=");
const std::string NUMBERS1 =
    "       1       2       6       7       8      10      12      14      16      17      18      20      24"
    "      25      26      28";

// Needs rows of at least 3, since the first three are fixed. Two digits are kept after rounding:
// 0.996 becomes .10E+01 and 12345 becomes .12E+05.
std::vector<std::string> first_table(int rows) {
  std::vector<std::string> v = {
      "",
      HEAD,
      NUMBERS1,
      "       H1     HE0      C3      N3      O0     NE0     MG0     SI0      S0     CL0     AR0     CA0     CR0"
      "     MN0     FE0     NI0",
      RULER,
      "  1 .10E+01 .00E+00 .10E+01 .25E+01" + rep(12, ZERO),
      "  2 .50E+00 .00E+00 .20E+01 .00E+00" + rep(12, ZERO),
      "  3 .12E+05" + rep(15, ZERO),
  };
  // No element here has more than three levels, so from row 4 on all 16 columns are zero.
  for (int i = 4; i <= rows; ++i) v.push_back((i < 10 ? "  " : " ") + std::to_string(i) + rep(16, ZERO));
  return v;
}

TEST(DepartureReport, FirstTableOnly) {
  Tables s;
  core::OutputChannel out;
  DEPOUT(5, 2, 1.0e12, 50, s.R, s.t, DEPSYM, false, false, out);
  EXPECT_EQ(lines_of(out.text()), first_table(15));
}

TEST(DepartureReport, ThreeStagesKeepEachElementInItsColumn) {
  Tables s;
  core::OutputChannel out;
  DEPOUT(5, 2, 1.0e12, 50, s.R, s.t, DEPSYM, false, true, out);
  std::vector<std::string> want = first_table(15);
  // Hydrogen has no second stage, so its 8 characters stay blank and 15 columns remain. The third
  // table leaves out helium as well: 16 blanks and 14 columns.
  const std::vector<std::string> second = {
      "",
      "                                 2ND STAGE",
      sp(11) + "    2       6       7       8      10      12      14      16      17      18      20      24"
               "      25      26      28",
      sp(11) + "   HE0      C4      N4      O0     NE0     MG0     SI0      S0     CL0     AR0     CA0     CR0"
               "     MN0     FE0     NI0",
      RULER,
      "  1" + sp(8) + " .00E+00 .70E+01 .25E+00" + rep(12, ZERO),
  };
  want.insert(want.end(), second.begin(), second.end());
  for (int i = 2; i <= 15; ++i) want.push_back((i < 10 ? "  " : " ") + std::to_string(i) + sp(8) + rep(15, ZERO));
  // Nitrogen has no third stage: stage 99 shows as "*", its ratios
  // (-1e110) as asterisks.
  const std::vector<std::string> third = {
      "",
      "                                 3RD STAGE",
      sp(19) + "    6       7       8      10      12      14      16      17      18      20      24"
               "      25      26      28",
      sp(19) + "    C2      N*      O0     NE0     MG0     SI0      S0     CL0     AR0     CA0     CR0"
               "     MN0     FE0     NI0",
      RULER,
      "  1" + sp(16) + " .15-104 *******" + rep(12, ZERO),
  };
  want.insert(want.end(), third.begin(), third.end());
  // The mark of a missing third stage fills every level, not just the first, so nitrogen's
  // asterisks go down the whole column while carbon falls back to zero after its one level.
  for (int i = 2; i <= 15; ++i)
    want.push_back((i < 10 ? "  " : " ") + std::to_string(i) + sp(16) + ZERO + " *******" + rep(12, ZERO));
  EXPECT_EQ(lines_of(out.text()), want);
}

TEST(DepartureReport, AllRowsWithPageMarks) {
  Tables s;
  for (bool OPTDEP : {false, true}) {
    SCOPED_TRACE(OPTDEP);
    core::OutputChannel out;
    DEPOUT(5, 2, 1.0e12, 50, s.R, s.t, DEPSYM, true, OPTDEP, out);
    const std::vector<std::string> got = lines_of(out.text());
    // Each table: page mark, empty line, title, three heading lines, 50 rows.
    const std::size_t table = 1 + 1 + 1 + 3 + 50;
    // ASSERT leaves the test on a wrong line count, so the iterators and indices below cannot run
    // past the end of got.
    ASSERT_EQ(got.size(), OPTDEP ? 3 * table : table);
    std::vector<std::string> first = first_table(50);
    first.insert(first.begin(), "1");
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + table), first);
    if (OPTDEP) {
      EXPECT_EQ(got[table], "1");
      EXPECT_EQ(got[table + 2], "                                 2ND STAGE");
      EXPECT_EQ(got[2 * table - 1], " 50" + sp(8) + rep(15, ZERO));
      EXPECT_EQ(got[2 * table], "1");
      EXPECT_EQ(got[3 * table - 1], " 50" + sp(16) + ZERO + " *******" + rep(12, ZERO));
    }
  }
}

TEST(DepartureReport, HeadingFieldsOverflowToAsterisks) {
  struct Case {
    int NIT, L;
    double r;
    std::string line;
  };
  // Values on both sides of the field limits: 999 and -12 fill the three characters of NIT, 1000
  // does not fit; 999.994 rounds to 999.99 and fills six characters, 1000.00 would need seven.
  const std::vector<Case> cases = {
      {1, 41, 1.004, " NIT=  1 NT= 41 R( 41)=   1.00"},
      {999, 1, 999.994, " NIT=999 NT=  1 R(  1)= 999.99"},
      {1000, 7, 1000.0, " NIT=*** NT=  7 R(  7)= ******"},
      {-12, 3, -99.5, " NIT=-12 NT=  3 R(  3)= -99.50"},
  };
  Tables s;
  for (const Case& c : cases) {
    // The radius is printed in units of the third argument, 2.0 here. Doubling and halving are
    // exact in binary, so the printed value is rounded from r itself.
    s.R(c.L) = c.r * 2.0;
    core::OutputChannel out;
    DEPOUT(c.NIT, c.L, 2.0, 50, s.R, s.t, DEPSYM, false, false, out);
    EXPECT_EQ(lines_of(out.text()).at(1), c.line + "   NLTE/LTE* RATIOS FOR THE MOST IMPORTANT IONISATION STAGES");
  }
}

}  // namespace
