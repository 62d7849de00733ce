// The lines of the shipped model atoms against their levels: each line must
// carry the wavelength of its two levels' difference (the rate equations
// take the radiative rates at the line's wavelength and the Boltzmann
// factors from the level energies, so only then does a Planck field keep
// the levels in LTE), and its two levels must be the ones its published
// components belong to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "../../tools/check_line_levels/line_levels.hpp"
#include "shipped_data.hpp"

using namespace shipped_test;

namespace {

int code_Z(std::int32_t c) { return c / 1000000; }
int code_stage(std::int32_t c) { return c / 100000 % 10; }
int code_low(std::int32_t c) { return c / 100 % 100; }
int code_up(std::int32_t c) { return c % 100; }

// Wavenumber difference of the model levels a line code names.
double level_difference(std::int32_t code) {
  const Loaded& d = loaded();
  const int ion = d.ioncat.IONNO(code_Z(code), code_stage(code));
  return d.levdat.XLEVEL(code_up(code), ion) - d.levdat.XLEVEL(code_low(code), ion);
}

}  // namespace

TEST(ModelLineLevels, every_line_carries_the_wavelength_of_its_two_levels) {
  const auto ions = line_levels::read_model_lines(ABDIR + "Atomic-Models-ASCII");
  ASSERT_EQ(ions.size(), 149u);
  long lines = 0, off = 0, gross = 0;
  std::string worst;
  double worst_factor = 1.0;
  for (const auto& ion : ions) {
    for (const auto& l : ion.lines) {
      ++lines;
      ASSERT_GT(l.Eu, l.El) << "ion " << ion.index << " line " << l.low << "-" << l.up;
      // The wavelength field keeps three decimals.
      const double expected = l.lambda_levels();
      off += std::fabs(l.lambda - expected) > 5e-4 + 1e-9 * expected;
      gross += l.factor() > 1.5;
      if (l.factor() > worst_factor) {
        worst_factor = l.factor();
        std::ostringstream s;
        s << "ion " << ion.index << " (Z " << ion.Z << ", stage " << ion.stage << ") " << l.low << "-" << l.up
          << ": " << l.lambda << " A listed, " << expected << " A from the levels";
        worst = s.str();
      }
    }
  }
  EXPECT_GT(lines, 20000);
  EXPECT_EQ(off, 0) << "worst: " << worst;
  EXPECT_EQ(gross, 0) << "worst: " << worst;
}

// Published lines whose levels the model atoms once confused: two terms of
// one configuration and label with different parents taken for one term
// (O IV 2s2p(1P)3s 2P with 2s2p(3P)3s 2P, 65,000 Kayser lower), which set
// a line's level 1,450 times too close to the other. The line of the list,
// at its published wavelength, must join model levels whose difference
// gives that wavelength within the fine structure of merged terms.
TEST(ModelLineLevels, published_lines_join_the_levels_they_belong_to) {
  struct Case {
    int Z, stage;
    double lambda;  // Angstrom, as the collection lists it
  };
  const Case cases[] = {
      {8, 4, 3040.6875},   // O IV 2s2 4s 2S - 2s2p(1P)3s 2P
      {10, 2, 8386.0293},  // Ne II
      {10, 6, 1754.6138},  // Ne VI
      {7, 3, 3343.7197},   // N III
      {7, 4, 11957.432},   // N IV
      {8, 2, 61128.430},   // O II
      {10, 5, 1205.3275},  // Ne V
      {12, 4, 4531.4482},  // Mg IV
      {8, 3, 10053.384},   // O III
      {26, 8, 5414.1851},  // Fe VIII
  };
  const auto& list = binary_line_list();
  for (const Case& c : cases) {
    SCOPED_TRACE("Z " + std::to_string(c.Z) + " stage " + std::to_string(c.stage) + " " + std::to_string(c.lambda));
    std::int32_t code = 0;
    for (const auto& [id, wg] : list)
      if (code_Z(id) == c.Z && code_stage(id) == c.stage && std::fabs(wg.first - c.lambda) < 2e-3) code = id;
    ASSERT_NE(code, 0) << "not in the line list";
    ASSERT_NE(code_up(code), 0) << "upper level not in the model atom";
    EXPECT_NEAR(c.lambda * level_difference(code) / 1e8, 1.0, 0.025) << "code " << code;
  }
}

// Every model line against the gf-weighted mean wavenumber of its components
// in the line list. Merged terms make the two differ by their fine
// structure (a few per cent for the transitions between nearby terms); a
// factor beyond 1.5 remains only where two merged levels overlap in energy:
// the configurations of the computed iron-group ions, grouped without LS
// terms (Cr, Mn, Co, Ni IV-VII: 39 lines), and terms whose levels
// interleave with those of another term (Ne-like S VII and Si V 2p5 nl, the
// mixed 2p4 4d levels of Mg IV, Fe IV, V, VII, Ne II, III, O II, S I,
// Mg III: 28), 67 lines in all, none of them from a ground level. Before
// the terms of one label were told apart by their parents there were 592.
TEST(ModelLineLevels, line_list_components_agree_with_the_model_levels) {
  std::map<std::int32_t, std::pair<double, double>> mean;  // code -> (sum gf sigma, sum gf)
  for (const auto& [id, wg] : binary_line_list()) {
    if (code_up(id) == 0) continue;
    mean[id].first += wg.second * 1e8 / wg.first;
    mean[id].second += wg.second;
  }
  const auto ions = line_levels::read_model_lines(ABDIR + "Atomic-Models-ASCII");
  long checked = 0, gross = 0, from_ground = 0;
  for (const auto& ion : ions) {
    for (const auto& l : ion.lines) {
      const std::int32_t code = ion.Z * 1000000 + ion.stage * 100000 + l.low * 100 + l.up;
      const auto it = mean.find(code);
      if (it == mean.end() || !(it->second.second > 0.0)) continue;
      ++checked;
      const double r = it->second.first / it->second.second / (l.Eu - l.El);
      const bool off = r > 1.5 || r < 1.0 / 1.5;
      gross += off;
      from_ground += off && l.low == 1;
    }
  }
  EXPECT_GT(checked, 20000);
  EXPECT_LE(gross, 70) << "of " << checked;
  EXPECT_EQ(from_ground, 0) << "of " << gross << " beyond a factor 1.5";
}
