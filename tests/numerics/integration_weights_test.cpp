// \brief Newton-Cotes weights over blocks of equal step: the rules' weights,
// exact integrals of polynomials of each rule's degree, direction and unit
// independence, the block tolerance and the stops.
#include "support/stops.hpp"
#include "numerics/integration_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/fatal.hpp"

using testsupport::stop_text;

namespace {

using numerics::FREINT;
using numerics::FreintRules;

std::vector<double> weights(const std::vector<double>& x, int mode = 1, FreintRules rules = FreintRules::nlte()) {
  std::vector<double> w(x.size(), -1.0);
  EXPECT_EQ(FREINT(nullptr, w.data(), 1, 0, static_cast<int>(x.size()), x.data(), mode, "NOI", rules), 0.0);
  return w;
}

// Points from a start and a list of steps, in decreasing order.
std::vector<double> grid(double start, const std::vector<double>& steps) {
  std::vector<double> x{start};
  for (double h : steps) x.push_back(x.back() - h);
  return x;
}

TEST(Freint, block_rules_give_the_newton_cotes_weights) {
  struct Case {
    std::vector<double> steps;
    std::vector<double> want;  // in units of the first step
  };
  const double b = 1.0 / 45.0;
  const std::vector<Case> cases = {
      {{1}, {0.5, 0.5}},
      {{1, 1}, {1.0 / 3, 4.0 / 3, 1.0 / 3}},
      {{1, 1, 1}, {3.0 / 8, 9.0 / 8, 9.0 / 8, 3.0 / 8}},
      {{1, 1, 1, 1}, {14 * b, 64 * b, 24 * b, 64 * b, 14 * b}},
      {{1, 1, 1, 1, 1}, {14 * b, 64 * b, 24 * b, 64 * b, 14 * b + 0.5, 0.5}},
      {{1, 1, 1, 1, 1, 1}, {1.0 / 3, 4.0 / 3, 2.0 / 3, 4.0 / 3, 2.0 / 3, 4.0 / 3, 1.0 / 3}},
      {{1, 1, 1, 1, 1, 1, 1}, {1.0 / 3, 4.0 / 3, 2.0 / 3, 4.0 / 3, 2.0 / 3, 4.0 / 3, 1.0 / 3 + 0.5, 0.5}},
      {{1, 1, 1, 1, 1, 1, 1, 1},
       {14 * b, 64 * b, 24 * b, 64 * b, 28 * b, 64 * b, 24 * b, 64 * b, 14 * b}},
      // Two Simpson blocks meeting at point 3.
      {{1, 1, 2, 2}, {1.0 / 3, 4.0 / 3, 1.0, 8.0 / 3, 2.0 / 3}},
      // A single interval, then a 3/8 block.
      {{1, 2, 2, 2}, {0.5, 0.5 + 0.75, 9.0 / 4, 9.0 / 4, 0.75}},
  };
  for (const auto& c : cases) {
    const double h = 0.125;
    std::vector<double> steps;
    for (double s : c.steps) steps.push_back(s * h);
    const auto w = weights(grid(10.0, steps));
    ASSERT_EQ(w.size(), c.want.size());
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.want[i] * h, 1e-14) << c.steps.size() << " " << i;
  }
}

// Each rule integrates polynomials up to its degree exactly: Boole 5,
// Simpson and 3/8 3, trapezoid 1.
TEST(Freint, rules_integrate_polynomials_of_their_degree_exactly_on_equidistant_and_block_grids) {
  struct Case {
    std::vector<double> steps;
    int degree;
  };
  const std::vector<Case> cases = {
      {std::vector<double>(16, 0.1), 5},                              // Boole, 4 panels
      {{0.1, 0.1, 0.1, 0.1, 0.3, 0.3, 0.3, 0.3}, 5},                  // two Boole blocks
      {std::vector<double>(6, 0.2), 3},                               // composite Simpson
      {{0.1, 0.1, 0.25, 0.25, 0.25, 0.05, 0.05}, 3},                  // Simpson, 3/8, Simpson
      {{0.1, 0.1, 0.1, 0.1, 0.2, 0.2, 0.2}, 3},                       // Boole, 3/8
      {{0.1, 0.2, 0.4, 0.8, 0.3}, 1},                                 // trapezoid only
  };
  for (const auto& c : cases) {
    const auto xdesc = grid(3.0, c.steps);
    const int N = static_cast<int>(xdesc.size());
    const std::vector<double> xasc(xdesc.rbegin(), xdesc.rend());
    for (int degree = 0; degree <= c.degree; ++degree) {
      auto f = [&](double x) { return std::pow(x - 1.7, degree); };
      const double exact = (std::pow(xdesc.front() - 1.7, degree + 1) - std::pow(xdesc.back() - 1.7, degree + 1)) / (degree + 1);
      for (const std::vector<double>* x : {&xdesc, &xasc}) {
        std::vector<double> F(N), W(N);
        for (int i = 0; i < N; ++i) F[i] = f((*x)[i]);
        const double got = FREINT(F.data(), W.data(), 1, N, N, x->data(), 1, "NEW");
        EXPECT_NEAR(got, exact, 1e-13 * (1.0 + std::abs(exact))) << "degree " << degree << " N " << N;
      }
    }
  }
}

