// \brief Jobs of every kind and run mode against stub programs that record
// their run: the step sequence, the output file, the files removed after
// their steps, the dialogs and questions, and the stop at a failing step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/core/job.hpp"
#include "scripted_front_end.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using driver::JobOrigin;
using driver::ModelKind;
using driver::RunMode;
using testsupport::lines_of;
using testsupport::put_text;
using testsupport::slurp;

namespace {

const char* const PROGRAMS[] = {"split", "Mixcomp", "hydro", "Ejectamod", "Nebstruct", "Radtherm", "Nlterun", "Linefit"};

// Each stub appends its name and the first line of its standard input to
// "calls" in the working directory, prints one line, leaves the files its
// program leaves, and ends with the status in "fail.<name>" if there is one.
std::string stub(const std::string& name) {
  std::string leaves;
  if (name == "split") leaves = "for i in 1 2 3 4 5; do echo INP$i > INP$i; done";
  if (name == "hydro" || name == "Ejectamod" || name == "Nebstruct") leaves = "touch OUTRUB";
  if (name == "Ejectamod") leaves += "; touch gp.aux";
  if (name == "Radtherm") leaves = "touch GTOUT";
  return "#!/bin/sh\nread first\necho \"" + name + " $first\" >> ../calls\necho \"output of " + name +
         " on $first\"\n" + leaves + "\nif [ -f ../fail." + name + " ]; then exit $(cat ../fail." + name +
         "); fi\nexit 0\n";
}

struct Model {
  testsupport::ScratchDir dir{"job"};
  fs::path bin = dir / "bin";
  fs::path work = dir / "model";
  driver::Workplace place;
  driver::DriverState state;
  drivertest::ScriptedFrontEnd front;
  driver::ProgramRunner runner{front.listing_window};

