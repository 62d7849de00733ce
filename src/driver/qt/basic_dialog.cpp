// \brief The basic-parameter dialog and its parameter grid.
#include "driver/qt/basic_dialog.hpp"

#include <filesystem>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "driver/core/free_format.hpp"
#include "driver/core/list_file.hpp"

namespace driverqt {

namespace fs = std::filesystem;

namespace {

// Lets the user edit, test and store the basic parameters of a model, with a grid of stored
// parameter lines beside them. basic_ is the centre: show_fields writes it to the input fields,
// test_changes reads the fields back into it, and take_line fills it from the grid's edit line. OK
// does not read the fields, so typed changes count only after TEST/SET CHANGES. Both OK buttons
// end in close_with, which also stores the grid, while Cancel clears the basic values.
QString q(const std::string& s) { return QString::fromStdString(s); }

// A disabled field: the user cannot type in it, but setText still changes what it shows.
QLineEdit* output_field(const char* name) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  e->setEnabled(false);
  return e;
}

// A group of labelled fields, two columns of label and field.
QGroupBox* field_group(const char* title, std::initializer_list<std::pair<const char*, QLineEdit*>> fields) {
  auto* g = new QGroupBox(title);
  // The layout belongs to the group, so the labels and fields added below become the group's
  // children and are deleted with it.
  auto* l = new QGridLayout(g);
  int row = 0;
  for (const auto& [label, field] : fields) {
    l->addWidget(new QLabel(label), row, 0);
    l->addWidget(field, row, 1);
    ++row;
  }
  return g;
}

}  // namespace

