// \brief The schedule of the reference optical depth over the iterations and
// its choice from the continuum optical depth, against hand-worked values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nlterun/alisel/reference_depth.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

TEST(ReferenceDepth, Schedule) {
  struct Case {
    int NITC, N;
    bool OPT6;
    double f;
  };
  // Defaults NITX3 20, NITX2 10, NITX1 4, KILL4 10.
  const std::vector<Case> cases = {
      {1, 1, false, 1e6},   {1, 5, false, 1e6},   {1, 6, false, 100},   {1, 8, false, 100},
      {1, 9, false, 5},     {1, 10, false, 5},    {1, 11, false, 1},    {1, 19, false, 1},
      {1, 20, false, 1e6},  {1, 22, false, 1e6},  {1, 23, false, 100},  {1, 25, false, 10},
      {1, 28, false, 1},    {1, 29, false, 0.5},  {1, 30, false, 0.5},  {1, 31, false, 0.1},
      {1, 36, false, 0.05}, {1, 45, false, 0.01}, {1, 46, false, 0.005},
      {1, 5, true, 1e6},    {1, 46, true, 0.005},  // phase 1 ignores OPT6
      {2, 15, true, 1e6},   {2, 16, true, 100},   {2, 20, true, 5},     {2, 21, true, 1},
      {2, 29, true, 1},     {2, 30, true, 1e6},   {2, 33, true, 100},   {2, 38, true, 1},
      {2, 40, true, 0.5},   {2, 41, true, 0.1},   {2, 55, true, 0.01},  {2, 56, true, 0.005},
      {3, 15, true, 1e6},
      {2, 2, false, 1e6},   {2, 3, false, 10},    {2, 4, false, 10},    {2, 5, false, 1e6},
      {2, 7, false, 100},   {2, 10, false, 10},   {2, 12, false, 1},    {2, 13, false, 0.5},
      {2, 15, false, 0.05}, {2, 16, false, 0.01}, {2, 20, false, 0.01}, {2, 21, false, 0.005},
  };
  IterationSchedule s;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "NITC " << c.NITC << " N " << c.N << " OPT6 " << c.OPT6);
    s.OPT6 = c.OPT6;
    const auto f = reference_depth_factor(c.NITC, c.N, s);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(*f, c.f);
  }
  s.OPT6 = false;
  EXPECT_FALSE(reference_depth_factor(3, 5, s).has_value());
  EXPECT_FALSE(reference_depth_factor(0, 5, s).has_value());
}

// Past iteration 20 of phase 2 the last factor holds even when the schedule
// after NITX1 would reach beyond it.
TEST(ReferenceDepth, PhaseTwoEndsAtTwenty) {
  IterationSchedule s;
  s.NITX1 = 12;
  EXPECT_EQ(*reference_depth_factor(2, 21, s), 0.005);
  EXPECT_EQ(*reference_depth_factor(2, 20, s), 1.0);
}

TEST(ReferenceDepth, ScaledValueIsAtLeastFour) {
  struct Case {
    int NITC, N;
    double T0, OUT_in, OUT;
  };
  const std::vector<Case> cases = {
      {1, 20, 3.0, 0.0, 3e6},  {1, 46, 100.0, 0.0, 4.0}, {1, 46, 2000.0, 0.0, 10.0},
      {1, 11, 0.0, 9.0, 4.0},  {3, 5, 1e3, 7.0, 7.0},    {3, 5, 1e3, 1.0, 4.0},
  };
  for (const Case& c : cases) {
    double OUT = c.OUT_in;
    GAMALIF(c.NITC, c.N, c.T0, IterationSchedule{}, OUT);
    EXPECT_EQ(OUT, c.OUT) << "NITC " << c.NITC << " N " << c.N;
  }
}

// Five depths, frequency 3 the convergence frequency at FREQIR; optical
// depth falling outward.
struct Sweep {
  core::Array2<double> TAU{NFMAX, NDMAX};
  explicit Sweep(const std::vector<double>& col) {
    for (int IF = 1; IF <= 4; ++IF)
      for (int L = 1; L <= static_cast<int>(col.size()); ++L) TAU(IF, L) = col[static_cast<std::size_t>(L - 1)] * IF;
  }
};

