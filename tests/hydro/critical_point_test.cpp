// \brief The critical point of the wind equation: the cubic's roots, the
// start values checked against the singularity and regularity conditions
// by numerical derivatives of the wind equation, the L'Hospital slope
// against the quadratic those derivatives give, and the estimate of later
// passes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "support/stops.hpp"
#include "core/fatal.hpp"
#include "hydro/critical_point.hpp"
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
  EXPECT_NEAR(hydro::CUBIC(1, 0, -3, -4, 5.0, 6.0, pi), r, 1e-12);  // p < 0, one root
  EXPECT_NEAR(hydro::CUBIC(1, 0, 0, -8, 5.0, 6.0, pi), 2.0, 1e-12);  // p = 0
  EXPECT_NEAR(hydro::CUBIC(-1, 3, 0, -4, -2.0, 0.0, pi), -1.0, 1e-12);  // -(y+1)(y-2)^2 scaled
}

// F(u, w, w') of the wind equation and its numerical partial derivatives.
struct NumericalF {
  hydro::State& s;
  double F(double u, double w, double wp) { return s.weq.residual(u, w, wp).F(); }
  double scale(double u, double w, double wp) {
    const auto r = s.weq.residual(u, w, wp);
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

TEST(CriticalPoint, start_values_satisfy_the_critical_conditions) {
  hydrotest::ReferenceStar ref;
  auto& s = *ref.s;
  hydro::DETERUC(s);
  s.integ.ALPHACUR = s.fm.ALPHA;
  NumericalF nf{s};
  for (double x : {1.03, 1.07, 1.3}) {
    s.crit.UC = -1.0 / (x * s.star.RPHOT);
    double OK = 1.0;
    testing::internal::CaptureStdout();
    hydro::INITIAL(s, 1, 1, OK);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(OK, 1.0) << x;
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
  hydro::DETERUC(s);
  s.integ.ALPHACUR = s.fm.ALPHA;
  s.crit.UC = -1.0 / (1.07 * s.star.RPHOT);
  double OK = 1.0;
  hydro::INITIAL(s, 1, 1, OK);
  ASSERT_EQ(OK, 1.0);
  const double u = s.crit.UC, w = s.crit.WC, wp = s.crit.WPC;
  s.integ.LHOSP = true;
  s.integ.IDIR = 1;
  double Y[2] = {u, w}, DY[2];
  s.weq.FCN(2, wp, Y, DY);
  EXPECT_FALSE(s.integ.LHOSP);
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
  hydro::DETERUC(s);
  s.integ.ALPHACUR = s.fm.ALPHA;
  s.crit.UC = -1.0 / (1.07 * s.star.RPHOT);
  double OK = 1.0;
  hydro::INITIAL(s, 1, 1, OK);
  ASSERT_EQ(OK, 1.0);
  const double uc = s.crit.UC, wc = s.crit.WC, wpc = s.crit.WPC;
  s.integ.LHOSP = false;
  double DY[2];

  // The critical point itself outward (L'Hospital) leaves the memory.
  s.integ.IDIR = 1;
  s.integ.LHOSP = true;
  double Y[2] = {uc, wc};
  s.weq.FCN(2, wpc, Y, DY);
  const double good = DY[0];
  ASSERT_GT(good, 0.0);

  // A point of the other branch outward: the last good slope stands in.
  double Yb[2] = {uc, wc};
  s.weq.FCN(2, 0.5 * wpc, Yb, DY);
  EXPECT_FALSE(s.integ.FCNOK);
  EXPECT_EQ(DY[0], good);
  EXPECT_EQ(DY[1], 0.5 * wpc * good);
  // A negative w likewise.
  s.integ.FCNOK = true;
  double Yn[2] = {uc, -1.0};
  s.weq.FCN(2, wpc, Yn, DY);
  EXPECT_FALSE(s.integ.FCNOK);
  EXPECT_EQ(DY[0], good);

  // Inward, a line force above the inertia term has no stable wind.
  s.integ.IDIR = 2;
  double Yi[2] = {uc, wc};
  testing::internal::CaptureStdout();
  EXPECT_EQ(stop_text([&] { s.weq.FCN(2, 2.0 * wpc, Yi, DY); }), "FCN: NO STABLE WIND");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("NO STABLE WIND, DELTA SHOULD BE SMALLER OR ALPHA HIGHER"),
            std::string::npos);
}

TEST(CriticalPoint, later_passes_start_from_the_third_trial) {
  hydrotest::ReferenceStar ref;
  auto& s = *ref.s;
  s.run.FIRSTIT = false;
  s.trials.SP(3) = 1.25;  // a radius in stellar radii, as the report leaves it
  hydro::DETERUC(s);
  EXPECT_DOUBLE_EQ(s.trials.SP(1), -1.0 / (s.star.RPHOT * 1.25));
  EXPECT_DOUBLE_EQ(s.trials.SP(2), s.trials.SP(1) / 1.01);
  EXPECT_EQ(s.crit.DELTACUR, 0.05);
}

TEST(CriticalPoint, first_estimate_lies_outside_the_star) {
  hydrotest::ReferenceStar ref;
  auto& s = *ref.s;
  hydro::DETERUC(s);
  for (int i = 1; i <= 2; ++i) {
    const double x = -1.0 / (s.star.RPHOT * s.trials.SP(i));
    EXPECT_GT(x, 1.0);
    EXPECT_LT(x, 4.0 * 1.2);
  }
}

}  // namespace
