// \brief "Synthetic Spectrum In Several Different Regions": the region
// library ("Available") and the regions of the run ("Used"), which OK makes
// the window table.
#pragma once

#include <string>
#include <vector>

#include <QDialog>

#include "driver/core/settings.hpp"
#include "driver/qt/dialog_files.hpp"
#include "driver/qt/dialog_services.hpp"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace driverqt {

class SpectralDialog : public QDialog {
 public:
  SpectralDialog(driver::DriverState& state, DialogFiles& files, DialogServices& services, QWidget* parent = nullptr);

 private:
  void load_library(bool choose);
  void save_library();
  void move(QListWidget* from, QListWidget* to);
  void remove_used();
  void edit();
  void put();
  void ok();
  void enable_moves();

  driver::DriverState& state_;
  DialogFiles& files_;
  DialogServices& services_;
  QListWidget *available_, *used_;
  QLineEdit* line_;
  QPushButton *put_, *back_, *del_, *forth_;
  int edited_ = -1;
};

// The texts of a list's entries, and the places of its selected entries in
// ascending order.
std::vector<std::string> entries_of(const QListWidget* list);
std::vector<int> selected_places(const QListWidget* list);
void set_entries(QListWidget* list, const std::vector<std::string>& entries);

}  // namespace driverqt