  Model() {
    fs::create_directories(bin);
    fs::create_directories(work / "data");
    for (const char* p : PROGRAMS) {
      put_text(bin / p, stub(p));
      ::chmod((bin / p).c_str(), 0755);
    }
    put_text(work / "in.qiv", "# a model\n#*BASIC\n  40000., 4.000,   10.00\n&*\n&*\n#*IX2\n&*\n");
    place = driver::workplace_of(work / "in.qiv", bin, dir / "Ascii-Bin-DataInput", "editor");
    state.cycle.pre_iteration_count = 2;
  }
  driver::JobResult run(JobOrigin origin = JobOrigin::tool_bar) {
    driver::Job job(place, state, front, runner);
    return job.run(origin);
  }
  std::vector<std::string> calls() const { return lines_of(slurp(work / "calls")); }
  bool in_data(const char* f) const { return fs::exists(work / "data" / f); }
  void fail(const std::string& program, int status) const {
    put_text(work / ("fail." + program), std::to_string(status));
  }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(JobPipeline, every_kind_and_run_mode_runs_its_steps_in_order) {
  const Calls pre = {"split #*BASIC", "Mixcomp INP1"};
  const struct {
    ModelKind kind;
    RunMode mode;
    Calls steps;
  } cases[] = {
      {ModelKind::hot_star, RunMode::complete_model,
       {"split #*BASIC", "Mixcomp INP1", "hydro INP2", "Radtherm INP3", "hydro INP5", "Radtherm INP3",
        "hydro INP5", "Radtherm INP3", "Nlterun INP3", "Linefit INP4", "hydro INP4"}},
      {ModelKind::supernova, RunMode::complete_model,
       {"split #*BASIC", "Mixcomp INP1", "Ejectamod INP2", "Radtherm INP3", "Ejectamod INP5", "Radtherm INP3",
        "Ejectamod INP5", "Radtherm INP3", "Nlterun INP3", "Ejectamod INP4"}},
      {ModelKind::nebula, RunMode::complete_model,
       {"split #*BASIC", "Mixcomp INP1", "Nebstruct INP2", "Radtherm INP3", "Nebstruct INP5", "Radtherm INP3",
        "Nebstruct INP5", "Radtherm INP3", "Nlterun INP3"}},
      {ModelKind::hot_star, RunMode::pre_iteration,
       {"split #*BASIC", "Mixcomp INP1", "hydro INP2", "Radtherm INP3", "hydro INP5", "Radtherm INP3",
        "hydro INP5", "Radtherm INP3"}},
      {ModelKind::hot_star, RunMode::hydrodynamics_only, {"split #*BASIC", "Mixcomp INP1", "hydro INP2"}},
      {ModelKind::supernova, RunMode::hydrodynamics_only, {"split #*BASIC", "Mixcomp INP1", "Ejectamod INP2"}},
  };
  for (const auto& c : cases) {
    Model m;
    m.state.kind = c.kind;
    driver::choose_run_mode(m.state.flags, c.mode);
    const driver::JobResult r = m.run();
    EXPECT_FALSE(r.stopped) << r.stop_message;
    EXPECT_EQ(m.calls(), c.steps) << "kind " << int(c.kind) << " mode " << int(c.mode);
    // The inputs used up and the programs' reports are removed after their
    // steps (those of the cycle after the cycle); the inputs of the NLTE
    // program and the last wind run stay.
    const bool cycle = c.mode != RunMode::hydrodynamics_only;
    for (const char* gone : {"INP", "INP1", "INP2", "GTOUT"})
      EXPECT_FALSE(m.in_data(gone)) << gone << " kind " << int(c.kind) << " mode " << int(c.mode);
    EXPECT_EQ(m.in_data("INP5"), !cycle);
    const bool wind_run_after_cycle = c.mode == RunMode::complete_model && c.kind != ModelKind::nebula;
    EXPECT_EQ(m.in_data("OUTRUB"), !cycle || wind_run_after_cycle);
    EXPECT_TRUE(m.in_data("INP3"));
    // The plot commands of a supernova are removed after its flux plot.
    EXPECT_EQ(m.in_data("gp.aux"), c.kind == ModelKind::supernova && c.mode != RunMode::complete_model);
    // The output file holds the comment-free input first, then every step.
    const std::string out = slurp(m.work / "out.txt");
    EXPECT_EQ(out.substr(0, 36), "#*BASIC\n  40000., 4.000,   10.00\n&*\n");
    EXPECT_NE(out.find("output of " + c.steps.back().substr(0, c.steps.back().find(' '))), std::string::npos);
  }
}

TEST(JobPipeline, pre_iteration_passes_between_the_first_and_last_are_run_quietly) {
  Model m;
  m.state.cycle.pre_iteration_count = 3;
  driver::choose_run_mode(m.state.flags, RunMode::pre_iteration);
  m.run();
  std::vector<std::string> copied;
  for (const auto& l : lines_of(slurp(m.work / "out.txt")))
    if (l.rfind("output of ", 0) == 0) copied.push_back(l.substr(10));
  // All three grey-temperature runs reach the output file, only the last
  // of the three wind runs of the cycle does.
  EXPECT_EQ(copied, (Calls{"split on #*BASIC", "Mixcomp on INP1", "hydro on INP2", "Radtherm on INP3",
                           "Radtherm on INP3", "Radtherm on INP3", "hydro on INP5", "Radtherm on INP3"}));
  const std::string listing = m.front.listing_window.text();
  EXPECT_NE(listing.find("  MITCF-IT=  1\n"), std::string::npos);
  EXPECT_EQ(listing.find("  MITCF-IT=  2\n"), std::string::npos);
  EXPECT_NE(listing.find("  MITCF-IT=  3\n"), std::string::npos);
  EXPECT_EQ(listing.substr(listing.find(" Pre Iteration Cycle:")),
            " Pre Iteration Cycle:\n  MITCF-IT=  1\n  Process - Grey-T+C-Force - \"GREYTEMP\"\n"
            "  Process - Hydrodynamics  - \"STATHYDRO\"\n  MITCF-IT=  3\n"
            "  Process - Grey-T+C-Force - \"GREYTEMP\"\n  Process - Hydrodynamics  - \"STATHYDRO\"\n"
            "  Process - Grey-T+C-Force - \"GREYTEMP\"\n");
}

TEST(JobPipeline, failing_or_missing_program_ends_the_job_with_a_line_that_names_it) {
  const struct {
    const char* program;
    bool remove;  // the program is not installed
    Calls steps;
    const char* message;
  } cases[] = {
      {"Radtherm", false, {"split #*BASIC", "Mixcomp INP1", "hydro INP2", "Radtherm INP3"},
       " Job stopped: Radtherm ended with exit status 1"},
      {"split", false, {"split #*BASIC"}, " Job stopped: split ended with exit status 7"},
      {"Linefit", true,
       {"split #*BASIC", "Mixcomp INP1", "hydro INP2", "Radtherm INP3", "hydro INP5", "Radtherm INP3", "hydro INP5",
        "Radtherm INP3", "Nlterun INP3"},
       " Job stopped: Linefit could not be started: "},
  };
  for (const auto& c : cases) {
    Model m;
    if (c.remove) {
      fs::remove(m.bin / c.program);
    } else {
      m.fail(c.program, std::string(c.program) == "split" ? 7 : 1);
    }
    const driver::JobResult r = m.run();
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.stop_message.rfind(c.message, 0), 0u) << r.stop_message;
    EXPECT_EQ(m.calls(), c.steps) << c.program;
    const auto out = lines_of(slurp(m.work / "out.txt"));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), r.stop_message) << "the output file ends with the stop";
    EXPECT_NE(m.front.output.text().find(r.stop_message), std::string::npos);
    // No plot follows a stopped job; the tool bar is given back.
    EXPECT_EQ(m.front.events.back(), "finished");
    for (const auto& e : m.front.events) EXPECT_NE(e.rfind("plot:", 0), 0u) << e;
  }
}

