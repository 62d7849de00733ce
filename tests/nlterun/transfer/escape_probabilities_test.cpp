// \brief Sobolev escape probabilities of the lines from the tables of a few
// depth points: the thin and thick limits, continuity where the
// interpolation changes its rule, agreement with the direction average
// itself between the nodes, and the overlap form without overlap.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "numerics/integration_weights.hpp"
#include "nlterun/transfer/escape_probabilities.hpp"

namespace {

using namespace nlte;

struct Tables {
  DEPTHSTR d;
  std::unique_ptr<MUETAB> tab = std::make_unique<MUETAB>();
  core::Array1<double> WB{9};
  static constexpr int NTZ = 3;
  Tables() {
    const double sig[NTZ] = {0.0, 1.5, -0.4}, mus[NTZ] = {0.1, 0.6, 0.97};
    for (int L = 1; L <= NTZ; ++L) {
      d.SIGSOB(L) = sig[L - 1];
      d.MUSTAR(L) = mus[L - 1];
      d.WDIL(L) = (1.0 - mus[L - 1]) / 2.0;
    }
    numerics::GWEIGHT(WB);
    OPTSEL o;
    core::OutputChannel out;
    MUEINT(NTZ, d, o, WB, *tab, out);
  }
  EscapeDepth at(int L) const { return {L, *tab, d}; }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

TEST(LineEscape, thin_and_thick_limits) {
  const Tables& t = tables();
  for (int L = 1; L <= Tables::NTZ; ++L) {
    const double sig = t.d.SIGSOB(L), mu = t.d.MUSTAR(L), W = t.d.WDIL(L);
    const LineEscape zero = plain_escape(0.0, t.at(L));
    EXPECT_EQ(zero.BETA, 1.0);
    EXPECT_EQ(zero.BETAC, 0.0);
    const LineEscape thin = plain_escape(1e-8, t.at(L));
    EXPECT_NEAR(thin.BETA, 1.0, 1e-6);
    EXPECT_NEAR(thin.BETAC, W, 1e-6);
    for (double tau : {1e10, 1e12}) {  // beyond the grid's last node, lg tau = 9.5
      // Every direction escapes as 1/t, t = tau/(1 + sigma mu^2).
      const LineEscape thick = plain_escape(tau, t.at(L));
      EXPECT_NEAR(thick.BETA * tau / (1.0 + sig / 3.0), 1.0, 1e-6) << L << " " << tau;
      EXPECT_NEAR(thick.BETAC * tau / (W * (1.0 + sig * (1.0 + mu + mu * mu) / 3.0)), 1.0, 1e-6) << L;
    }
  }
}

TEST(LineEscape, continuous_where_the_rule_changes) {
  const Tables& t = tables();
  const double top = std::pow(10.0, TAUGRD(64));
  struct Case {
    double tau;
    double tol;
  };
  // The last positive node (tables to closed form), an inner node, the
  // small negative depths (geometric to linear extrapolation) and the
  // first node of each grid.
  for (const Case c : {Case{top, 1e-6}, Case{std::pow(10.0, TAUGRD(30)), 1e-6}, Case{-0.001, 1e-3},
                       Case{TAUNEG(40), 1e-6}, Case{std::pow(10.0, TAUGRD(1)), 1e-6}}) {
    for (int L = 1; L <= Tables::NTZ; ++L) {
      const LineEscape lo = plain_escape(c.tau * (1.0 - 1e-9), t.at(L));
      const LineEscape hi = plain_escape(c.tau * (1.0 + 1e-9), t.at(L));
      EXPECT_NEAR(lo.BETA / hi.BETA, 1.0, c.tol) << c.tau << " L " << L;
      EXPECT_NEAR(lo.BETAC / hi.BETAC, 1.0, c.tol) << c.tau << " L " << L;
    }
  }
}

TEST(LineEscape, nodes_hold_the_direction_average_and_values_between_them_lie_between) {
  const Tables& t = tables();
  for (int L = 1; L <= Tables::NTZ; ++L)
    for (int n : {12, 30, 41, 55}) {
      const double lo = std::pow(10.0, TAUGRD(n - 1)), hi = std::pow(10.0, TAUGRD(n));
      const auto a = direction_averages(hi, t.d.SIGSOB(L), t.d.MUSTAR(L), t.WB, true, escape_probability);
      EXPECT_NEAR(plain_escape(hi, t.at(L)).BETA / a.all, 1.0, 1e-10) << n << " L " << L;
      const double mid = std::sqrt(lo * hi);
      const double b = plain_escape(mid, t.at(L)).BETA;
      EXPECT_LT(b, plain_escape(lo, t.at(L)).BETA);
      EXPECT_GT(b, plain_escape(hi, t.at(L)).BETA);
    }
}

TEST(LineEscape, overlap_form_without_overlap_is_the_plain_value) {
  const Tables& t = tables();
  for (int L = 1; L <= Tables::NTZ; ++L)
    for (double tau : {1e-7, 0.05, 3.7, 250.0, 1e11, -0.0037, -0.43, -12.5}) {
      const LineEscape plain = plain_escape(tau, t.at(L));
      LineContinuum none;  // b = 0: the first overlap column
      EXPECT_NEAR(overlap_escape(tau, none, t.at(L)).BETA, tau > 0 ? std::min(1.0, plain.BETA) : plain.BETA,
                  1e-12 * std::abs(plain.BETA))
          << tau << " L " << L;
      LineContinuum strong;
      strong.b = 0.5;
      strong.strong = true;
      EXPECT_NEAR(overlap_escape(tau, strong, t.at(L)).BETA, tau > 0 ? std::min(1.0, plain.BETA) : plain.BETA,
                  1e-12 * std::abs(plain.BETA));
    }
  // A huge overlap parameter with an inverted population.
  LineContinuum big;
  big.b = 1e7;
  EXPECT_DOUBLE_EQ(overlap_escape(-2.0, big, tables().at(2)).BETA, 1.0 + 0.39894 / 1e7);
}

}  // namespace
