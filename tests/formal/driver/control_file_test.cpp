// \brief The control files of the formal solution: the values each mode
// takes from them, the report, the upper-level treatment and the stops.
#include "formal/driver/control_file.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

// Each call gets its own scratch directory, control block and output channel, so no case can see
// values left by an earlier one. The caller reads the returned values, and what the reader stored
// or printed, from ctl and out afterwards.
struct ControlCall {
  testsupport::ScratchDir dir{"control"};
  formal::FORMCTL ctl;
  core::OutputChannel out;
  formal::ControlValues run(const std::string& name, const std::string& text, bool OPTBLOCK, double ATURB = 0.0) {
    // The text "(missing)" is a marker that leaves the file unwritten, while an empty string still
    // creates an empty file; the stops test needs both. The unnamed stream closes at the end of
    // the statement, so the text is on disk before the reader opens it.
    if (text != "(missing)") std::ofstream(dir / name) << text;
    // The 10.0 is the floor in km/s, seen as 1e6 cm/s in the blocking cases. Turbulence fractions
    // scale with 2.0e8 cm/s: ATURB = 0.1 gives VTMAX = 2e7, and 0.05 in a window file gives 1e7.
    formal::ControlRun r{OPTBLOCK, 10.0, ATURB, 2.0e8, false};
    return formal::read_control_file(dir / name, r, ctl, out);
  }
};

TEST(ControlFile, values_of_each_mode) {
  // In window mode RESOL is the fourth value of the first line with its sign turned: 3 gives -3,
  // and -0.05 gives a step of 0.05 with NWIN = 0. ANGSTMI comes from the first window and ANGSTMA
  // from the last in file order, so windows listed downwards give 6500 and 4900.
  struct Case {
    std::string text;
    bool OPTBLOCK;
    double ATURB;
    double RESOL;
    int NWIN;
    double ANGSTMI, ANGSTMA, VTMAX, VTMIN;
    int IVTVAR;
  };
  const std::vector<Case> cases = {
      // blocking: only the first line counts; the turbulence is the run's,
      // never below VMICRO
      {"1e-3 1e-2 2000. 5\n9 9 9\n", true, 0.0, -1.0, 1, 0.0, 0.0, 1e6, 1e6, 1},
      {"1e-3 1e-2 2000. 5\n", true, 0.1, -1.0, 1, 0.0, 0.0, 2e7, 1e6, 1},
      // windows: three values mean two windows
      {"1e-3 1e-2 2000.\n6500 6600 0.1\n4800 4900 0.2\n0.05 12 0\n", false, 0.0, -2.0, 2, 6500.0, 4900.0, 1e7,
       1.2e6, 0},
      {"1e-3 1e-3 2000. 3\n1 2 0.1\n3 4 0.1\n5 6 0.1\n0.1 10 4\n", false, 0.0, -3.0, 3, 1.0, 6.0, 2e7, 1e6, 4},
      // a positive step, no window line
      {"1e-3 1e-2 2000. -0.05\n0.1 10 2\n", false, 0.0, 0.05, 0, 0.0, 0.0, 2e7, 1e6, 2},
  };
  for (const Case& c : cases) {
    ControlCall s;
    const formal::ControlValues v = s.run(c.OPTBLOCK ? "IX1" : "IX2", c.text, c.OPTBLOCK, c.ATURB);
    EXPECT_EQ(v.IOPTION, c.OPTBLOCK ? 3 : 4) << c.text;
    EXPECT_DOUBLE_EQ(v.RESOL, c.RESOL) << c.text;
    EXPECT_EQ(s.ctl.NWIN, c.NWIN) << c.text;
    EXPECT_DOUBLE_EQ(v.ANGSTMI, c.ANGSTMI) << c.text;
    EXPECT_DOUBLE_EQ(v.ANGSTMA, c.ANGSTMA) << c.text;
    EXPECT_NEAR(v.VTMAX, c.VTMAX, 1e-6 * c.VTMAX) << c.text;
    EXPECT_NEAR(v.VTMIN, c.VTMIN, 1e-6 * c.VTMIN) << c.text;
    EXPECT_EQ(v.IVTVAR, c.IVTVAR) << c.text;
    // These hold for every row because each text starts with 1e-3 and has 2000. as its third
    // value; keep that when adding a case.
    EXPECT_DOUBLE_EQ(s.ctl.STRMIN1, 1e-3);
    EXPECT_DOUBLE_EQ(s.ctl.ASWITCH, 2000.0);
  }
}

TEST(ControlFile, report_of_a_window_run) {
  ControlCall s;
  s.run("IX2", "1e-3 1e-2 2000. 1\n6500 6600 0.1\n0.05 12 1\n", false);
  const std::string expected =
      "\n"
      "  OPTION = 4 : EMERGENT FLUX ONLY, WITH GIVEN\n"
      "               LAMBDA-MIN,LAMBDA-MAX,AVERAGE RESOLUTION.\n"
      "\n"
      " MIN. LINESTRENGTH FOR LAMBDA >  0.20E+04 =  0.10E-02\n"
      " MIN. LINESTRENGTH FOR LAMBDA <  0.20E+04 =  0.10E-01\n"
      " LAMBDA-MIN =  0.65E+04   LAMBDA-MAX =  0.66E+04\n"
      " AVERAGE RESOLUTION = -0.10E+01\n"
      "\n"
      "  TURBULENT VELOCITY PROP. TO VELOCITY \n"
      " MAXIMUM VALUE =  0.10E+03 KM/S\n"
      " MINIMUM VALUE =  0.12E+02 KM/S\n"
      "  ATTENTION! LINE-STRENGTHS ETC. CALCULATED WITH VT-MAX\n"
      "\n";
  EXPECT_EQ(s.out.text(), expected);
}

