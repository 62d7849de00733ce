// \brief "Components of the Outer Iteration Cycle": the kind of model, the
// components of a job and the number of pre-iteration passes, and the way to
// the spectral-window dialog; and "TIME TO WAIT BEFORE RUNING", the waiting
// queue's hours.
#pragma once

#include <functional>

#include <QDialog>

#include "driver/core/settings.hpp"
#include "driver/core/startup.hpp"
#include "driver/qt/dialog_services.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace driverqt {

class CycleDialog : public QDialog {
 public:
  // `spectral_windows` runs the spectral-window dialog for "SET RANGES" and
  // returns the window count when it was closed with OK.
  CycleDialog(driver::DriverState& state, const driver::Workplace& place, DialogServices& services,
              std::function<std::optional<int>(QWidget* owner)> spectral_windows, QWidget* parent = nullptr);

 private:
  void kind_chosen(driver::ModelKind kind);
  void spectral_clicked();
  void ok();
  void show_counts();

  driver::DriverState& state_;
  const driver::Workplace& place_;
  DialogServices& services_;
  std::function<std::optional<int>(QWidget*)> spectral_windows_;
  QRadioButton *hot_star_, *supernova_, *nebula_;
  QCheckBox *hydrodynamics_, *grey_, *fmulti_, *spectral_;
  QLineEdit *passes_, *cycles_, *windows_;
  QPushButton* set_ranges_;
  QLabel* note_;
};

class WaitingDialog : public QDialog {
 public:
  WaitingDialog(driver::CycleSettings& cycle, DialogServices& services, QWidget* parent = nullptr);

 private:
  void set_time();

  driver::CycleSettings& cycle_;
  DialogServices& services_;
  QLineEdit* hours_;
};

}  // namespace driverqt
