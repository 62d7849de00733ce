// \brief The program runner against small shell programs: large input and
// output at once, the output file's modes, exit status, missing program and
// input, the child's directory, and ending a running child.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "driver/core/program_runner.hpp"
#include "scripted_front_end.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using driver::JobOutput;
using driver::OutputMode;
using driver::ProgramRunner;
using driver::RunRequest;
using driver::RunResult;
using drivertest::RecordingWindow;
using testsupport::put_text;
using testsupport::slurp;

namespace {

fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  put_text(p, "#!/bin/sh\n" + body + "\n");
  ::chmod(p.c_str(), 0755);
  return p;
}

struct Bench {
  testsupport::ScratchDir dir{"runner"};
  RecordingWindow listing, window;
  ProgramRunner runner{listing};
  JobOutput output{dir / "out.txt"};

  RunResult run(const fs::path& program, const std::string& input_name, OutputMode mode, bool copy = true) {
    return runner.run(RunRequest{program, dir / input_name, dir.path(), copy, mode}, output, window);
  }
};

}  // namespace

TEST(ProgramRunner, child_echoing_megabytes_of_input_finishes_and_everything_arrives_in_order) {
  Bench b;
  // cat writes what it reads while it reads: neither pipe may wait for the
  // other side to finish first.
  std::string input;
  for (int i = 0; input.size() < 6'000'000; ++i) input += "line " + std::to_string(i) + " of the standard input\n";
  put_text(b.dir / "INP", input);
  const RunResult r = b.run(script(b.dir.path(), "echo_all", "exec cat"), "INP", OutputMode::create_and_close);
  ASSERT_EQ(r.kind, RunResult::Kind::exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(slurp(b.dir / "out.txt") == input + input) << "echoed input first, then the program's output";
  EXPECT_EQ(b.window.text().size(), 2 * input.size());
  EXPECT_FALSE(b.output.is_open());
}

TEST(ProgramRunner, exit_status_and_signal_are_read) {
  const struct {
    const char* body;
    RunResult::Kind kind;
    int status;
  } cases[] = {
      {"exit 0", RunResult::Kind::exited, 0},
      {"echo stopping; exit 3", RunResult::Kind::exited, 3},
      {"kill -TERM $$", RunResult::Kind::signalled, 15},
  };
  for (const auto& c : cases) {
    Bench b;
    put_text(b.dir / "INP", "x\n");
    const RunResult r = b.run(script(b.dir.path(), "prog", c.body), "INP", OutputMode::create_and_close);
    EXPECT_EQ(r.kind, c.kind) << c.body;
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.succeeded(), c.status == 0 && c.kind == RunResult::Kind::exited) << c.body;
  }
}

TEST(ProgramRunner, missing_program_is_reported_and_the_echoed_input_stays) {
  Bench b;
  put_text(b.dir / "INP", "the input\n");
  const RunResult r = b.run(b.dir / "no_such_program", "INP", OutputMode::create_and_close);
  EXPECT_EQ(r.kind, RunResult::Kind::not_started);
  EXPECT_NE(r.reason.find("no_such_program"), std::string::npos) << r.reason;
  EXPECT_EQ(b.listing.text(), " Error     2 from CreateProcess\n");
  EXPECT_EQ(slurp(b.dir / "out.txt"), "the input\n");
}

TEST(ProgramRunner, missing_input_runs_nothing_and_leaves_the_output_file_alone) {
  Bench b;
  put_text(b.dir / "out.txt", "earlier job\n");
  const RunResult r = b.run(script(b.dir.path(), "prog", "touch ran"), "INP9", OutputMode::create);
  EXPECT_EQ(r.kind, RunResult::Kind::no_input);
  EXPECT_FALSE(fs::exists(b.dir / "ran"));
  EXPECT_EQ(slurp(b.dir / "out.txt"), "earlier job\n");
  EXPECT_EQ(b.listing.text(), " Error     2 from CreateIFile\n Inbuf   =" + (b.dir / "INP9").string() + "\n hInFile =-1\n");
}

TEST(ProgramRunner, output_file_modes_make_one_file_per_job) {
  Bench b;
  put_text(b.dir / "out.txt", "the previous job's output\n");
  put_text(b.dir / "INPA", "input A\n");
  put_text(b.dir / "INPB", "input B\n");
  const fs::path prog = script(b.dir.path(), "prog", "read line; echo \"ran on $line\"");
  // First step: created anew with its input at the head; middle steps append
  // their output only; a step without copy reaches only the window; the
  // last closes the file.
  EXPECT_TRUE(b.run(prog, "INPA", OutputMode::create).succeeded());
  EXPECT_TRUE(b.output.is_open());
  EXPECT_TRUE(b.run(prog, "INPB", OutputMode::append).succeeded());
  EXPECT_TRUE(b.run(prog, "INPA", OutputMode::append, false).succeeded());
  EXPECT_TRUE(b.run(prog, "INPB", OutputMode::close).succeeded());
  EXPECT_FALSE(b.output.is_open());
  EXPECT_EQ(slurp(b.dir / "out.txt"), "input A\nran on input A\nran on input B\nran on input B\n");
  EXPECT_EQ(b.window.text(), "input A\nran on input A\nran on input B\nran on input A\nran on input B\n");
  // A step without copy in a create mode still empties the file; the echo
  // goes to the window only.
  b.window.clear();
  EXPECT_TRUE(b.run(prog, "INPA", OutputMode::create_and_close, false).succeeded());
  EXPECT_EQ(slurp(b.dir / "out.txt"), "");
  EXPECT_EQ(b.window.text(), "input A\nran on input A\n");
}

TEST(ProgramRunner, child_runs_in_the_given_folder_with_the_driver_environment_and_standard_error_joined) {
  Bench b;
  fs::create_directories(b.dir / "data");
  put_text(b.dir / "INP", "");
  ::setenv("CORVANE_RUNNER_TEST", "inherited", 1);
  const RunResult r = b.runner.run(
      RunRequest{script(b.dir.path(), "prog", "pwd; echo \"$CORVANE_RUNNER_TEST\"; echo to-stderr >&2"),
                 b.dir / "INP", b.dir / "data", true, OutputMode::create_and_close},
      b.output, b.window);
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(slurp(b.dir / "out.txt"), fs::canonical(b.dir / "data").string() + "\ninherited\nto-stderr\n");
}

TEST(ProgramRunner, a_program_that_stops_reading_does_not_stop_the_driver) {
  Bench b;
  put_text(b.dir / "INP", std::string(3'000'000, 'x'));
  const RunResult r = b.run(script(b.dir.path(), "prog", "head -c 10 >/dev/null; echo read ten"), "INP",
                            OutputMode::create_and_close, false);
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(b.window.text().substr(b.window.text().size() - 9), "read ten\n");
}

TEST(ProgramRunner, terminating_the_running_child_ends_its_step) {
  Bench b;
  put_text(b.dir / "INP", "");
  // The child can touch its mark before the runner has recorded it as the
  // running program, so the request is repeated until the step has ended.
  std::atomic<bool> ended{false};
  std::thread closer([&] {
    while (!fs::exists(b.dir / "started")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!ended) {
      b.runner.terminate_running();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const RunResult r = b.run(script(b.dir.path(), "prog", "touch started; exec sleep 60"), "INP",
                            OutputMode::create_and_close);
  ended = true;
  closer.join();
  EXPECT_EQ(r.kind, RunResult::Kind::signalled);
  EXPECT_EQ(r.status, 9);
}
