// \brief Message boxes, file dialogs and help answered from a script, for
// the window tests.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <QPushButton>
#include <QWidget>

#include "driver/qt/dialog_services.hpp"

namespace qttest {

class ScriptedServices : public driverqt::DialogServices {
 public:
  std::vector<std::string> messages;  // "caption: text"
  std::vector<std::string> helps;
  std::deque<std::optional<std::filesystem::path>> files;  // answers of the file dialog
  bool yes = true;
  int questions = 0;

  void message(QWidget*, const QString& text, const QString& caption, bool) override {
    messages.push_back(caption.toStdString() + ": " + text.toStdString());
  }
  bool ask_yes_no(QWidget*, const QString&, const QString&) override {
    ++questions;
    return yes;
  }
  std::optional<std::filesystem::path> choose_file(QWidget*, bool, const QString&, const QString&,
                                                   const std::filesystem::path&, const QString&) override {
    if (files.empty()) return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
  }
  void help(const std::string& topic) override { helps.push_back(topic); }
};

// Clicks the push button of that object name.
inline void click(QWidget* dialog, const char* name) {
  auto* b = dialog->findChild<QPushButton*>(name);
  ASSERT_NE(b, nullptr) << name;
  ASSERT_TRUE(b->isEnabled()) << name << " is disabled";
  b->click();
}

}  // namespace qttest
