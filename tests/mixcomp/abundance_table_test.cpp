// \brief Tests of the compositions of the abundance program: solar values,
// scaled solar, given and depth-dependent mass fractions, and the stops on
// compositions that cannot be turned into ratios to hydrogen.
#include "mixcomp/abundance_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/fatal.hpp"
#include "support/stops.hpp"

using core::Array1;
using namespace mixcomp;

namespace {

// Solar mass fraction of element i computed straight from the table:
// A_i 10^(SOLLOG_i - 12) / sum_k A_k 10^(SOLLOG_k - 12).
double solar_mass_fraction(int i) {
  double W = 0.0;
  // The C arrays count from 0, while elements count from 1. The offset of 12 cancels in the
  // quotient.
  for (int k = 0; k < NELEM; ++k) W += ATWEIGHT[k] * std::pow(10.0, SOLLOG[k] - 12.0);
  return ATWEIGHT[i - 1] * std::pow(10.0, SOLLOG[i - 1] - 12.0) / W;
}

Array1<double> filled(double v) {
  Array1<double> a(NELEM);
  a.fill(v);
  return a;
}

double sum(const Array1<double>& a) {
  double s = 0.0;
  for (double v : a) s += v;
  return s;
}

}  // namespace

TEST(SolarComposition, gives_the_known_solar_mass_fractions) {
  const SolarTable sun = solar_table();
  // W is the solar mass per hydrogen atom in atomic weight units, which ties the numbers below
  // together: 1.008 / 1.43156 = 0.70413 for hydrogen and 0.1 * 4.003 / 1.43156 = 0.27962 for
  // helium.
  EXPECT_NEAR(sun.W, 1.43156, 5e-6);
  const Composition c = solar_composition(sun);
  EXPECT_EQ(c.n(1), 1.0);
  EXPECT_NEAR(c.n(2), 0.1, 1e-15);
  EXPECT_NEAR(c.X(1), 0.70413, 5e-6);
  EXPECT_NEAR(c.X(2), 0.27962, 5e-6);
  double Z = 0.0;
  for (int i = 3; i <= NELEM; ++i) Z += c.X(i);
  EXPECT_NEAR(Z, 0.016249, 5e-7);
  for (int i = 1; i <= NELEM; ++i) EXPECT_NEAR(c.X(i), solar_mass_fraction(i), 1e-15) << i;
}

TEST(ScaledComposition, unit_factors_give_the_solar_composition) {
  const SolarTable sun = solar_table();
  const Composition c = scaled_composition(sun, filled(1.0));
  const Composition s = solar_composition(sun);
  for (int i = 1; i <= NELEM; ++i) {
    // The tolerance is relative because the ratios to hydrogen span many orders of magnitude.
    EXPECT_NEAR(c.n(i), s.n(i), 1e-14 * s.n(i)) << i;
    EXPECT_NEAR(c.X(i), s.X(i), 1e-14) << i;
  }
}

TEST(ScaledComposition, helium_factor_keeps_metal_mass_fractions_and_scales_helium_ratio) {
  const SolarTable sun = solar_table();
  Array1<double> f = filled(1.0);
  f(1) = 7.0;  // no effect: hydrogen is the reference
  f(2) = 2.0;
  const Composition c = scaled_composition(sun, f);
  EXPECT_NEAR(c.n(2), 0.2, 1e-15);
  // Hydrogen gives way, not the metals. They keep 0.016249, and the remaining 0.983751 splits at a
  // helium to hydrogen mass ratio of 0.7942 into about 0.5483 hydrogen and 0.4355 helium.
  for (int i = 3; i <= NELEM; ++i) EXPECT_NEAR(c.X(i), solar_mass_fraction(i), 1e-14 * solar_mass_fraction(i)) << i;
  EXPECT_NEAR(sum(c.X), 1.0, 1e-14);
  // Hydrogen and helium share the rest in the ratio of their masses.
  EXPECT_NEAR(c.X(2) / c.X(1), 0.2 * 4.003 / 1.008, 1e-13);
}

TEST(ScaledComposition, metal_factor_scales_every_metal) {
  const SolarTable sun = solar_table();
  Array1<double> f = filled(3.0);
  // Helium stays at its solar ratio to hydrogen; the 3.0 left in the hydrogen entry has no effect.
  f(2) = 1.0;
  const Composition c = scaled_composition(sun, f);
  for (int i = 3; i <= NELEM; ++i)
    EXPECT_NEAR(c.X(i), 3.0 * solar_mass_fraction(i), 1e-14 * solar_mass_fraction(i)) << i;
  EXPECT_NEAR(c.n(2), 0.1, 1e-15);
}