TEST(Freint, ascending_and_descending_grids_get_the_same_weights_on_the_same_points) {
  const auto xdesc = grid(5.0, {0.1, 0.1, 0.1, 0.3, 0.3, 0.5, 0.1, 0.1});
  const std::vector<double> xasc(xdesc.rbegin(), xdesc.rend());
  for (int mode : {1, 4}) {
    const auto wd = weights(xdesc, mode);
    const auto wa = weights(xasc, mode);
    for (std::size_t i = 0; i < wd.size(); ++i) EXPECT_DOUBLE_EQ(wa[wa.size() - 1 - i], wd[i]);
  }
}

TEST(Freint, weights_are_in_hz_for_every_unit) {
  // Kayser: the integral over frequency of a linear function of frequency.
  const double c = 2.997965e10;
  const std::vector<double> kayser{1000.0, 1500.0, 2000.0, 2500.0, 3000.0};
  std::vector<double> F(5), W(5);
  for (int i = 0; i < 5; ++i) F[i] = 2.0 + 3.0e-14 * c * kayser[i];
  const double nu1 = c * 1000.0, nu2 = c * 3000.0;
  const double exact = 2.0 * (nu2 - nu1) + 1.5e-14 * (nu2 * nu2 - nu1 * nu1);
  EXPECT_NEAR(FREINT(F.data(), W.data(), 1, 5, 5, kayser.data(), 4, "NEW"), exact, 1e-12 * exact);

  // An equidistant wavelength grid is not equidistant in frequency: every
  // interval is a trapezoid in Hz, in Angstrom (mode 2) and cm (mode 3) alike.
  const std::vector<double> angstrom{4000.0, 4001.0, 4002.0, 4003.0, 4004.0};
  std::vector<double> cm(5);
  for (int i = 0; i < 5; ++i) cm[i] = angstrom[i] * 1e-8;
  for (const auto& [x, mode] : {std::pair<const std::vector<double>*, int>{&angstrom, 2}, {&cm, 3}}) {
    const auto w = weights(*x, mode);
    std::vector<double> nu(5);
    for (int i = 0; i < 5; ++i) nu[i] = (mode == 2 ? 1e8 : 1.0) * c / (*x)[i];
    EXPECT_NEAR(w[0], (nu[0] - nu[1]) / 2, 1e-9 * w[0]);
    EXPECT_NEAR(w[2], (nu[1] - nu[3]) / 2, 1e-9 * w[2]);
    EXPECT_NEAR(w[4], (nu[3] - nu[4]) / 2, 1e-9 * w[4]);
  }
}

TEST(Freint, block_tolerance_is_measured_against_the_first_step_of_the_block) {
  // Steps drifting by 3e-11 per interval: the fifth step deviates from the
  // first by 1.2e-10 and starts a new block, so points 1..5 get Boole weights
  // and 5..8 the 3/8 rule; a comparison with the previous step would have
  // kept one block (Simpson plus trapezoid).
  const double h = 0.1;
  std::vector<double> steps;
  for (int k = 0; k < 7; ++k) steps.push_back(h * (1.0 + 3e-11 * k));
  const auto w = weights(grid(1.0, steps));
  EXPECT_NEAR(w[0], 14.0 / 45.0 * h, 1e-12);
  EXPECT_NEAR(w[1], 64.0 / 45.0 * h, 1e-12);
  EXPECT_NEAR(w[4], (14.0 / 45.0 + 3.0 / 8.0) * h, 1e-10);
  EXPECT_NEAR(w[7], 3.0 / 8.0 * h, 1e-10);

  // The grey-temperature rules accept 1e-5: a 5e-6 jump keeps one block.
  std::vector<double> x = grid(1.0, {0.1, 0.1, 0.1 * (1 + 5e-6), 0.1 * (1 + 5e-6)});
  const auto nlte = weights(x, 1, FreintRules::nlte());
  const auto grey = weights(x, 1, FreintRules::grey());
  EXPECT_NEAR(nlte[0], 0.1 / 3.0, 1e-12);
  EXPECT_NEAR(grey[0], 14.0 / 45.0 * 0.1, 1e-12);
}

