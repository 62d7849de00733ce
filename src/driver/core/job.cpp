// \brief The job pipeline: the steps of every kind of model and run mode.
#include "driver/core/job.hpp"

#include <ctime>
#include <system_error>

#include "core/fatal.hpp"
#include "core/model_lock.hpp"
#include "driver/core/input_file.hpp"
#include "driver/core/plots.hpp"
#include "fortio/format.hpp"

namespace driver {

namespace fs = std::filesystem;

namespace {

// Why a step ends the job: the program's own end, or its listing lost on
// the way to the output file (a full disk) even though the program ended
// well; the job's record of the run is then incomplete.
std::string step_failure(std::string_view program, const RunResult& r) {
  // Statuses mean different things by kind: an exit status for `exited`, a signal number for
  // `signalled`. A status of 0 reaches this point only when `succeeded()` was false for another
  // reason, so it is tested before the general message. `not_started` leaves the switch for the
  // last return.
  const std::string name(program);
  switch (r.kind) {
    case RunResult::Kind::exited:
      if (r.status == 0) return " Job stopped: the output of " + name + " is lost: " + r.output_problem;
      return " Job stopped: " + name + " ended with exit status " + std::to_string(r.status);
    case RunResult::Kind::signalled:
      return " Job stopped: " + name + " was ended by signal " + std::to_string(r.status);
    case RunResult::Kind::no_input:
      return " Job stopped: " + name + " did not run: " + r.reason;
    case RunResult::Kind::not_started:
      break;
  }
  return " Job stopped: " + name + " could not be started: " + r.reason;
}

}  // namespace

// A hot star leaves the switch and gets "hydro" from the last return. `presteps`, `preiter` and
// the final cycle in `run` all ask here, so one job uses the same hydrodynamics program
// throughout.
StepProgram hydrodynamics_program(ModelKind kind) {
  switch (kind) {
    case ModelKind::supernova:
      return {"Ejectamod", "SN-Hydrostruct.- \"WRAPPER\""};
    case ModelKind::nebula:
      return {"Nebstruct", "GN-Hydrostruct.- \"WRAPPER\""};
    case ModelKind::hot_star:
      break;
  }
  return {"hydro", "Hydrodynamics  - \"STATHYDRO\""};
}

// A failed rename gives nothing, just like a missing file. `run` ignores the result, so a job goes
// on whether or not the old listing could be kept.
std::optional<fs::path> keep_previous_output(const fs::path& working_directory) {
  std::error_code ec;
  const fs::path current = working_directory / "out.txt";
  if (!fs::exists(current, ec)) return std::nullopt;
  const std::optional<fs::path> older = first_free_numbered(working_directory, "out-", ".txt");
  if (!older) return std::nullopt;
  fs::rename(current, *older, ec);
  if (ec) return std::nullopt;
  return older;
}

// The `error_code` form of `exists` does not throw, so a folder that cannot be examined counts as
// one without a converged model.
bool spectral_windows_possible(const Workplace& place) {
  std::error_code ec;
  return fs::exists(place.data_folder() / "INP3", ec) && fs::exists(place.data_folder() / "OCCSEQ", ec);
}

// `JOBEND` picks its colours by position in this list: indices 2 and 4 are the file names. A line
// added or moved here needs the same change there.
std::vector<std::string> job_end_lines(const Workplace& place) {
  return {"   Output:", "    The name of the standard output file is:",
          "    out.txt in " + place.working_directory.string() + "/",
          "    If calculated, the emergent spectrum is stored in the file ",
          "    MERGESPEC in " + place.data_folder().string() + "/"};
}

void JOBEND(const Workplace& place, FrontEnd& front) {
  front.prompt("                    Job finished !    ", false);
  TextWindow& out = front.listing();
  const std::vector<std::string> lines = job_end_lines(place);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool name = i == 2 || i == 4;  // the lines that name a file and its folder
    if (name) {
      out.colour(200, 200, 200);
    } else {
      out.colour(222, 209, 122);
    }
    out.line(lines[i]);
  }
  // Back to white, so that text written to the listing later does not take the colour of the last
  // line.
  out.colour(255, 255, 255);
  front.status(0, "    Finished");
  front.status(1, "Check or copy before clearing (x)");
}

