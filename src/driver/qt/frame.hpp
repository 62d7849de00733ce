// \brief The frame window of `Corvane`: the three text windows inside a
// multiple-document area, the menu bar, the tool bars, the status bar of
// twelve fields, the idle loop that runs a job on each double-click, and
// the tool-bar jobs on threads of their own. It is the job's front end: the
// job, on its own thread, shows text, status, prompts and dialogs through
// it, and the dialogs run on the window thread while the job waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <QMainWindow>

#include "driver/core/front_end.hpp"
#include "driver/core/plots.hpp"
#include "driver/core/program_runner.hpp"
#include "driver/core/settings.hpp"
#include "driver/core/startup.hpp"
#include "driver/qt/dialog_files.hpp"
#include "driver/qt/dialog_services.hpp"
#include "driver/qt/text_pane.hpp"

class QAction;
class QActionGroup;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QToolBar;

namespace driverqt {

// The command ids of the tool bar, as the tool tips are keyed.
enum Command {
  HELP_CONTENTS_CMD = 40014,
  SPECTRAL_WINDOWS = 40015,
  EXPLORE = 40028,
  SHELL = 40031,
  GNUPLOT = 40033,
  HOT_STAR = 40036,
  SUPERNOVA = 40037,
  NEBULA = 40038,
  CYCLE = 40045,
  HYDRODYNAMICS_ONLY = 40046,
  FILE_MANAGER = 40047,
  PRE_ITERATION = 40049,
  COMPLETE_MODEL = 40050,
  VIEW_INPUT = 40051,
  VIEW_OUTPUT = 40052,
};

// The tool tip of a command.
QString tool_tip(int command);

// The status bar's twelve right edges for the frame's client width w.
std::array<int, 12> status_field_edges(int w);

class Frame : public QMainWindow, public driver::FrontEnd, private driver::PlotHost {
 public:
  Frame(const driver::Startup& start, driver::DriverState& state, DialogServices& services);
  ~Frame() override;

  // The start screen: the listing of the places, or the installation
  // problem's notice.
  void start_screen();
  // Starts the idle loop on its own thread.
  void start_idle_loop();
  // Ends the running program and lets every waiting thread go.
  void shut_down();

  // FrontEnd.
  driver::TextWindow& listing() override { return *listing_; }
  driver::TextWindow& input_window() override { return *input_; }
  driver::TextWindow& output_window() override { return *output_; }
  void status(int field, std::string_view text) override;
  void prompt(std::string_view text, bool wait) override;
  void job_started() override;
  void job_finished(bool spectral_windows_possible) override;
  void cycle_dialog(driver::DriverState& state) override;
  void basic_parameter_dialog(driver::DriverState& state) override;
  void spectral_window_dialog(driver::DriverState& state) override;
  void waiting_queue_dialog(driver::CycleSettings& cycle) override;
  bool ask_yes_no(std::string_view question, std::string_view caption) override;
  void view_file(const std::filesystem::path& file, std::string_view editor) override;
  void pause(std::chrono::milliseconds wait) override;
  void plot(const driver::PlotRequest& request) override;
  void step_begins(int window_option) override;
  void step_ends(int window_option) override;
  void basic_input_menu(bool enabled) override;
  std::optional<driver::ThreadIds> job_thread() override;
  bool idle_loop_running() override;

  // The exit status of the driver: 1 when the installation is incomplete.
  int exit_status() const { return exit_status_; }

  // For the tests and the screenshots.
  QAction* action(int command) const { return actions_.at(command); }
  QMdiSubWindow* listing_window() const { return listing_window_; }
  QMdiSubWindow* input_subwindow() const { return input_window_; }
  QMdiSubWindow* output_subwindow() const { return output_window_; }
  TextView* listing_view() const { return listing_->view(); }
  QString status_text(int field) const;
  QMdiArea* area() const { return area_; }
  QAction* exit_action() const { return exit_menu_; }
  QAction* basic_input_action() const { return basic_menu_; }
  // Whether the idle loop has ended (after a right double-click).
  bool idle_loop_ended();
  DialogFiles& dialog_files() { return files_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void make_windows();
  void make_menus();
  void make_tool_bars();
  void make_status_bar();
  void command(int id);
  void run_tool_bar_job();
  void view_input();
  void start_outside_tool(int id);
  void buttons_off();
  void buttons_on();
  void show_kind();
  void idle_loop();
  // The start pictures at the top of the listing, below the prompt, with
  // blank lines under them that keep the text below the pictures.
  void start_pictures();
  void show_layout_fields();
  void installation_incomplete();
  void job_end();
  // Waits for a double-click: on the idle thread, while a tool-bar job
  // runs, for its end (clicks made meanwhile are dropped). True for a left
  // one; false for a right one or when the driver closes.
  bool wait_for_double_click(bool idle_thread);
  void clicked(bool left);
  void on_window_thread(const std::function<void()>& f, bool wait);
  std::optional<int> spectral_dialog(QWidget* owner);
  void basic_input_from_menu();
  void about();
  void editor_and_wait(const std::filesystem::path& file, std::string_view editor);
  std::vector<std::string> editor_command(std::string_view editor) const;
  void open_url(const QString& url);

  // PlotHost.
  void plot_screen() override;
  void plotting(bool begin, std::string_view status) override;
  int run_and_wait(const std::vector<std::string>& argv) override;
  void edit_and_wait(const std::filesystem::path& file) override;
  void show_picture(const std::filesystem::path& png, std::string_view title) override;

  driver::Startup start_;
  const driver::Workplace& place_;
  driver::DriverState& state_;
  DialogServices& services_;
  DialogFiles files_;

  std::atomic<bool> paused_{false};
  QMdiArea* area_ = nullptr;
  QMdiSubWindow *listing_window_ = nullptr, *input_window_ = nullptr, *output_window_ = nullptr;
  std::unique_ptr<TextPane> listing_, input_, output_;
  std::map<int, QAction*> actions_;
  QAction *cycle_menu_ = nullptr, *basic_menu_ = nullptr, *exit_menu_ = nullptr;
  std::vector<QAction*> top_menus_;
  std::array<QLabel*, 12> fields_{};
  QWidget* about_ = nullptr;

  std::unique_ptr<driver::ProgramRunner> runner_;
  // Double-clicks and the threads that wait for them.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool left_click_ = false, right_click_ = false, closing_ = false;
  bool busy_ = false;                 // a job or the input viewer runs
  bool tool_bar_thread_running_ = false;
  std::thread idle_thread_, tool_bar_thread_;
  bool idle_running_ = false;
  long main_thread_id_ = 0;
  int exit_status_ = 0;
  int plots_shown_ = 0;  // plot windows placed since the last plot screen
};

}  // namespace driverqt