TEST(ScaledComposition, metals_reaching_the_whole_mass_stop_with_the_metal_message) {
  const SolarTable sun = solar_table();
  // Z_sun = 0.016249: a factor of 1/Z_sun gives the metals the whole mass.
  Array1<double> below = filled(1.0 / 0.01626);
  below(2) = 1.0;
  // The metals take 0.016249 / 0.01626 = 0.9993 of the mass. Hydrogen gets about 0.0005 of the
  // rest, small but still positive, so the call must succeed.
  EXPECT_LT(scaled_composition(sun, below).X(1), 1e-3);
  // The first factor lands just over the limit, 0.016249 / 0.01624 = 1.0006, and the second far
  // beyond it at 1.62.
  for (double fm : {1.0 / 0.01624, 100.0}) {
    Array1<double> f = filled(fm);
    f(2) = 1.0;
    const core::Stop s = testsupport::stop_of([&] { scaled_composition(sun, f); });
    ASSERT_EQ(s.reason_lines().size(), 4u) << fm;
    EXPECT_EQ(s.reason_lines()[0], "");
    EXPECT_EQ(s.reason_lines()[3],
              "THE SUM OF THE NEW METAL MASS FRACTIONS IS GREATER THAN OR EQUAL TO 1.  THIS IS NOT ALLOWED.");
    EXPECT_EQ(s.stop_text(), "CHEMCOMP: METAL MASS FRACTION TOO LARGE");
  }
}

TEST(ScaledComposition, negative_or_non_finite_factor_stops) {
  const SolarTable sun = solar_table();
  Array1<double> f = filled(1.0);
  f(2) = -1.0;
  EXPECT_EQ(testsupport::stop_of([&] { scaled_composition(sun, f); }).stop_text(), "CHEMCOMP: NEGATIVE SCALE FACTOR");
  // Helium is made valid again so that the NaN is the only entry left to refuse.
  f(2) = 1.0;
  // A NaN compares false with everything, so a test for negative factors alone would not catch it;
  // it has its own stop text.
  f(26) = std::numeric_limits<double>::quiet_NaN();
  const core::Stop s = testsupport::stop_of([&] { scaled_composition(sun, f); });
  EXPECT_EQ(s.stop_text(), "CHEMCOMP: INVALID SCALE FACTOR");
  EXPECT_NE(s.reason_lines()[0].find("element 26 (Fe)"), std::string::npos);
}

TEST(GivenMassFractions, zero_entry_gets_the_floor_and_the_rest_is_rescaled) {
  const SolarTable sun = solar_table();
  Array1<double> x = filled(0.0);
  x(1) = 0.7;
  x(2) = 0.28;
  x(6) = 0.02;
  const Composition c = given_mass_fractions(sun, x, 4);
  // The three given fractions sum to 1.0, and the other 27 elements take 1e-7 each. The given ones
  // therefore shrink by s = 0.9999973 to keep the total at one.
  const double s = (1.0 - 27 * 1e-7) / 1.0;
  // Exact equality: the floor is stored as it is, not multiplied by s.
  EXPECT_EQ(c.X(3), 1e-7);
  EXPECT_EQ(c.X(30), 1e-7);
  EXPECT_NEAR(c.X(1), 0.7 * s, 1e-16);
  EXPECT_NEAR(c.X(6), 0.02 * s, 1e-16);
  EXPECT_NEAR(sum(c.X), 1.0, 1e-14);
  // N_i/N_H = (X_i/A_i)/(X_H/A_H), worked out from the given fractions.
  EXPECT_NEAR(c.n(2), (0.28 / 4.003) / (0.7 / 1.008), 1e-15);
  EXPECT_NEAR(c.n(6), (0.02 / 12.011) / (0.7 / 1.008), 1e-16);
  // Between two given elements s cancels, as in the two checks above. Element 3 sits at the
  // unscaled floor while hydrogen was rescaled, so here s remains.
  EXPECT_NEAR(c.n(3), (1e-7 / 6.941) / (0.7 * s / 1.008), 1e-22);
  EXPECT_EQ(c.n(1), 1.0);
}

TEST(GivenMassFractions, negative_entry_is_a_multiple_of_the_solar_mass_fraction) {
  const SolarTable sun = solar_table();
  Array1<double> x = filled(-1.0);
  x(1) = 0.7;
  x(2) = 0.28;
  x(26) = -2.0;
  const Composition c = given_mass_fractions(sun, x, 5);
  // The entry -2.0 means twice the solar value and is kept as such; hydrogen and helium are
  // rescaled to fill what the multiples leave, at their given ratio of 0.4.
  EXPECT_NEAR(c.X(26), 2.0 * solar_mass_fraction(26), 1e-17);
  EXPECT_NEAR(c.X(8), solar_mass_fraction(8), 1e-17);
  EXPECT_NEAR(sum(c.X), 1.0, 1e-14);
  EXPECT_NEAR(c.X(2) / c.X(1), 0.28 / 0.7, 1e-14);
}

