// \brief Exponential integrals against tabulated values (Abramowitz and
// Stegun, Tables 5.1 and 5.4, here to 17 digits), the shock band integral
// against differences of E_1, and the stops of both.
#include "support/stops.hpp"
#include "numerics/exponential_integrals.hpp"
#include "numerics/shock_band.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/fatal.hpp"

using testsupport::stop_text;

namespace {

struct Value {
  int n;
  double x;
  double E;
};

// E_n(x) to 17 significant digits.
const Value kTable[] = {
    {1, 0.001, 6.3315393641361493},  {1, 0.01, 4.0379295765381138},     {1, 0.1, 1.8229239584193906},
    {1, 0.5, 0.55977359477616081},   {1, 1.0, 0.21938393439552027},     {1, 1.5, 0.10001958240663265},
    {1, 2.0, 0.04890051070806112},   {1, 5.0, 0.0011482955912753258},   {1, 10.0, 4.1569689296853243e-6},
    {1, 50.0, 3.783264029550459e-24}, {1, 200.0, 6.8852261063076356e-90},
    {0, 0.01, 99.004983374916803},   {0, 1.0, 0.36787944117144232},     {0, 50.0, 3.8574996959278356e-24},
    {2, 0.01, 0.94967053798378691},  {2, 0.5, 0.32664386232455302},     {2, 1.0, 0.14849550677592205},
    {2, 3.0, 0.010641925085272831},  {2, 10.0, 3.8302404656316088e-6},  {2, 50.0, 3.7117833188688274e-24},
    {3, 0.01, 0.49027656418466509},  {3, 1.0, 0.10969196719776014},     {3, 6.0, 0.00028460369726195981},
    {4, 0.5, 0.16524282585834806},   {4, 1.0, 0.086062491324560728},    {4, 10.0, 3.3041014105470106e-6},
    {5, 0.01, 0.24669150254720258},  {5, 3.0, 0.006697984917017044},    {5, 50.0, 3.5124400631332394e-24},
    {6, 1.0, 0.059485040741944385},  {6, 5.0, 0.0006418287063925082},   {7, 0.5, 0.092071076554360554},
    {7, 6.0, 0.00019832258458760251}, {7, 10.0, 2.732441420431479e-6},
    {8, 0.01, 0.14120043466228312},  {8, 1.0, 0.045211482061884666},    {8, 5.0, 0.00054246820616424219},
    {8, 6.0, 0.0001841166670201062}, {8, 10.0, 2.5822165083100088e-6},  {8, 50.0, 3.3331306862777563e-24},
    {10, 1.0, 0.036393994031416402}, {10, 3.0, 0.0040610329509841673},  {10, 6.0, 0.00016091256063967417},
    {15, 0.5, 0.041723748085956759}, {15, 5.0, 0.00034967076739705498}, {15, 10.0, 1.8591936544453559e-6},
    {19, 0.01, 0.054970434180024715}, {19, 1.0, 0.019305988243080729},  {19, 5.0, 0.00029014594685131633},
    {20, 0.01, 0.052078954179335148}, {20, 1.0, 0.018345971206755873},  {20, 10.0, 1.5469362798777248e-6},
    {25, 0.5, 0.024734913279609022}, {25, 3.0, 0.0018361892737450881},  {25, 50.0, 2.5829457247943314e-24},
};

// The accuracy of each branch: the E_1 approximations are good to 3e-7
// absolute up to x = 1 and 5e-8 relative above; the closed recurrence
// multiplies that error by x^(n-1)/(n-1)! (it cancels against e^-x at large
// x); the four-term asymptotic series is good to about 2e-5 at its edge
// (n = 20 at small x, n = 8 just above x = 5).
double tolerance(int n, double x, double E) {
  if (n == 0) return 1e-15 * E;
  if (n >= 20 || (n >= 8 && x > 5.0)) return 2e-5 * E;
  const double e1_error = x <= 1.0 ? 3e-7 : 5e-8 * std::exp(-x) / x;
  const int m = n - 1;
  return 2.0 * std::pow(x, m) / std::tgamma(m + 1.0) * e1_error + 1e-14 * E;
}

TEST(Expint, matches_tabulated_values_for_every_order_and_branch) {
  for (const auto& v : kTable) {
    const double got = v.n == 1 ? numerics::EXPINT1(v.x) : numerics::EXPINT(v.x, v.n);
    EXPECT_NEAR(got, v.E, tolerance(v.n, v.x, v.E)) << "n=" << v.n << " x=" << v.x;
    if (v.n == 1) {
      EXPECT_EQ(numerics::EXPINT(v.x, 1), got);
    }
  }
}

TEST(Expint, zero_argument_and_branch_edges) {
  for (int n = 2; n <= 30; ++n) EXPECT_DOUBLE_EQ(numerics::EXPINT(0.0, n), 1.0 / (n - 1));
  // The two E_1 branches meet at x = 1.
  EXPECT_NEAR(numerics::EXPINT1(1.0), numerics::EXPINT1(1.0 + 1e-12), 1e-7 * 0.22);
  // E_2 = e^-x - x E_1 on the explicit branch.
  EXPECT_DOUBLE_EQ(numerics::EXPINT(0.7, 2), std::exp(-0.7) - 0.7 * numerics::EXPINT1(0.7));
  // n = 8 at x = 5 is explicit, at x = 6 asymptotic: both near the truth.
  EXPECT_NEAR(numerics::EXPINT(5.0, 8), 0.00054246820616424219, tolerance(8, 5.0, 5.4e-4));
  EXPECT_NEAR(numerics::EXPINT(6.0, 8), 0.0001841166670201062, tolerance(8, 6.0, 1.8e-4));
}

TEST(Expint, out_of_range_arguments_stop_with_their_messages) {
  EXPECT_EQ(stop_text([] { numerics::EXPINT(-1e-3, 2); }), "ARGUMENT OF EXPONENTIAL INTEGRAL LOWER ZERO!");
  EXPECT_EQ(stop_text([] { numerics::EXPINT(0.0, 1); }), "ARGUMENT OF EXP.INT. EQUAL ZERO!");
  EXPECT_EQ(stop_text([] { numerics::EXPINT(0.0, 0); }), "ARGUMENT OF EXP.INT. EQUAL ZERO!");
  EXPECT_EQ(stop_text([] { numerics::EXPINT(1000.5, 3); }), "EXPINT IS NOT WILLING");
  EXPECT_EQ(stop_text([] { numerics::EXPINT(1.0, -2); }), "ARGUMENT OF FAKULTAET NEGATIVE!");
  EXPECT_NO_THROW(numerics::EXPINT(1000.0, 3));
}

TEST(IntegerHelpers, factorial_counts_quantum_numbers_and_table_minimum) {
  EXPECT_EQ(numerics::IFAKUL(0), 1);
  EXPECT_EQ(numerics::IFAKUL(1), 1);
  EXPECT_EQ(numerics::IFAKUL(10), 3628800);
  EXPECT_EQ(numerics::IFAKUL(20), 2432902008176640000LL);
  EXPECT_EQ(stop_text([] { numerics::IFAKUL(-1); }), "ARGUMENT OF FAKULTAET NEGATIVE!");
  EXPECT_THROW(numerics::IFAKUL(21), core::Stop);

  const int list[] = {1, 2, 2, 2, 3, 2, 5};
  EXPECT_EQ(numerics::MERKF(2, 7, list), 3);  // the 2 after the 3 is not reached
  EXPECT_EQ(numerics::MERKF(4, 7, list), 1);  // none: 1
  EXPECT_EQ(numerics::MERKF(5, 7, list), 1);

  const char* letters = "SPDFGHIK";
  for (int l = 0; l < 8; ++l) EXPECT_EQ(numerics::NASKQN(std::string(1, letters[l]) + "2"), l);
  EXPECT_EQ(stop_text([] { numerics::NASKQN("X1"); }), "STOP IN NASKQN");

  const int L[] = {1, 5, 9, 3, 7, 2};  // 3 x 2, leading dimension 3
  const core::ArrayView<const int, 2> table(L, 3, 2);
  EXPECT_EQ(numerics::LXFUN(table, 4, 3, 1), 4);
  EXPECT_EQ(numerics::LXFUN(table, 4, 1, 2), 3);
}

TEST(Aintf, band_integral_is_the_difference_of_two_exponential_integrals) {
  // E_1(1.6e6 x) - E_1(3.2e7 x).
  const std::pair<double, double> table[] = {
      {1e-9, 2.965585824204024},     {1e-7, 1.3990537061901452},     {5e-7, 0.31059657190505582},
      {1e-6, 0.086308333697539418},  {3e-6, 0.0014529939368783245},  {6.25e-6, 4.1569689296853243e-6}};
  // The power series loses about 1e-12 to cancellation near y = 10, and the
  // upper edge is dropped above 3.2e7 x = 15 (an error below e^-y2/y2).
  for (const auto& [x, want] : table) {
    const double y2 = 3.2e7 * x;
    EXPECT_NEAR(numerics::AINTF(x), want, 3e-12 + (y2 > 15.0 ? std::exp(-y2) / y2 : 0.0)) << x;
  }
  // Thin limit: ln(3.2e7/1.6e6) = ln 20.
  EXPECT_NEAR(numerics::AINTF(1e-14), std::log(20.0), 1e-6);
  // Above 15/3.2e7 the upper edge contributes nothing: E_1(1.6e6 x) alone.
  EXPECT_NEAR(numerics::AINTF(3e-6), 0.0014529939368783245, 3e-12);
}

TEST(Aintf, too_hot_a_shock_parameter_stops) {
  EXPECT_NO_THROW(numerics::AINTF(10.0 / 1.6e6));
  EXPECT_EQ(stop_text([] { numerics::AINTF(6.26e-6); }), "THE SHOCK THEORY SHOULD NOT BE USED !");
  EXPECT_THROW(numerics::AINTF(0.0), core::Stop);
}

TEST(Gfreeap, approximate_gaunt_factor) {
  EXPECT_EQ(numerics::GFREEAP(1.5), 1.0);
  EXPECT_NEAR(numerics::GFREEAP(1.0), 0.551329 * std::log(2.35), 1e-15);
}

}  // namespace
