// \brief What the dialogs ask of the desktop beyond their own controls:
// message boxes, the file dialog and the help pages. The windows use the Qt
// ones; the tests answer them from a script.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QString>

class QWidget;

namespace driverqt {

class DialogServices {
 public:
  virtual ~DialogServices() = default;
  // A message box with an OK button; `warning` gives it the exclamation icon.
  virtual void message(QWidget* owner, const QString& text, const QString& caption, bool warning = false) = 0;
  // A question with the buttons Yes and No, No the default; true for Yes.
  virtual bool ask_yes_no(QWidget* owner, const QString& text, const QString& caption) = 0;
  // The file dialog for opening (the file must exist) or saving, in `folder`
  // with `name` proposed; nothing when the user cancels.
  virtual std::optional<std::filesystem::path> choose_file(QWidget* owner, bool save, const QString& title,
                                                           const QString& filter, const std::filesystem::path& folder,
                                                           const QString& name) = 0;
  // A page of the installation's help, named as "ug/ugibpdb.htm".
  virtual void help(const std::string& topic) = 0;
};

// The desktop's: Qt's message boxes and file dialog; help pages open in the
// desktop's browser from the folder "Doc" below the driver's folder.
class DesktopServices : public DialogServices {
 public:
  explicit DesktopServices(std::filesystem::path driver_folder) : driver_folder_(std::move(driver_folder)) {}
  void message(QWidget* owner, const QString& text, const QString& caption, bool warning) override;
  bool ask_yes_no(QWidget* owner, const QString& text, const QString& caption) override;
  std::optional<std::filesystem::path> choose_file(QWidget* owner, bool save, const QString& title,
                                                   const QString& filter, const std::filesystem::path& folder,
                                                   const QString& name) override;
  // A page that is missing, or that no browser can show, is reported in a
  // message box that names it.
  void help(const std::string& topic) override;

 private:
  std::filesystem::path driver_folder_;
};

// The help pages: "Doc/CorvaneMain/<topic>" below the driver's folder.
std::filesystem::path help_page(const std::filesystem::path& driver_folder, const std::string& topic);

// Help topics of the dialogs and menus.
inline constexpr const char* HELP_CONTENTS = "CorvaneMain.htm";
inline constexpr const char* HELP_PROBLEMS = "ug/ugbip.htm";
inline constexpr const char* HELP_BASIC = "ug/ugibpdb.htm";
inline constexpr const char* HELP_CYCLE = "ug/ugibpdbs.htm";
inline constexpr const char* HELP_WAIT = "ug/ugfwq.htm";
inline constexpr const char* HELP_WORKDIR = "ug/ugbigs.htm";
inline constexpr const char* HELP_ABOUT = "about.htm";
inline constexpr const char* HELP_PAPERS = "papers.htm";

// Every topic the windows open.
inline constexpr const char* HELP_TOPICS[] = {HELP_CONTENTS, HELP_PROBLEMS, HELP_BASIC, HELP_CYCLE,
                                              HELP_WAIT,     HELP_WORKDIR,  HELP_ABOUT, HELP_PAPERS};

}  // namespace driverqt
