// \brief The NLTE iteration of a pass, the pass at fixed radiation field and
// the blocking passes with stand-in subsystems: iterations per phase,
// limits, convergence, the element windows and their electrons, the
// iterations of a depth point, the printed reports, and the pass counts
// with the additional passes and the files they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <string>

#include "core/fatal.hpp"
#include "core/parallel.hpp"

#include "nlterun/control/blocking_passes.hpp"
#include "nlterun/control/iteration_phases.hpp"
#include "nlterun/control/rate_equations.hpp"
#include "rig.hpp"
#include "support/model_run.hpp"

namespace {

using namespace nlte;
using namespace testsupport;
namespace fs = std::filesystem;

// The iterations that the sweeps of phase NITC ran.
std::vector<int> iterations(const FakeTransfer& t, int NITC) {
  std::vector<int> nit;
  for (const auto& s : t.sweeps)
    if (s.NITC == NITC) nit.push_back(s.NIT);
  return nit;
}

std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

TEST(NlteIteration, phases_run_to_their_limits_in_the_first_and_in_later_passes) {
  const struct {
    const char* name;
    int NITB, ITB1, ITB3;
    std::vector<int> phase1, phase2;
    const char* line;
  } cases[] = {
      {"first pass", 0, 2, 30, range(1, 100), range(1, 30), " TRUCONT-LOOP 21:  NITB= 0 NITC= 1 ITMIN=  1 ITLIMIT= 100"},
      {"later pass", 1, 2, 30, {}, range(10, 30), " TRUCONT-LOOP 21:  NITB= 1 NITC= 2 ITMIN= 10 ITLIMIT=  30"},
      {"later pass with both phases", 1, 1, 30, range(1, 100), range(1, 30), ""},
      {"shorter phase 2", 3, 2, 20, {}, range(10, 20), "TRUCONT:  NITB= 3  NITC= 2 ITLIMIT= 30 --->  20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlRig rig;
    rig.s->run.flags.NITB = c.NITB;
    rig.s->opt.modopt.ITB1 = c.ITB1;
    rig.s->opt.modopt.ITB3 = c.ITB3;
    rig.TRUCONT();
    EXPECT_EQ(iterations(rig.transfer, 1), c.phase1);
    EXPECT_EQ(iterations(rig.transfer, 2), c.phase2);
    if (*c.line) {
      EXPECT_TRUE(has_line(rig.out.text(), c.line)) << rig.out.text();
    }
    EXPECT_EQ(rig.s->run.flags.NITC, 2);
    EXPECT_EQ(rig.transfer.sweeps.front().ITLIMIT, c.phase1.empty() ? c.phase2.back() : 100);
  }
}

TEST(NlteIteration, convergence_ends_the_phase_two_iterations_later_and_says_so) {
  ControlRig rig;
  rig.transfer.converge_after = 5;  // the test succeeds in the fifth iteration of each phase
  rig.TRUCONT();
  EXPECT_EQ(iterations(rig.transfer, 1), range(1, 7));
  EXPECT_EQ(iterations(rig.transfer, 2), range(1, 7));
  const auto lines = lines_of(rig.out.text());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "     CONVERGENCY IS ACHIEVED !"), 2);
  EXPECT_TRUE(has_line(rig.out.text(), " IN NITB=     0 ITERATION     5 COMPLETED"));
}

TEST(NlteIteration, element_windows_add_up_the_electrons_of_all_elements) {
  ControlRig rig;
  rig.transfer.converge_after = 11;  // phase 2 runs iterations 1 to 13, across KILL4 = 10
  rig.TRUCONT();
  auto elements = [&](int NITC, int NIT, int L) {
    std::vector<int> k;
    for (const auto& s : rig.rates.solves)
      if (s.NITC == NITC && s.NIT == NIT && s.L == L) k.push_back(s.K);
    return k;
  };
  // ICALC is H, He, C, N, O, Ne, Mg, Si, S; the stage choice keeps H, He, C,
  // N and O.
  EXPECT_EQ(elements(1, 3, 4), (std::vector<int>{1, 2}));
  EXPECT_EQ(elements(2, 9, 4), (std::vector<int>{6, 7, 8}));
  EXPECT_EQ(elements(2, 10, 4), (std::vector<int>{1, 2, 6, 7, 8}));
  // Phase 1 counts the electrons of H and He (1 + 2 per hydrogen nucleus in
  // the stand-in); phase 2 adds C, N and O to them, or counts all five.
  for (int L = 1; L <= 7; ++L) {
    EXPECT_EQ(rig.s->iter.phase.ENE1(L), 3.0);
    EXPECT_EQ(rig.s->setup.depthstr.EDENH(L), 24.0);
    EXPECT_EQ(rig.s->iter.phase.EDSAVE(L), 24.0);
  }
  // SETSW goes on where phase 2 first treats every element.
  for (const auto& s : rig.rates.solves) {
    if (s.NITC == 2 && s.NIT == 10) {
      EXPECT_EQ(s.SETSW, s.L == 1) << s.L;
    }
  }
}

