// \brief The oscillator strengths of the screened-hydrogenic (synthetic) ions
// against the Thomas-Reiche-Kuhn sum rule (Thomas 1925, Naturwiss. 13, 627;
// Kuhn 1925, Z. Phys. 33, 408), and the exact hydrogenic values of the
// one-electron ions, read from the shipped atomgf3, atomnl2 and line list.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "shipped_data.hpp"

using namespace shipped_test;

namespace {

// The elements no published model atom covers, and the stages of the iron
// group whose model atoms come from computed line lists instead.
const std::set<int> SYNTHETIC_ELEMENTS = {3, 4, 5, 9, 11, 13, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30};
const std::set<std::pair<int, int>> COMPUTED = {{24, 4}, {24, 5}, {25, 4}, {25, 5}, {27, 4},
                                                {27, 5}, {28, 4}, {28, 5}, {28, 6}, {28, 7}};

bool synthetic(int K, int J) { return SYNTHETIC_ELEMENTS.count(K) && !COMPUTED.count({K, J}); }
bool synthetic_code(int code) { return synthetic(code / 1000000, code / 100000 % 10); }

// The model-atom lines of every ion as "atomgf3" gives them: line code to gf.
std::map<int, double> model_lines() {
  std::map<int, double> gf;
  std::ifstream in(atomic_file("atomgf3"));
  int ion = 0, n = 0;
  while (in >> ion >> n) {
    for (int k = 0; k < n; ++k) {
      int code = 0;
      double lambda = 0.0, g = 0.0;
      in >> code >> lambda >> g;
      gf[code] = g;
    }
  }
  return gf;
}

// Ion (element, stage) of a line code Z 10^6 + J 10^5 + 100 low + up.
int ion_of(int code) {
  const Loaded& d = loaded();
  return d.ioncat.IONNO(code / 1000000, code / 100000 % 10);
}

}  // namespace

// The upward oscillator strengths of a level, its model lines and those to
// the shells above the model, add up to no more than its active electrons:
// the ground level's valence electrons, 1 for a shell's excited electron.
// Kramers' law summed over the model and 60 shells above it gives up to
// 2.2 from a shell; the lines of such a level are scaled to the bound. The
// model atom's gf (three digits) are the list's.
TEST(SyntheticLineStrengths, upward_oscillator_strengths_of_a_level_keep_the_sum_rule) {
  const Loaded& d = loaded();
  std::map<std::pair<int, int>, double> sum_f;  // (ion, lower level)
  std::map<int, float> list_gf;
  for (const auto& [code, v] : binary_line_list()) {
    if (!synthetic_code(code)) continue;
    const int i = ion_of(code), low = code % 100000 / 100;
    sum_f[{i, low}] += v.second / d.levdat.GLEV(low, i);
    if (code % 100 != 0) list_gf[code] = v.second;
  }
  int ions = 0, levels_at_bound = 0;
  for (int i = 1; i <= IIN; ++i) {
    const int K = d.ioncat.IONELM(i), J = d.ioncat.IONSTG(i);
    if (!synthetic(K, J) || K == J) continue;  // one-electron ions: next test
    ++ions;
    for (int l = 1; l <= d.ioncat.NLEVI(i); ++l) {
      const double zeta = l == 1 ? d.basic.NOEL(i) : 1.0;
      const double s = sum_f[{i, l}];
      EXPECT_GT(s, 0.0) << K << " " << J << " level " << l;
      EXPECT_LE(s, zeta * (1.0 + 1e-4)) << K << " " << J << " level " << l;
      levels_at_bound += std::fabs(s / zeta - 1.0) < 1e-3;
    }
  }
  // The 93 ions of the twenty elements, less Li III, Be IV and B V and the
  // ten computed iron-group stages.
  EXPECT_EQ(ions, 80);
  // Every shell above the first excited one holds Kramers sums beyond 1.
  EXPECT_GT(levels_at_bound, 3 * ions);

  int compared = 0;
  for (const auto& [code, gf] : model_lines()) {
    if (!synthetic_code(code)) continue;
    const auto it = list_gf.find(code);
    ASSERT_NE(it, list_gf.end()) << code;
    EXPECT_NEAR(gf / it->second, 1.0, 0.006) << code;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// The one-electron synthetic ions keep the exact hydrogenic strengths, which
// the bound must not touch (an excited shell's upward sum exceeds 1 by what
// its downward, negative, terms take away): Li III 1-2, 2-3 and 3-4,
// gf = 2 n^2 f with hydrogen's f = 0.4162, 0.6407 and 0.8421 (Wiese & Fuhr
// 2009, JPCRD 38, 565), the level-3 sum being 1.14 above the bound.
TEST(SyntheticLineStrengths, one_electron_ions_keep_the_hydrogenic_gf_values) {
  struct Case {
    int code;
    double gf;
  };
  const std::vector<Case> cases = {{3300102, 2.0 * 0.4162}, {3300203, 8.0 * 0.6407}, {3300304, 18.0 * 0.8421}};
  for (const Case& c : cases) {
    int found = 0;
    for (const auto& [code, v] : binary_line_list()) {
      if (code != c.code) continue;
      EXPECT_NEAR(v.second / c.gf, 1.0, 0.002) << c.code;
      ++found;
    }
    EXPECT_EQ(found, 1) << c.code;
  }
}