TEST(ReferenceDepth, ChoiceOfTheConvergenceDepth) {
  struct Case {
    std::vector<double> col;
    int NTZ, NITC;
    bool OPTSELF;
    int LCONV2_in, LCONV, LCONV2;
  };
  // TAUDUM 20; frequency 1 is FREQIR, so the column is taken as it stands.
  const std::vector<Case> cases = {
      {{100, 40, 25, 16, 3}, 5, 1, false, 0, 4, 4},   // 20-16 <= 25-20
      {{100, 40, 22, 10, 3}, 5, 1, false, 0, 3, 3},   // 20-10 > 22-20
      {{100, 40, 24, 16, 3}, 5, 1, false, 0, 4, 4},   // a tie goes outward
      {{100, 90, 80, 70, 60}, 5, 1, false, 0, 1, 1},  // never thin enough
      {{100, 40, 25, 16, 3}, 5, 1, true, 0, 4, 1},
      {{100, 40, 25, 16, 3}, 5, 2, false, 2, 4, 2},   // phase 2 keeps it
  };
  for (const Case& c : cases) {
    Sweep sw(c.col);
    ReferenceDepth rd(20.0, c.OPTSELF, IterationSchedule{});
    ReferenceDepthChoice ch;
    ch.LCONV2 = c.LCONV2_in;
    core::OutputChannel out;
    bool LDEPNEW = false;
    rd.update({1, 1, c.NITC, c.NTZ, 0, 1e4, 1e4, false}, sw.TAU, ch, LDEPNEW, out);
    EXPECT_EQ(ch.LCONV, c.LCONV);
    EXPECT_EQ(ch.LCONV2, c.LCONV2);
    EXPECT_EQ(ch.TSW, false);  // raised in phase 1 and cleared at once by this frequency
    EXPECT_EQ(rd.T0(1), sw.TAU(1, c.LCONV2));
  }
  // With 41 depths the innermost point is the reference.
  std::vector<double> col(41);
  for (int L = 1; L <= 41; ++L) col[static_cast<std::size_t>(L - 1)] = 100.0 / L;
  Sweep sw(col);
  ReferenceDepth rd(20.0, false, IterationSchedule{});
  ReferenceDepthChoice ch;
  core::OutputChannel out;
  bool LDEPNEW = false;
  rd.update({1, 1, 1, 41, 0, 1e4, 1e4, false}, sw.TAU, ch, LDEPNEW, out);
  EXPECT_EQ(ch.LCONV, 5);
  EXPECT_EQ(ch.LCONV2, 1);
  EXPECT_EQ(out.text(), " NTM1=   5\n");
}

// A restart sweep: frequencies 1, 2 before FREQIR get their T0 from the old
// depth and are refilled once the depth is chosen at frequency 3 (optical
// depth 48 of 75 and 48 the closer to 60); later
// iterations only raise T0 by more than a factor 5.
TEST(ReferenceDepth, RestartSweepAndLaterRaises) {
  Sweep sw({100, 40, 25, 16, 3});
  ReferenceDepth rd(60.0, false, IterationSchedule{});
  ReferenceDepthChoice ch;
  ch.LCONV2 = 1;
  core::OutputChannel out;
  bool LDEPNEW = false;
  const double FREQIR = 9000.0;
  for (int IF = 1; IF <= 4; ++IF)
    rd.update({IF, 1, 1, 5, 3, FREQIR, IF == 3 ? FREQIR : 1000.0 * IF, false}, sw.TAU, ch, LDEPNEW, out);
  EXPECT_EQ(out.text(),
            " NTMERK=  4  NITC=  1  NIT=  1   TAUNR(  4,FR1)=     48.00 TAUNR(  3,FR1)=     75.00\n"
            " NTM1=   4\n"
            "          NIT= 1 OPT4 NEW T0 AT EDGE OF CONV. EL./1=    1.681\n");
  for (int IF = 1; IF <= 4; ++IF) EXPECT_EQ(rd.T0(IF), 16.0 * IF);
  EXPECT_FALSE(LDEPNEW);

  // Iteration 2: frequency 3 grows by exactly 5 (kept), frequency 4 by more.
  sw.TAU(3, 4) = 5 * 48.0;
  sw.TAU(4, 4) = 5 * 64.0 + 1.0;
  core::OutputChannel out2;
  for (int IF = 1; IF <= 4; ++IF) rd.update({IF, 2, 1, 5, 4, FREQIR, 1000.0 * IF, false}, sw.TAU, ch, LDEPNEW, out2);
  EXPECT_EQ(rd.T0(3), 48.0);
  EXPECT_EQ(rd.T0(4), 321.0);
  EXPECT_TRUE(LDEPNEW);
  EXPECT_EQ(out2.text(), "          NIT= 2 OPT5 NEW T0 AT EDGE OF CONV. EL./1=    2.507\n");

  // A new grid renews T0 without a new choice of depth.
  LDEPNEW = false;
  core::OutputChannel out3;
  rd.update({3, 3, 1, 5, 0, FREQIR, 3000.0, true}, sw.TAU, ch, LDEPNEW, out3);
  EXPECT_EQ(rd.T0(3), 240.0);
  EXPECT_FALSE(LDEPNEW);
  EXPECT_EQ(out3.text(), "");
}

TEST(ReferenceDepth, StopsWithoutAReferenceDepth) {
  Sweep sw({100, 40, 25, 16, 3});
  ReferenceDepth rd(20.0, false, IterationSchedule{});
  ReferenceDepthChoice ch;
  core::OutputChannel out;
  bool LDEPNEW = false;
  EXPECT_EQ(testsupport::stop_text([&] { rd.update({1, 2, 1, 5, 0, 9000.0, 1000.0, false}, sw.TAU, ch, LDEPNEW, out); }),
            "GAMALI2: LCONV2 NOT SET");
  sw.TAU(2, 5) = 0.0;
  ch.LCONV2 = 5;
  EXPECT_EQ(testsupport::stop_text([&] { rd.update({2, 1, 2, 5, 2, 9000.0, 1000.0, false}, sw.TAU, ch, LDEPNEW, out); }),
            "GAMALI2: NO OPTICAL DEPTH AT THE CONVERGENCE FREQUENCY");
}

}  // namespace