TEST(NlteIteration, detailed_report_at_the_boundaries_in_the_final_iteration_of_the_last_pass) {
  const struct {
    int NITB;
    int IER;
    int reports;
  } cases[] = {{25, 2, 2}, {24, 2, 0}, {25, 1, 0}};
  for (const auto& c : cases) {
    ControlRig rig;
    rig.s->run.flags.NITB = c.NITB;
    rig.rates.IER = c.IER;
    rig.transfer.converge_after = 3;
    rig.TRUCONT();
    // The phase of the later pass runs iterations 10 to 14; 14 is the final one.
    ASSERT_EQ(rig.rates.reports.size(), static_cast<std::size_t>(c.reports)) << c.NITB << " " << c.IER;
    if (c.reports) {
      EXPECT_EQ(rig.rates.reports[0], std::make_pair(14, 1));
      EXPECT_EQ(rig.rates.reports[1], std::make_pair(14, 7));
      EXPECT_TRUE(has_line(rig.out.text(),
                           "TRUCONT:      NIT= 14  NT=  7  N(H)=0.14E+12   W=0.71E-01  N(E)/N(H)=0.2400E+02  "
                           "(INPUT FOR H.D. PROGRAM)  TEMP=  36500."))
          << rig.out.text();
      EXPECT_EQ(rig.rates.detail_DEPC, 2 * 5);
    }
  }
}

// Rate equations with the depth-parallel face that keep their work per
// depth point: each set-up and solution prints what it was called with to
// the channel it is given, the solution counts the element's electrons,
// and the solution of element K at depth L in iteration NIT of phase NITC
// stops the run when that is `stop_at`.
class SideBySideRates final : public RateEquations, public DepthParallelRates {
 public:
  std::array<int, 4> stop_at{};  // NITC, NIT, K, L
  bool mixed_up = false;         // a depth point's kept work came back to another one
  int slow_depth = 0;            // a depth point whose solutions take a millisecond each

  void PARTY(const core::Array1<double>&, core::Array3<double>&, bool) override {}
  void EQUION(int, core::Array1<double>&, core::Array1<double>&, StartIonisation&, core::Array1<int>&, bool) override {}
  void SETION(int, int, int, int, int, int, const core::Array1<int>&) override {}
  bool included(int K) const override { return K == 1 || K == 2 || K == 6 || K == 7 || K == 8; }
  void SETNLTE(int K, int NIT, int L, const Switches& EXSW, bool SETSW, bool ITPREV,
               core::OutputChannel& out) override {
    out.line("SETNLTE K=" + std::to_string(K) + " L=" + std::to_string(L) + " NIT=" + std::to_string(NIT) +
             " SETSW=" + std::to_string(SETSW) + " ITPREV=" + std::to_string(ITPREV) +
             " EXSW2=" + std::to_string(EXSW[1]));
  }
  StageSolution OCCNUM(int K, int L, int NITC, int NIT, double& ENEW, bool, core::OutputChannel& out) override {
    if (stop_at == std::array<int, 4>{NITC, NIT, K, L}) core::fatal("OCCNUM: STOP");
    if (L == slow_depth) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ENEW += K * (1.0 + 0.01 * L);
    out.line("OCCNUM K=" + std::to_string(K) + " L=" + std::to_string(L) + " ENEW=" + std::to_string(ENEW));
    StageSolution sol;
    sol.P[0] = K + 1e-3 * L;
    sol.IER = 2;
    return sol;
  }
  void SELOPA(int, int, int, int, int, const Switches&, int) override {}
  void SELEX(int, int, int) override {}
  void OCCFF(int, int, const std::array<double, 9>&, int, int) override {}
  void OCCFF_iteration(int, int) override {}
  void OCCFF_depth(int) override {}
  void DEPC(int, int, int, int&) override {}
  void DEPOUT(int NIT, int L, core::OutputChannel& out) override {
    out.line("DEPOUT L=" + std::to_string(L) + " NIT=" + std::to_string(NIT));
  }

