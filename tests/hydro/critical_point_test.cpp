// \brief The critical point of the wind equation: the cubic's roots, the
// start values checked against the singularity and regularity conditions
// by numerical derivatives of the wind equation, the L'Hospital slope
// against the quadratic those derivatives give, the estimate of later
// passes, and a copied state that evaluates the wind equation as the
// original does.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/stops.hpp"
#include "core/fatal.hpp"
#include "hydro/critical_point.hpp"
#include "hydro/wind_equation.hpp"
#include "reference_star.hpp"

using testsupport::stop_text;

namespace {

TEST(Cubic, roots_of_every_branch) {
  const double pi = 3.141592654;
  // (y-1)(y-2)(y-3): three real roots, the first in the interval.
  EXPECT_NEAR(hydro::CUBIC(1, -6, 11, -6, 1.5, 2.5, pi), 2.0, 1e-9);
  EXPECT_NEAR(hydro::CUBIC(1, -6, 11, -6, 0.5, 1.5, pi), 1.0, 1e-9);
  EXPECT_NEAR(hydro::CUBIC(1, -6, 11, -6, 0.0, 10.0, pi), 3.0, 1e-9);
  EXPECT_EQ(stop_text([&] { hydro::CUBIC(1, -6, 11, -6, 4.0, 5.0, pi); }), "NO UC IN THE CHOSEN INTERVAL");
  // One real root: returned whatever the interval.
  EXPECT_NEAR(hydro::CUBIC(2, 0, 2, -4, 5.0, 6.0, pi), 1.0, 1e-12);  // p > 0
  const double r = std::cbrt(2.0 + std::sqrt(3.0)) + std::cbrt(2.0 - std::sqrt(3.0));
  EXPECT_NEAR(hydro::CUBIC(1, 0, -3, -4, 5.0, 6.0, pi), r, 1e-12);      // p < 0, one root
  EXPECT_NEAR(hydro::CUBIC(1, 0, 0, -8, 5.0, 6.0, pi), 2.0, 1e-12);     // p = 0
  EXPECT_NEAR(hydro::CUBIC(-1, 3, 0, -4, -2.0, 0.0, pi), -1.0, 1e-12);  // -(y+1)(y-2)^2 scaled
}

// F(u, w, w') of the wind equation and its numerical partial derivatives.
struct NumericalF {
  hydro::State& s;
  hydro::WindResidual residual(double u, double w, double wp) {
    core::OutputChannel out;
    return hydro::wind_residual(hydro::wind_inputs(s), s.memory.search, u, w, wp, out);
  }
  double F(double u, double w, double wp) { return residual(u, w, wp).F(); }
  double scale(double u, double w, double wp) {
    const auto r = residual(u, w, wp);
    return std::max({std::abs(r.inertia), std::abs(r.PHI), std::abs(r.line)});
  }
  // Central differences with relative steps e.
  double d1(int k, double u, double w, double wp, double e = 1e-5) {
    double x[3] = {u, w, wp};
    const double h = e * std::abs(x[k]);
    double p[3] = {u, w, wp}, m[3] = {u, w, wp};
    p[k] += h;
    m[k] -= h;
    return (F(p[0], p[1], p[2]) - F(m[0], m[1], m[2])) / (2.0 * h);
  }
  double d2(int k, int l, double u, double w, double wp, double e = 1e-4) {
    double x[3] = {u, w, wp};
    const double hk = e * std::abs(x[k]), hl = e * std::abs(x[l]);
    auto at = [&](double sk, double sl) {
      double y[3] = {u, w, wp};
      y[k] += sk * hk;
      y[l] += sl * hl;
      return F(y[0], y[1], y[2]);
    };
    if (k == l) return (at(1, 0) - 2.0 * F(u, w, wp) + at(-1, 0)) / (hk * hk);
    return (at(1, 1) - at(1, -1) - at(-1, 1) + at(-1, -1)) / (4.0 * hk * hl);
  }
};

// The reference star's first estimate of the critical point, with the start
// values at x stellar radii taken as the trials take them.
bool start_at(hydro::State& s, double x, core::OutputChannel& out) {
  s.crit.UC = -1.0 / (x * s.star.RPHOT);
  const hydro::StartValues sv = hydro::INITIAL(hydro::wind_inputs(s), s.memory.search, 1, 1, out);
  if (!sv.found) return false;
  s.crit.WC = sv.WC;
  s.crit.WPC = sv.WPC;
  s.derived.CAKFAC = sv.CAKFAC;
  return true;
}

void first_estimate(hydro::State& s) {
  hydro::DETERUC(s.star, s.derived, s.fm, s.run, s.grid, s.crit, s.trials);
  s.integ.ALPHACUR = s.fm.ALPHA;
}

TEST(CriticalPoint, start_values_satisfy_the_critical_conditions) {
  hydrotest::ReferenceStar ref;
  auto& s = *ref.s;
  first_estimate(s);
  NumericalF nf{s};
  for (double x : {1.03, 1.07, 1.3}) {
    ref.out.clear();
    ASSERT_TRUE(start_at(s, x, ref.out)) << x;
    EXPECT_EQ(ref.out.text(), "");
    const double u = s.crit.UC, w = s.crit.WC, wp = s.crit.WPC;
    EXPECT_GT(w, 0.0);
    EXPECT_GT(wp, 0.0);
    const double S = nf.scale(u, w, wp);
    // F = 0, dF/dw' = 0 and F_u + w' F_w = 0 at the point.
    EXPECT_LT(std::abs(nf.F(u, w, wp)) / S, 1e-12) << x;
    EXPECT_LT(std::abs(nf.d1(2, u, w, wp)) * wp / S, 1e-7) << x;
    const double Fu = nf.d1(0, u, w, wp), Fw = nf.d1(1, u, w, wp);
    EXPECT_LT(std::abs(Fu + wp * Fw) / (std::abs(Fu) + std::abs(wp * Fw)), 1e-6) << x;
  }
}

TEST(CriticalPoint, lhospital_slope_is_the_larger_root_of_the_limit_quadratic) {
  hydrotest::ReferenceStar ref;
  auto& s = *ref.s;
  first_estimate(s);
  ASSERT_TRUE(start_at(s, 1.07, ref.out));
  const double u = s.crit.UC, w = s.crit.WC, wp = s.crit.WPC;
  hydro::WindIntegration wi;
  wi.IDIR = 1;
  wi.LHOSP = true;
  double Y[2] = {u, w}, DY[2];
  EXPECT_TRUE(hydro::FCN(ref.inputs(), s.memory.search, wi, wp, Y, DY, ref.out));
  EXPECT_FALSE(wi.LHOSP);
  EXPECT_EQ(wi.YPMEM, DY[0]);
  EXPECT_DOUBLE_EQ(DY[1], wp * DY[0]);

  // Along the solution du/dw' = -A/N with A = F_w' and N = F_u + w' F_w,
  // both zero at the critical point; their derivatives along the solution
  // give (N_u + w' N_w) s^2 + (N_w' + A_u + w' A_w) s + A_w' = 0.
  NumericalF nf{s};
  const double Fuu = nf.d2(0, 0, u, w, wp), Fww = nf.d2(1, 1, u, w, wp), Fpp = nf.d2(2, 2, u, w, wp);
  const double Fuw = nf.d2(0, 1, u, w, wp), Fup = nf.d2(0, 2, u, w, wp), Fwp = nf.d2(1, 2, u, w, wp);
  const double Fw = nf.d1(1, u, w, wp);
  const double a = Fuu + 2.0 * wp * Fuw + wp * wp * Fww;
  const double b = Fup + Fw + wp * Fwp + Fup + wp * Fwp;
  const double c = Fpp;
  const double disc = std::sqrt(b * b - 4.0 * a * c);
  const double s1 = (-b + disc) / (2.0 * a), s2 = (-b - disc) / (2.0 * a);
  const double larger = std::max(s1, s2);
  EXPECT_NEAR(DY[0], larger, 1e-4 * std::abs(larger));
}

// Derivatives that cannot be formed on the branch of the direction.
TEST(WindEquation, branch_rules) {
  hydrotest::ReferenceStar ref;
  auto& s = *ref.s;
  first_estimate(s);
  ASSERT_TRUE(start_at(s, 1.07, ref.out));
  const hydro::WindInputs in = ref.inputs();
  const double uc = s.crit.UC, wc = s.crit.WC, wpc = s.crit.WPC;
  double DY[2];

  // The critical point itself outward (L'Hospital) leaves the memory.
  hydro::WindIntegration wi;
  wi.IDIR = 1;
  wi.LHOSP = true;
  double Y[2] = {uc, wc};
  EXPECT_TRUE(hydro::FCN(in, s.memory.search, wi, wpc, Y, DY, ref.out));
  const double good = DY[0];
  ASSERT_GT(good, 0.0);

  // A point of the other branch outward: the last good slope stands in.
  double Yb[2] = {uc, wc};
  EXPECT_FALSE(hydro::FCN(in, s.memory.search, wi, 0.5 * wpc, Yb, DY, ref.out));
  EXPECT_EQ(DY[0], good);
  EXPECT_EQ(DY[1], 0.5 * wpc * good);
  // A negative w likewise, said in later passes from the fourth trial on.
  double Yn[2] = {uc, -1.0};
  EXPECT_FALSE(hydro::FCN(in, s.memory.search, wi, wpc, Yn, DY, ref.out));
  EXPECT_EQ(DY[0], good);
  EXPECT_EQ(ref.out.text().find("YPRIME-MEMORY"), std::string::npos);

  // Inward, a line force above the inertia term has no stable wind.
  wi.IDIR = 2;
  double Yi[2] = {uc, wc};
  ref.out.clear();
  EXPECT_EQ(stop_text([&] { hydro::FCN(in, s.memory.search, wi, 2.0 * wpc, Yi, DY, ref.out); }), "FCN: NO STABLE WIND");
  EXPECT_NE(ref.out.text().find("NO STABLE WIND, DELTA SHOULD BE SMALLER OR ALPHA HIGHER"), std::string::npos);
}

TEST(WindState, a_copy_evaluates_the_wind_equation_as_the_original_and_stays_apart) {
  static_assert(std::is_copy_constructible_v<hydro::State> && std::is_copy_assignable_v<hydro::State>);
  hydrotest::ReferenceStar ref;
  auto& s = *ref.s;
  first_estimate(s);
  ASSERT_TRUE(start_at(s, 1.07, ref.out));
  hydro::State copy = s;
  const double uc = s.crit.UC, wc = s.crit.WC, wpc = s.crit.WPC;
  struct Point {
    double u, w, wp;
  } points[] = {{uc, wc, wpc}, {uc / 1.05, 1.3 * wc, 1.2 * wpc}, {uc * 1.01, 0.7 * wc, 0.9 * wpc}};
  auto residual_of = [](hydro::State& st, const Point& p) {
    core::OutputChannel out;
    return hydro::wind_residual(hydro::wind_inputs(st), st.memory.search, p.u, p.w, p.wp, out).F();
  };
  // Du/dw' at each point after the L'Hospital start of an outward pass.
  auto slopes_of = [&](hydro::State& st) {
    hydro::WindIntegration wi;
    std::vector<double> v;
    for (const auto& p : points) {
      double Y[2] = {p.u, p.w}, DY[2];
      hydro::FCN(hydro::wind_inputs(st), st.memory.search, wi, p.wp, Y, DY, ref.out);
      v.push_back(DY[0]);
      v.push_back(DY[1]);
    }
    return v;
  };
  for (const auto& p : points) EXPECT_EQ(residual_of(copy, p), residual_of(s, p));
  const std::vector<double> slopes = slopes_of(s);
  EXPECT_EQ(slopes_of(copy), slopes);

  // Changing the original leaves the copy evaluating as before.
  const double before = residual_of(copy, points[1]);
  s.crit.DELTACUR *= 1.5;
  s.derived.CAKFAC *= 2.0;
  s.integ.ALPHACUR = 0.5;
  s.derived.ASOUND2 *= 3.0;
  EXPECT_NE(residual_of(s, points[1]), before);
  EXPECT_EQ(residual_of(copy, points[1]), before);
  EXPECT_EQ(slopes_of(copy), slopes);
  // An assigned state is a copy as well.
  s = copy;
  EXPECT_EQ(residual_of(s, points[1]), before);
  EXPECT_EQ(slopes_of(s), slopes);
}

TEST(CriticalPoint, later_passes_start_from_the_third_trial) {
  hydrotest::ReferenceStar ref;
  auto& s = *ref.s;
  s.run.FIRSTIT = false;
  s.trials.SP(3) = 1.25;  // a radius in stellar radii, as the report leaves it
  first_estimate(s);
  EXPECT_DOUBLE_EQ(s.trials.SP(1), -1.0 / (s.star.RPHOT * 1.25));
  EXPECT_DOUBLE_EQ(s.trials.SP(2), s.trials.SP(1) / 1.01);
  EXPECT_EQ(s.crit.DELTACUR, 0.05);
}

TEST(CriticalPoint, first_estimate_lies_outside_the_star) {
  hydrotest::ReferenceStar ref;
  auto& s = *ref.s;
  first_estimate(s);
  for (int i = 1; i <= 2; ++i) {
    const double x = -1.0 / (s.star.RPHOT * s.trials.SP(i));
    EXPECT_GT(x, 1.0);
    EXPECT_LT(x, 4.0 * 1.2);
  }
}

}  // namespace
