// \brief The Bulirsch-Stoer step against analytic solutions, and its
// repeat, halving, minimum-step and sign-change rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "hydro/bulirsch_stoer.hpp"

namespace {

// A right-hand side given as a function, counting its evaluations; `fails`
// marks abscissae where it cannot be formed.
class Rhs : public hydro::OdeSystem {
 public:
  std::function<void(double, const double*, double*)> f;
  std::function<bool(double)> fails = [](double) { return false; };
  int calls = 0;
  bool FCN(int, double X, const double* Y, double* DY) override {
    ++calls;
    f(X, Y, DY);
    return !fails(X);
  }
};

struct Step {
  double X, H;
  double Y[2];
  double YMAX[2];
  double ERR[2] = {0.0, 0.0};
  int KFLAG = 0;
};

// One step of N equations from s (X, Y, YMAX, the step H to try), leaving in
// s the end of the step, the next step and KFLAG.
void take(hydro::BulirschStoer& bs, Rhs& f, int N, Step& s, double HMIN, double EPS, bool repeat = false,
          int JMAX = 11) {
  hydro::OdePoint p;
  p.N = N;
  p.X = s.X;
  for (int i = 0; i < N; ++i) {
    p.Y[i] = s.Y[i];
    p.YMAX[i] = s.YMAX[i];
  }
  const hydro::StepResult r = bs.BULSTO(f, p, {s.H, HMIN, EPS, 6, JMAX, repeat});
  s.X = p.X;
  s.H = r.H;
  s.KFLAG = r.KFLAG;
  for (int i = 0; i < N; ++i) {
    s.Y[i] = p.Y[i];
    s.YMAX[i] = p.YMAX[i];
    s.ERR[i] = p.ERR[i];
  }
}

TEST(BulirschStoer, one_step_of_exponential_decay) {
  Rhs f;
  f.f = [](double, const double* Y, double* DY) { DY[0] = -Y[0]; };
  hydro::BulirschStoer bs;
  Step s{0.0, 0.5, {1.0, 0.0}, {1.0, 0.0}};
  take(bs, f, 1, s, 1e-6, 1e-12);
  EXPECT_EQ(s.KFLAG, 1);
  EXPECT_DOUBLE_EQ(s.X, 0.5);
  EXPECT_NEAR(s.Y[0], std::exp(-0.5), 1e-12);
  // No row before the fourth converges (M = 6): the next step is at most
  // 1.5 times this one, and one of the factors of rows 4..11.
  const double fac = s.H / 0.5;
  EXPECT_LE(fac, 1.5);
  bool known = false;
  double g = 1.0;
  for (double r : {1.5, 4.0 / 3.0, 7.0 / 6.0, 1.0}) known = known || std::abs(fac - r) < 1e-14;
  for (int j = 8; j <= 11; ++j) known = known || std::abs(fac - (g *= 0.7071068)) < 1e-14;
  EXPECT_TRUE(known) << fac;
}

TEST(BulirschStoer, oscillator_over_many_steps_keeps_phase_and_amplitude) {
  // y1 = 2 + cos t, y2 = -sin t: the first component stays positive.
  Rhs f;
  f.f = [](double, const double* Y, double* DY) {
    DY[0] = Y[1];
    DY[1] = -(Y[0] - 2.0);
  };
  hydro::BulirschStoer bs;
  Step s{0.0, 0.3, {3.0, 0.0}, {3.0, 0.0}};
  while (s.X < 10.0) {
    s.H = std::min(s.H, 10.0 - s.X);
    take(bs, f, 2, s, 1e-8, 1e-12);
    ASSERT_EQ(s.KFLAG, 1);
  }
  EXPECT_NEAR(s.X, 10.0, 1e-13);
  EXPECT_NEAR(s.Y[0], 2.0 + std::cos(10.0), 1e-9);
  EXPECT_NEAR(s.Y[1], -std::sin(10.0), 1e-9);
}

TEST(BulirschStoer, repeat_restarts_from_the_saved_start) {
  Rhs f;
  f.f = [](double, const double* Y, double* DY) { DY[0] = -Y[0]; };
  hydro::BulirschStoer bs;
  Step s{0.0, 0.5, {1.0, 0.0}, {1.0, 0.0}};
  take(bs, f, 1, s, 1e-6, 1e-12);
  Step r{7.0, 0.2, {3.0, 0.0}, {9.0, 0.0}};
  take(bs, f, 1, r, 0.2, 1e-12, true);
  EXPECT_DOUBLE_EQ(r.X, 0.2);
  EXPECT_NEAR(r.Y[0], std::exp(-0.2), 1e-12);
}

TEST(BulirschStoer, failing_right_hand_side_halves_the_step_and_is_used_at_the_minimum) {
  Rhs f;
  f.f = [](double, const double*, double* DY) { DY[0] = 1.0; };
  f.fails = [](double X) { return X > 0.3; };
  {
    hydro::BulirschStoer bs;
    Step s{0.0, 1.0, {0.0, 0.0}, {0.0, 0.0}};
    take(bs, f, 1, s, 0.1, 1e-12);
    EXPECT_EQ(s.KFLAG, 1);
    EXPECT_DOUBLE_EQ(s.X, 0.25);
    EXPECT_NEAR(s.Y[0], 0.25, 1e-15);
  }
  {
    // Halving would go below HMIN = 0.4: the step is clamped to 0.4 and the
    // failure at that length is ignored.
    hydro::BulirschStoer bs;
    Step s{0.0, 1.0, {0.0, 0.0}, {0.0, 0.0}};
    take(bs, f, 1, s, 0.4, 1e-12);
    EXPECT_EQ(s.KFLAG, 1);
    EXPECT_DOUBLE_EQ(s.X, 0.4);
    EXPECT_NEAR(s.Y[0], 0.4, 1e-15);
  }
}

TEST(BulirschStoer, unconverged_step_at_the_minimum_is_taken_with_kflag_minus_one) {
  // A tolerance below rounding never converges.
  Rhs f;
  f.f = [](double X, const double*, double* DY) { DY[0] = std::cos(30.0 * X); };
  hydro::BulirschStoer bs;
  Step s{0.0, 0.8, {0.0, 0.0}, {1.0, 0.0}};
  take(bs, f, 1, s, 0.2, 1e-30);
  EXPECT_EQ(s.KFLAG, -1);
  EXPECT_DOUBLE_EQ(s.X, 0.2);
  EXPECT_NEAR(s.Y[0], std::sin(6.0) / 30.0, 1e-6);
}

TEST(BulirschStoer, first_component_may_not_change_sign_in_two_equation_systems) {
  Rhs f;
  f.f = [](double, const double*, double* DY) {
    DY[0] = 1.0;
    DY[1] = 0.0;
  };
  hydro::BulirschStoer bs;
  Step s{0.0, 1.0, {-0.3, 1.0}, {0.3, 1.0}};
  take(bs, f, 2, s, 1e-6, 1e-12);
  EXPECT_EQ(s.KFLAG, 1);
  EXPECT_DOUBLE_EQ(s.X, 0.25);
  EXPECT_NEAR(s.Y[0], -0.05, 1e-15);
}

TEST(BulirschStoer, halved_attempt_reusing_midpoints_equals_a_fresh_half_step) {
  Rhs f;
  f.f = [](double X, const double* Y, double* DY) { DY[0] = -Y[0] * (1.0 + X); };
  hydro::BulirschStoer bs;
  Step s{0.0, 2.0, {1.0, 0.0}, {1.0, 0.0}};
  take(bs, f, 1, s, 1e-9, 1e-13, false, 4);
  ASSERT_EQ(s.KFLAG, 1);
  ASSERT_LT(s.X, 2.0);  // at least one halving
  const int with_reuse = f.calls;

  Rhs g;
  g.f = f.f;
  hydro::BulirschStoer fresh;
  Step t{0.0, s.X, {1.0, 0.0}, {1.0, 0.0}};
  take(fresh, g, 1, t, 1e-9, 1e-13, false, 4);
  EXPECT_EQ(t.X, s.X);
  EXPECT_EQ(t.Y[0], s.Y[0]);
  EXPECT_NEAR(s.Y[0], std::exp(-(s.X + s.X * s.X / 2.0)), 1e-12);
  // The halved attempts recompute only the final evaluation of reused rows.
  int full_rows = 0;
  for (int n : {1, 2, 3, 4}) full_rows += 2 * n;
  const int halvings = static_cast<int>(std::lround(std::log2(2.0 / s.X)));
  EXPECT_LT(with_reuse, 1 + (halvings + 1) * full_rows);
}

TEST(BulirschStoer, point_reports_whether_the_last_evaluation_was_formed) {
  // Accepted at the minimum step, a failed evaluation at the end of the step
  // is what the caller sees; a step of formed evaluations clears the mark.
  Rhs f;
  f.f = [](double, const double*, double* DY) { DY[0] = 1.0; };
  f.fails = [](double X) { return X > 0.3 && X < 0.5; };
  hydro::BulirschStoer bs;
  hydro::OdePoint p;
  bs.BULSTO(f, p, {0.4, 0.4, 1e-12, 6, 11, false});
  EXPECT_DOUBLE_EQ(p.X, 0.4);
  EXPECT_FALSE(p.FCNOK);
  p.X = 0.6;
  bs.BULSTO(f, p, {0.2, 0.01, 1e-12, 6, 11, false});
  EXPECT_DOUBLE_EQ(p.X, 0.8);
  EXPECT_TRUE(p.FCNOK);

  // A step rejected before any substep (the first component would cross
  // zero) and given up at the minimum step: only the start evaluation was
  // made, and it only ever clears the mark.
  Rhs g;
  g.f = [](double, const double*, double* DY) {
    DY[0] = 1.0;
    DY[1] = 0.0;
  };
  for (bool failing_start : {false, true}) {
    for (bool before : {false, true}) {
      g.fails = [failing_start](double X) { return failing_start && X == 0.0; };
      g.calls = 0;
      hydro::OdePoint q;
      q.N = 2;
      q.Y = {-0.3, 1.0};
      q.YMAX = {0.3, 1.0};
      q.FCNOK = before;
      const hydro::StepResult r = bs.BULSTO(g, q, {1.0, 1.0, 1e-12, 6, 11, false});
      EXPECT_EQ(r.KFLAG, -1);
      EXPECT_EQ(q.X, 1.0);
      EXPECT_EQ(g.calls, 1);
      EXPECT_EQ(q.FCNOK, before && !failing_start) << failing_start << before;
    }
  }
}

}  // namespace
