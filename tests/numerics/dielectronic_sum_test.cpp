// \brief Dielectronic sums of one ion against a hand-computed case, the
// strength threshold, the linear interpolation of the mean intensity and the
// decimal logarithm.
#include "support/stops.hpp"
#include "numerics/dielectronic_sum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/fatal.hpp"

using testsupport::stop_text;

namespace {

using numerics::BFDRCF;

const double kHckt30000 = 1.4387521282682698 / 30000.0;

TEST(Bfdrcf, two_transitions_match_the_hand_computed_sums) {
  // J at 1.5e5 is 2e-5 (half-way), at 2.25e5 it is 3e-5 - 0.25e-5; the third
  // transition, of strength exactly 1e-7, does not count. Expected values to
  // 17 digits by 40-digit arithmetic.
  const double FREQ[] = {1.0e5, 2.0e5, 3.0e5};
  const double XJ[] = {1.0e-5, 3.0e-5, 2.0e-5};
  const double FDR[] = {0.5, 0.2, 1e-7};
  const double FRQDR[] = {1.5e5, 2.25e5, 1.2e5};
  double RJI = 0.0, RIJLOG = 0.0;
  BFDRCF(FDR, FRQDR, 2.5, 3, FREQ, 3, XJ, kHckt30000, RJI, RIJLOG);
  EXPECT_NEAR(RJI / 14441544.902280928, 1.0, 1e-14);
  EXPECT_NEAR(RIJLOG, 5.1845983449432245, 1e-14);
}

TEST(Bfdrcf, strength_must_exceed_the_threshold_strictly) {
  const double FREQ[] = {1.0e5, 2.0e5};
  const double XJ[] = {1.0, 1.0};
  const double FRQDR[] = {1.5e5};
  double RJI = 0.0, RIJLOG = 0.0;
  const double at[] = {1e-7};
  EXPECT_EQ(stop_text([&] { BFDRCF(at, FRQDR, 1.0, 1, FREQ, 2, XJ, kHckt30000, RJI, RIJLOG); }),
            "BFDRCF: SUM OF X*J NOT POSITIVE");
  const double above[] = {1.0000001e-7};
  BFDRCF(above, FRQDR, 1.0, 1, FREQ, 2, XJ, kHckt30000, RJI, RIJLOG);
  EXPECT_NEAR(RIJLOG, std::log10(1.6789084e15 * 1.0000001e-7 / 1.5e5), 1e-14);
}

TEST(Bfdrcf, intensity_linear_in_frequency_is_interpolated_exactly) {
  // J = 2 + 3e-5 nu on an uneven grid; transitions at the first point, inside
  // intervals, on an inner point and at the last point. The decimal
  // logarithm of X J is then known for each transition alone.
  const std::vector<double> FREQ = {1.0e5, 1.1e5, 1.6e5, 1.65e5, 3.0e5};
  std::vector<double> XJ;
  for (double f : FREQ) XJ.push_back(2.0 + 3e-5 * f);
  for (double nu : {1.0e5, 1.05e5, 1.6e5, 1.62e5, 2.9e5, 3.0e5}) {
    const double FDR[] = {0.3};
    const double FRQDR[] = {nu};
    double RJI = 0.0, RIJLOG = 0.0;
    BFDRCF(FDR, FRQDR, 1.0, 1, FREQ.data(), 5, XJ.data(), kHckt30000, RJI, RIJLOG);
    const double X = 1.6789084e15 * 0.3 / nu;
    const double J = 2.0 + 3e-5 * nu;
    EXPECT_NEAR(RIJLOG, std::log10(X * J), 1e-14) << nu;
    EXPECT_NEAR(RJI / (X * std::exp(-nu * kHckt30000) * (3.9729677e-16 * nu * nu * nu + J)), 1.0, 1e-14) << nu;
  }
}

TEST(Bfdrcf, logarithm_is_decimal) {
  // Strengths chosen so that X J = 1e4 and 9e4: the sum is 1e5.
  const double FREQ[] = {1.0e5, 4.0e5};
  const double XJ[] = {1.0, 1.0};
  const double FRQDR[] = {2.0e5, 3.0e5};
  const double FDR[] = {1e4 * 2.0e5 / 1.6789084e15, 9e4 * 3.0e5 / 1.6789084e15};
  double RJI = 0.0, RIJLOG = 0.0;
  BFDRCF(FDR, FRQDR, 1.0, 2, FREQ, 2, XJ, kHckt30000, RJI, RIJLOG);
  EXPECT_NEAR(RIJLOG, 5.0, 1e-14);
}

TEST(Bfdrcf, transitions_outside_the_grid_and_bad_arguments_stop) {
  const double FREQ[] = {1.0e5, 2.0e5};
  const double XJ[] = {1.0, 1.0};
  double RJI = 0.0, RIJLOG = 0.0;
  for (double nu : {0.99e5, 2.01e5}) {
    const double FDR[] = {0.1};
    const double FRQDR[] = {nu};
    EXPECT_EQ(stop_text([&] { BFDRCF(FDR, FRQDR, 1.0, 1, FREQ, 2, XJ, kHckt30000, RJI, RIJLOG); }),
              "BFDRCF: TRANSITION OUTSIDE THE FREQUENCY GRID")
        << nu;
  }
  // A weak transition outside the grid is never looked up.
  const double FDR2[] = {1e-9, 0.1};
  const double FRQDR2[] = {9.0e5, 1.5e5};
  EXPECT_NO_THROW(BFDRCF(FDR2, FRQDR2, 1.0, 2, FREQ, 2, XJ, kHckt30000, RJI, RIJLOG));

  const double FDR[] = {0.1};
  const double FRQDR[] = {1.5e5};
  const double dark[] = {0.0, 0.0};
  EXPECT_EQ(stop_text([&] { BFDRCF(FDR, FRQDR, 1.0, 1, FREQ, 2, dark, kHckt30000, RJI, RIJLOG); }),
            "BFDRCF: SUM OF X*J NOT POSITIVE");
  EXPECT_EQ(stop_text([&] { BFDRCF(FDR, FRQDR, 1.0, 1, FREQ, 2, XJ, 0.0, RJI, RIJLOG); }),
            "BFDRCF: WRONG ARGUMENT");
  const double nan_strength[] = {NAN};
  EXPECT_EQ(stop_text([&] { BFDRCF(nan_strength, FRQDR, 1.0, 1, FREQ, 2, XJ, kHckt30000, RJI, RIJLOG); }),
            "BFDRCF: WRONG ARGUMENT");
}

}  // namespace
