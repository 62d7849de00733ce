// \brief Power-law interval weights against quadrature and closed forms, the
// cut-offs of the Planck factor and correction, and bound-free integrals
// summed interval by interval against their exponential-integral closed
// forms for a Planck field.
#include "support/stops.hpp"
#include "numerics/bound_free_integrals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/fatal.hpp"

using testsupport::stop_text;

namespace {

using numerics::BFWEIGH;

// E_1 from the standard library's Ei, independent of the toolkit's EXPINT.
double E1(double x) { return -std::expint(-x); }
double E2(double x) { return std::exp(-x) - x * E1(x); }

struct WeightCase {
  double a, b, q;
  double W1, W2;  // integrals of nu^-q times the hat function of each end
};

// Reference weights by 40-digit adaptive quadrature (mpmath).
const WeightCase kWeights[] = {
    {1.0, 3.0, 0.5, 0.79743494847108792, 0.66666666666666667},
    {1.0, 3.0, 1.0, 0.64791843300216454, 0.45069385566594515},
    {1.0, 3.0, 1.5, 0.53589838486224541, 0.30940107675850306},
    {1.0, 3.0, 2.0, 0.45069385566594515, 0.21597281100072151},
    {1.0, 3.0, 2.0 - 1e-9, 0.45069385581490177, 0.21597281115222747},
    {1.0, 3.0, 2.0 + 1e-9, 0.45069385551698854, 0.21597281084921556},
    {1.0, 3.0, 2.0 + 1e-6, 0.45069370670936815, 0.21597265949482738},
    {1.0, 3.0, 3.0, 0.33333333333333333, 0.11111111111111111},
    {1.0, 3.0, 7.0, 0.15006858710562414, 0.016369455875628715},
    {1e5, 1.3e5, 2.0, 1.2545245177502983e-6, 1.0531677899420094e-6},
    {1e5, 1.3e5, 4.5, 3.240211146136952e-19, 2.1880001007110664e-19},
    {1e5, 1.3e5, 2.0 - 1e-12, 1.2545245177648488e-6, 1.0531677899543167e-6},
    {2e5, 2.0002e5, 3.0, 1.2498750124987501e-15, 1.2497500374950006e-15},
    {2e5, 2.0002e5, 2.0, 2.4998333458323334e-10, 2.4996667041626671e-10},
};

TEST(Bfweigh, weights_match_quadrature_including_exponent_two_and_its_neighbours) {
  for (const auto& c : kWeights) {
    double W1 = 0.0, W2 = 0.0;
    BFWEIGH(c.a, c.b, c.q, W1, W2);
    // The hat-function split loses about eps * (mid-point / width).
    const double tol = 4e-15 * (c.a + c.b) / (c.b - c.a);
    EXPECT_NEAR(W1 / c.W1, 1.0, tol) << c.a << " " << c.b << " q=" << c.q;
    EXPECT_NEAR(W2 / c.W2, 1.0, tol) << c.a << " " << c.b << " q=" << c.q;
  }
}

TEST(Bfweigh, weights_integrate_constant_and_linear_power_laws_exactly) {
  // f = 1 gives the integral of nu^-q, f = nu that of nu^(1-q); the latter is
  // ln(b/a) at q = 2, the former at q = 1.
  const double a = 3.2e4, b = 5.5e4;
  for (double q : {1.0, 1.5, 2.0, 2.5, 4.0, 6.5}) {
    double W1 = 0.0, W2 = 0.0;
    BFWEIGH(a, b, q, W1, W2);
    const double I0 = q == 1.0 ? std::log(b / a) : (std::pow(a, 1 - q) - std::pow(b, 1 - q)) / (q - 1);
    const double I1 = q == 2.0 ? std::log(b / a) : (std::pow(a, 2 - q) - std::pow(b, 2 - q)) / (q - 2);
    EXPECT_NEAR((W1 + W2) / I0, 1.0, 1e-13) << "q=" << q;
    EXPECT_NEAR((a * W1 + b * W2) / I1, 1.0, 1e-13) << "q=" << q;
  }
  double W1 = 0.0, W2 = 0.0;
  BFWEIGH(a, b, 2.0, W1, W2);
  EXPECT_NEAR(a * W1 + b * W2, std::log(b / a), 1e-16);
}

TEST(Bfweigh, empty_interval_gives_zero_and_bad_intervals_stop) {
  double W1 = 1.0, W2 = 1.0;
  BFWEIGH(4.0, 4.0, 3.0, W1, W2);
  EXPECT_EQ(W1, 0.0);
  EXPECT_EQ(W2, 0.0);
  // A plain pair, not structured bindings: C++20 lets a lambda capture
  // those only from clang 16 on, and clang 14 builds the race-checking tree.
  for (const auto& ab : {std::pair{0.0, 1.0}, std::pair{-1.0, 1.0}, std::pair{2.0, 1.0}}) {
    const double a = ab.first, b = ab.second;
    EXPECT_EQ(stop_text([&] { BFWEIGH(a, b, 2.0, W1, W2); }), "BFWEIGH: WRONG INTERVAL") << a << " " << b;
  }
  EXPECT_EQ(stop_text([&] { BFWEIGH(1.0, 2.0, NAN, W1, W2); }), "BFWEIGH: WRONG INTERVAL");
}

TEST(Intcorm, planck_factor_correction_and_the_cutoff_at_one_hundred) {
  struct Case {
    double x, EXK, COR;
  };
  const Case cases[] = {
      {1.0, std::exp(-1.0), 1.0 - std::exp(-1.0)},
      {1e-20, 1.0, 1e-20},                      // 1 - exp(-x) keeps its digits
      {100.0, std::exp(-100.0), 1.0},           // at the limit the exponential is kept
      {100.0 + 1e-9, 0.0, 1.0},                 // beyond it, 0
      {-100.0, std::exp(100.0), 1.0 - std::exp(100.0)},
      {-100.5, 0.0, 1.0},
  };
  numerics::PlanckCorrection pc;
  for (const auto& c : cases) {
    pc.INTCORM(2.0e5, c.x);
    EXPECT_DOUBLE_EQ(pc.planck_factor(), 3.9729677e-16 * 8e15);
    EXPECT_DOUBLE_EQ(pc.boltzmann(), c.EXK) << c.x;
    EXPECT_DOUBLE_EQ(pc.correction(), c.COR) << c.x;
  }
  // A new exponent at the same frequency keeps the Planck factor.
  pc.INTCORM(1.0e5, 2.0);
  pc.new_exponent(3.0);
  EXPECT_DOUBLE_EQ(pc.planck_factor(), 3.9729677e-1);
  EXPECT_DOUBLE_EQ(pc.planck(), 3.9729677e-1 / std::expm1(3.0));
  pc.new_exponent(150.0);
  EXPECT_EQ(pc.planck(), 0.0);

  pc.new_exponent(0.0);
  EXPECT_EQ(stop_text([&] { pc.planck(); }), "INTCORM: NO PLANCK FUNCTION");
  EXPECT_EQ(stop_text([&] { pc.INTCORM(-1.0, 1.0); }), "INTCORM: WRONG ARGUMENT");
  EXPECT_EQ(stop_text([&] { pc.new_exponent(INFINITY); }), "INTCORM: WRONG ARGUMENT");
}

// A cross section sigma0 [beta y^-s + (1-beta) y^-(s+1)], y = nu/nu0.
struct Law {
  double beta, s;
};

// Sums of INTSTEP over a continuum grid that rises geometrically from below
// the threshold: the first interval runs from the threshold to the first
// grid point above it, as for a real edge.
struct Sums {
  double I = 0.0;
  double R = 0.0;
};
Sums integrate(int IOPT, const Law& law, double nu0, double sig0, double HCKT, int N, bool zero_field) {
  const double top = nu0 * 80.0 / (nu0 * HCKT);  // x = 80 at the top
  const double ratio = std::exp(std::log(top / (0.93 * nu0)) / N);
  std::vector<double> nu{nu0};
  for (double g = 0.93 * nu0 * ratio; g <= top * (1 + 1e-12); g *= ratio)
    if (g > nu0) nu.push_back(g);
  Sums s;
  numerics::BoundFreeInterval F;
  for (std::size_t i = 0; i + 1 < nu.size(); ++i) {
    numerics::INTFAC(nu[i], nu[i + 1], nu0, sig0, law.beta, law.s, HCKT, F);
    // The test's own Planck function for the field of option 1.
    const auto B = [&](double v) { return zero_field ? 0.0 : 3.9729677e-16 * v * v * v / std::expm1(v * HCKT); };
    numerics::INTSTEP(IOPT, F, B(nu[i]), B(nu[i + 1]), s.I, s.R);
  }
  return s;
}

TEST(IntfacIntstep, planck_field_sums_converge_to_exponential_integral_series) {
  // integral from nu0 of sigma/nu B_nu dnu = sigma0 2hc nu0^3 sum over n of
  // [beta E_(s-2)(n u0) + (1-beta) E_(s-1)(n u0)], from the expansion of the
  // Planck function in exp(-n x); hydrogenic laws (y^-3) written both ways,
  // and a mixed one.
  const double nu0 = 109678.77, sig0 = 6.3e-18, HCKT = 1.4387521282682698 / 40000.0;
  const double u0 = nu0 * HCKT;
  const Law laws[] = {{1.0, 3.0}, {0.0, 2.0}, {0.4, 3.0}};
  for (const auto& law : laws) {
    double series = 0.0;
    for (int n = 1; n <= 40; ++n) {
      const double En2 = law.s == 3.0 ? E1(n * u0) : 0.0;  // E_(s-2)
      const double En1 = law.s == 3.0 ? E2(n * u0) : E1(n * u0);  // E_(s-1)
      series += law.beta * En2 + (1.0 - law.beta) * En1;
    }
    const double exact = sig0 * 3.9729677e-16 * nu0 * nu0 * nu0 * series;
    for (int IOPT : {1, 2}) {
      double previous_error = 0.0;
      for (int N : {200, 400, 800}) {
        const Sums s = integrate(IOPT, law, nu0, sig0, HCKT, N, false);
        const double error = std::abs(s.I / exact - 1.0);
        // In a Planck field the recombination integral equals the ionisation
        // integral (detailed balance).
        EXPECT_NEAR(s.R / s.I, 1.0, 1e-12) << "beta=" << law.beta << " IOPT=" << IOPT;
        if (N > 200) {
          EXPECT_GT(previous_error / error, 3.5) << "second-order convergence, N=" << N;
          EXPECT_LT(previous_error / error, 4.5) << "second-order convergence, N=" << N;
        }
        previous_error = error;
      }
      EXPECT_LT(previous_error, 3e-6) << "beta=" << law.beta << " IOPT=" << IOPT;
    }
  }
}

TEST(IntfacIntstep, spontaneous_recombination_alone_gives_the_first_series_term) {
  // No radiation: no ionisation, and recombination
  // sigma0 2hc nu0^3 [beta E_(s-2)(u0) + (1-beta) E_(s-1)(u0)].
  const double nu0 = 3.2e5, sig0 = 1.1e-18, HCKT = 1.4387521282682698 / 90000.0;
  const double u0 = nu0 * HCKT;
  const Law law{0.4, 3.0};
  const double exact = sig0 * 3.9729677e-16 * nu0 * nu0 * nu0 * (0.4 * E1(u0) + 0.6 * E2(u0));
  const Sums s = integrate(1, law, nu0, sig0, HCKT, 1600, true);
  EXPECT_EQ(s.I, 0.0);
  EXPECT_NEAR(s.R / exact, 1.0, 2e-6);
}

TEST(IntfacIntstep, field_linear_in_frequency_is_integrated_exactly_on_any_grid) {
  // J = c0 + c1 nu: the weights are exact, whatever the interval widths.
  const double nu0 = 5.0e4, sig0 = 2.0e-18, beta = 0.3, s = 2.5, c0 = 1e-4, c1 = 3e-10;
  const double grid[] = {5.0e4, 5.7e4, 8.0e4, 1.6e5};
  double SUMI = 0.0, SUMR = 0.0;
  numerics::BoundFreeInterval F;
  for (int i = 0; i < 3; ++i) {
    numerics::INTFAC(grid[i], grid[i + 1], nu0, sig0, beta, s, 1e-9, F);
    numerics::INTSTEP(1, F, c0 + c1 * grid[i], c0 + c1 * grid[i + 1], SUMI, SUMR);
  }
  // integral over y of [beta y^-(s+1) + (1-beta) y^-(s+2)] (c0 + c1 nu0 y).
  const auto P = [](double p, double y1, double y2) { return (std::pow(y1, 1 - p) - std::pow(y2, 1 - p)) / (p - 1); };
  const double y2 = grid[3] / nu0;
  const double exact = sig0 * (beta * (c0 * P(s + 1, 1, y2) + c1 * nu0 * P(s, 1, y2)) +
                               (1 - beta) * (c0 * P(s + 2, 1, y2) + c1 * nu0 * P(s + 1, 1, y2)));
  EXPECT_NEAR(SUMI / exact, 1.0, 1e-13);
}

TEST(IntfacIntstep, interval_factors_and_stops) {
  numerics::BoundFreeInterval F;
  const double HCKT = 1.4387521282682698 / 20000.0;
  numerics::INTFAC(1.0e5, 1.2e5, 1.0e5, 1e-18, 1.0, 2.0, HCKT, F);
  EXPECT_DOUBLE_EQ(F.DFR, 2.0e4);
  EXPECT_DOUBLE_EQ(F.FRM, 1.1e5);
  EXPECT_DOUBLE_EQ(F.E2.PL3, 3.9729677e-16 * 1.2e5 * 1.2e5 * 1.2e5);
  EXPECT_DOUBLE_EQ(F.E2.EXK, std::exp(-1.2e5 * HCKT));
  EXPECT_DOUBLE_EQ(F.E2.EXK + F.E2.COR, 1.0);
  EXPECT_DOUBLE_EQ(F.E1.BNU, 3.9729677e-16 * 1e15 / std::expm1(1.0e5 * HCKT));
  // Beyond x = 100 the exponential vanishes and so does the recombination.
  numerics::INTFAC(1.0e7, 1.1e7, 1.0e5, 1e-18, 1.0, 2.0, 1e-5 * 1.01, F);
  EXPECT_EQ(F.E1.EXK, 0.0);
  EXPECT_EQ(F.E1.BNU, 0.0);
  double SUMI = 0.0, SUMR = 0.0;
  numerics::INTSTEP(1, F, 1.0, 1.0, SUMI, SUMR);
  EXPECT_GT(SUMI, 0.0);
  EXPECT_EQ(SUMR, 0.0);

  EXPECT_EQ(stop_text([&] { numerics::INTSTEP(3, F, 1.0, 1.0, SUMI, SUMR); }), "NO PATH IN THE PRESENT VERSION");
  EXPECT_EQ(stop_text([&] { numerics::INTSTEP(1, F, NAN, 1.0, SUMI, SUMR); }), "INTSTEP: INTEGRAND NOT A NUMBER");
  EXPECT_EQ(stop_text([&] { numerics::INTFAC(0.9e5, 1.2e5, 1.0e5, 1e-18, 1.0, 2.0, HCKT, F); }),
            "INTFAC: WRONG ARGUMENT");
  EXPECT_EQ(stop_text([&] { numerics::INTFAC(1.0e5, 1.2e5, 1.0e5, 1e-18, 1.0, 2.0, 0.0, F); }),
            "INTFAC: WRONG ARGUMENT");
}

}  // namespace