BasicDialog::BasicDialog(driver::BASICPARS& basic, std::string model_name, DialogFiles& files,
                         DialogServices& services, driver::TextWindow& estimate_window, QWidget* parent)
    : QDialog(parent), basic_(basic), model_name_(std::move(model_name)), files_(files), services_(services),
      estimate_window_(estimate_window) {
  setWindowTitle("Set Basic Parameters");
  // The order must be that of driver::BasicField, because one index serves both: the entry at F_CK
  // has to be "ck", or the field gets another field's object name.
  static constexpr const char* names[driver::BASIC_FIELD_COUNT] = {"teff", "logg", "rstar", "yhe",
                                                                   "zsol", "ck",   "alpha", "delta"};
  for (int f = 0; f < driver::BASIC_FIELD_COUNT; ++f) {
    fields_[f] = new QLineEdit;
    fields_[f]->setObjectName(names[f]);
  }
  using F = driver::BasicField;
  // These three are members because show_wind_values and take_line change them later. They must
  // exist before the "Output Guess" group below takes them.
  mdot_guess_ = output_field("mdotGuess");
  vinf_guess_ = output_field("vinfGuess");
  ratio_guess_ = output_field("vinfVescGuess");

  const driver::ShownWindValues s = driver::shown_wind_values(basic_);
  // The solved values and the means are written once, here, and no pointer to their fields is
  // kept, so a test of new parameters leaves them as they were when the dialog opened.
  auto solved = [](const std::string& text, const char* name) {
    QLineEdit* e = output_field(name);
    e->setText(q(text));
    return e;
  };

  auto* abundances = field_group("He-Number Ratio - Metallicity Factor",
                                 {{"N(He)/N(H)", fields_[F::F_YHE]}, {"Z/Zsolar", fields_[F::F_ZSOL]}});
  auto* stellar = field_group("Stellar Parameters", {{"Teff", fields_[F::F_TEFF]},
                                                     {"log g", fields_[F::F_LOGG]},
                                                     {"R/Rsun", fields_[F::F_RSTAR]}});
  auto* force = field_group("Start Set of Force Multiplier Parameters",
                            {{"K", fields_[F::F_CK]}, {"Alpha", fields_[F::F_ALPHA]}, {"Delta", fields_[F::F_DELTA]}});
  auto* guess = field_group("Output Guess of  Wind Parameters",
                            {{"Mdot in Msun/yr", mdot_guess_}, {"Vinf km/s", vinf_guess_}, {"Vinf/Vesc", ratio_guess_}});
  auto* results = field_group(
      "Output of correctly solved Hydrodynamics - results are shown after solution",
      {{"Mass in Msun", solved(s.MASS, "mass")},
       {"log L/Lsun", solved(s.LOGL, "logl")},
       {"log Wind Mom. (R)1/2 (cgs)", solved(s.LOG_WIND_MOMENTUM, "windMomentum")},
       {"log Wind Mom. Lum. Relation", solved(s.LOG_WIND_MOMENTUM_WLR, "windMomentumRelation")},
       {"Mdot in Msun/yr", solved(s.MDOT, "mdot")},
       {"consistent WMLR>Mdot", solved(s.MDOT_WLR, "mdotRelation")},
       {"Vinf km/s", solved(s.VINF, "vinf")},
       {"Vinf/Vesc", solved(s.VINF_VESC, "vinfVesc")},
       {"log Density", solved(s.LOG_DENSITY, "logDensity")}});
  auto* means = field_group("Mean Values", {{"K", solved(s.CK_MEAN, "ckMean")},
                                            {"Alpha", solved(s.ALPHA_MEAN, "alphaMean")},
                                            {"Delta", solved(s.DELTA_MEAN, "deltaMean")}});

  auto* test = new QGroupBox("Test the Parameters/Set Changes");
  auto* test_button = new QPushButton("TEST/SET CHANGES");
  test_button->setObjectName("testSet");
  auto* tl = new QVBoxLayout(test);
  tl->addWidget(test_button);

  auto* grid_box = new QGroupBox("Parameter Grid");
  grid_ = new QComboBox;
  grid_->setObjectName("grid");
  grid_->setEditable(true);
  // Enter in the edit line must not add an entry to the box. The box only mirrors
  // files_.grid.entries, and an entry added here alone would vanish at the next show_list.
  grid_->setInsertPolicy(QComboBox::NoInsert);
  grid_->setMinimumContentsLength(87);
  QFont mono("DejaVu Sans Mono");
  // Where the named font is not installed, the hint makes Qt look for another fixed-width one.
  // Heading and box share the font so that the titles stand above their columns.
  mono.setStyleHint(QFont::Monospace);
  grid_->setFont(mono);
  auto* heads = new QLabel("  Teff     log g  R/Rs     K     Alp.    Del.  Vinf>Guess<Mdot  nHe/nH Z/Zs   Name    ");
  heads->setFont(mono);
  auto* set_button = new QPushButton("SET PARAMETERS");
  set_button->setObjectName("setParameters");
  auto* add = new QPushButton("Add");
  add->setObjectName("add");
  auto* del = new QPushButton("Del");
  del->setObjectName("del");
  auto* special = new QGroupBox("Create by Save and Open special grids");
  auto* open = new QPushButton("Open");
  open->setObjectName("open");
  auto* save = new QPushButton("Save");
  save->setObjectName("save");
  auto* sl = new QHBoxLayout(special);
  sl->addWidget(open);
  sl->addWidget(save);
  auto* gl = new QGridLayout(grid_box);
  gl->addWidget(heads, 0, 0, 1, 4);
  gl->addWidget(grid_, 1, 0, 1, 4);
  gl->addWidget(set_button, 2, 0);
  gl->addWidget(add, 2, 1);
  gl->addWidget(del, 2, 2);
  gl->addWidget(special, 2, 3);

  ok_ = new QPushButton("OK");
  ok_->setObjectName("ok");
  ok_->setDefault(true);
  auto* edit_box = new QGroupBox("Edit Input File directly");
  edit_ok_ = new QPushButton("EDIT/OK");
  edit_ok_->setObjectName("editOk");
  auto* el = new QVBoxLayout(edit_box);
  el->addWidget(edit_ok_);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("cancel");
  auto* help = new QPushButton("Help");
  help->setObjectName("help");

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Input Basic Parameters"));
  left->addWidget(stellar);
  left->addWidget(abundances);
  left->addWidget(force);
  auto* middle = new QVBoxLayout;
  middle->addWidget(test);
  middle->addWidget(guess);
  middle->addWidget(means);
  middle->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(ok_);
  right->addWidget(edit_box);
  right->addWidget(cancel);
  right->addWidget(help);
  right->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addLayout(middle);
  top->addWidget(results);
  top->addLayout(right);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(grid_box);

  // Reads the current grid file without a file dialog. It comes first because it also sets the
  // edit line, which the steps below replace. A file that cannot be loaded brings up its message
  // while the dialog is still being built.
  load_grid(false);
  show_wind_values();
  // A TEFF of 0 stands for a model without parameters: the input fields stay blank and the edit
  // line gets the grid's opening entry, if it has one.
  if (basic_.TEFF != 0.0) {
    show_fields();
    // A metallicity below 0.005 shows as 0.00: the model cannot be written
    // with it, so OK waits for a correction.
    const std::optional<double> z = driver::read_real(fields_[F::F_ZSOL]->text().toStdString());
    if (z && *z == 0.0) {
      ok_->setEnabled(false);
      edit_ok_->setEnabled(false);
    }
    // The line opens with the solved VINF and MDOT; after a test it carries the guessed values
    // instead.
    set_current(driver::parameter_line(basic_, basic_.VINF, basic_.MDOT, model_name_));
  } else if (const auto entry = files_.grid.opening_entry()) {
    set_current(*entry);
  }

  connect(help, &QPushButton::clicked, this, [this] { services_.help(HELP_BASIC); });
  connect(test_button, &QPushButton::clicked, this, [this] { test_changes(); });
  connect(ok_, &QPushButton::clicked, this, [this] { close_with(false); });
  connect(edit_ok_, &QPushButton::clicked, this, [this] { close_with(true); });
  connect(cancel, &QPushButton::clicked, this, [this] {
    // Cleared before the dialog closes, so the caller finds no parameters after a cancel, not even
    // those it passed in. Unlike close_with, this way writes no grid file.
    driver::clear_basic_values(basic_);
    reject();
  });
  connect(set_button, &QPushButton::clicked, this, [this] { take_line(); });
  connect(add, &QPushButton::clicked, this, [this] {
    // Taken before the list is rebuilt and put back after it, so Add leaves the edit line as the
    // user typed it.
    const std::string line = current();
    files_.grid.add(line);
    show_list();
    set_current(line);
  });
  connect(del, &QPushButton::clicked, this, [this] {
    const std::string line = current();
    // The deleted line stays in the edit field, so pressing Add right after Del brings the entry
    // back.
    if (files_.grid.remove(line)) show_list();
    set_current(line);
  });
  connect(open, &QPushButton::clicked, this, [this] { load_grid(true); });
  connect(save, &QPushButton::clicked, this, [this] { save_grid(); });
}

