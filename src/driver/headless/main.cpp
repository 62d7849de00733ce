// \brief Corvane-headless: runs one job of the driver without windows.
//
//   Corvane-headless <input file> <data directory> <job> [<kind>]
//
// <job> is complete, pre-iteration, hydrodynamics or spectral; <kind> is
// hot-star (the default), supernova or nebula. The programs lie beside this
// program. The job runs as a tool-bar job with the default cycle: no dialog
// is shown, the model starts at once, and the driver's listing goes to
// standard output; the programs' output goes to "out.txt" of the working
// directory. Exit status 0 when every step ran to its end, 1 when a step
// failed and ended the job, 2 for a wrong command line.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "driver/core/job.hpp"
#include "driver/core/program_runner.hpp"
#include "driver/core/startup.hpp"

namespace {

class StreamWindow : public driver::TextWindow {
 public:
  explicit StreamWindow(std::ostream* out) : out_(out) {}
  void write(std::string_view text) override {
    if (out_) *out_ << text << std::flush;
  }
  void clear() override {}

 private:
  std::ostream* out_;
};

// Answers every question as a tool-bar job with the default cycle would go:
// start now, no waiting, the windows as they are.
class HeadlessFrontEnd : public driver::FrontEnd {
 public:
  driver::TextWindow& listing() override { return listing_; }
  driver::TextWindow& input_window() override { return quiet_; }
  driver::TextWindow& output_window() override { return quiet_; }
  void status(int, std::string_view) override {}
  void prompt(std::string_view, bool) override {}
  void job_started() override {}
  void job_finished(bool) override {}
  void cycle_dialog(driver::DriverState&) override {}
  void basic_parameter_dialog(driver::DriverState&) override {}
  void spectral_window_dialog(driver::DriverState&) override {}
  void waiting_queue_dialog(driver::CycleSettings& cycle) override { cycle.wait_hours = 0.0f; }
  bool ask_yes_no(std::string_view, std::string_view) override { return true; }
  void view_file(const std::filesystem::path&, std::string_view) override {}
  void pause(std::chrono::milliseconds wait) override { std::this_thread::sleep_for(wait); }
  void plot(const driver::PlotRequest& r) override {
    listing_.line("  Plot " + r.script + ": not drawn in a headless run");
  }

 private:
  StreamWindow listing_{&std::cout};
  StreamWindow quiet_{nullptr};
};

int usage() {
  std::cerr << "usage: Corvane-headless <input file> <data directory> "
               "complete|pre-iteration|hydrodynamics|spectral [hot-star|supernova|nebula]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) return usage();
  const std::string job = argv[3];
  driver::DriverState state;
  if (job == "complete") {
    driver::choose_run_mode(state.flags, driver::RunMode::complete_model);
  } else if (job == "pre-iteration") {
    driver::choose_run_mode(state.flags, driver::RunMode::pre_iteration);
  } else if (job == "hydrodynamics") {
    driver::choose_run_mode(state.flags, driver::RunMode::hydrodynamics_only);
  } else if (job == "spectral") {
    driver::choose_run_mode(state.flags, driver::RunMode::spectral_windows);
  } else {
    return usage();
  }
  if (argc == 5) {
    const std::string kind = argv[4];
    if (kind == "supernova") {
      state.kind = driver::ModelKind::supernova;
      state.cycle.pre_iteration_count = state.cycle.supernova_passes;
    } else if (kind == "nebula") {
      state.kind = driver::ModelKind::nebula;
    } else if (kind != "hot-star") {
      return usage();
    }
  }

  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const driver::Workplace place =
      driver::workplace_of(argv[1], self.parent_path(), argv[2], driver::default_editor());
  if (!std::filesystem::is_regular_file(place.input_file)) {
    std::cerr << "Corvane-headless: no input file " << place.input_file << "\n";
    return 2;
  }
  driver::set_environment(place);

  HeadlessFrontEnd front;
  driver::ProgramRunner runner(front.listing());
  driver::Job run(place, state, front, runner);
  const driver::JobResult result = run.run(driver::JobOrigin::tool_bar);
  for (const auto& line : driver::job_end_lines(place)) std::cout << line << '\n';
  return result.stopped ? 1 : 0;
}
