// \brief The cycle dialog and the waiting-queue dialog.
#include "driver/qt/cycle_dialog.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "driver/core/free_format.hpp"
#include "driver/core/job.hpp"
#include "fortio/format.hpp"

namespace driverqt {

namespace {

// Two modal dialogs that edit the driver's settings in place through references, without a working
// copy. CycleDialog chooses the kind of model, the components of a run and the counts; parts of
// that state change when it opens and when a kind is clicked, the rest in ok(). A spectral-window
// run and a model run exclude each other, so one group of controls is enabled while the other is
// not. WaitingDialog stores the hours a model waits, limited by clamp_wait_hours(). In both,
// unreadable text brings a message and leaves the dialog open.
QString number(int n) { return QString::fromStdString(driver::integer_text(n)); }

// Hands back the pointer it was given, with its concrete type, so that a widget can be created,
// named and stored in a member in one expression.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

}  // namespace

// Opening the dialog already writes to the shared state: the pass and cycle counts are reset from
// the defaults of the current kind near the end of this constructor, and Cancel does not put the
// old ones back.
CycleDialog::CycleDialog(driver::DriverState& state, const driver::Workplace& place, DialogServices& services,
                         std::function<std::optional<int>(QWidget*)> spectral_windows, QWidget* parent)
    : QDialog(parent), state_(state), place_(place), services_(services),
      spectral_windows_(std::move(spectral_windows)) {
  setWindowTitle("Components of the Outer Iteration Cycle");
  const driver::RunFlags& f = state_.flags;
  const driver::ModelKind kind = state_.kind;

  auto* kinds = new QGroupBox("Kind of Model");
  hot_star_ = named(new QRadioButton("&Hot Star"), "hotStar");
  supernova_ = named(new QRadioButton("&Supernova"), "supernova");
  nebula_ = named(new QRadioButton("&Gaseous Nebula"), "nebula");
  hot_star_->setChecked(kind == driver::ModelKind::hot_star);
  supernova_->setChecked(kind == driver::ModelKind::supernova);
  nebula_->setChecked(kind == driver::ModelKind::nebula);
  // The nebula can be kept but not newly chosen: its button is enabled only when the state already
  // says nebula, and it then stays enabled so that the user can switch away and return.
  nebula_->setEnabled(kind == driver::ModelKind::nebula);
  auto* kl = new QVBoxLayout(kinds);
  kl->addWidget(hot_star_);
  kl->addWidget(supernova_);
  kl->addWidget(nebula_);

  auto* split = new QCheckBox("Split");
  auto* mixcomp = new QCheckBox("Mixcomp");
  // These two boxes only show components that are part of the cycle; no flag is read from them,
  // which is why they need no members.
  for (QCheckBox* c : {split, mixcomp}) {
    c->setChecked(true);
    c->setEnabled(false);
  }

  auto* pre = new QGroupBox("Pre Iteration Cycle");
  hydrodynamics_ = named(new QCheckBox("Hydrodynamics?"), "hydrodynamics");
  grey_ = named(new QCheckBox("Greytemp?"), "greytemp");
  passes_ = named(new QLineEdit, "passes");
  hydrodynamics_->setChecked(f.hydrodynamics);
  grey_->setChecked(f.pre_iteration);
  auto* pl = new QGridLayout(pre);
  pl->addWidget(hydrodynamics_, 0, 0);
  pl->addWidget(grey_, 0, 1);
  pl->addWidget(passes_, 1, 0);
  pl->addWidget(new QLabel("Number of Iterations (Continuums Force)"), 1, 1);

  auto* main = new QGroupBox("Main Iteration Cycle");
  fmulti_ = named(new QCheckBox("FMULTI?"), "fmulti");
  fmulti_->setChecked(f.complete_model);
  cycles_ = named(new QLineEdit, "cycles");
  // The field is for display: it gets its text from show_counts(), and ok() reads that text back.
  cycles_->setEnabled(false);
  auto* ml = new QGridLayout(main);
  ml->addWidget(fmulti_, 0, 0);
  ml->addWidget(cycles_, 1, 0);
  ml->addWidget(new QLabel("Number of Cycles for consistent dynamics"), 1, 1);

  auto* addon = new QGroupBox("Add-on: Synthetic Spectra");
  spectral_ = named(new QCheckBox("Spectral Windows?"), "spectral");
  spectral_->setChecked(f.spectral_windows);
  windows_ = named(new QLineEdit(number(state_.windows.count)), "windows");
  // Only SET RANGES changes this number, so it matches the count the spectral-window dialog
  // returned, or the one in the state at opening.
  windows_->setEnabled(false);
  set_ranges_ = named(new QPushButton("SET RANGES"), "setRanges");
  set_ranges_->setEnabled(f.spectral_windows);
  note_ = new QLabel(
      "  The already performed model run can be used to compute\n  the synthetic spectrum in several different "
      "regions\n  X-Ray, EUV, UV, Optical");
  note_->setEnabled(false);
  auto* al = new QGridLayout(addon);
  al->addWidget(spectral_, 0, 0);
  al->addWidget(set_ranges_, 0, 1);
  al->addWidget(windows_, 1, 0);
  al->addWidget(new QLabel("Number of Windows   to be Set -- 2 - 20 "), 1, 1);
  al->addWidget(note_, 2, 0, 1, 2);

  // The model controls are enabled exactly when SET RANGES is not. spectral_clicked() swaps the
  // two groups and relies on this starting position. The casts give the list one common element
  // type.
  for (QWidget* w : {static_cast<QWidget*>(hydrodynamics_), static_cast<QWidget*>(grey_),
                     static_cast<QWidget*>(fmulti_), static_cast<QWidget*>(passes_)})
    w->setEnabled(!f.spectral_windows);

  auto* ok = named(new QPushButton("OK"), "ok");
  auto* cancel = named(new QPushButton("Cancel"), "cancel");
  auto* help = named(new QPushButton("HELP"), "help");
  ok->setDefault(true);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  buttons->addStretch();

  auto* components = new QVBoxLayout;
  components->addWidget(new QLabel("Choose the Components"));
  components->addWidget(split);
  components->addWidget(mixcomp);
  auto* top = new QHBoxLayout;
  top->addWidget(kinds);
  top->addLayout(components);
  top->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(pre);
  layout->addWidget(main);
  layout->addWidget(addon);

  // The counts offered for the kind: its pass default and the cycle default;
  // a nebula keeps what it has.
  driver::CycleSettings& c = state_.cycle;
  if (kind == driver::ModelKind::hot_star) {
    c.pre_iteration_count = c.hot_star_passes;
    c.cycle_count = c.cycle_default;
  } else if (kind == driver::ModelKind::supernova) {
    c.pre_iteration_count = c.supernova_passes;
    c.cycle_count = c.cycle_default;
  }
  // Has to follow the assignments above: both edit fields were created empty, and this fills them
  // from the counts just chosen.
  show_counts();

  // The connections use clicked and not toggled, so only the user's action runs the handlers;
  // setChecked() calls in this class do not set them off.
  connect(hot_star_, &QRadioButton::clicked, this, [this] { kind_chosen(driver::ModelKind::hot_star); });
  connect(supernova_, &QRadioButton::clicked, this, [this] { kind_chosen(driver::ModelKind::supernova); });
  connect(nebula_, &QRadioButton::clicked, this, [this] { kind_chosen(driver::ModelKind::nebula); });
  connect(spectral_, &QCheckBox::clicked, this, [this] { spectral_clicked(); });
  connect(set_ranges_, &QPushButton::clicked, this, [this] {
    // An empty callback counts as a cancelled dialog; in both cases the number shown stays as it
    // was.
    if (const std::optional<int> n = spectral_windows_ ? spectral_windows_(this) : std::nullopt)
      windows_->setText(number(*n));
  });
  connect(ok, &QPushButton::clicked, this, [this] { this->ok(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] {
    services_.help(HELP_CYCLE);
    note_->setEnabled(true);
  });
}

// Overwrites both fields from the state, so text typed but not yet confirmed with OK is lost when
// a kind is clicked.
void CycleDialog::show_counts() {
  passes_->setText(number(state_.cycle.pre_iteration_count));
  cycles_->setText(number(state_.cycle.cycle_count));
}

void CycleDialog::kind_chosen(driver::ModelKind kind) {
  // The hydrodynamics flag and the counts change at once, even when the
  // dialog is then cancelled; the kind itself only with OK.
  driver::CycleSettings& c = state_.cycle;
  const bool nebula = kind == driver::ModelKind::nebula;
  state_.flags.hydrodynamics = !nebula;
  hydrodynamics_->setChecked(!nebula);
  // With hot_star_passes 7 and supernova_passes 3, a click on Hot Star gives 7, on Supernova 3 and
  // on Gaseous Nebula 0. The per-kind defaults are only read here, so leaving the nebula brings
  // the earlier number back.
  c.pre_iteration_count = nebula ? 0 : kind == driver::ModelKind::hot_star ? c.hot_star_passes : c.supernova_passes;
  c.cycle_count = nebula ? 0 : c.cycle_default;
  show_counts();
}

void CycleDialog::spectral_clicked() {
  if (driver::spectral_windows_possible(place_)) {
    // The button's enabled state serves as the memory of the mode before the click. With spectral
    // windows off, e is false: the model controls are disabled and SET RANGES is enabled. The next
    // click finds e true and swaps them back.
    const bool e = set_ranges_->isEnabled();
    for (QWidget* w : {static_cast<QWidget*>(hydrodynamics_), static_cast<QWidget*>(grey_),
                       static_cast<QWidget*>(fmulti_), static_cast<QWidget*>(passes_)})
      w->setEnabled(e);
    set_ranges_->setEnabled(!e);
    return;
  }
  // Without a calculated model the box ends up unchecked and stays disabled for the life of this
  // dialog. ok() then takes the model branch.
  spectral_->setChecked(false);
  spectral_->setEnabled(false);
  services_.message(this, "An Atmospheric Model has to be calculated first !", "ERROR: Tool not useable");
}

// Checks and stores one value after another. An early return keeps the dialog open, but what was
// stored before it stays stored: unreadable passes, for example, leave the flags and the kind
// already changed.
void CycleDialog::ok() {
  driver::RunFlags& f = state_.flags;
  driver::CycleSettings& c = state_.cycle;
  f.spectral_windows = spectral_->isChecked();
  if (f.spectral_windows) {
    const std::optional<int> n = driver::read_integer(windows_->text().toStdString());
    // Both limits are included: 2 and MAX_WINDOWS pass, while 1, MAX_WINDOWS + 1 and text that is
    // no integer are refused. The flag was set before this test and must be cleared again on
    // refusal.
    if (!n || *n < 2 || *n > driver::MAX_WINDOWS) {
      services_.message(this, "ERROR reading Information in Edit Field 3", "ERROR reading Information");
      f.spectral_windows = false;
      return;
    }
  } else {
    // Reached only for a model run. With spectral windows chosen, these flags, the kind and the
    // counts keep their earlier values.
    f.hydrodynamics = hydrodynamics_->isChecked();
    f.pre_iteration = grey_->isChecked();
    f.complete_model = fmulti_->isChecked();
    state_.kind = hot_star_->isChecked()    ? driver::ModelKind::hot_star
                  : supernova_->isChecked() ? driver::ModelKind::supernova
                                            : driver::ModelKind::nebula;
    if (state_.kind == driver::ModelKind::nebula) {
      // A nebula has no passes or cycles; the fields are not read, and the defaults for the other
      // kinds are left alone.
      c.pre_iteration_count = 0;
      c.cycle_count = 0;
      show_counts();
    } else {
      const std::optional<int> passes = driver::read_integer(passes_->text().toStdString());
      if (!passes) {
        services_.message(this, "ERROR reading Information in Edit Field 1", "ERROR reading Information");
        // Puts the last stored count back in place of the unreadable text, so that a second OK can
        // succeed.
        passes_->setText(number(c.pre_iteration_count));
        return;
      }
      c.pre_iteration_count = *passes;
      c.hot_star_passes = *passes;
      const std::optional<int> cycles = driver::read_integer(cycles_->text().toStdString());
      if (!cycles) {
        services_.message(this, "ERROR reading Information in Edit Field 2", "ERROR reading Information");
        cycles_->setText(number(c.cycle_count));
        return;
      }
      c.cycle_count = *cycles;
      // Becoming the default makes this count the one offered at the next opening or change of
      // kind.
      c.cycle_default = *cycles;
      cycles_->setText(number(*cycles));
    }
  }
  accept();
}

WaitingDialog::WaitingDialog(driver::CycleSettings& cycle, DialogServices& services, QWidget* parent)
    : QDialog(parent), cycle_(cycle), services_(services) {
  setWindowTitle("TIME TO WAIT BEFORE RUNING");
  auto* head = new QLabel("Create  your  own  Waiting-Queue !");
  auto* text = new QLabel(
      "Enter the  time in  hours the  Model should  wait  before  the  time  and memory consuming processes start.");
  text->setWordWrap(true);
  // The stored hours appear with two decimals, right-aligned in six columns: 1.5 becomes 1.50 with
  // two leading blanks. set_time() uses the same format to restore the field.
  hours_ = named(new QLineEdit(QString::fromStdString(fortio::format("(F6.2)", static_cast<double>(cycle_.wait_hours)))),
                 "hours");
  auto* set = named(new QPushButton("Set Time"), "setTime");
  auto* cancel = named(new QPushButton("Cancel"), "cancel");
  auto* help = named(new QPushButton("Help"), "help");
  set->setDefault(true);
  auto* layout = new QGridLayout(this);
  layout->addWidget(head, 0, 0, 1, 3);
  layout->addWidget(text, 1, 0, 1, 3);
  layout->addWidget(hours_, 2, 0);
  layout->addWidget(new QLabel("Time in hours"), 2, 1);
  layout->addWidget(set, 3, 0);
  layout->addWidget(cancel, 3, 1);
  layout->addWidget(help, 3, 2);
  connect(set, &QPushButton::clicked, this, [this] { set_time(); });
  connect(cancel, &QPushButton::clicked, this, [this] {
    // Cancel means no waiting at all, not a return to the hours stored before.
    cycle_.wait_hours = 0.0f;
    reject();
  });
  connect(help, &QPushButton::clicked, this, [this] { services_.help(HELP_WAIT); });
}

// Replaces unreadable text with the stored hours and stays open; a readable number closes the
// dialog, even when it had to be limited.
void WaitingDialog::set_time() {
  const std::optional<double> h = driver::read_real(hours_->text().toStdString());
  if (!h) {
    services_.message(this, "ERROR reading Information in edit field", "ERROR reading Information");
    hours_->setText(QString::fromStdString(fortio::format("(F6.2)", static_cast<double>(cycle_.wait_hours))));
    return;
  }
  const driver::WaitHours w = driver::clamp_wait_hours(static_cast<float>(*h));
  // The limited value is stored, not the typed one. The message below only informs the user and
  // gives no chance to correct the entry, since accept() follows it.
  cycle_.wait_hours = w.hours;
  if (w.clamped)
    services_.message(this,
                      QString::fromStdString("The waiting time is limited to" +
                                             fortio::format("(F7.2)", static_cast<double>(driver::MAX_WAIT_HOURS)) +
                                             " hours; it has been set to that."),
                      "Waiting time limited");
  accept();
}

}  // namespace driverqt
