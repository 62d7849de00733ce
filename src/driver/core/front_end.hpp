// \brief What the job asks of the windows: text windows, the status bar,
// prompts, dialogs, message boxes, the text editor and plots. The Qt front
// end implements it with windows; the tests and the headless program with a
// script.
#pragma once

#include <chrono>
#include <filesystem>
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
};

}  // namespace driver
