// \brief The convergence control of the continuum sweep: the tolerance
// schedule, the depth map onto the integration grid, the convergence
// element, the radial optical depth against closed forms of power-law
// opacities, the iteration and blocking-pass tests over a run of
// iterations, and the thin depth and edge jumps of the operator selection on
// hand-made optical-depth tables.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "nlterun/transfer/convergence_control.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

TEST(ConvergenceControl, tolerance_by_blocking_pass_and_phase) {
  struct Case {
    int NITB, NITC;
    bool TCONV;
    double eps;
  };
  const std::vector<Case> cases = {
      {0, 1, false, 1e-3}, {0, 2, false, 2.5e-3}, {0, 1, true, 4e-4}, {0, 2, true, 4e-4},
      {1, 1, false, 2.5e-3}, {2, 2, true, 1e-3}, {3, 1, false, 7e-4}, {4, 2, false, 7e-4},
      {5, 2, false, 5e-4}, {6, 1, false, 5e-4}, {7, 2, false, 3.5e-4}, {8, 2, false, 3.5e-4},
      {9, 2, false, 3e-4}, {25, 1, true, 3e-4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(convergence_tolerance(c.NITB, c.NITC, c.TCONV), c.eps) << c.NITB << " " << c.NITC << " " << c.TCONV;
}

TEST(ConvergenceControl, depth_points_map_onto_the_integration_grid) {
  struct Case {
    int NTZ, NTZ0;
    bool OPTINT;
    std::vector<int> ITR;  // innermost working point first
  };
  const std::vector<Case> cases = {
      {7, 17, true, {17, 13, 9, 7, 5, 3, 1}},
      {14, 27, true, {26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0}},
      {21, 41, true, {41, 39, 37, 35, 33, 31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1}},
      {5, 5, false, {5, 4, 3, 2, 1}},
      {7, 7, false, {7, 6, 5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.NTZ);
    DEPTHCTL d;
    d.NTZ = c.NTZ;
    d.NTZ0 = c.NTZ0;
    d.OPTINT = c.OPTINT;
    TransferDepthGrid dg;
    map_depth_points(d, dg);
    for (int i = 1; i <= c.NTZ; ++i) EXPECT_EQ(dg.ITR(i), c.ITR[i - 1]) << i;
    for (int i = 1; i < c.NTZ; ++i) EXPECT_EQ(dg.NINS(i), c.ITR[i - 1] - c.ITR[i] - 1) << i;
  }
}

// What INIT touches, with a continuum-source list of hydrogen, helium
// (stages 2 and 3) and carbon.
struct InitRig {
  MODOPT modopt;
  IterationFlags itflags;
  DEPTHCTL depthctl;
  std::array<std::string, 2> CONVEL{" H", "HE"};
  std::array<std::string, NALI> CELTXT{};
  core::Array1<int> ISTTHR{NALI};
  TransferDepthGrid dg;
  ConvergenceMemory mem;
  core::Array1<double> RSUMI{NDMAX}, RSUMD{NDMAX};
  double RSUMSN = 5.0;
  MeanOpacitySums sums;
  bool SNWIN = true, SNWOPEN = true;
  int KFIRST = 3;
  int LASTIT = 0;
  SweepFlags flags;
  InitRig() {
    depthctl.NTZ = 7;
    depthctl.NTZ0 = 17;
    CELTXT[0] = " H";
    CELTXT[1] = "HE";
    CELTXT[2] = "HE";
    CELTXT[3] = " C";
    ISTTHR(1) = 2;
    ISTTHR(2) = 3;
    ISTTHR(3) = 2;
    ISTTHR(4) = 3;
    RSUMI.fill(1.0);
    RSUMD.fill(1.0);
    sums.SUMH.fill(1.0);
    flags.THINOFF = flags.NEWGRID = flags.LDEPNEW = true;
    flags.KFLAG = false;
  }
  ConvergenceTolerances run(const SweepIteration& it, bool OPTBLOCK, core::OutputChannel& out, int N = 4) {
    const SelectionList list{CELTXT, ISTTHR, N};
    const SweepResets resets{RSUMI, RSUMD, RSUMSN, sums, SNWIN, SNWOPEN, KFIRST};
    return INIT(it, modopt, itflags, OPTBLOCK, depthctl, CONVEL, list, LASTIT, dg, mem, resets, flags, out);
  }
};

TEST(ConvergenceControl, init_at_the_first_iteration_of_a_phase) {
  InitRig r;
  core::OutputChannel out;
  SweepIteration it;
  it.NITC = 2;
  it.NIT = 1;
  it.ITLIMIT = 30;
  const ConvergenceTolerances tol = r.run(it, false, out);
  EXPECT_EQ(r.LASTIT, 29);
  EXPECT_EQ(r.mem.NCONVEL[1], 3);  // the first helium entry
  // The test depths start at the innermost point, inside the grid for the
  // depth grid of the first sweep.
  EXPECT_EQ(r.mem.choice.LCONV, 1);
  EXPECT_EQ(r.mem.choice.LCONV2, 1);
  EXPECT_EQ(out.text(), "\n CONVERGENCY ELEMENT:  HE  3\n");
  EXPECT_EQ(r.dg.ITR(1), 17);
  EXPECT_EQ(r.dg.NINS(1), 3);
  EXPECT_EQ(tol.EPSBLOCK, 3e-3);
  EXPECT_EQ(tol.ITCMIN, 13);  // KILL4 + 3 in phase 2 without dynamic blocking
  EXPECT_TRUE(r.flags.KFLAG);
  EXPECT_FALSE(r.flags.THINOFF || r.flags.NEWGRID || r.flags.LDEPNEW || r.flags.OPTFLXM);
  EXPECT_EQ(r.KFIRST, 99999);
  EXPECT_FALSE(r.SNWIN || r.SNWOPEN);
  EXPECT_EQ(r.RSUMI(7), 0.0);
  EXPECT_EQ(r.RSUMSN, 0.0);
  EXPECT_EQ(r.sums.SUMH(1), 1.0);  // no flux means in this sweep
}

TEST(ConvergenceControl, init_later_iterations_keep_the_phase_settings) {
  struct Case {
    int NITC, NIT, NITB;
    bool OPTBLOCK, OPT6, LASTBP;
    int ITCMIN;
    bool renewed, OPTFLXM;
  };
  // LASTIT is 12 from before the call; ITLIMIT 30, ITBLOCK 25.
  const std::vector<Case> cases = {
      {1, 5, 0, false, false, false, 40, false, false},
      {2, 5, 0, true, false, false, 30, false, false},   // dynamic blocking: never before ITLIMIT
      {2, 10, 3, false, true, false, 13, true, false},   // restart iteration KILL4 with OPT6
      {2, 13, 25, false, false, false, 13, false, true},  // final sweep of the last pass
      {2, 13, 3, false, false, true, 13, false, true},   // final sweep of a final pass
      {2, 12, 25, false, false, false, 13, false, false},  // NIT = LASTIT is not yet final
      {1, 13, 25, false, false, false, 40, false, false},  // phase 1 accumulates nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.NITC << " " << c.NIT << " " << c.NITB);
    InitRig r;
    r.LASTIT = 12;
    r.itflags.OPT6 = c.OPT6;
    core::OutputChannel out;
    const SweepIteration it{c.NITC, c.NIT, c.NITB, 30, false, c.LASTBP};
    const ConvergenceTolerances tol = r.run(it, c.OPTBLOCK, out);
    EXPECT_EQ(tol.ITCMIN, c.ITCMIN);
    EXPECT_EQ(r.LASTIT, c.renewed ? 29 : 12);
    EXPECT_EQ(out.text().empty(), !c.renewed);
    EXPECT_EQ(r.flags.OPTFLXM, c.OPTFLXM);
    EXPECT_EQ(r.sums.SUMH(1), c.OPTFLXM ? 0.0 : 1.0);
  }
}

TEST(ConvergenceControl, init_stops_without_convergence_element) {
  InitRig r;
  SweepIteration it;
  it.NIT = 1;
  it.ITLIMIT = 30;
  r.CONVEL[0] = " C";
  core::OutputChannel out;
  EXPECT_EQ(testsupport::stop_text([&] { r.run(it, false, out, 3); }), "NO CONVERGENCY ELEMENT FOUND !");
  EXPECT_EQ(testsupport::stop_text([&] { r.run(it, false, out, 0); }), "NO CONVERGENCY ELEMENT FOUND !");
  core::OutputChannel ok;
  r.run(it, false, ok, 4);  // the fourth entry is carbon
  EXPECT_EQ(r.mem.NCONVEL[0], 3);
}

// A depth grid of NTZ points in r (stellar radii) with the integration grid
// reaching down to RINN.
struct Radii {
  core::Array1<double> r{NDMAX}, LRG{NDMAX}, RTR{NDMAX};
  Radii(int NTZ, double rout, double RINN) {
    for (int L = 1; L <= NTZ; ++L) {
      r(L) = std::pow(rout, (L - 1.0) / (NTZ - 1.0)) * 1.05;
      LRG(L) = std::log10(r(L));
    }
    RTR(NTZ) = RINN;
  }
};

TEST(ConvergenceControl, optical_depth_of_power_law_opacities_is_exact) {
  struct Case {
    int NTZ;
    double n;  // chi = A r^-n
    bool OPTNEB;
  };
  const std::vector<Case> cases = {{41, 2.0, false}, {21, 3.5, false}, {14, 1.0, false}, {7, 0.5, true}, {41, 1.0, true}};
  const double A = 40.0, RINN = 1.0;
  auto grid = std::make_unique<FREQGRID>();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.NTZ << " n=" << c.n);
    Radii g(c.NTZ, 50.0, RINN);
    core::Array1<double> OPAF(NDMAX);
    for (int L = 1; L <= c.NTZ; ++L) OPAF(L) = A * std::pow(g.r(L), -c.n);
    // The integral of A y^-n from r to R.
    auto integral = [&](double r, double R) {
      return c.n == 1.0 ? A * std::log(R / r) : A * (std::pow(r, 1.0 - c.n) - std::pow(R, 1.0 - c.n)) / (c.n - 1.0);
    };
    const double rout = g.r(c.NTZ);
    const double tau_out = c.OPTNEB ? 1e-10 : rout * OPAF(c.NTZ);
    const double TAUTOT = continuum_optical_depth(9, c.NTZ, c.NTZ, c.OPTNEB, OPAF, g.r, g.LRG, g.RTR, grid->TAUCONT);
    for (int L = 1; L <= c.NTZ; ++L)
      EXPECT_NEAR(grid->TAUCONT(9, L) / (tau_out + integral(g.r(L), rout)), 1.0, 1e-12) << L;
    const double inner = c.NTZ == NDMAX ? g.r(1) : RINN;
    EXPECT_NEAR(TAUTOT / (tau_out + integral(inner, rout)), 1.0, 1e-12);
  }
}

// A smooth opacity that is no power law: the piecewise power law converges
// at second order as the grid is refined.
TEST(ConvergenceControl, optical_depth_of_a_smooth_opacity_converges_at_second_order) {
  auto grid = std::make_unique<FREQGRID>();
  auto error = [&](int NTZ) {
    Radii g(NTZ, 20.0, 1.0);
    core::Array1<double> OPAF(NDMAX);
    for (int L = 1; L <= NTZ; ++L) OPAF(L) = std::exp(-g.r(L));
    continuum_optical_depth(1, NTZ, NTZ, false, OPAF, g.r, g.LRG, g.RTR, grid->TAUCONT);
    const double exact = g.r(NTZ) * OPAF(NTZ) + std::exp(-g.r(1)) - std::exp(-g.r(NTZ));
    return std::abs(grid->TAUCONT(1, 1) - exact);
  };
  const double e1 = error(11), e2 = error(21), e3 = error(41);
  EXPECT_NEAR(std::log2(e1 / e2), 2.0, 0.2);
  EXPECT_NEAR(std::log2(e2 / e3), 2.0, 0.2);
}

TEST(ConvergenceControl, optical_depth_stops_on_a_non_positive_opacity) {
  auto grid = std::make_unique<FREQGRID>();
  Radii g(7, 10.0, 1.0);
  core::Array1<double> OPAF(NDMAX);
  OPAF.fill(1.0);
  OPAF(4) = 0.0;
  EXPECT_EQ(testsupport::stop_text([&] { continuum_optical_depth(1, 7, 7, false, OPAF, g.r, g.LRG, g.RTR, grid->TAUCONT); }),
            "COMPTAU: NON-POSITIVE CONTINUUM OPACITY");
}

// One phase of iterations of the convergence test at the convergence
// frequency, with the optical depth at LCONV of each iteration given.
struct PhaseRun {
  int LASTIT;
  bool CONVOK = false, LASTBP = false;
  ConvergenceMemory mem;
  ConvergenceTolerances tol;
  std::unique_ptr<FREQGRID> grid = std::make_unique<FREQGRID>();
  int last_sweep = 0;
  core::OutputChannel out;
  PhaseRun(int ITLIMIT, double EPSCONV, int ITCMIN) : LASTIT(ITLIMIT - 1) {
    tol.EPSCONV = EPSCONV;
    tol.ITCMIN = ITCMIN;
    mem.choice.LCONV = 3;
  }
  // Runs iterations 1.. until the phase ends (NIT = LASTIT + 1 or ITLIMIT).
  void run(ConvergenceTestCall c, int ITLIMIT, const std::function<double(int)>& tau) {
    for (int NIT = 1; NIT <= ITLIMIT; ++NIT) {
      c.NIT = NIT;
      grid->TAUCONT(c.K, 3) = tau(NIT);
      convergence_test(c, 5, grid->TAUCONT, tol, mem, ConvergenceFlags{LASTIT, CONVOK, LASTBP}, out);
      last_sweep = NIT;
      if (NIT == LASTIT + 1) break;
    }
  }
};

TEST(ConvergenceControl, phase_ends_two_sweeps_after_convergence) {
  // tau settles by 1e-4 per iteration from iteration 8 on; tolerance 1e-3.
  auto tau = [](int NIT) { return NIT < 8 ? 10.0 + NIT : 17.0 + 1e-4 * NIT; };
  struct Case {
    int ITCMIN, LASTIT, last_sweep;
  };
  const std::vector<Case> cases = {
      {1, 9, 10},    // converges at 8
      {13, 14, 15},  // not before ITCMIN
      {40, 29, 30},  // never: the phase runs to ITLIMIT
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ITCMIN);
    PhaseRun p(30, 1e-3, k.ITCMIN);
    ConvergenceTestCall c;
    c.K = 5;
    c.NITC = 2;
    p.run(c, 30, tau);
    EXPECT_EQ(p.LASTIT, k.LASTIT);
    EXPECT_EQ(p.last_sweep, k.last_sweep);
    EXPECT_EQ(p.CONVOK, k.ITCMIN < 40);
    EXPECT_FALSE(p.LASTBP);
    // TAUSAV holds the optical depth of the iteration that converged (the
    // one before LASTIT); the last sweep changes nothing.
    EXPECT_EQ(p.mem.TAUSAV, tau(k.LASTIT - 1));
    EXPECT_EQ(p.mem.TAUOLD, tau(k.LASTIT - 1));
  }
}

