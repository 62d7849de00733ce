// \brief A front end for the driver tests: records what the job shows and
// answers its dialogs from a script.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/core/front_end.hpp"

namespace drivertest {

class RecordingWindow : public driver::TextWindow {
 public:
  void write(std::string_view text) override { text_ += text; }
  void clear() override { text_.clear(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class ScriptedFrontEnd : public driver::FrontEnd {
 public:
  // What the dialogs do; by default they leave the state as it is.
  std::function<void(driver::DriverState&)> on_cycle_dialog = [](driver::DriverState&) {};
  std::function<void(driver::DriverState&)> on_basic_dialog = [](driver::DriverState&) {};
  std::function<void(driver::DriverState&)> on_spectral_dialog = [](driver::DriverState&) {};
  float waiting_hours = 0.0f;
  bool answer_yes = true;

  // Everything the job asked for, in order, one entry each: "cycle dialog",
  // "basic dialog", "spectral dialog", "waiting dialog", "question: <text>",
  // "view: <file name>", "prompt: <text>" (with " (waits)" when it waits),
  // "pause: <ms>", "plot: <script>", "started", "finished" (with " (spectral
  // windows possible)" when so).
  std::vector<std::string> events;
  RecordingWindow listing_window, input, output;

  driver::TextWindow& listing() override { return listing_window; }
  driver::TextWindow& input_window() override { return input; }
  driver::TextWindow& output_window() override { return output; }
  void status(int, std::string_view) override {}
  void prompt(std::string_view text, bool wait) override {
    events.push_back("prompt: " + std::string(text) + (wait ? " (waits)" : ""));
  }
  void job_started() override { events.push_back("started"); }
  void job_finished(bool spectral) override {
    events.push_back(spectral ? "finished (spectral windows possible)" : "finished");
  }
  void cycle_dialog(driver::DriverState& s) override {
    events.push_back("cycle dialog");
    on_cycle_dialog(s);
  }
  void basic_parameter_dialog(driver::DriverState& s) override {
    events.push_back("basic dialog");
    on_basic_dialog(s);
  }
  void spectral_window_dialog(driver::DriverState& s) override {
    events.push_back("spectral dialog");
    on_spectral_dialog(s);
  }
  void waiting_queue_dialog(driver::CycleSettings& c) override {
    events.push_back("waiting dialog");
    c.wait_hours = waiting_hours;
  }
  bool ask_yes_no(std::string_view question, std::string_view) override {
    events.push_back("question: " + std::string(question));
    return answer_yes;
  }
  void view_file(const std::filesystem::path& file, std::string_view) override {
    events.push_back("view: " + file.filename().string());
  }
  void pause(std::chrono::milliseconds wait) override { events.push_back("pause: " + std::to_string(wait.count())); }
  void plot(const driver::PlotRequest& r) override { events.push_back("plot: " + r.script); }
};

}  // namespace drivertest