  void work_ahead(const std::vector<int>&, int, const Switches&, bool, bool) override {}
  void drop_ahead() override {}
  int strong_lines(int) const override { return 0; }
  void keep(int L, ElementKeep& into) const override { into.XVEC(1) = L; }
  void put_back(int L, ElementKeep& kept) override { mixed_up = mixed_up || kept.XVEC(1) != L; }
};

// What the NLTE iteration leaves of a nebula model (every depth point
// reported) on the given threads, the depth points run ahead of their
// steps when `ahead`; the excited-level selection of iteration 5 of phase
// 2 ends a run-ahead at depth point 4, and iteration 10 (KILL4) turns the
// set-up switch on at depth point 1 only.
// The listing without the CPU stopwatch's reports: they carry the time
// the process has taken, and the stopwatch's first call prints none.
std::string without_cpu_reports(const std::string& text) {
  const std::string stars = std::string(17, ' ') + std::string(30, '*');
  std::string kept;
  for (const auto& line : lines_of(text))
    if (line != stars && line.find("CPU-TIME: ") == std::string::npos) kept += line + "\n";
  return kept;
}

// The parallel loops' thread count for one scope.
struct ThreadCount {
  explicit ThreadCount(int threads) : before(core::set_parallel_threads(threads)) {}
  ~ThreadCount() { core::set_parallel_threads(before); }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;
  int before;
};

struct SideBySideRun {
  std::string listing;
  bool stopped = false, mixed_up = false;
  std::vector<double> EDENH, ENE1;
};
SideBySideRun side_by_side_run(int threads, bool ahead, const std::array<int, 4>& stop_at = {}) {
  const ThreadCount restore(threads);
  ControlRig rig;
  rig.s->opt.blkpar.OPTNEB = true;
  rig.s->opt.modopt.OPTALEX = true;
  rig.s->rates.alicount.NTEX = 4;
  rig.transfer.converge_after = 9;
  SideBySideRates rates;
  rates.stop_at = stop_at;
  const Subsystems sub{rates, rig.transfer, rig.formal, ahead ? &rates : nullptr};
  const PassBlocks b = pass_blocks(*rig.s);
  PhaseTargets to = b.phase_targets();
  SideBySideRun r;
  try {
    TRUCONT(b.phase_inputs(), to, sub, rig.files, rig.out);
  } catch (const core::Stop&) {
    r.stopped = true;
  }
  r.listing = without_cpu_reports(rig.out.text());
  r.mixed_up = rates.mixed_up;
  for (int L = 1; L <= 7; ++L) {
    r.EDENH.push_back(rig.s->setup.depthstr.EDENH(L));
    r.ENE1.push_back(rig.s->iter.phase.ENE1(L));
  }
  return r;
}

TEST(NlteIteration, depth_points_run_ahead_on_four_threads_leave_the_run_in_depth_order) {
  const SideBySideRun order = side_by_side_run(1, false);
  const SideBySideRun ahead = side_by_side_run(4, true);
  ASSERT_FALSE(order.stopped);
  // The stand-in's lines are there: every depth point was reported.
  ASSERT_TRUE(has_line(order.listing, "SETNLTE K=8 L=7 NIT=5 SETSW=0 ITPREV=1 EXSW2=1")) << order.listing;
  ASSERT_TRUE(has_line(order.listing, "SETNLTE K=1 L=1 NIT=10 SETSW=1 ITPREV=1 EXSW2=0")) << order.listing;
  EXPECT_FALSE(ahead.stopped);
  EXPECT_FALSE(ahead.mixed_up);
  EXPECT_EQ(ahead.listing, order.listing);
  EXPECT_EQ(ahead.EDENH, order.EDENH);
  EXPECT_EQ(ahead.ENE1, order.ENE1);
}

