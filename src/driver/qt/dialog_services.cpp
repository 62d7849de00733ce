// \brief The desktop's message boxes, file dialog and help pages.
#include "driver/qt/dialog_services.hpp"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace driverqt {

namespace fs = std::filesystem;

// Carries out the dialogs' requests to the desktop with Qt: message boxes, the file dialog and
// help pages. A help topic is turned into a path below the driver's folder, checked, and opened as
// a local file; both ways it can fail end in a message box.
fs::path help_page(const fs::path& driver_folder, const std::string& topic) {
  return driver_folder / "Doc" / "CorvaneMain" / topic;
}

void DesktopServices::message(QWidget* owner, const QString& text, const QString& caption, bool warning) {
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

bool DesktopServices::ask_yes_no(QWidget* owner, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setDefaultButton(QMessageBox::No);
  // Only the Yes button gives true; dismissing the box counts as No.
  return box.exec() == QMessageBox::Yes;
}

std::optional<fs::path> DesktopServices::choose_file(QWidget* owner, bool save, const QString& title,
                                                     const QString& filter, const fs::path& folder,
                                                     const QString& name) {
  // The folder and the proposed name go to Qt as one path, which sets the starting folder and
  // fills in the name.
  const QString start = QString::fromStdString((folder / name.toStdString()).string());
  // The caller asks about an existing file itself.
  const QString chosen = save ? QFileDialog::getSaveFileName(owner, title, start, filter, nullptr,
                                                             QFileDialog::DontConfirmOverwrite)
                              : QFileDialog::getOpenFileName(owner, title, start, filter);
  // Qt reports a cancelled dialog as an empty string.
  if (chosen.isEmpty()) return std::nullopt;
  return fs::path(chosen.toStdString());
}

void DesktopServices::help(const std::string& topic) {
  const fs::path page = help_page(driver_folder_, topic);
  const QString name = QString::fromStdString(page.string());
  // With an error code, exists() does not throw; a path that cannot be examined is reported as
  // missing.
  std::error_code ec;
  if (!fs::exists(page, ec)) {
    message(nullptr, "The help page " + name + " is missing from the installation.", "Corvane Help", true);
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(name)))
    message(nullptr, "No web browser could be started to show the help page " + name + ".", "Corvane Help", true);
}

}  // namespace driverqt
