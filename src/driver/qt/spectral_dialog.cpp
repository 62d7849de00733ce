// \brief The spectral-window dialog.
#include "driver/qt/spectral_dialog.hpp"

#include <algorithm>
#include <filesystem>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "driver/core/list_file.hpp"
#include "driver/core/spectral_regions.hpp"

namespace driverqt {

namespace fs = std::filesystem;

namespace {

// Builds and runs a dialog over two lists of text lines: the library, loaded from and saved to a
// region file, and the regions in use. The list widgets themselves hold the data; moving and
// removing copy the lines into string vectors, let the driver functions change these and write the
// whole lists back. The used list starts from state_.windows, and only ok() hands that table on to
// be changed. The file path in files_ is replaced as soon as one is chosen, so it outlasts a
// cancel.
QString q(const std::string& s) { return QString::fromStdString(s); }

QPushButton* button(const char* text, const char* name) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  return b;
}

}  // namespace

std::vector<std::string> entries_of(const QListWidget* list) {
  std::vector<std::string> e;
  for (int i = 0; i < list->count(); ++i) e.push_back(list->item(i)->text().toStdString());
  return e;
}

// Walks the rows from the top instead of asking for selectedItems(), whose order is not promised;
// edit() relies on the first place being the topmost.
std::vector<int> selected_places(const QListWidget* list) {
  std::vector<int> p;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) p.push_back(i);
  return p;
}

// Clearing deletes the old items and with them the selection, so callers read selected_places()
// before they come here.
void set_entries(QListWidget* list, const std::vector<std::string>& entries) {
  list->clear();
  for (const std::string& e : entries) list->addItem(q(e));
}

// The dialog keeps references to state, files and services, so all three must outlive it.
SpectralDialog::SpectralDialog(driver::DriverState& state, DialogFiles& files, DialogServices& services,
                               QWidget* parent)
    : QDialog(parent), state_(state), files_(files), services_(services) {
  setWindowTitle("Synthetic Spectrum In Several Different Regions");
  QFont mono("DejaVu Sans Mono");
  mono.setStyleHint(QFont::Monospace);

  auto* ok_button = button("OK", "ok");
  ok_button->setDefault(true);
  auto* cancel = button("Cancel", "cancel");
  auto* help = button("Help", "help");

  auto* modify = new QGroupBox("Modify Selected Region");
  line_ = new QLineEdit;
  line_->setObjectName("region");
  line_->setFont(mono);
  auto* ml = new QHBoxLayout(modify);
  ml->addWidget(line_, 2);
  auto* how = new QLabel("Modify:choose a line--click edit--edit--click put--optional save ");
  how->setAlignment(Qt::AlignCenter);
  ml->addWidget(how, 3);

  auto* select = new QGroupBox("Select Regions");
  auto* open = button("&Open", "open");
  auto* edit_button = button("&EDIT", "edit");
  put_ = button("&PUT", "put");
  auto* save = button("&Save", "save");
  back_ = button("&<", "back");
  del_ = button("&DEL", "del");
  forth_ = button("&>>", "forth");
  available_ = new QListWidget;
  available_->setObjectName("available");
  used_ = new QListWidget;
  used_->setObjectName("used");
  // Extended selection lets one click on a button move or delete several lines; the fixed-width
  // font keeps the columns in line with the headings below the lists.
  for (QListWidget* l : {available_, used_}) {
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    l->setFont(mono);
    l->setMinimumWidth(330);
  }
  auto* file_buttons = new QHBoxLayout;
  for (QPushButton* b : {open, edit_button, put_, save}) file_buttons->addWidget(b);
  auto* hint = new QLabel("Select Regions: choose several lines -- click >> --  click OK");
  hint->setAlignment(Qt::AlignCenter);
  auto* moves = new QVBoxLayout;
  auto* back_del = new QHBoxLayout;
  back_del->addWidget(back_);
  back_del->addWidget(del_);
  moves->addStretch();
  moves->addLayout(back_del);
  moves->addStretch();
  moves->addWidget(forth_);
  moves->addStretch();
  auto* sl = new QGridLayout(select);
  sl->addLayout(file_buttons, 0, 0);
  sl->addWidget(hint, 0, 1, 1, 2);
  sl->addWidget(new QLabel("Available"), 1, 0);
  sl->addWidget(new QLabel("Used"), 1, 2);
  sl->addWidget(available_, 2, 0);
  sl->addLayout(moves, 2, 1);
  sl->addWidget(used_, 2, 2);
  auto* head_available = new QLabel("   left(A)      right(A)    resolution ");
  auto* head_used = new QLabel("  left(A)      right(A)    resolution ");
  head_available->setFont(mono);
  head_used->setFont(mono);
  sl->addWidget(head_available, 3, 0);
  sl->addWidget(head_used, 3, 2);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok_button);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  buttons->addStretch();
  auto* top = new QGridLayout(this);
  top->addWidget(modify, 0, 0);
  top->addLayout(buttons, 0, 1, 2, 1);
  top->addWidget(select, 1, 0);
  auto* note = new QLabel("Note that the number of wavelength points is limited to  4375 !");
  top->addWidget(note, 2, 0);

  // Both lists must exist by now, since these calls fill them. load_library(false) may already
  // show a message here, before the dialog itself is visible, if the region file cannot be loaded.
  set_entries(used_, driver::used_lines(state_.windows));
  load_library(false);
  // There is nothing to put back until edit() has copied a library line into the field.
  put_->setEnabled(false);
  back_->setEnabled(false);
  save->setEnabled(true);
  del_->setEnabled(true);

  connect(ok_button, &QPushButton::clicked, this, [this] { ok(); });
  connect(cancel, &QPushButton::clicked, this, [this] {
    // Cancel clears all four flags in the shared state before closing, while state_.windows keeps
    // what it had when the dialog opened.
    state_.flags = {false, false, false, false};
    reject();
  });
  connect(help, &QPushButton::clicked, this, [this] { services_.help(HELP_CYCLE); });
  connect(forth_, &QPushButton::clicked, this, [this] { move(available_, used_); });
  connect(back_, &QPushButton::clicked, this, [this] { move(used_, available_); });
  connect(del_, &QPushButton::clicked, this, [this] { remove_used(); });
  connect(edit_button, &QPushButton::clicked, this, [this] { edit(); });
  connect(put_, &QPushButton::clicked, this, [this] { put(); });
  connect(open, &QPushButton::clicked, this, [this] { load_library(true); });
  connect(save, &QPushButton::clicked, this, [this] { save_library(); });
}