TEST(GivenMassFractions, all_entries_solar_multiples_reproduce_the_sun) {
  const SolarTable sun = solar_table();
  // Here hydrogen and helium are solar multiples as well, so no positive entry is present to take
  // up the remainder.
  const Composition c = given_mass_fractions(sun, filled(-1.0), 5);
  const Composition s = solar_composition(sun);
  for (int i = 1; i <= NELEM; ++i) EXPECT_NEAR(c.n(i), s.n(i), 1e-13 * s.n(i)) << i;
}

TEST(GivenMassFractions, compositions_without_ratios_to_hydrogen_stop) {
  const SolarTable sun = solar_table();
  struct Case {
    const char* name;
    int IOPT;
    int element;
    double value;
    const char* stop;
  };
  // Each case spoils one entry of an otherwise usable set. Zero hydrogen leaves nothing to divide
  // by, and the large iron multiple leaves a negative share for the given elements.
  const Case cases[] = {
      {"hydrogen given as zero", 5, 1, 0.0, "CHEMCOMP: NO HYDROGEN"},
      {"solar multiples beyond the whole mass", 5, 26, -2000.0, "CHEMCOMP: NEGATIVE MASS FRACTION"},
      {"infinite entry", 4, 3, std::numeric_limits<double>::infinity(), "CHEMCOMP: INVALID MASS FRACTION"},
  };
  for (const Case& k : cases) {
    Array1<double> x = filled(-1.0);
    x(1) = 0.7;
    x(2) = 0.28;
    x(k.element) = k.value;
    EXPECT_EQ(testsupport::stop_of([&] { given_mass_fractions(sun, x, k.IOPT); }).stop_text(), k.stop) << k.name;
  }
}

TEST(GivenMassFractions, all_entries_at_the_floor_fail_the_unity_check) {
  const SolarTable sun = solar_table();
  // Thirty floors add up to only 3e-6, and no given fraction exists that could be scaled up to
  // fill the rest.
  const core::Stop s = testsupport::stop_of([&] { given_mass_fractions(sun, filled(0.0), 4); });
  ASSERT_EQ(s.reason_lines().size(), 1u);
  EXPECT_EQ(s.reason_lines()[0], "THERE HAS BEEN AN ERROR;  THE MASS FRACTIONS DO NOT SUM TO UNITY.");
  EXPECT_EQ(s.stop_text(), "CHEMCOMP: MASS FRACTIONS DO NOT SUM TO UNITY");
}

TEST(ZoneComposition, entry_at_the_floor_is_not_rescaled) {
  Array1<double> x = filled(0.0);
  x(1) = 0.5;
  x(2) = 0.5;
  x(7) = 1e-7;      // exactly the floor: floored, not given
  x(8) = 1.01e-7;   // just above: rescaled with the others
  const Composition c = zone_composition(x, atomic_weights(), 1);
  // P sums only the entries above the floor: elements 1, 2 and 8. Element 7 counts among the 27
  // floored ones.
  const double P = 1.0 + 1.01e-7;
  const double s = (1.0 - 27 * 1e-7) / P;
  EXPECT_EQ(c.X(7), 1e-7);
  // Rescaling takes the entry to about 1.009997e-7, still above the floor.
  EXPECT_NEAR(c.X(8), 1.01e-7 * s, 1e-22);
  EXPECT_NEAR(c.X(1), 0.5 * s, 1e-16);
  // Equal mass fractions leave just the inverse ratio of the atomic weights.
  EXPECT_NEAR(c.n(2), 1.008 / 4.003, 1e-15);
  EXPECT_NEAR(sum(c.X), 1.0, 1e-14);
}

TEST(ZoneComposition, zone_without_given_elements_stops_with_the_unity_message) {
  // Entries equal to the floor do not count as given, so this zone has nothing to rescale, like
  // the all-zero input above.
  const core::Stop s = testsupport::stop_of([&] { zone_composition(filled(1e-7), atomic_weights(), 3); });
  EXPECT_EQ(s.reason_lines().at(0), "THERE HAS BEEN AN ERROR;  THE MASS FRACTIONS DO NOT SUM TO UNITY.");
}

TEST(UnityCheck, accepts_within_one_millionth_and_refuses_nan) {
  Array1<double> X(NELEM);
  // Only this entry is set; the test relies on the others being zero, so that it alone is the sum.
  X(1) = 1.0 + 0.9e-6;
  EXPECT_NO_THROW(check_unity(X));
  X(1) = 1.0 + 1.1e-6;
  EXPECT_THROW(check_unity(X), core::Stop);
  // Every comparison with NaN is false, so a check that merely asks whether the deviation exceeds
  // the limit would accept it. The check has to refuse whatever is not provably within the limit.
  X(1) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(check_unity(X), core::Stop);
}