std::string thread_trace_line(const ThreadIds& ids) {
  std::string line = fortio::format("('  Main_TId=',I10)", ids.main_id);
  // A thread handle is an address: it takes more than ten digits.
  const auto handle = [&](const char* label) {
    // The largest 47-bit address, 140737488355327, has 15 digits and so fits the 16 columns.
    return label + fortio::format("(I16)", static_cast<long long>(ids.handle));
  };
  switch (ids.kind) {
    case ThreadIds::Kind::idle:
      return line + fortio::format("(' NFirst_TId =',I10)", ids.id) + handle(" ihFirstT=");
    case ThreadIds::Kind::tool_bar:
      return line + fortio::format("(' New_TId =',I10)", ids.id) + handle(" ihThread=");
    case ThreadIds::Kind::other:
      break;
  }
  return line + fortio::format("(' None    =',I10)", ids.id) + handle(" ihMainTh=");
}

// The job keeps references to all four arguments, so they must outlive it. Changes that the
// dialogs make to `state` are seen by the job at once.
Job::Job(const Workplace& place, DriverState& state, FrontEnd& front, ProgramRunner& runner)
    : place_(place), state_(state), front_(front), runner_(runner), output_(place.output_file()) {}

// A missing file is no error here, and a failed deletion is dropped: clearing away an intermediate
// file never ends a job.
void Job::remove(std::string_view file) const {
  std::error_code ec;
  fs::remove(place_.data_folder() / file, ec);
}

void Job::show_elapsed(std::string_view unit) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  front_.status(10, fortio::format("(F6.0)", seconds) + std::string(unit));
}

// Records the failure but does not throw, so the caller has to leave its sequence itself. The
// message goes into the output file only when that is open; a job refused at the lock has not
// opened it, and the earlier "out.txt" stays as it was. The write must come before the close.
void Job::stop(std::string message) {
  result_.stopped = true;
  result_.stop_message = message;
  if (output_.is_open()) output_.write(message + "\n");
  front_.output_window().line(message);
  front_.listing().line(message);
  output_.close();
}

bool Job::step(const StepProgram& p, std::string_view input, bool print_title, bool copy, OutputMode mode,
               int window_option) {
  show_elapsed("s");
  front_.status(0, "   Run-Job");
  front_.status(1, p.title);
  front_.step_begins(window_option);
  const RunRequest request{place_.program(p.program), place_.data_folder() / input, place_.data_folder(), copy, mode};
  const RunResult r = runner_.run(request, output_, front_.output_window());
  if (print_title) front_.listing().line("  Process - " + std::string(p.title));
  // Called before the result is tested, so that a failed program also gets the counterpart of
  // `step_begins`.
  front_.step_ends(window_option);
  show_elapsed(" s");
  front_.status(0, "     Ready");
  front_.status(1, "Next Step for Wind-Model");
  if (r.succeeded()) return true;
  // `stop` has reported the failure and closed the output by the time the caller sees false;
  // callers only have to return.
  stop(step_failure(p.program, r));
  return false;
}

// Each program's input is removed only after that program has succeeded, so a failed step leaves
// its input in the data folder. SPLIT comes first because it makes the inputs of the others, and
// it alone creates the output file; the later steps append.
bool Job::presteps() {
  const RunFlags& f = state_.flags;
  if (!step(SPLIT, "INP", true, true, OutputMode::create, 3)) return false;
  remove("INP");
  if (!step(ABUNDANCES, "INP1", true, true, OutputMode::append, 3)) return false;
  remove("INP1");
  if (f.hydrodynamics) {
    // The hydrodynamics step closes the output only when nothing follows it. With a complete model
    // or a pre-iteration, `preiter` still has to append.
    const bool last = !f.complete_model && !f.pre_iteration;
    if (!step(hydrodynamics_program(state_.kind), "INP2", true, true, last ? OutputMode::close : OutputMode::append, 3))
      return false;
    remove("INP2");
  }
  return true;
}

