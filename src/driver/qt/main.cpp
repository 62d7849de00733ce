// \brief Corvane: the driver of the model production, with its windows.
//
//   Corvane [<data directory> [<editor>]]
//   Corvane <input file> <data directory> <editor>
//
// Without the input file the start asks for the working directory inside the
// models folder "CorvaneModels" beside the driver's folder.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>

#include "driver/core/startup.hpp"
#include "driver/core/tools.hpp"
#include "driver/qt/about_dialog.hpp"
#include "driver/qt/dialog_services.hpp"
#include "driver/qt/frame.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvane");
  QApplication::setApplicationVersion("0.1");

  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::vector<std::string> args(argv + 1, argv + argc);
  driverqt::DesktopServices services(self.parent_path());
  driverqt::DesktopStartupDialogs dialogs(services);
  const driver::Startup start = driver::decide_model(args, self.parent_path(), dialogs);
  if (start.end_driver) return 0;
  if (start.folder_chosen && !start.installation_problem)
    driver::start_tool({"xdg-open", start.place.working_directory.string()});
  driver::set_environment(start.place);

  driver::DriverState state;
  driverqt::Frame frame(start, state, services);
  frame.show();
  frame.start_screen();
  frame.start_idle_loop();
  const int quit = app.exec();
  const int status = frame.exit_status() != 0 ? frame.exit_status() : quit;
  frame.shut_down();
  std::fflush(nullptr);
  // Threads still waiting for a program or a dialog end with the process.
  _exit(status);
}
