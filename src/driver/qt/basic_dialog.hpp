// \brief "Set Basic Parameters": the stellar parameters and start force
// multipliers of a hot star, the wind estimate, the solved model's values
// and the parameter grid.
#pragma once

#include <array>
#include <string>

#include <QDialog>

#include "driver/core/front_end.hpp"
#include "driver/core/parameter_grid.hpp"
#include "driver/qt/dialog_files.hpp"
#include "driver/qt/dialog_services.hpp"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace driverqt {

class BasicDialog : public QDialog {
 public:
  // `estimate_window` receives the wind estimate's table (the input window).
  BasicDialog(driver::BASICPARS& basic, std::string model_name, DialogFiles& files, DialogServices& services,
              driver::TextWindow& estimate_window, QWidget* parent = nullptr);

 private:
  void load_grid(bool choose);
  void save_grid();
  void show_list();
  void show_fields();
  void show_wind_values();
  void set_current(const std::string& line);
  std::string current() const;
  void test_changes();
  void take_line();
  void close_with(bool edit_directly);

  driver::BASICPARS& basic_;
  std::string model_name_;
  DialogFiles& files_;
  DialogServices& services_;
  driver::TextWindow& estimate_window_;
  std::array<QLineEdit*, driver::BASIC_FIELD_COUNT> fields_{};
  QLineEdit *mdot_guess_, *vinf_guess_, *ratio_guess_;
  QComboBox* grid_;
  QPushButton *ok_, *edit_ok_;
};

}  // namespace driverqt