bool Job::preiter() {
  TextWindow& out = front_.listing();
  out.line("");
  out.line(" Pre Iteration Cycle:");
  // Without a pre-iteration the result is still true, because a complete model then goes straight
  // on to its final cycle.
  if (!state_.flags.pre_iteration) return true;
  const int n = state_.cycle.pre_iteration_count;
  const StepProgram hydro = hydrodynamics_program(state_.kind);
  for (int i = 1; i <= n; ++i) {
    // Only the first and last passes show a number and titles: with n = 5 these are passes 1 and
    // 5. The hydrodynamics program's `copy` is set in the last pass alone.
    const bool shown = i == 1 || i == n;
    if (shown) out.line(fortio::format("('  MITCF-IT=',I3)", i));
    if (!step(GREY_TEMPERATURE, "INP3", shown, true, OutputMode::append, 1)) return false;
    if (!step(hydro, "INP5", shown, i == n, OutputMode::append, 1)) return false;
  }
  remove("INP5");
  remove("OUTRUB");
  const bool complete = state_.flags.complete_model;
  // One more temperature run after the loop, so that the temperature follows the last hydrodynamic
  // structure: n passes make n + 1 temperature runs and n hydrodynamics runs. "INP3" is not
  // removed, as the NLTE step reads it next and `spectral_windows_possible` looks for it.
  if (!step(GREY_TEMPERATURE, "INP3", true, true, complete ? OutputMode::append : OutputMode::close, complete ? 3 : 2))
    return false;
  remove("GTOUT");
  return true;
}

// `answer_yes` means start now: the dialog is skipped, the hours stay 0, and the function returns
// after writing the waiting time. Otherwise the hours from the dialog are clamped before use.
// `run` already holds the model-folder lock, so the folder stays reserved during the pause.
void Job::waitqueue(bool answer_yes) {
  front_.basic_input_menu(false);
  float hours = 0.0f;
  if (!answer_yes) {
    front_.waiting_queue_dialog(state_.cycle);
    hours = clamp_wait_hours(state_.cycle.wait_hours).hours;
  }
  TextWindow& out = front_.listing();
  out.line(fortio::format("(' Waiting Time=',F7.2,' (Hours)')", hours));
  out.line("");
  out.line("External Jobs:");
  if (hours <= 0.0f) return;
  // 1.5 hours give 5400000 ms, and the start time shown is 5400 s from now. That time is for
  // display only; the pause itself uses the milliseconds.
  const auto ms = static_cast<long long>(static_cast<double>(hours) * 3600000.0);
  const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&at, &local);
  front_.status(0, "     Pause");
  front_.status(1, fortio::format("('wait for',F7.2,' h start at:',I3,'.',I2,' ',I2,':',I2,':',I2)", hours,
                                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec));
  front_.pause(std::chrono::milliseconds(ms));
  front_.status(0, "     Ready");
  front_.status(1, "Start of Wind-Model");
}

// Tests the flags in the same order as `run`, so the plot matches the steps that ran. A complete
// nebula model has no plot.
void Job::follow_up(JobOrigin origin) {
  const RunFlags& f = state_.flags;
  const bool supernova = state_.kind == ModelKind::supernova;
  if (f.spectral_windows) {
    front_.plot({PlotRequest::What::spectrum, "Utilities/CorvanePlot",
                 supernova ? "Utilities/Mwsrps_SN.plt" : "Utilities/Mwsrps.plt", "Plot Spectrum"});
  } else if (f.complete_model) {
    if (supernova) {
      front_.plot({PlotRequest::What::flux, "Utilities/CorvanePlot", "Utilities/Mfluxps_SN.plt", "Plot Spectrum"});
      remove("gp.aux");
    } else if (state_.kind == ModelKind::hot_star) {
      front_.plot({PlotRequest::What::flux, "Utilities/CorvanePlot", "Utilities/Mfluxps.plt", "Plot Spectrum"});
    }
  } else if (f.pre_iteration || f.hydrodynamics) {
    // Both of these modes end with a step in mode `close`, so the editor opens a finished file. A
    // job from the tool bar does not open it.
    if (origin == JobOrigin::double_click) front_.view_file(place_.output_file(), place_.editor);
  } else {
    front_.listing().line("  Process - none!");
  }
}

// Catches the refusal here because `run` calls this before its own try block.
bool Job::lock_model_folder(std::optional<core::ModelFolderLock>& lock) {
  try {
    lock.emplace(place_.data_folder());
  } catch (const core::Stop& s) {
    stop(" Job stopped: " + s.stop_text());
    return false;
  }
  runner_.hand_on_lock(lock->descriptor());
  return true;
}

