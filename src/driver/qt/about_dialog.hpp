// \brief "About Corvane" and the start's "Working Directory for an
// atmospheric Wind Model".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QDialog>

#include "driver/core/startup.hpp"
#include "driver/qt/dialog_services.hpp"

namespace driverqt {

// Shown modelessly; `home_page` opens the makers' page.
class AboutDialog : public QDialog {
 public:
  AboutDialog(std::function<void()> home_page, QWidget* parent = nullptr);
};

// The working-directory dialog: three ways to a model, and Help. Closing
// it otherwise gives the first way.
class WorkdirDialog : public QDialog {
 public:
  WorkdirDialog(DialogServices& services, QWidget* parent = nullptr);
  driver::WorkdirMethod method() const { return method_; }

 private:
  driver::WorkdirMethod method_ = driver::WorkdirMethod::rerun_sample;
};

// The start's dialogs with the desktop's windows.
class DesktopStartupDialogs : public driver::StartupDialogs {
 public:
  explicit DesktopStartupDialogs(DialogServices& services) : services_(services) {}
  driver::WorkdirMethod working_directory_method() override;
  std::optional<std::filesystem::path> choose_input_file(const std::filesystem::path& folder,
                                                         std::string_view proposed) override;
  void open_file_manager(const std::filesystem::path& models_folder) override;

 private:
  DialogServices& services_;
};

}  // namespace driverqt