TEST(NlteIteration, a_stop_in_a_depth_point_run_ahead_leaves_the_listing_of_the_run_in_depth_order) {
  // Helium at depth point 5 in iteration 3 of phase 1: depth points 6 and
  // 7 have run ahead by then, and what they printed is not written.
  const std::array<int, 4> stop{1, 3, 2, 5};
  const SideBySideRun order = side_by_side_run(1, false, stop);
  const SideBySideRun ahead = side_by_side_run(4, true, stop);
  ASSERT_TRUE(order.stopped);
  const auto lines = lines_of(order.listing);
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.back(), "SETNLTE K=2 L=5 NIT=3 SETSW=0 ITPREV=1 EXSW2=0");
  EXPECT_TRUE(ahead.stopped);
  EXPECT_EQ(ahead.listing, order.listing);
}

// The iterations that FIXCONT ran at depth point L.
int fixed_iterations(const FakeRates& r, int L) {
  int n = 0;
  for (const auto& s : r.solves)
    if (s.NITC == 0 && s.L == L && s.K == 1) n = std::max(n, s.NIT);
  return n;
}

TEST(FixedField, a_depth_point_ends_the_iteration_after_four_elements_settled) {
  const struct {
    const char* name;
    std::map<int, int> settle_at;
    int iterations;
  } cases[] = {
      {"four settle in iteration 4", {{1, 2}, {2, 3}, {6, 3}, {7, 4}}, 5},
      {"four at once", {{1, 1}, {2, 1}, {6, 1}, {7, 1}}, 2},
      {"five settle, never exactly four", {{1, 1}, {2, 1}, {6, 1}, {7, 1}, {8, 1}}, 11},
      {"none settles", {}, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlRig rig;
    rig.s->opt.nltectl.OPTCONT = false;
    rig.rates.settle_at = c.settle_at;
    rig.FIXCONT();
    for (int L = 1; L <= 7; ++L) EXPECT_EQ(fixed_iterations(rig.rates, L), c.iterations) << L;
    // Without the iteration before it, the pass counts the electrons of all
    // ten elements with model atoms.
    EXPECT_EQ(rig.s->setup.depthstr.EDENH(3), 1.0 + 2 + 6 + 7 + 8 + 10 + 12 + 14 + 16 + 26);
  }
}

TEST(FixedField, computed_elements_wait_two_iterations_after_the_nlte_iteration) {
  ControlRig rig;
  rig.rates.settle_at = {{1, 1}, {2, 1}, {6, 1}, {7, 1}};
  rig.FIXCONT();
  // Iterations 1 and 2 solve only elements the stage choice left out.
  for (const auto& s : rig.rates.solves) {
    EXPECT_TRUE(s.NIT >= 3 || !rig.rates.included(s.K)) << s.NIT << " " << s.K;
    EXPECT_EQ(s.ITPREV, true);
    EXPECT_EQ(s.SETSW, s.L == 1 && (s.NIT == 1 || s.NIT == 3));
  }
  EXPECT_EQ(fixed_iterations(rig.rates, 1), 4);
}

TEST(FixedField, reports_and_occupation_files_only_in_the_last_pass) {
  const struct {
    int NTZ, NITB;
    std::vector<int> reported;
  } cases[] = {
      {21, 25, {1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19, 20}},
      {41, 25, {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40}},
      {7, 25, {1, 2, 3, 4, 5, 6, 7}},
      {7, 24, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "NTZ " << c.NTZ << " NITB " << c.NITB);
    ControlRig rig(c.NTZ);
    rig.s->run.flags.NITB = c.NITB;
    rig.rates.settle_at = {{1, 1}, {2, 1}, {6, 1}, {7, 1}};
    rig.FIXCONT();
    std::vector<int> reported;
    for (const auto& r : rig.rates.reports) reported.push_back(r.second);
    EXPECT_EQ(reported, c.reported);
    const bool last = c.NITB == 25;
    EXPECT_EQ(fs::exists(rig.dir / "OCCSEQ"), last);
    EXPECT_EQ(fs::exists(rig.dir / "ODQSEQ"), last);
    EXPECT_EQ(has_line(rig.out.text(), " FIXCONT:"), last);
    rig.units.SUBCLOS();
    // The ionisation report holds every depth point's final iteration.
    const std::string iontest = slurp(rig.dir / "IONTEST");
    EXPECT_NE(iontest.find(" Depth Point:     1  39500."), std::string::npos);
    EXPECT_EQ(lines_of(iontest).size(), static_cast<std::size_t>(c.NTZ * (1 + 10)));
  }
}

// Two passes at fixed radiation field of a nebula model (every depth point
// reported) on the given threads, the depth points beyond the first as
// items of the parallel loop; depth point 6 is the slowest. Keeps the
// listing, whether the run stopped, and the seconds the first pass timed.
struct FixedFieldRun {
  std::string listing;
  bool stopped = false;
  std::vector<double> seconds;
};
FixedFieldRun fixed_field_run(int threads, const std::array<int, 4>& stop_at) {
  const ThreadCount restore(threads);
  ControlRig rig;
  rig.s->opt.blkpar.OPTNEB = true;
  SideBySideRates rates;
  rates.slow_depth = 6;
  const Subsystems sub{rates, rig.transfer, rig.formal, &rates};
  const PassBlocks b = pass_blocks(*rig.s);
  PhaseTargets to = b.phase_targets();
  FixedFieldRun r;
  try {
    FIXCONT(b.phase_inputs(), to, sub, rig.files, rig.out);
    for (int L = 1; L <= 7; ++L) r.seconds.push_back(rig.s->iter.phase.FIXSEC(L));
    rates.stop_at = stop_at;
    FIXCONT(b.phase_inputs(), to, sub, rig.files, rig.out);
  } catch (const core::Stop&) {
    r.stopped = true;
  }
  r.listing = without_cpu_reports(rig.out.text());
  return r;
}

TEST(FixedField, depth_points_handed_out_costliest_first_leave_the_serial_listing_and_stop) {
  const std::array<int, 4> none{}, helium_at_5{0, 4, 2, 5};
  for (const auto& stop : {none, helium_at_5}) {
    SCOPED_TRACE(stop == none ? "no stop" : "stop at depth point 5 in the second pass");
    const FixedFieldRun serial = fixed_field_run(1, stop);
    const FixedFieldRun four = fixed_field_run(4, stop);
    ASSERT_EQ(serial.stopped, stop != none);
    // Every depth point ran its eleven iterations (none settles here).
    ASSERT_NE(serial.listing.find("SETNLTE K=8 L=7 NIT=11 "), std::string::npos) << serial.listing;
    EXPECT_EQ(four.stopped, serial.stopped);
    EXPECT_EQ(four.listing, serial.listing);
    // The first pass timed every depth point beyond the first; the slow one
    // is handed out first in the second pass.
    ASSERT_EQ(four.seconds.size(), 7u);
    EXPECT_EQ(four.seconds[0], 0.0);
    for (int L = 2; L <= 7; ++L) EXPECT_GT(four.seconds[static_cast<std::size_t>(L - 1)], 0.0) << L;
    for (const int L : {2, 3, 4, 5, 7}) EXPECT_GT(four.seconds[5], four.seconds[static_cast<std::size_t>(L - 1)]) << L;
  }
}

struct PassCase {
  const char* name;
  int ITBLOCK, NOPTBM;
  bool OPTBADD, OPTLB2;
  int converged_in;  // pass in which the passes converge, -1 for none
  int passes;
  std::vector<int> blockfact_after;  // passes after which BLOCKFACT ran
};

TEST(BlockingPasses, pass_counts_and_additional_passes) {
  const PassCase cases[] = {
      {"defaults", 25, 1, true, true, -1, 27, {25}},
      {"two additional passes", 25, 2, true, true, -1, 28, {25, 26}},
      {"passes converged in pass 20", 25, 1, true, true, 20, 22, {20}},
      {"no additional passes allowed", 25, 1, false, true, -1, 26, {}},
      {"no additional pass asked", 25, 0, true, true, -1, 26, {}},
      {"without line blocking", 0, 1, false, false, -1, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlRig rig;
    MODOPT& m = rig.s->opt.modopt;
    m.ITBLOCK = c.ITBLOCK;
    m.OPTLB2 = c.OPTLB2;
    rig.s->opt.blkpar.NOPTBM = c.NOPTBM;
    rig.s->opt.blkpar.OPTBADD = c.OPTBADD;
    rig.transfer.converge_after = 1;
    rig.transfer.passes_converge_in = c.converged_in;
    rig.rates.settle_at = {{1, 1}, {2, 1}, {6, 1}, {7, 1}};
    rig.NLTEOCN();

    std::vector<int> passes;
    for (const auto& s : rig.transfer.sweeps)
      if (passes.empty() || passes.back() != s.NITB) passes.push_back(s.NITB);
    EXPECT_EQ(passes, range(0, c.passes - 1));
    EXPECT_EQ(rig.transfer.blocking_starts, c.blockfact_after);
    // Each BLOCKFACT runs the formal solution in blocking mode, with the
    // ion-slot arrays released; so does every sampling of the line list.
    EXPECT_EQ(rig.formal.calls.size(), c.blockfact_after.size());
    for (const auto& f : rig.formal.calls) EXPECT_EQ(f, std::make_pair(true, false));
    EXPECT_EQ(rig.transfer.lineb.size(), c.OPTLB2 ? static_cast<std::size_t>(c.passes) : 0u);
    for (const auto& l : rig.transfer.lineb) EXPECT_FALSE(l.second);
    EXPECT_FALSE(rig.s->iter.work.slots.has_value());
    EXPECT_EQ(rig.s->run.flags.OPTBLOCK, !c.blockfact_after.empty());
    // The occupation files hold the last pass.
    auto occ = std::make_unique<OCCDAT>();
    EXPECT_EQ(files::read_level_table(rig.dir / "OCCSEQ", occ->OCC), 7);
    EXPECT_EQ(occ->OCC(3, 6, 5), occupation(3, 6, 5, c.passes - 1, 4));
    // BLOCKFACT renews the line-force record with one value from point 1.
    if (!c.blockfact_after.empty()) {
      const auto r6 = rig.files.tmodel.read_line_force_table(7);
      EXPECT_EQ(r6.NX(), 1);
      EXPECT_EQ(r6.IXFM, 1);
      EXPECT_TRUE(fs::exists(rig.dir / "FINFIELD"));
    }
  }
}

TEST(BlockingPasses, sampled_opacity_enters_from_the_second_pass_or_from_an_earlier_runs_file) {
  for (bool OPTSIN : {false, true}) {
    SCOPED_TRACE(OPTSIN);
    ControlRig rig;
    rig.s->opt.modopt.ITBLOCK = 1;
    rig.s->opt.blkpar.NOPTBM = 0;
    rig.s->opt.modopt.OPTSIN = OPTSIN;
    rig.transfer.converge_after = 1;
    rig.rates.settle_at = {{1, 1}, {2, 1}, {6, 1}, {7, 1}};
    rig.NLTEOCN();
    ASSERT_EQ(rig.transfer.sweeps.back().NITB, 1);
    EXPECT_EQ(rig.transfer.sweeps.front().BLKON, OPTSIN);
    EXPECT_TRUE(rig.transfer.sweeps.back().BLKON);
    EXPECT_FALSE(rig.s->run.flags.OPTBL1);
  }
}

// With OPT6 the first pass starts in phase 2 at KILL4; from the first
// blocking pass on the restart is off for the run, and a later pass starts
// in the phase ITB1 asks for. The option stays as read.
TEST(BlockingPasses, restart_at_kill4_holds_for_the_first_pass_only_and_leaves_the_option_as_read) {
  ControlRig rig;
  MODOPT& m = rig.s->opt.modopt;
  m.ITBLOCK = 1;
  m.ITB1 = 1;
  m.OPT6 = true;
  rig.s->opt.blkpar.NOPTBM = 0;
  rig.s->run.start_from(rig.s->opt);
  rig.transfer.converge_after = 1;
  rig.rates.settle_at = {{1, 1}, {2, 1}, {6, 1}, {7, 1}};
  rig.NLTEOCN();
  const auto& sw = rig.transfer.sweeps;
  ASSERT_FALSE(sw.empty());
  EXPECT_EQ(sw.front().NITB, 0);
  EXPECT_EQ(sw.front().NITC, 2);
  EXPECT_EQ(sw.front().NIT, m.KILL4);
  const auto later = std::find_if(sw.begin(), sw.end(), [](const auto& c) { return c.NITB == 1; });
  ASSERT_NE(later, sw.end());
  EXPECT_EQ(later->NITC, 1);
  EXPECT_EQ(later->NIT, 1);
  EXPECT_FALSE(rig.s->run.flags.OPT6);
  EXPECT_TRUE(rig.s->opt.modopt.OPT6);
}

}  // namespace