JobResult Job::run(JobOrigin origin) {
  // Time and result start afresh, so the same object can run another job without inheriting an
  // earlier stop.
  start_ = std::chrono::steady_clock::now();
  result_ = {};
  // The model folder is the job's from its first file operation to its
  // end: a second job there, or a program started by hand, is refused
  // before it truncates "out.txt" or rewrites any input.
  std::optional<core::ModelFolderLock> lock;
  if (!lock_model_folder(lock)) {
    front_.job_finished(spectral_windows_possible(place_));
    return result_;
  }
  const bool double_click = origin == JobOrigin::double_click;
  // A reference and not a copy: the dialogs below may change the flags, and the later tests must
  // see the new values.
  RunFlags& f = state_.flags;
  TextWindow& out = front_.listing();
  if (const std::optional<ThreadIds> ids = front_.job_thread()) {
    out.line("New Thread:");
    out.line(thread_trace_line(*ids));
  }

  std::error_code ec;
  const bool converged = fs::exists(place_.data_folder() / "OCCSEQ", ec);
  // The old listing has to be renamed before the first step creates a new "out.txt". In a folder
  // without "INP3" neither the renaming nor the cycle dialog takes place.
  if (fs::exists(place_.data_folder() / "INP3", ec) && (double_click || converged)) {
    keep_previous_output(place_.working_directory);
    if (double_click) front_.cycle_dialog(state_);
  }
  front_.job_started();

  try {
    // A double-click without spectral windows always passes through here, a tool bar run only when
    // it is not a complete model. A complete model from the tool bar thus starts from the input
    // file as it stands.
    if (!f.spectral_windows && (!f.complete_model || double_click)) {
      if (state_.kind == ModelKind::hot_star) {
        // The failure is turned into a `Stop`, so that the catch below reports it like any other.
        if (const PrepResult r = BASICINPUT(place_, state_, front_); !r.ok) throw core::Stop({}, r.problem);
      }
      if (state_.basic.edit_directly || state_.kind == ModelKind::supernova)
        front_.view_file(place_.input_file, place_.editor);
      // The wish to edit holds for one job only.
      state_.basic.edit_directly = false;
    } else if (f.spectral_windows && !double_click) {
      front_.spectral_window_dialog(state_);
      // The window dialog can clear the flag; the user then chooses another kind of run in the
      // cycle dialog.
      if (!f.spectral_windows) front_.cycle_dialog(state_);
    }
    if (double_click) front_.prompt("   START ?  - double-click ", true);
    front_.prompt("                        BUSY !         ", false);

    // Both switches are false: `BASICINPUT` has already written the dialog's values back, so the
    // input is only copied and split from comments. This comes before the wait, so edits to the
    // input file during the pause do not reach this job.
    const PrepResult prep = f.spectral_windows ? SPECINP(place_, state_.windows, front_)
                                               : PREPINPUT(place_, state_, front_, false, false);
    if (!prep.ok) throw core::Stop({}, prep.problem);

    // The question is asked only for a complete model; other runs start at once.
    const bool start_now =
        !f.complete_model || front_.ask_yes_no("Should the model run now", "Corvane Start of Model Production");
    waitqueue(start_now);

    const ModelKind kind = state_.kind;
    if (f.spectral_windows) {
      step(SPECTRAL_WINDOWS, "INP3", true, true, OutputMode::create_and_close, 0);
    } else if (f.complete_model) {
      // The lambda lets a failed step leave the sequence by `return` while the closing part of
      // `run` still takes place.
      [&] {
        if (!presteps() || !preiter()) return;
        out.line("");
        out.line(" Final Iteration Cycle:");
        const bool nebula = kind == ModelKind::nebula;
        // NLTE is the last step for a nebula and so closes the output. A supernova goes on with
        // hydrodynamics, a hot star with the force multipliers first and then hydrodynamics.
        if (!step(NLTE, "INP3", true, true, nebula ? OutputMode::close : OutputMode::append, 0)) return;
        if (kind == ModelKind::hot_star && !step(FORCE_MULTIPLIERS, "INP4", false, true, OutputMode::append, 3))
          return;
        if (!nebula) step(hydrodynamics_program(kind), "INP4", false, true, OutputMode::close, 3);
      }();
    } else if (f.pre_iteration) {
      if (presteps()) preiter();
    } else if (f.hydrodynamics) {
      presteps();
    } else {
      out.line("  Process - none!");
    }
  } catch (const core::Stop& s) {
    std::string message = " Job stopped: " + s.stop_text();
    stop(message);
  }

  if (origin == JobOrigin::tool_bar)
    front_.prompt(front_.idle_loop_running() ? " JOB DONE ! - use Tool Bar/double-click "
                                             : " JOB DONE ! - use Tool Bar again or exit",
                  false);
  if (!result_.stopped) follow_up(origin);
  output_.close();
  // The lock ends with this function, so the runner must not keep its descriptor beyond it.
  runner_.hand_on_lock(-1);
  front_.job_finished(spectral_windows_possible(place_));
  return result_;
}

}  // namespace driver