TEST(ConvergenceControl, blocking_pass_test_against_the_previous_pass) {
  struct Case {
    int NITB;
    double TAUSAV;  // saved at the end of the previous pass
    int NBADD;
    bool LASTBP;
  };
  const double settled = 17.0;  // this pass's optical depth at convergence
  const std::vector<Case> cases = {
      {20, settled * (1 + 2.9e-3), 0, true},   // within EPSBLOCK 3e-3
      {20, settled * (1 - 2.9e-3), 0, true},
      {20, settled * (1 + 3.1e-3), 0, false},  // outside
      {19, settled, 0, false},                 // only after pass ITBMIN = 19
      {5, settled * 1.5, 1, true},             // an additional pass ends at LASTIT - 1
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.NITB << " " << k.TAUSAV);
    PhaseRun p(30, 3e-4, 13);
    p.mem.TAUSAV = k.TAUSAV;
    ConvergenceTestCall c;
    c.K = 5;
    c.NITC = 2;
    c.NITB = k.NITB;
    c.NBADD = k.NBADD;
    p.run(c, 30, [&](int NIT) { return NIT < 12 ? 10.0 + NIT : settled; });
    EXPECT_EQ(p.LASTIT, 14);  // converged at 13 = ITCMIN
    EXPECT_EQ(p.LASTBP, k.LASTBP);
    EXPECT_EQ(p.mem.TAUSAV, settled);  // saved anew for the next pass
  }
}