// With choose false the current region file is read without a question, as the constructor does;
// with true the user picks a file first.
void SpectralDialog::load_library(bool choose) {
  if (choose) {
    const auto chosen = services_.choose_file(this, false, "", "Parameter Files (*.swr*)",
                                              files_.region_file.parent_path(),
                                              q(files_.region_file.filename().string()));
    if (!chosen) return;
    // Remembered for the next open or save, whose chooser starts from this folder and name.
    files_.region_file = *chosen;
  }
  // The reader works on a copy of the shown lines, so a failed load leaves the library list as it
  // was.
  std::vector<std::string> entries = entries_of(available_);
  if (!driver::load_list_file(files_.region_file, driver::REGION_LINE_WIDTH, entries)) {
    services_.message(this, " The File does not Exist. It makes no sense to open it", " OPEN FILE ");
    return;
  }
  set_entries(available_, entries);
}

void SpectralDialog::save_library() {
  const auto chosen = services_.choose_file(this, true, "", "Parameter Files (*.swr*)", files_.region_file.parent_path(),
                                            q(files_.region_file.filename().string()));
  if (!chosen) return;
  files_.region_file = *chosen;
  std::error_code ec;
  // The error_code form does not throw: if the path cannot be examined it returns false, and the
  // overwrite question is skipped.
  if (fs::exists(files_.region_file, ec) &&
      !services_.ask_yes_no(this, " The File Already Exists. Do you want to overwrite it?", " SAVE FILE "))
    return;
  driver::store_list_file(files_.region_file, entries_of(available_));
}

// Sets the three buttons from the list lengths, so that none can be pressed on an empty source
// list.
void SpectralDialog::enable_moves() {
  forth_->setEnabled(available_->count() > 0);
  back_->setEnabled(used_->count() > 0);
  del_->setEnabled(used_->count() > 0);
}

// Serves both directions: >> passes the library as source and the used list as target, < the
// reverse. Both lists are rewritten from the vectors that move_regions has changed.
void SpectralDialog::move(QListWidget* from, QListWidget* to) {
  std::vector<std::string> source = entries_of(from), target = entries_of(to);
  driver::move_regions(source, target, selected_places(from));
  set_entries(from, source);
  set_entries(to, target);
  enable_moves();
}

// The deleted lines are not returned to the library, so forth_, which depends on that list alone,
// needs no update.
void SpectralDialog::remove_used() {
  std::vector<std::string> used = entries_of(used_);
  driver::remove_places(used, selected_places(used_));
  set_entries(used_, used);
  back_->setEnabled(used_->count() > 0);
  del_->setEnabled(used_->count() > 0);
}

void SpectralDialog::edit() {
  const std::vector<int> selected = selected_places(available_);
  if (selected.empty()) return;
  // With rows 2 and 5 selected, row 2 is edited. The row number is kept for put(), which may come
  // much later.
  edited_ = selected.front();
  line_->setText(available_->item(edited_)->text());
  put_->setEnabled(true);
}

void SpectralDialog::put() {
  // Cut to the same width that load_library() passes to the file reader.
  const std::string text = line_->text().left(static_cast<int>(driver::REGION_LINE_WIDTH)).toStdString();
  // The check comes before the list is touched: a line that cannot be read leaves the library, the
  // field and the PUT button unchanged, so the user can correct it and try again.
  if (!driver::read_region_line(text, false)) {
    services_.message(this, "ERROR reading Information in List Field", "ERROR reading Information");
    return;
  }
  // edited_ is -1 before the first edit, and another file may have made the library shorter since;
  // a row outside the list is left alone.
  if (edited_ >= 0 && edited_ < available_->count()) available_->item(edited_)->setText(q(text));
  line_->setText(" ");
  put_->setEnabled(false);
}

// Every refusal is shown in turn, and the dialog closes only when there is none; otherwise it
// stays open with the used list intact for correction.
void SpectralDialog::ok() {
  const std::vector<driver::DialogMessage> refused = driver::accept_regions(entries_of(used_), state_.windows);
  for (const driver::DialogMessage& m : refused) services_.message(this, q(m.text), q(m.caption));
  if (refused.empty()) accept();
}

}  // namespace driverqt
