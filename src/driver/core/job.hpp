// \brief A job: one production run of the model in the working directory.
// It asks what must be asked, prepares the input, runs the programs one
// after another and collects what they print in "out.txt".
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model_lock.hpp"
#include "driver/core/front_end.hpp"
#include "driver/core/program_runner.hpp"
#include "driver/core/settings.hpp"
#include "driver/core/startup.hpp"

namespace driver {

// How the job was started: by a double-click at the idle prompt (it shows
// the cycle dialog and asks before it starts) or by a run command of the
// tool bar.
enum class JobOrigin { double_click, tool_bar };

// A program of the pipeline with the title its step shows.
struct StepProgram {
  std::string_view program;
  std::string_view title;
};

StepProgram hydrodynamics_program(ModelKind kind);
inline constexpr StepProgram SPLIT{"split", "Build input    - \"SPLIT\""};
inline constexpr StepProgram ABUNDANCES{"Mixcomp", "Abundances     - \"ATOMFOR\""};
inline constexpr StepProgram GREY_TEMPERATURE{"Radtherm", "Grey-T+C-Force - \"GREYTEMP\""};
inline constexpr StepProgram NLTE{"Nlterun", "NLTE-Atmosphere- \"FMULTI\""};
inline constexpr StepProgram SPECTRAL_WINDOWS{"Nlterun", "Spectral Windows-\"FMULTI\""};
inline constexpr StepProgram FORCE_MULTIPLIERS{"Linefit", "Force Mul.- \"FMPARA\""};

// Before a job that follows a converged model, "out.txt" of the working
// directory is renamed to the first free name "out-nn.txt" (nn = 1 .. 99,
// right-aligned in two characters). Returns the new name, or nothing when
// there was no "out.txt" or every name is taken (the job then overwrites it).
std::optional<std::filesystem::path> keep_previous_output(const std::filesystem::path& working_directory);

// Whether a converged model is there to compute spectral windows from:
// "INP3" and "OCCSEQ" in the data folder.
bool spectral_windows_possible(const Workplace& place);

struct JobResult {
  bool stopped = false;      // a step failed (or could not run) and ended the job
  std::string stop_message;  // the line that says which and why
};

class Job {
 public:
  Job(const Workplace& place, DriverState& state, FrontEnd& front, ProgramRunner& runner);
  JobResult run(JobOrigin origin);

 private:
  bool step(const StepProgram& p, std::string_view input, bool print_title, bool copy, OutputMode mode,
            int window_option);
  bool presteps();
  bool preiter();
  void waitqueue(bool answer_yes);
  void follow_up(JobOrigin origin);
  void stop(std::string message);
  // Takes the model-folder lock for the whole job and hands it to the
  // programs the job starts; false (the job stopped) when another run holds it.
  bool lock_model_folder(std::optional<core::ModelFolderLock>& lock);
  void remove(std::string_view file) const;
  void show_elapsed(std::string_view unit);

  const Workplace& place_;
  DriverState& state_;
  FrontEnd& front_;
  ProgramRunner& runner_;
  JobOutput output_;
  JobResult result_;
  std::chrono::steady_clock::time_point start_;
};

// The closing text of the driver's last job: where the output file and the
// merged spectrum are.
std::vector<std::string> job_end_lines(const Workplace& place);

// JOBEND: the end of the idle loop. The prompt "Job finished !", the closing
// text (explanations in a pale yellow, the file names in grey) and the
// status fields "    Finished" and "Check or copy before clearing (x)".
void JOBEND(const Workplace& place, FrontEnd& front);

// The trace line of a job's thread: the window thread's id, then the job
// thread's id and handle, labelled by its kind.
std::string thread_trace_line(const ThreadIds& ids);

}  // namespace driver