TEST(Freint, grey_rules_use_their_own_speed_of_light) {
  const std::vector<double> kayser{2.0, 1.0};
  EXPECT_DOUBLE_EQ(weights(kayser, 4, FreintRules::grey())[0], 2.997925e10 / 2);
  EXPECT_DOUBLE_EQ(weights(kayser, 4, FreintRules::nlte())[0], 2.997965e10 / 2);
}

TEST(Freint, equal_neighbours_pass_in_the_nlte_rules_and_stop_in_the_others) {
  const std::vector<double> x{4.0, 3.0, 3.0, 2.0, 1.0};
  const auto w = weights(x);
  EXPECT_NEAR(w[0] + w[1] + w[2] + w[3] + w[4], 3.0, 1e-12);
  EXPECT_EQ(stop_text([&] { weights(x, 1, FreintRules::grey()); }), " WRONG NUMBER OF SUBINTERVALS");
  EXPECT_EQ(stop_text([&] { weights(x, 1, FreintRules::driver()); }), " WRONG NUMBER OF SUBINTERVALS");
}

TEST(Freint, bad_option_mode_or_order_stops_with_its_message) {
  const std::vector<double> x{3.0, 2.0, 1.0}, bad{3.0, 1.0, 2.0, 0.0};
  std::vector<double> w(4), f(4, 1.0);
  EXPECT_EQ(stop_text([&] { FREINT(f.data(), w.data(), 1, 3, 3, x.data(), 1, "OLX"); }),
            "WRONG OPTION FOR CHAR IN FREINT");
  EXPECT_EQ(stop_text([&] { FREINT(f.data(), w.data(), 1, 3, 3, x.data(), 5, "NEW"); }), "WRONG INPUT OPTION");
  EXPECT_EQ(stop_text([&] { FREINT(f.data(), w.data(), 1, 3, 3, x.data(), 0, "NOI"); }), "WRONG INPUT OPTION");
  EXPECT_EQ(stop_text([&] { FREINT(f.data(), w.data(), 1, 4, 4, bad.data(), 1, "NEW"); }), "ERROR IN FREWE!");
}

TEST(Freint, old_option_sums_with_the_kept_weights_and_never_changes_them) {
  const std::vector<double> x{1.0, 2.0, 3.0, 4.0, 5.0};
  std::vector<double> w(5), f{1.0, 2.0, 3.0, 4.0, 5.0};
  // Only the first three characters count.
  EXPECT_DOUBLE_EQ(FREINT(f.data(), w.data(), 1, 5, 5, x.data(), 1, "NEWX"), 12.0);
  const auto kept = w;
  EXPECT_DOUBLE_EQ(FREINT(f.data(), w.data(), 2, 4, 0, nullptr, 99, "OLD"), kept[1] * 2 + kept[2] * 3 + kept[3] * 4);
  EXPECT_EQ(FREINT(f.data(), w.data(), 4, 3, 0, nullptr, 99, "OLD"), 0.0);
  EXPECT_EQ(w, kept);
}

TEST(Gweight, composite_boole_weights_of_eight_unit_intervals) {
  core::Array1<double> WBOOLE(9);
  numerics::GWEIGHT(WBOOLE.view());
  const double want[9] = {14, 64, 24, 64, 28, 64, 24, 64, 14};
  double sum = 0.0;
  for (int j = 1; j <= 9; ++j) {
    EXPECT_DOUBLE_EQ(WBOOLE(j), want[j - 1] / 45.0);
    sum += WBOOLE(j);
  }
  EXPECT_NEAR(sum, 8.0, 1e-14);
  // x^5 over [0, 8] with unit step: exact for Boole.
  double integral = 0.0;
  for (int j = 1; j <= 9; ++j) integral += WBOOLE(j) * std::pow(j - 1.0, 5);
  EXPECT_NEAR(integral, std::pow(8.0, 6) / 6.0, 1e-9);
}

}  // namespace