TEST(JobPipeline, earlier_output_is_kept_under_the_first_free_number) {
  Model m;
  put_text(m.work / "data/INP3", "converged\n");
  put_text(m.work / "data/OCCSEQ", "");
  put_text(m.work / "out.txt", "job 3\n");
  put_text(m.work / "out- 1.txt", "job 1\n");
  put_text(m.work / "out- 3.txt", "job 2\n");
  driver::choose_run_mode(m.state.flags, RunMode::hydrodynamics_only);
  m.run();
  EXPECT_EQ(slurp(m.work / "out- 2.txt"), "job 3\n");
  EXPECT_EQ(slurp(m.work / "out- 1.txt"), "job 1\n");
  EXPECT_EQ(slurp(m.work / "out- 3.txt"), "job 2\n");
  EXPECT_EQ(slurp(m.work / "out.txt").substr(0, 8), "#*BASIC\n");

  // Without a converged model ("OCCSEQ") a tool-bar job overwrites it.
  fs::remove(m.work / "data/OCCSEQ");
  m.run();
  EXPECT_FALSE(fs::exists(m.work / "out- 4.txt"));
  // Every number taken: nothing is renamed.
  testsupport::ScratchDir full("outputs");
  put_text(full / "out.txt", "newest\n");
  for (int n = 1; n <= 99; ++n) put_text(full / ("out-" + std::string(n < 10 ? " " : "") + std::to_string(n) + ".txt"), "");
  EXPECT_FALSE(driver::keep_previous_output(full.path()));
  EXPECT_EQ(slurp(full / "out.txt"), "newest\n");
}

TEST(JobPipeline, first_double_click_job_asks_for_the_parameters_and_runs_the_whole_model) {
  Model m;
  const driver::JobResult r = m.run(JobOrigin::double_click);
  EXPECT_FALSE(r.stopped);
  // No converged model yet: no cycle dialog; a hot star gets the basic
  // parameters; the start is confirmed by double-click and by the question.
  EXPECT_EQ(m.front.events,
            (Calls{"started", "basic dialog", "prompt:    START ?  - double-click  (waits)",
                   "prompt:                         BUSY !         ", "question: Should the model run now",
                   "plot: Utilities/Mfluxps.plt", "finished"}));
  EXPECT_EQ(m.calls().size(), 11u);
}