TEST(ConvergenceControl, test_runs_only_at_the_convergence_frequency) {
  // Another frequency, and a nebula before the temperature has converged.
  for (int variant = 0; variant < 2; ++variant) {
    PhaseRun p(30, 1e-3, 1);
    ConvergenceTestCall c;
    c.K = variant == 0 ? 6 : 5;
    c.OPTNEB = variant == 1;
    c.NITB = 3;
    p.run(c, 30, [](int) { return 5.0; });
    EXPECT_EQ(p.LASTIT, 29);
    EXPECT_FALSE(p.CONVOK);
    EXPECT_EQ(p.mem.TAUOLD, 0.0);
    EXPECT_EQ(p.out.text(), "");
  }
  PhaseRun p(30, 1e-3, 1);
  ConvergenceTestCall c;
  c.K = 5;
  c.OPTNEB = c.TCONV = true;
  p.run(c, 30, [](int) { return 5.0; });
  EXPECT_EQ(p.LASTIT, 3);
}

TEST(ConvergenceControl, messages_of_the_test) {
  PhaseRun p(30, 1e-3, 12);
  ConvergenceTestCall c;
  c.K = 5;
  c.NITC = 2;
  c.NITB = 2;
  p.run(c, 30, [](int) { return 100.0; });
  EXPECT_EQ(p.out.text(),
            "\n CONV.-NITC : NITB, NITC, NIT=    2   2  11  TAUN1=  2.0000\n\n"
            "\n CONV.-NITC : NITB, NITC, NIT=    2   2  12  TAUN1=  2.0000\n\n"
            "\n*CONV.-NITB*: NITB, NITC, NIT=    2   2  13  TAUN2=  2.0000\n\n");
}

