// \brief What the job asks of the windows: text windows, the status bar,
// prompts, dialogs, message boxes, the text editor and plots. The Qt front
// end implements it with windows; the tests and the headless program with a
// script.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "driver/core/settings.hpp"

namespace driver {

// A text window that receives text as it comes (program output arrives in
// chunks that need not end at a line end).
class TextWindow {
 public:
  virtual ~TextWindow() = default;
  virtual void write(std::string_view text) = 0;
  virtual void clear() = 0;
  // The colour (red, green, blue) of the text written from now on; a window
  // without colours ignores it.
  virtual void colour(int red, int green, int blue) {
    (void)red, (void)green, (void)blue;
  }
  void line(std::string_view text) {
    write(text);
    write("\n");
  }
};

// A plot that the job asks for at its end: the flux of a complete model or
// the spectrum of a spectral-window run, drawn by the plot program with the
// named script (both relative to the driver's folder).
struct PlotRequest {
  enum class What { flux, spectrum } what = What::flux;
  std::string program;  // "Utilities/CorvanePlot"
  std::string script;   // e.g. "Utilities/Mfluxps.plt"
  std::string title;    // "Plot Spectrum"
};

// The thread a job runs on, for the trace lines at its start: the window
// thread's id, and the id and handle of the job's own thread, which is the
// idle loop's (a double-click job), a tool-bar job's, or another.
struct ThreadIds {
  enum class Kind { idle, tool_bar, other } kind = Kind::other;
  long main_id = 0;
  long id = 0;
  unsigned long long handle = 0;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The three text windows: the standard-output window (the driver's own
  // listing), the input window (the lines of the input file as the job
  // prepares them) and the output window (what the programs print).
  virtual TextWindow& listing() = 0;
  virtual TextWindow& input_window() = 0;
  virtual TextWindow& output_window() = 0;

  // Status-bar field 0 .. 10.
  virtual void status(int field, std::string_view text) = 0;

  // Shows a prompt; with `wait` returns only after the user answered it
  // (a double-click).
  virtual void prompt(std::string_view text, bool wait) = 0;

  // A job begins (the run commands and the cycle dialog become busy) and
  // ends (they are enabled again; the spectral-window command only when a
  // converged model is there).
  virtual void job_started() = 0;
  virtual void job_finished(bool spectral_windows_possible) = 0;

  // The modal dialogs; each changes the state it is given and returns when
  // the user closed it.
  virtual void cycle_dialog(DriverState& state) = 0;
  virtual void basic_parameter_dialog(DriverState& state) = 0;
  virtual void spectral_window_dialog(DriverState& state) = 0;
  virtual void waiting_queue_dialog(CycleSettings& cycle) = 0;

  // A question with the buttons Yes and No (No the default); true for Yes.
  virtual bool ask_yes_no(std::string_view question, std::string_view caption) = 0;

  // Opens the file in the text editor and returns when the editor is closed.
  virtual void view_file(const std::filesystem::path& file, std::string_view editor) = 0;

  // The waiting queue's pause before the programs start.
  virtual void pause(std::chrono::milliseconds wait) = 0;

  virtual void plot(const PlotRequest& request) = 0;

  // How the frame shows itself around one program step, by the step's
  // window option: 0 minimised during the step and restored after, 1
  // minimised and left so (the passes of the pre-iteration cycle), 2 not
  // minimised and restored after, 3 left as it is. Windows without a frame
  // ignore them.
  virtual void step_begins(int window_option) { (void)window_option; }
  virtual void step_ends(int window_option) { (void)window_option; }

  // The menu entry "&Input of Basic Parameters": the waiting queue greys it,
  // the end of the job enables it again (with the run commands).
  virtual void basic_input_menu(bool enabled) { (void)enabled; }

  // The thread of the calling job, for its trace lines; nothing when the
  // front end runs jobs on no threads of its own.
  virtual std::optional<ThreadIds> job_thread() { return std::nullopt; }

  // Whether the idle loop still waits for double-clicks: a tool-bar job's
  // closing prompt tells what can follow.
  virtual bool idle_loop_running() { return true; }
};

}  // namespace driver
