// \brief Tests of the Voigt profiles against the defining integral of the
// Voigt function, computed in the test by quadrature, and of the box
// averages against the quadrature of the profile over the box.
#include "nlterun/blocking/voigt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// H(a, v) = a/pi * integral exp(-y^2) / ((v - y)^2 + a^2) dy, by composite
// Simpson on y in [-9, 9] with steps fine against both the Gaussian and the
// Lorentzian width, plus the Lorentzian tails beyond, where exp(-y^2) is
// below 1e-35.
double voigt_by_quadrature(double v, double a) {
  const double h = std::min(a, 0.05) / 40.0;
  const int n = 2 * static_cast<int>(9.0 / h);
  const double dy = 18.0 / n;
  double s = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double y = -9.0 + i * dy;
    const double f = std::exp(-y * y) / ((v - y) * (v - y) + a * a);
    s += f * (i == 0 || i == n ? 1.0 : (i % 2 ? 4.0 : 2.0));
  }
  return a / M_PI * s * dy / 3.0;
}

}  // namespace

// The six-pole rational form holds 1e-5 from a = 0.2 up; below, its
// imaginary part (which the small-damping form differentiates) is coarser:
// about 2e-5 for 0.02 <= a < 0.2 and 1e-3 at line centre for a <= 0.01.
TEST(Voigt, agrees_with_the_defining_integral) {
  struct Case {
    double a, tol;
  };
  for (const Case c : {Case{0.2, 1e-5}, Case{0.5, 1e-5}, Case{1.0, 1e-5}, Case{2.0, 1e-5}, Case{5.0, 1e-5},
                       Case{0.02, 2.5e-5}, Case{0.05, 2.5e-5}, Case{0.1, 2.5e-5}, Case{0.001, 1.1e-3},
                       Case{0.01, 1.1e-3}})
    for (double v : {0.0, 0.4, 1.0, 1.7, 2.5, 3.5, 6.0}) {
      EXPECT_NEAR(nlte::VOIGT(v, c.a), voigt_by_quadrature(v, c.a), c.tol) << "v=" << v << " a=" << c.a;
      EXPECT_DOUBLE_EQ(nlte::VOIGT(-v, c.a), nlte::VOIGT(v, c.a)) << "v=" << v << " a=" << c.a;
    }
}

// Values of the rational and the small-damping form to five digits.
TEST(Voigt, published_values_of_the_two_forms) {
  struct Case {
    double v, a, H;
  };
  for (const Case c : {Case{0.0, 0.5, 0.61569}, Case{1.0, 2.0, 0.21849}, Case{2.0, 0.05, 0.029562},
                       Case{0.0, 0.01, 0.98981}})
    EXPECT_NEAR(nlte::VOIGT(c.v, c.a), c.H, 0.5 * std::pow(10.0, std::floor(std::log10(c.H)) - 4)) << "v=" << c.v << " a=" << c.a;
}

TEST(Voigt, error_function_within_its_published_bound) {
  for (double y : {-3.0, -1.0, -0.2, 0.0, 0.3, 0.8, 1.7, 2.5, 4.0})
    EXPECT_NEAR(nlte::erf_as(y), std::erf(y), 1.5e-7) << y;
}

// Far from the centre the approximation rounds to +-1 exactly: the value
// there, taken without the exponential, equals the full formula's bit for
// bit on a dense table of arguments through and beyond the turn.
TEST(Voigt, error_function_saturates_exactly_where_the_formula_rounds_to_one) {
  auto formula = [](double y) {
    const double t = 1.0 / (1.0 + 0.3275911 * std::abs(y));
    const double e =
        1.0 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) *
                  std::exp(-y * y);
    return y >= 0.0 ? e : -e;
  };
  for (int i = 0; i <= 400000; ++i) {
    const double y = 1e-4 * i;
    ASSERT_EQ(nlte::erf_as(y), formula(y)) << y;
    ASSERT_EQ(nlte::erf_as(-y), formula(-y)) << -y;
  }
  for (double y : {6.0, std::nextafter(6.0, 0.0), 1e3, 1e300, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(nlte::erf_as(y), formula(y)) << y;
    EXPECT_EQ(nlte::erf_as(-y), formula(-y)) << -y;
  }
  EXPECT_TRUE(std::isnan(nlte::erf_as(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Voigt, box_average) {
  // No damping: the Gaussian box mean sqrt(pi)/2 (erf(x) - erf(x - dx))/dx.
  for (double x : {0.5, 1.0, 2.5})
    for (double dx : {0.1, 1.0})
      EXPECT_NEAR(nlte::VOST(x, dx, 0.0), 0.8862269 * (std::erf(x) - std::erf(x - dx)) / dx, 1e-6) << x << " " << dx;
  EXPECT_NEAR(nlte::VOST(0.5, 0.1, 0.0), 0.81628, 5e-6);
  // A box of 2e-6 around v is the profile at v, in the small-damping range.
  for (double a : {1e-8, 0.005, 0.01})
    for (double v : {0.0, 1.0, 2.3})
      EXPECT_NEAR(nlte::VOST(v + 1e-6, 2e-6, a), nlte::VOIGT(v, a), 1e-7) << v << " " << a;
  EXPECT_NEAR(nlte::VOST(1.0 + 1e-6, 2e-6, 0.005), 0.36829, 5e-6);
  // Large damping and a narrow box: the profile at the box centre.
  EXPECT_NEAR(nlte::VOST(2.0, 0.2, 0.5), voigt_by_quadrature(1.9, 0.5), 1e-5);
  EXPECT_NEAR(nlte::VOST(2.0, 0.5, 0.5), 0.14220, 5e-6);
  // A wide box takes the larger of the Gaussian box mean and the centre value.
  const double gauss_mean = 0.8862269 * std::erf(1.0);
  EXPECT_NEAR(nlte::VOST(1.0, 1.0, 0.5), gauss_mean, 1e-6);
  EXPECT_GT(gauss_mean, voigt_by_quadrature(0.5, 0.5));
  EXPECT_NEAR(nlte::VOST(6.0, 1.0, 0.5), voigt_by_quadrature(5.5, 0.5), 1e-5);
}