TEST(ControlFile, stops) {
  struct Case {
    std::string name, text;
    bool OPTBLOCK;
    std::string stop;
  };
  // All 21 announced window lines are present, so this case cannot pass by running out of lines
  // instead of exceeding the limit.
  std::string many = "1e-3 1e-2 2000. 21\n";
  for (int i = 0; i < 21; ++i) many += "1 2 0.1\n";
  // STRMIN1 must exceed STRMIN2 to stop; equal values pass in the test of the modes. Likewise
  // IVTVAR = 5 is refused where 4 is accepted.
  const std::vector<Case> cases = {
      {"IX1", "1e-2 1e-3 2000. 5\n", true, " STRMIN1 > STRMIN2"},
      {"IX2", "1e-3 1e-2 2000. 1\n1 2 0.1\n0.1 10 5\n", false, " WRONG INPUT IVTVAR"},
      {"IX2", many, false, "FORMAL: TOO MANY WINDOWS IN IX2"},
      {"IX1", "(missing)", true, "FORMAL: CANNOT READ IX1"},
      {"IX2", "(missing)", false, "FORMAL: CANNOT READ IX2"},
      {"IX1", "", true, "FORMAL: CANNOT READ IX1"},
      {"IX1", "1e-3 1e-2\n", true, "FORMAL: CANNOT READ IX1"},
      {"IX2", "1e-3 1e-2 2000. 2\n1 2 0.1\n", false, "FORMAL: CANNOT READ IX2"},  // a window line missing
      {"IX2", "1e-3 1e-2 2000. 1\n1 2 0.1\n", false, "FORMAL: CANNOT READ IX2"},  // the turbulence line missing
      {"IX2", "1e-3 x 2000. 1\n", false, "FORMAL: CANNOT READ IX2"},
  };
  for (const Case& c : cases) {
    ControlCall s;
    const core::Stop st = testsupport::stop_of([&] { s.run(c.name, c.text, c.OPTBLOCK); });
    EXPECT_EQ(st.stop_text(), c.stop) << c.text;
    // A position of 0 makes this a prefix test. The stop text holds only the bare file name, so
    // for read failures the full path is looked for in what().
    if (c.stop.rfind("FORMAL: CANNOT READ", 0) == 0) {
      EXPECT_NE(std::string(st.what()).find((s.dir / c.name).string()), std::string::npos) << c.text;
    }
  }
}

TEST(UpperLevelTreatment, choice_by_mode_restart_and_IULFOR) {
  // The field after is IULFOR as the call leaves it. A restart (OPTNOP) forces 3 even in blocking
  // mode, whereas blocking alone uses the two-level treatment and leaves IULFOR at 0. An illegal
  // value becomes 4, or 3 on a restart.
  struct Case {
    bool OPTNOP, OPTBLOCK;
    int IULFOR, after;
    bool EXDEP, SBNU, TWOLV;
    std::string first;
  };
  const std::vector<Case> cases = {
      {true, false, 4, 3, true, false, false, " Don't have radiation field for two-level approximation"},
      {true, true, 4, 3, true, false, false, " Don't have radiation field for two-level approximation"},
      {false, true, 0, 0, false, false, true, " Lines without upper level use two-level approximation"},
      {false, false, 4, 4, false, false, true, " Lines without upper level use two-level approximation"},
      {false, false, 3, 3, true, false, false, " Lines without upper level use extrapolated departure coefficient"},
      {false, false, 2, 2, false, true, false, " Lines without upper level use S = Bnu(T)"},
      {false, false, 1, 1, false, false, false, " Lines without upper level use S = 0"},
      {false, false, 0, 0, false, false, false, " Lines without upper level are ignored"},
      {true, false, 7, 3, true, false, false, " Illegal value IULFOR =            7"},
      {false, false, -1, 4, false, false, true, " Illegal value IULFOR =           -1"},
  };
  for (const Case& c : cases) {
    formal::FORMCTL ctl;
    ctl.OPTEXDEP = ctl.OPTSBNU = ctl.OPTTWOLV = true;  // an earlier call's choice is cleared
    core::OutputChannel out;
    // The call rewrites IULFOR through its argument, so it needs a modifiable copy of the constant
    // case.
    int IULFOR = c.IULFOR;
    formal::choose_upper_level_treatment(c.OPTNOP, c.OPTBLOCK, IULFOR, ctl, out);
    EXPECT_EQ(IULFOR, c.after) << c.first;
    EXPECT_EQ(ctl.OPTEXDEP, c.EXDEP) << c.first;
    EXPECT_EQ(ctl.OPTSBNU, c.SBNU) << c.first;
    EXPECT_EQ(ctl.OPTTWOLV, c.TWOLV) << c.first;
    // Only the first line is compared; for an illegal value that is the complaint, and the flags
    // above show which treatment was chosen.
    EXPECT_EQ(out.text().substr(0, out.text().find('\n')), c.first);
  }
}

}  // namespace