std::string BasicDialog::current() const { return grid_->currentText().toStdString(); }

void BasicDialog::set_current(const std::string& line) { grid_->setEditText(q(line)); }

void BasicDialog::show_list() {
  // clear() also empties the edit line, and the first addItem on an empty box selects that item
  // and shows its text. The saved text undoes both.
  const QString keep = grid_->currentText();
  grid_->clear();
  for (const std::string& e : files_.grid.entries) grid_->addItem(q(e));
  grid_->setEditText(keep);
}

void BasicDialog::show_fields() {
  const driver::BasicFieldTexts t = driver::basic_field_texts(basic_);
  // Fields and texts share the BasicField index, so one loop serves all of them.
  for (int f = 0; f < driver::BASIC_FIELD_COUNT; ++f) fields_[f]->setText(q(t[f]));
}

void BasicDialog::show_wind_values() {
  const driver::ShownWindValues s = driver::shown_wind_values(basic_);
  mdot_guess_->setText(q(s.MDOT_GUESS));
  vinf_guess_->setText(q(s.VINF_GUESS));
  ratio_guess_->setText(q(s.VINF_VESC_GUESS));
}

void BasicDialog::load_grid(bool choose) {
  if (choose) {
    const auto chosen = services_.choose_file(this, false, "", "Parameter Files (*.dat*)",
                                              files_.grid_file.parent_path(),
                                              q(files_.grid_file.filename().string()));
    // Cancelling changes nothing: path, entries and edit line stay.
    if (!chosen) return;
    // From here on this is the grid file of the dialog: the file choices start in its folder with
    // its name, and close_with writes to it.
    files_.grid_file = *chosen;
  }
  if (!driver::load_list_file(files_.grid_file, driver::GRID_LINE_WIDTH, files_.grid.entries)) {
    services_.message(this, " The File does not Exist. It makes no sense to open it", " OPEN FILE ");
    show_list();
    return;
  }
  show_list();
  // The parameters of a model that has some come before the first entry of the new grid, so
  // opening a grid does not replace them in the edit line.
  if (basic_.TEFF != 0.0) {
    set_current(driver::parameter_line(basic_, basic_.VINF, basic_.MDOT, model_name_));
  } else if (!files_.grid.entries.empty()) {
    set_current(files_.grid.entries.front());
  }
}