TEST(JobPipeline, dialogs_and_questions_follow_the_origin_and_the_kind) {
  {  // A complete-model tool-bar job answered "No" waits the queue's hours.
    Model m;
    m.front.answer_yes = false;
    m.front.waiting_hours = 2.5f;
    m.run();
    EXPECT_EQ(m.front.events, (Calls{"started", "prompt:                         BUSY !         ",
                                     "question: Should the model run now", "waiting dialog", "pause: 9000000",
                                     "prompt:  JOB DONE ! - use Tool Bar/double-click ",
                                     "plot: Utilities/Mfluxps.plt", "finished"}));
    EXPECT_NE(m.front.listing_window.text().find(" Waiting Time=   2.50 (Hours)\n\nExternal Jobs:\n"),
              std::string::npos);
  }
  {  // Hours beyond the timer's range are clamped.
    Model m;
    m.front.answer_yes = false;
    m.front.waiting_hours = 1.0e6f;
    m.run();
    EXPECT_NE(std::find(m.front.events.begin(), m.front.events.end(), "pause: 2145600000"), m.front.events.end());
  }
  {  // A supernova double-click job opens the input file in the editor; the
     // cycle dialog comes first once a model exists; after a
     // hydrodynamics-only job the output file is shown.
    Model m;
    m.state.kind = ModelKind::supernova;
    put_text(m.work / "data/INP3", "earlier\n");
    m.front.on_cycle_dialog = [](driver::DriverState& s) {
      driver::choose_run_mode(s.flags, RunMode::hydrodynamics_only);
    };
    m.run(JobOrigin::double_click);
    EXPECT_EQ(m.front.events,
              (Calls{"cycle dialog", "started", "view: in.qiv", "prompt:    START ?  - double-click  (waits)",
                     "prompt:                         BUSY !         ", "view: out.txt", "finished"}));
    EXPECT_EQ(m.calls(), (Calls{"split #*BASIC", "Mixcomp INP1", "Ejectamod INP2"}));
  }
  {  // A spectral-window job whose dialogs are both cancelled runs nothing.
    Model m;
    m.state.flags.spectral_windows = true;
    m.front.on_spectral_dialog = [](driver::DriverState& s) { s.flags = {false, false, false, false}; };
    m.run();
    EXPECT_FALSE(fs::exists(m.work / "calls"));
    EXPECT_EQ(m.front.events, (Calls{"started", "spectral dialog", "cycle dialog",
                                     "prompt:                         BUSY !         ",
                                     "prompt:  JOB DONE ! - use Tool Bar/double-click ", "finished"}));
    const std::string listing = m.front.listing_window.text();
    EXPECT_EQ(listing.substr(listing.find("External Jobs:")),
              "External Jobs:\n  Process - none!\n  Process - none!\n");
  }
}

TEST(JobPipeline, spectral_window_job_restarts_the_nlte_program_alone) {
  Model m;
  put_text(m.work / "data/INP3", "T\n&BASICPARAM\n OSHOCK=F,\n/\n");
  put_text(m.work / "data/OCCSEQ", "");
  put_text(m.work / "data/IX2", "1.E-3, 1.E-2, 1000., 2\n 1., 2., 0.1\n 3., 4., 0.1\n 0.1, 10., 1\n");
  m.state.flags.spectral_windows = true;
  const driver::JobResult r = m.run();
  EXPECT_FALSE(r.stopped) << r.stop_message;
  EXPECT_EQ(m.calls(), (Calls{"Nlterun T"}));
  // One step: the output file holds the rewritten "INP3" and the run.
  EXPECT_EQ(slurp(m.work / "out.txt"), "T\n&BASICPARAM\n OPTNOP=T,\n OSHOCK=F,\n/\noutput of Nlterun on T\n");
  // The complete-model flag stays set through a spectral-window command,
  // so the start is asked for.
  EXPECT_EQ(m.front.events, (Calls{"started", "spectral dialog", "prompt:                         BUSY !         ",
                                   "question: Should the model run now", "prompt:  JOB DONE ! - use Tool Bar/double-click ",
                                   "plot: Utilities/Mwsrps.plt", "finished (spectral windows possible)"}));
}

