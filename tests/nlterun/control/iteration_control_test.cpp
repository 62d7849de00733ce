// \brief The bookkeeping of the NLTE iteration: the switches of an
// iteration, the ion slots and convergence elements, the phase limits with
// their lines, the temperature-correction schedule and the element window
// of a depth point.
#include <gtest/gtest.h>

#include "core/fatal.hpp"
#include "nlterun/control/iteration_phases.hpp"
#include "rig.hpp"
#include "support/model_run.hpp"

namespace {

using namespace nlte;
using namespace testsupport;

// Each row is one call and its full set of switches. The first switch comes on at the fixed
// iteration and the second at the one after, so 30 and 31 in phase 1 and 4 and 5 in phase 2 pin
// both edges, with 29 and 3 showing that nothing comes on early.
TEST(IterationSwitches, switch_on_at_the_fixed_iterations_of_each_phase) {
  // NITX3 + NITX2 = 30 in phase 1, NITX1 = 4 in phase 2, KILL4 + 4 = 14
  // after a restart of the rates.
  const struct {
    int NITC, NIT;
    bool OPTEXL, OPT6;
    // The braces fill the switches in the order Switches declares them, so reordering its members
    // would silently change what every row expects.
    Switches expected;
  } cases[] = {
      {1, 29, true, false, {false, false, false, false}}, {1, 30, true, false, {true, false, false, false}},
      {1, 31, true, false, {false, true, true, false}},    {1, 45, true, false, {false, false, true, true}},
      {1, 31, false, false, {false, true, false, false}}, {2, 4, true, false, {true, false, false, false}},
      {2, 5, true, false, {false, true, true, false}},     {2, 6, true, false, {false, false, true, true}},
      {2, 3, true, false, {false, false, false, false}},  {2, 14, false, true, {true, false, false, false}},
      {2, 15, false, true, {false, true, false, false}},  {1, 14, true, true, {true, false, true, false}},
      {1, 15, true, true, {false, true, true, true}},     {1, 16, true, true, {false, false, false, false}},
  };
  // The literals 20, 10, 4 and 10 give the rows their iterations: 20 + 10 = 30, 4, and 10 + 4 =
  // 14. Changing one of them means moving the rows with it.
  for (const auto& c : cases)
    EXPECT_EQ(LOGEXS(c.NITC, c.NIT, 20, 10, 4, 10, c.OPTEXL, c.OPT6), c.expected)
        << "NITC " << c.NITC << " NIT " << c.NIT << " OPTEXL " << c.OPTEXL << " OPT6 " << c.OPT6;
  // The passes at fixed radiation field clear them all.
  Switches SW = {true, true, true, true};
  // SW starts with all four switches on, so one that LOGEXZ left untouched would differ from the
  // default Switches.
  LOGEXZ(SW);
  EXPECT_EQ(SW, Switches{});
}

// The first slot count follows the two leading elements. With OPTSELF the rows fit 1 slot for
// element 1, 2 for element 2 and 3 for a heavier one: {2, 6} gives 2 + 3 = 5. Without it a heavier
// one takes 2, so {6, 7} gives 4. The second count lies 20 above the first with OPTSELF and 13
// above without.
TEST(PhaseStart, ion_slots_and_convergence_elements_from_the_element_lists) {
  const struct {
    bool OPTSELF;
    std::array<int, 2> first_two;  // ICALC(1..2)
    std::array<int, 9> ielcon;
    std::array<int, 2> NSLOT;
  } cases[] = {
      {true, {1, 2}, {1, 2, 6, 7, 8, 10, 12, 14, 16}, {3, 23}},
      {true, {6, 7}, {6, 7, 8, 10, 12, 14, 16, 26, 20}, {6, 26}},
      {true, {1, 6}, {1, 6, 7, 8, 10, 12, 14, 16, 26}, {4, 24}},
      {true, {2, 6}, {2, 6, 7, 8, 10, 12, 14, 16, 26}, {5, 25}},
      {false, {2, 1}, {2, 1, 6, 7, 8, 10, 12, 14, 16}, {3, 16}},
      {false, {6, 7}, {6, 7, 8, 10, 12, 14, 16, 26, 20}, {4, 17}},
  };
  ControlRig rig;
  for (const auto& c : cases) {
    TDEPTH td;
    td.ICALC(1) = c.first_two[0];
    td.ICALC(2) = c.first_two[1];
    core::Array1<int> IELCON(30);
    // IELCON counts from 1 and the row's array from 0. Nine of the 30 entries are filled.
    for (int i = 1; i <= 9; ++i) IELCON(i) = c.ielcon[i - 1];
    PhaseState phase;
    core::Array1<double> EDENH(41);
    const PhaseStart p = CONTRU_start(0, MODOPT{}, false, c.OPTSELF, td, IELCON, rig.s->atoms.basicdat, EDENH, phase);
    EXPECT_EQ(p.NITC0, 1);
    EXPECT_EQ(p.ITMIN, 1);
    EXPECT_EQ(phase.NSLOT, c.NSLOT) << c.OPTSELF << " " << c.first_two[0] << c.first_two[1];
    // The labels belong to the second and third entries of IELCON, not the first: for the list 1,
    // 2, 6, ... they are those of elements 2 and 6.
    EXPECT_EQ(phase.CONVEL[0], rig.s->atoms.basicdat.STRING1(c.ielcon[1]));
    EXPECT_EQ(phase.CONVEL[1], rig.s->atoms.basicdat.STRING1(c.ielcon[2]));
  }
}

// Electrons are restored when NITB is above 0 and OPT6 is off. OPT6 starts at phase 2, iteration
// 10, whatever the pass; otherwise a later pass takes its phase from ITB1, while pass 0 starts at
// phase 1 even with ITB1 = 2.
TEST(PhaseStart, later_passes_restart_from_the_saved_electrons_in_the_phase_the_run_asks_for) {
  const struct {
    int NITB, ITB1;
    bool OPT6;
    PhaseStart expected;
    bool restored;
  } cases[] = {
      {0, 2, false, {1, 1}, false}, {0, 2, true, {2, 10}, false}, {3, 2, false, {2, 10}, true},
      {3, 1, false, {1, 1}, true},  {3, 2, true, {2, 10}, false},
  };
  ControlRig rig;
  for (const auto& c : cases) {
    MODOPT m;
    m.ITB1 = c.ITB1;
    PhaseState phase;
    // -1 cannot be a real slot count, so finding it afterwards proves that the call did not work
    // the counts out again.
    phase.NSLOT = {-1, -1};
    for (int L = 1; L <= 41; ++L) phase.EDSAVE(L) = 1.0 + L;
    core::Array1<double> EDENH(41);
    const PhaseStart p =
        CONTRU_start(c.NITB, m, c.OPT6, true, TDEPTH{}, rig.s->setup.starcon.IELCON, rig.s->atoms.basicdat, EDENH, phase);
    EXPECT_EQ(p.NITC0, c.expected.NITC0) << c.NITB << c.ITB1 << c.OPT6;
    EXPECT_EQ(p.ITMIN, c.expected.ITMIN) << c.NITB << c.ITB1 << c.OPT6;
    // EDSAVE(41) is 1 + 41 = 42. Without a restore the fresh array must still hold its zero.
    EXPECT_EQ(EDENH(41), c.restored ? 42.0 : 0.0);
    EXPECT_EQ(phase.NSLOT[0] == -1, c.restored);  // the slot counts persist
  }
}

// The limit is 100 in phase 1 and 30 in phase 2. ITB3 replaces the 30 in a later pass but leaves
// pass 0 and phase 1 alone, and OPTNEB gives 1000 over all of these. The rows without OPTLB2
// expect no lines.
TEST(PhaseLimits, limits_by_phase_pass_and_mode_with_their_lines) {
  const struct {
    int NITC, NITB, ITMIN, ITB3;
    bool OPTNEB, OPTLB2;
    int ITLIMIT;
    const char* listing;
  } cases[] = {
      {1, 0, 1, 30, false, true, 100, " TRUCONT-LOOP 21:  NITB= 0 NITC= 1 ITMIN=  1 ITLIMIT= 100\n"},
      {2, 0, 1, 30, false, true, 30, " TRUCONT-LOOP 21:  NITB= 0 NITC= 2 ITMIN=  1 ITLIMIT=  30\n"},
      {2, 3, 10, 20, false, true, 20,
       "TRUCONT:  NITB= 3  NITC= 2 ITLIMIT= 30 --->  20\n TRUCONT-LOOP 21:  NITB= 3 NITC= 2 ITMIN= 10 ITLIMIT=  20\n"},
      {2, 0, 1, 20, false, false, 30, ""},
      {1, 3, 1, 20, false, false, 100, ""},
      {2, 3, 10, 20, true, false, 1000, ""},
      {1, 0, 1, 30, true, false, 1000, ""},
  };
  for (const auto& c : cases) {
    MODOPT m;
    m.ITB3 = c.ITB3;
    m.OPTLB2 = c.OPTLB2;
    core::OutputChannel out;
    const PhaseLimits p = CONTRU_phase(c.NITC, c.NITB, c.ITMIN, m, c.OPTNEB, out);
    EXPECT_EQ(p.ITLIMIT, c.ITLIMIT);
    EXPECT_EQ(p.LASTIT, c.ITLIMIT - 1);
    std::string text;
    // Lines with a CPU time, which differs from run to run, and lines of blanks and asterisks are
    // dropped before the exact comparison.
    for (const auto& l : lines_of(out.text()))
      if (l.find("CPU-TIME") == std::string::npos && l.find_first_not_of(" *") != std::string::npos) text += l + "\n";
    EXPECT_EQ(text, c.listing);
  }
}

TEST(IterationStart, temperature_correction_every_third_iteration_and_at_the_ends_of_the_phase) {
  MODOPT m;
  OPTSEL sel;
  sel.OPTBL1 = false;
  // ITMIN 1, LASTIT 29: iterations 4, 7, ..., 28 and 29, 30 in phase 1; in
  // phase 2 not before KILL4 (10), while the rates leave out the first two
  // elements and their heating.
  for (const int NITC : {1, 2}) {
    std::vector<int> due;
    // With ITMIN 1 the regular iterations are those where NIT - 1 is a positive multiple of 3, so
    // iteration 1 is not due; 29 and 30 come from LASTIT.
    for (int NIT = 1; NIT <= 30; ++NIT)
      if (CONTRU_iteration(NITC, NIT, 1, 29, m, false, sel.OPTEXL, sel.OPTBL1).TCCALL) due.push_back(NIT);
    EXPECT_EQ(due, NITC == 1 ? (std::vector<int>{4, 7, 10, 13, 16, 19, 22, 25, 28, 29, 30})
                             : (std::vector<int>{10, 13, 16, 19, 22, 25, 28, 29, 30}));
  }
  EXPECT_TRUE(CONTRU_iteration(2, 11, 11, 29, m, false, sel.OPTEXL, sel.OPTBL1).TCCALL);  // first iteration of the phase
  sel.OPTBL1 = true;
  // Iteration 13 is due in the loop above, so the false here comes from OPTBL1 alone, and below
  // from OPTLB3 alone.
  EXPECT_FALSE(CONTRU_iteration(2, 13, 1, 29, m, false, sel.OPTEXL, sel.OPTBL1).TCCALL);
  sel.OPTBL1 = false;
  m.OPTLB3 = false;
  EXPECT_FALSE(CONTRU_iteration(2, 13, 1, 29, m, false, sel.OPTEXL, sel.OPTBL1).TCCALL);
  m.OPTLB3 = true;
  const struct {
    int NITC, NIT;
    // ITPREV is off at iteration 1 and at iteration 10 of phase 2 under OPT6, the iteration where
    // such a run starts. EARLYIT covers iterations 1 and 2 of phase 1, not of phase 2.
    bool OPT6, ITPREV, EARLYIT;
  } cases[] = {{1, 1, false, false, true}, {1, 2, false, true, true}, {1, 3, false, true, false},
               {2, 2, false, true, false}, {2, 10, true, false, false}, {2, 10, false, true, false}};
  for (const auto& c : cases) {
    const IterationStart it = CONTRU_iteration(c.NITC, c.NIT, 1, 29, m, c.OPT6, sel.OPTEXL, sel.OPTBL1);
    EXPECT_EQ(it.ITPREV, c.ITPREV) << c.NITC << " " << c.NIT;
    EXPECT_EQ(it.EARLYIT, c.EARLYIT) << c.NITC << " " << c.NIT;
  }
}

// In phase 2 before iteration 10 the window skips the first two elements: it starts at element 3
// with 7 left, and takes ISLOT0 from NSLOT[0] and ENEW from ENE1. From iteration 10 on all nine
// are solved and ENEW starts at zero.
TEST(DepthWindow, element_window_and_electrons_by_phase_and_iteration) {
  PhaseState phase;
  phase.NSLOT = {3, 23};
  // A nonzero value at depth point 5 alone shows whether the electrons are carried over, and from
  // the right depth.
  phase.ENE1(5) = 1.25;
  const struct {
    int L, NITC, NIT;
    bool OPT6, SETSW_in;
    double ENEW;
    int ISELM, ISLOT0, IEL0, NEL;
    bool SETSW;
  } cases[] = {
      {5, 1, 7, false, true, 0.0, 1, 0, 0, 2, true},    {2, 1, 7, false, true, 0.0, 1, 0, 0, 2, false},
      {5, 1, 1, false, true, 0.0, 1, 0, 0, 2, false},   {5, 2, 9, false, false, 1.25, 3, 3, 2, 7, false},
      {1, 2, 10, false, false, 0.0, 1, 0, 0, 9, true},  {5, 2, 10, false, false, 0.0, 1, 0, 0, 9, false},
      {1, 2, 10, true, true, 0.0, 1, 0, 0, 9, false},   {1, 2, 11, false, true, 0.0, 1, 0, 0, 9, true},
  };
  for (const auto& c : cases) {
    // SETSW goes in and comes out by reference, and the call can turn it either way: on at depth
    // point 1 in iteration 10 of phase 2, off at depth point 2 in phase 1. Each row therefore
    // needs its own copy.
    bool SETSW = c.SETSW_in;
    const DepthWindow w = CONTRU_depth(c.L, c.NITC, c.NIT, MODOPT{}, c.OPT6, phase, SETSW);
    SCOPED_TRACE(testing::Message() << "L " << c.L << " NITC " << c.NITC << " NIT " << c.NIT);
    EXPECT_EQ(w.ENEW, c.ENEW);
    EXPECT_EQ(w.ISELM, c.ISELM);
    EXPECT_EQ(w.ISLOT0, c.ISLOT0);
    EXPECT_EQ(w.IEL0, c.IEL0);
    EXPECT_EQ(w.NEL, c.NEL);
    EXPECT_EQ(SETSW, c.SETSW);
  }
}

}  // namespace