// A grid of 8 frequencies, FRQLIM(2) at the third, with edges of hydrogen
// (stage 1) at frequency 5 and of an unknown symbol at 7.
struct SelectionRig {
  std::unique_ptr<FREQGRID> fg = std::make_unique<FREQGRID>();
  GRIDLAB lab;
  std::unique_ptr<EdgeList> edges = std::make_unique<EdgeList>();
  core::Array1<std::string> STRING1{NELEM};
  std::unique_ptr<atomic::IONCAT> ioncat = std::make_unique<atomic::IONCAT>();
  AliLevelCounts counts;
  std::unique_ptr<ALISEL> alisel = std::make_unique<ALISEL>();
  int NTZ = 6;
  SelectionRig() {
    fg->NF = 8;
    for (int k = 1; k <= 8; ++k) fg->FREQ(k) = 1e4 * k;
    fg->FRQLIM(2) = fg->FREQ(3);
    for (int k = 1; k <= 8; ++k) lab.NEFREQ(k) = k >= 7 ? 2 : k >= 5 ? 1 : 0;
    STRING1(1) = " H";
    STRING1(2) = "HE";
    edges->EDSYM(1) = " H";
    edges->EDION(1) = 1;
    edges->EDSYM(2) = "XX";
    edges->EDION(2) = 2;
    ioncat->IONSTG(1) = 1;
    ioncat->IONSTG(2) = 1;
  }
  EdgeSelection sel() { return EdgeSelection{*edges, STRING1, *ioncat, counts, *alisel}; }
};