TEST(JobPipeline, thread_trace_line_names_the_job_thread_by_its_kind) {
  const struct {
    driver::ThreadIds::Kind kind;
    const char* expected;
  } cases[] = {
      {driver::ThreadIds::Kind::idle, "  Main_TId=       100 NFirst_TId =       201 ihFirstT=    140000000000"},
      {driver::ThreadIds::Kind::tool_bar, "  Main_TId=       100 New_TId =       201 ihThread=    140000000000"},
      {driver::ThreadIds::Kind::other, "  Main_TId=       100 None    =       201 ihMainTh=    140000000000"},
  };
  for (const auto& c : cases) {
    driver::ThreadIds ids;
    ids.kind = c.kind;
    ids.main_id = 100;
    ids.id = 201;
    ids.handle = 140000000000ULL;
    EXPECT_EQ(driver::thread_trace_line(ids), c.expected);
  }
}

// A job's listing that cannot be written (a full disk) fails the job at the
// first step although every program ends well: the record of the run would
// be lost.
TEST(JobPipeline, listing_that_cannot_be_written_ends_the_job) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Model m;
  fs::create_symlink("/dev/full", m.work / "out.txt");
  driver::choose_run_mode(m.state.flags, RunMode::hydrodynamics_only);
  const driver::JobResult r = m.run();
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.stop_message.rfind(" Job stopped: the output of split is lost: the output file ", 0), 0u)
      << r.stop_message;
  EXPECT_NE(r.stop_message.find("out.txt cannot be written"), std::string::npos) << r.stop_message;
  EXPECT_EQ(m.calls(), Calls{"split #*BASIC"});
  // The failed write is reported once, not once per chunk.
  const std::string listing = m.front.listing_window.text();
  EXPECT_EQ(listing.find(" Error "), listing.rfind(" Error ")) << listing;
}

// The job holds the model folder for all its steps: a second job (here this
// process, holding the folder as a running job does) refuses to start before
// it touches "out.txt" or the input; the job's own programs run under its
// hold (the real split takes the folder's lock itself).
TEST(JobPipeline, model_folder_is_held_by_one_job_and_its_own_programs) {
  {
    Model m;
    put_text(m.work / "out.txt", "the listing of the running job\n");
    put_text(m.work / "data/INP3", "converged\n");
    const std::string input = slurp(m.work / "in.qiv");
    const int fd = ::open((m.work / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    driver::choose_run_mode(m.state.flags, RunMode::hydrodynamics_only);
    const driver::JobResult r = m.run(JobOrigin::double_click);
    ::close(fd);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.stop_message, " Job stopped: MODEL FOLDER IN USE: " + fs::canonical(m.work / "data").string());
    EXPECT_EQ(slurp(m.work / "out.txt"), "the listing of the running job\n");
    EXPECT_FALSE(fs::exists(m.work / "out- 1.txt"));
    EXPECT_EQ(slurp(m.work / "in.qiv"), input);
    EXPECT_FALSE(m.in_data("INP"));
    EXPECT_FALSE(fs::exists(m.work / "calls"));
  }
  {
    Model m;
    fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "data/sample/in.qiv", m.work / "in.qiv",
                  fs::copy_options::overwrite_existing);
    fs::remove(m.bin / "split");
    fs::create_symlink(fs::path(CORVANE_BIN_DIR) / "split", m.bin / "split");
    driver::choose_run_mode(m.state.flags, RunMode::hydrodynamics_only);
    const driver::JobResult r = m.run();
    EXPECT_FALSE(r.stopped) << r.stop_message;
    EXPECT_NE(slurp(m.work / "out.txt").find(" SPLIT: DONE"), std::string::npos) << slurp(m.work / "out.txt");
    // The hold ends with the job.
    const int fd = ::open((m.work / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
  }
}