void BasicDialog::save_grid() {
  const auto chosen = services_.choose_file(this, true, "", "Parameter Files (*.dat*)", files_.grid_file.parent_path(),
                                            q(files_.grid_file.filename().string()));
  if (!chosen) return;
  files_.grid_file = *chosen;
  std::error_code ec;
  // With the error code a failed check does not throw; it counts as a file that is not there, and
  // no question is asked.
  if (fs::exists(files_.grid_file, ec) &&
      !services_.ask_yes_no(this, " The File Already Exists. Do you want to overwrite it?", " SAVE FILE "))
    return;
  driver::store_list_file(files_.grid_file, files_.grid.entries);
}

void BasicDialog::test_changes() {
  driver::BasicFieldTexts texts;
  // All texts are collected first and tested in one call, which names a field it cannot accept.
  for (int f = 0; f < driver::BASIC_FIELD_COUNT; ++f) texts[f] = fields_[f]->text().toStdString();
  if (const auto bad = driver::test_set_changes(basic_, texts, estimate_window_)) {
    services_.message(this, "Type correctly and try again!", q(std::string(driver::basic_field_error_title(*bad))),
                      true);
    // The fields keep the faulty text for correction, and the guesses and the edit line still show
    // the state before the test.
    return;
  }
  // K is the one input field written back, in the form basic_ holds after the test; the others
  // keep the text as typed.
  fields_[driver::F_CK]->setText(q(driver::basic_field_texts(basic_)[driver::F_CK]));
  show_wind_values();
  // The edit line now holds the tested parameters with the guessed wind values, so Add can store
  // them as a grid entry.
  set_current(driver::parameter_line(basic_, basic_.VINF_GUESS, basic_.MDOT_GUESS, model_name_));
}

void BasicDialog::take_line() {
  // A line that cannot be read leaves the input fields and the guesses on screen as they were.
  if (!driver::set_parameters(basic_, current())) {
    services_.message(this, "Type correctly and try again!", "ERROR READING INFORMATION IN EDIT FIELD COMBO", true);
    return;
  }
  show_fields();
  // The guesses belonged to the earlier parameters, so they are emptied until TEST/SET CHANGES
  // works out new ones.
  mdot_guess_->clear();
  vinf_guess_->clear();
  ratio_guess_->clear();
}

void BasicDialog::close_with(bool edit_directly) {
  // Set on both ways out, so that plain OK also resets a flag left from an earlier EDIT/OK.
  basic_.edit_directly = edit_directly;
  // The grid is written even when the user changed nothing in it, and without the overwrite
  // question of save_grid.
  driver::store_list_file(files_.grid_file, files_.grid.entries);
  accept();
}

}  // namespace driverqt