TEST(ConvergenceControl, thin_depth_and_edge_jumps_of_the_selection) {
  struct Case {
    std::vector<double> tau3;  // TAUCONT(3, 1..6) at FRQLIM(2)
    int NTEX;
    const char* line;
  };
  const std::vector<Case> cases = {
      {{40, 9, 2, 0.5, 0.3, 0.1}, 5, " NTEX =   5   TAUNR(  3,  6) =       0.10 TAUNR(  3,  5) =       0.30\n"},
      {{0.4, 0.3, 0.2, 0.1, 0.05, 0.01}, 1, ""},
      {{9, 8, 7, 6, 5, 4}, 1, ""},  // none below 0.5: the innermost point
      {{9, 8, 7, 6, 5, 0.2}, 6, " NTEX =   6   TAUNR(  3,  7) =       0.00 TAUNR(  3,  6) =       0.20\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.NTEX);
    SelectionRig r;
    for (int L = 1; L <= r.NTZ; ++L) r.fg->TAUCONT(3, L) = c.tau3[L - 1];
    core::OutputChannel out;
    EdgeSelection sel = r.sel();
    SELEXTD(3, r.NTZ, *r.fg, r.lab.NEFREQ, sel, out);
    EXPECT_EQ(r.counts.NTEX, c.NTEX);
    EXPECT_EQ(out.text(), c.line);
  }

  SelectionRig r;
  r.counts.NTEX = 4;
  for (int k = 1; k <= 8; ++k)
    for (int L = 1; L <= r.NTZ; ++L) r.fg->TAUCONT(k, L) = k * 0.1 + L;
  r.fg->TAUCONT(5, 4) = 7.5;  // the jump at hydrogen's edge: 7.5 - (0.4 + 4)
  EdgeSelection sel = r.sel();
  core::OutputChannel out;
  for (int k : {4, 5, 6, 7}) SELEXTD(k, r.NTZ, *r.fg, r.lab.NEFREQ, sel, out);
  EXPECT_DOUBLE_EQ(r.alisel->DTAUED(1, 1), 7.5 - 4.4);
  r.alisel->DTAUED(1, 1) = 0.0;
  for (int K = 1; K <= NELEM; ++K)
    for (int J = 1; J <= atomic::KISN; ++J) EXPECT_EQ(r.alisel->DTAUED(K, J), 0.0);  // frequencies 4, 6, 7 change nothing
  EXPECT_EQ(r.counts.NTEX, 4);
  EXPECT_EQ(out.text(), "");

  SelectionRig fresh;  // an edge before the thin depth is known
  EdgeSelection sel2 = fresh.sel();
  EXPECT_EQ(testsupport::stop_text([&] { SELEXTD(5, fresh.NTZ, *fresh.fg, fresh.lab.NEFREQ, sel2, out); }),
            "SELEXTD: THIN DEPTH NOT SET BEFORE THE FIRST EDGE");
}

// COMPTAU hands the frequency to SELEXTD only with SW(1) and from FRQLIM(2)
// on, and runs the test at the convergence frequency.
TEST(ConvergenceControl, comptau_calls_the_selection_and_the_test) {
  struct Case {
    bool SW1;
    int K;
    bool selected;
  };
  for (const Case& k : std::vector<Case>{{true, 3, true}, {true, 2, false}, {false, 3, false}}) {
    SCOPED_TRACE(testing::Message() << k.SW1 << " " << k.K);
    SelectionRig r;
    const int NTZ = r.NTZ;
    auto depth = std::make_unique<DEPTHSTR>();
    TransferDepthGrid dg;
    dg.RTR(NTZ) = 1.0;  // the integration grid ends at the innermost point
    core::Array1<double> OPAF(NDMAX);
    for (int L = 1; L <= NTZ; ++L) {
      depth->RG(L) = 1.0 + 0.5 * (L - 1);
      dg.LRG(L) = std::log10(depth->RG(L));
      OPAF(L) = 0.05 / (depth->RG(L) * depth->RG(L));
    }
    r.lab.IFCONV = k.K;
    r.counts.NTEX = 0;
    ReferenceDepth ref(20.0, true, IterationSchedule{});
    SweepFlags flags;
    ConvergenceTolerances tol;
    tol.EPSCONV = 1e-3;
    tol.ITCMIN = 1;
    ConvergenceMemory mem;
    mem.choice.LCONV = mem.choice.LCONV2 = 1;
    mem.TAUOLD = 0.05 * (1.0 - 1.0 / 3.5) + 3.5 * 0.05 / (3.5 * 3.5);  // this iteration's value
    int LASTIT = 20;
    bool CONVOK = false, LASTBP = false;
    ComptauCall c;
    c.K = k.K;
    c.NITC = 2;
    c.NIT = 5;
    c.NTZ = NTZ;
    c.SW1 = k.SW1;
    EdgeSelection sel = r.sel();
    core::OutputChannel out;
    const double TAUTOT = COMPTAU(
        c, continuum_optical_depth(c.K, NTZ, NTZ, false, OPAF, depth->RG, dg.LRG, dg.RTR, r.fg->TAUCONT), *r.fg,
        r.lab, sel, ref, flags, tol, mem, ConvergenceFlags{LASTIT, CONVOK, LASTBP}, out);
    EXPECT_NEAR(TAUTOT / mem.TAUOLD, 1.0, 1e-12);
    EXPECT_EQ(r.counts.NTEX, k.selected ? 1 : 0);
    EXPECT_EQ(LASTIT, 6);
    EXPECT_TRUE(CONVOK);
    EXPECT_EQ(ref.T0(k.K), r.fg->TAUCONT(k.K, 1));  // raised from zero at LCONV2
    EXPECT_TRUE(flags.LDEPNEW);
  }
}

}  // namespace
