// \brief The dialogs' checks and callbacks, driven through their controls:
// values accepted and refused, the parameter grid's round trip through its
// file, and the region library's moves, edits, additions and deletions.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "driver/qt/basic_dialog.hpp"
#include "driver/qt/cycle_dialog.hpp"
#include "driver/qt/spectral_dialog.hpp"
#include "driver/scripted_front_end.hpp"
#include "driver/qt/scripted_services.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using qttest::click;
using testsupport::put_text;
using testsupport::slurp;

namespace {

// The lookup goes by object name and widget class together, so renaming a control in a dialog or
// changing its class gives null here, and the failure then prints the name.
template <class W>
W* child(QWidget* dialog, const char* name) {
  W* w = dialog->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

QString text_of(QWidget* d, const char* name) { return child<QLineEdit>(d, name)->text(); }
// setText replaces the whole text and emits textChanged but not textEdited, so a dialog reaction
// tied to textEdited would not run from here.
void type(QWidget* d, const char* name, const char* text) { child<QLineEdit>(d, name)->setText(text); }

// A model folder and an installation folder with its grid and region files.
struct Places {
  testsupport::ScratchDir dir{"dialogs"};
  driver::Workplace place;
  // The folders must exist before the tests write into them. The input file in.qiv is only named,
  // not created.
  Places() {
    fs::create_directories(dir / "model/data");
    fs::create_directories(dir / "bin/System");
    place = driver::workplace_of(dir / "model/in.qiv", dir / "bin", dir / "atoms", "ed");
  }
  // Two empty files are enough for the cycle dialog to accept the model as calculated; no test
  // gives them contents.
  void converged() const {
    put_text(place.data_folder() / "INP3", "");
    put_text(place.data_folder() / "OCCSEQ", "");
  }
};

// The two regions a fresh DriverState holds, in the exact columns the spectral dialog lists them
// in. A change to that layout or to the default table must be repeated here.
const std::string GAMMA = "    4468.,    4478.,   0.20 ,  'H--gamma'";
const std::string ALPHA = "    6520.,    6600.,   0.40 ,  'H--alpha'";

}  // namespace

// ------------------------------------------------------------ cycle dialog

TEST(CycleDialog, pass_count_offered_by_kind_and_refused_when_unreadable) {
  Places p;
  qttest::ScriptedServices s;
  driver::DriverState state;
  // A count of 7 tells the hot-star value apart from the 2 offered for a supernova below.
  state.cycle.hot_star_passes = 7;
  {
    driverqt::CycleDialog d(state, p.place, s, nullptr);
    EXPECT_EQ(text_of(&d, "passes"), "7");
    EXPECT_EQ(text_of(&d, "cycles"), "1");
    EXPECT_FALSE(child<QRadioButton>(&d, "nebula")->isEnabled());
  }
  // The kind is changed between two dialogs because the offered count is filled in on opening.
  state.kind = driver::ModelKind::supernova;
  driverqt::CycleDialog d(state, p.place, s, nullptr);
  d.show();
  EXPECT_EQ(text_of(&d, "passes"), "2");
  const struct {
    const char* passes;
    const char* cycles;
    const char* message;  // empty: accepted
  } cases[] = {
      {"abc", "1", "ERROR reading Information: ERROR reading Information in Edit Field 1"},
      {"", "1", "ERROR reading Information: ERROR reading Information in Edit Field 1"},
      {"3", "x", "ERROR reading Information: ERROR reading Information in Edit Field 2"},
      {"-1", "2", ""},  // any readable count, none of the passes then runs
  };
  // One dialog goes through all the cases. The accepted one has to stay last, because it closes
  // the dialog and the checks after the loop read what it stored.
  for (const auto& c : cases) {
    s.messages.clear();
    type(&d, "passes", c.passes);
    type(&d, "cycles", c.cycles);
    click(&d, "ok");
    if (*c.message) {
      ASSERT_EQ(s.messages, std::vector<std::string>{c.message}) << c.passes;
      EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
    } else {
      EXPECT_TRUE(s.messages.empty());
      EXPECT_EQ(d.result(), QDialog::Accepted);
    }
  }
  // The supernova's count became the hot-star default; the kind stays.
  EXPECT_EQ(state.cycle.hot_star_passes, -1);
  // The typed -1 and 2 end up in pre_iteration_count and cycle_default, while supernova_passes
  // keeps its own 2.
  EXPECT_EQ(state.cycle.pre_iteration_count, -1);
  EXPECT_EQ(state.cycle.cycle_default, 2);
  EXPECT_EQ(state.cycle.supernova_passes, 2);
  EXPECT_EQ(state.kind, driver::ModelKind::supernova);
}

TEST(CycleDialog, components_and_kind_are_read_by_ok_only) {
  Places p;
  qttest::ScriptedServices s;
  driver::DriverState state;
  driverqt::CycleDialog d(state, p.place, s, nullptr);
  d.show();
  // Unticking these two boxes changes nothing in the state yet: complete_model is still true
  // further down and turns false only after OK, as does pre_iteration.
  child<QCheckBox>(&d, "fmulti")->setChecked(false);
  child<QCheckBox>(&d, "greytemp")->setChecked(false);
  child<QRadioButton>(&d, "supernova")->click();
  // The radio sets the hydrodynamics flag and the counts at once.
  EXPECT_EQ(text_of(&d, "passes"), "2");
  // The count is written to the state by the radio itself, whereas the kind waits for OK. Code
  // that reads the state while the dialog is open can therefore see a supernova's count with a hot
  // star's kind.
  EXPECT_EQ(state.cycle.pre_iteration_count, 2);
  EXPECT_EQ(state.kind, driver::ModelKind::hot_star);
  EXPECT_TRUE(state.flags.complete_model);
  click(&d, "ok");
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(state.kind, driver::ModelKind::supernova);
  EXPECT_FALSE(state.flags.complete_model);
  EXPECT_FALSE(state.flags.pre_iteration);
  EXPECT_TRUE(state.flags.hydrodynamics);
}

TEST(CycleDialog, nebula_radio_clears_counts_and_hydrodynamics_even_on_cancel) {
  Places p;
  qttest::ScriptedServices s;
  driver::DriverState state;
  // The nebula radio is disabled when the dialog opens for a hot star, so the state has to start
  // as a nebula for the click to work.
  state.kind = driver::ModelKind::nebula;
  state.cycle.pre_iteration_count = 4;
  driverqt::CycleDialog d(state, p.place, s, nullptr);
  d.show();
  EXPECT_EQ(text_of(&d, "passes"), "4");  // a nebula keeps its counts on opening
  // The click counts even though this kind is already set: the radio's action runs on being
  // clicked, not on a change of kind.
  child<QRadioButton>(&d, "nebula")->click();
  EXPECT_EQ(text_of(&d, "passes"), "0");
  EXPECT_EQ(text_of(&d, "cycles"), "0");
  EXPECT_FALSE(child<QCheckBox>(&d, "hydrodynamics")->isChecked());
  click(&d, "cancel");
  EXPECT_EQ(d.result(), QDialog::Rejected);
  // Cancel does not restore what the radio has cleared, so the flag stays off and the count stays
  // 0 instead of going back to 4.
  EXPECT_FALSE(state.flags.hydrodynamics);
  EXPECT_EQ(state.cycle.pre_iteration_count, 0);
}

TEST(CycleDialog, spectral_windows_need_a_converged_model_and_a_count_of_2_to_20) {
  Places p;
  qttest::ScriptedServices s;
  driver::DriverState state;
  {
    driverqt::CycleDialog d(state, p.place, s, nullptr);
    d.show();
    auto* spectral = child<QCheckBox>(&d, "spectral");
    // Neither INP3 nor OCCSEQ exists yet, so the click is answered with the message, and the box
    // is unticked and disabled.
    spectral->click();
    EXPECT_EQ(s.messages, std::vector<std::string>{"ERROR: Tool not useable: An Atmospheric Model has to be calculated first !"});
    EXPECT_FALSE(spectral->isChecked());
    EXPECT_FALSE(spectral->isEnabled());
  }
  p.converged();
  int ranges = 0;
  // A second dialog is needed because the first has disabled its check box. The callback takes the
  // place of the region dialog, and the number it returns is shown in the windows field.
  driverqt::CycleDialog d(state, p.place, s, [&ranges](QWidget*) {
    ++ranges;
    return std::optional<int>(5);
  });
  d.show();
  child<QCheckBox>(&d, "spectral")->click();
  // Spectral windows exclude the model components, so ticking the box locks their controls, the
  // pass count included.
  EXPECT_FALSE(child<QCheckBox>(&d, "hydrodynamics")->isEnabled());
  EXPECT_FALSE(child<QLineEdit>(&d, "passes")->isEnabled());
  click(&d, "setRanges");
  EXPECT_EQ(ranges, 1);
  EXPECT_EQ(text_of(&d, "windows"), "5");
  // 1 and 21 lie just outside the permitted range and "two" cannot be read; all three get the same
  // message.
  for (const char* bad : {"1", "21", "two"}) {
    s.messages.clear();
    // The box is ticked again before each try, so that the windows field is checked whatever the
    // previous refusal did to the box.
    child<QCheckBox>(&d, "spectral")->setChecked(true);
    type(&d, "windows", bad);
    click(&d, "ok");
    EXPECT_EQ(s.messages, std::vector<std::string>{"ERROR reading Information: ERROR reading Information in Edit Field 3"})
        << bad;
    EXPECT_FALSE(state.flags.spectral_windows) << bad;
    EXPECT_TRUE(d.isVisible());
  }
  child<QCheckBox>(&d, "spectral")->setChecked(true);
  // 20 is the upper limit itself and must pass.
  type(&d, "windows", "20");
  click(&d, "ok");
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(state.flags.spectral_windows);
  // Switched off again, the components come back.
  driverqt::CycleDialog again(state, p.place, s, nullptr);
  // The ranges button is enabled straight away because the dialog takes the spectral flag from the
  // state the previous OK stored.
  EXPECT_TRUE(child<QPushButton>(&again, "setRanges")->isEnabled());
  child<QCheckBox>(&again, "spectral")->click();
  EXPECT_TRUE(child<QCheckBox>(&again, "hydrodynamics")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(&again, "setRanges")->isEnabled());
  click(&again, "help");
  EXPECT_EQ(s.helps, std::vector<std::string>{driverqt::HELP_CYCLE});
}

TEST(WaitingDialog, hours_accepted_refused_clamped_and_cancel_gives_no_wait) {
  qttest::ScriptedServices s;
  const struct {
    const char* typed;
    float hours;
    const char* message;
    bool closes;
  } cases[] = {
      {"1.5", 1.5f, "", true},
      {"abc", 4.0f, "ERROR reading Information: ERROR reading Information in edit field", false},
      {"100000", driver::MAX_WAIT_HOURS, "Waiting time limited", true},
  };
  for (const auto& c : cases) {
    // Fresh settings for each case keep one case's hours out of the next; the default is 4 hours.
    driver::CycleSettings cycle;
    s.messages.clear();
    driverqt::WaitingDialog d(cycle, s);
    d.show();
    EXPECT_EQ(text_of(&d, "hours"), "  4.00");
    type(&d, "hours", c.typed);
    click(&d, "setTime");
    // A refused entry leaves the stored 4 hours alone and puts them back in the field. Too large a
    // value is lowered to MAX_WAIT_HOURS, and the dialog closes in spite of its message.
    EXPECT_EQ(cycle.wait_hours, c.hours) << c.typed;
    EXPECT_EQ(d.isVisible(), !c.closes) << c.typed;
    if (*c.message) {
      ASSERT_EQ(s.messages.size(), 1u) << c.typed;
      // Only the start of the message is compared, so any text after the listed words is not
      // checked.
      EXPECT_EQ(s.messages[0].substr(0, std::string(c.message).size()), c.message);
    } else {
      EXPECT_TRUE(s.messages.empty());
    }
    if (!c.closes) {
      EXPECT_EQ(text_of(&d, "hours"), "  4.00");
    }
  }
  driver::CycleSettings cycle;
  driverqt::WaitingDialog d(cycle, s);
  d.show();
  click(&d, "cancel");
  // Cancel stores 0 and does not keep the default of 4, so a caller has to read 0 as no wait.
  EXPECT_EQ(cycle.wait_hours, 0.0f);
}

// ---------------------------------------------------- basic-parameter dialog

namespace {

// A complete set of parameters. The tests below set it against a default BASICPARS, for which the
// dialog shows a grid entry instead of the model's own line.
driver::BASICPARS hot_star() {
  driver::BASICPARS b;
  b.TEFF = 40000;
  b.LOGG = 4.0;
  b.RSTAR = 10.0;
  b.YHE = 0.1;
  b.ZSOL = 1.0;
  b.CK = 0.3;
  b.ALPHA = 0.6;
  b.DELTA = 0.05;
  b.VINF = 2500;
  b.MDOT = 2e-6;
  return b;
}

std::vector<std::string> combo_entries(QWidget* d) {
  auto* c = child<QComboBox>(d, "grid");
  std::vector<std::string> e;
  // Only the list entries are gathered. The text in the combo's edit line is not among them until
  // it has been added.
  for (int i = 0; i < c->count(); ++i) e.push_back(c->itemText(i).toStdString());
  return e;
}

}  // namespace

TEST(BasicDialog, opens_with_the_current_values_or_the_grid_entry) {
  Places p;
  driverqt::DialogFiles files = driverqt::DialogFiles::installation(p.place.driver_folder);
  std::string grid;
  // Eight numbered entries make it visible which one the dialog picks.
  for (int i = 1; i <= 8; ++i) grid += "entry " + std::to_string(i) + "\n";
  put_text(files.grid_file, grid);
  qttest::ScriptedServices s;
  drivertest::RecordingWindow window;
  driver::BASICPARS b = hot_star();
  {
    driverqt::BasicDialog d(b, "D-40 Sample run", files, s, window);
    EXPECT_EQ(text_of(&d, "teff"), "40000.");
    EXPECT_EQ(text_of(&d, "rstar"), "10.0");
    EXPECT_EQ(text_of(&d, "ck"), "0.300");
    EXPECT_EQ(text_of(&d, "vinf"), "2500.0");
    // The edit line shows the model's own parameters, built with VINF and MDOT, without adding
    // them to the list, which keeps its 8 entries.
    EXPECT_EQ(child<QComboBox>(&d, "grid")->currentText().toStdString(),
              driver::parameter_line(b, 2500, 2e-6, "D-40 Sample run"));
    EXPECT_EQ(combo_entries(&d).size(), 8u);
    EXPECT_TRUE(child<QPushButton>(&d, "ok")->isEnabled());
  }
  driver::BASICPARS none;
  {
    driverqt::BasicDialog d(none, "m", files, s, window);
    // Without parameters there is no line of the model's own, and the second entry is shown, not
    // the first.
    EXPECT_EQ(child<QComboBox>(&d, "grid")->currentText(), "entry 2");
  }
  // A metallicity that shows as 0.00 holds OK back.
  driver::BASICPARS poor = hot_star();
  // With two decimals 0.004 reads 0.00. Both ways of accepting are held back on opening, and no
  // message is raised.
  poor.ZSOL = 0.004;
  driverqt::BasicDialog d(poor, "m", files, s, window);
  EXPECT_FALSE(child<QPushButton>(&d, "ok")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(&d, "editOk")->isEnabled());
  EXPECT_TRUE(s.messages.empty());
}

TEST(BasicDialog, test_set_changes_rescales_k_shows_the_estimate_and_refuses_bad_fields) {
  Places p;
  driverqt::DialogFiles files = driverqt::DialogFiles::installation(p.place.driver_folder);
  put_text(files.grid_file, "");
  qttest::ScriptedServices s;
  drivertest::RecordingWindow window;
  driver::BASICPARS b = hot_star();
  driverqt::BasicDialog d(b, "model", files, s, window);
  d.show();
  // Lowering the metallicity from 1 to 0.2 rescales K from 0.300 to 0.158. This agrees with a
  // factor of 0.2 to the power 1 - ALPHA: 0.3 * 0.2^0.4 = 0.1576.
  type(&d, "zsol", "0.2");
  click(&d, "testSet");
  EXPECT_TRUE(s.messages.empty());
  EXPECT_EQ(text_of(&d, "ck"), "0.158");
  EXPECT_FALSE(text_of(&d, "vinfGuess").isEmpty());
  EXPECT_FALSE(window.text().empty());
  // After the test the line carries the estimates VINF_GUESS and MDOT_GUESS in place of VINF and
  // MDOT. The dialog works on b itself, so the changed values can be read from it here.
  EXPECT_EQ(child<QComboBox>(&d, "grid")->currentText().toStdString(),
            driver::parameter_line(b, b.VINF_GUESS, b.MDOT_GUESS, "model"));

  const struct {
    const char* field;
    const char* title;
  } cases[] = {{"teff", "ERROR READING INFORMATION IN EDIT FIELD Teff"},
               {"logg", "ERROR READING INFORMATION IN EDIT FIELD log g"},
               {"yhe", "ERROR READING INFORMATION IN EDIT FIELD Yhe"},
               {"ck", "ERROR READING INFORMATION IN EDIT FIELD K"},
               {"alpha", "ERROR READING INFORMATION IN EDIT FIELD Alpha"}};
  for (const auto& c : cases) {
    s.messages.clear();
    // The good text is put back after each case, so that one field at a time is wrong and exactly
    // one message is expected.
    const QString kept = text_of(&d, c.field);
    // The second character is the letter O, not a zero. A reader that stopped at the first bad
    // character would take this as 4, so the whole field has to be checked.
    type(&d, c.field, "4O000");
    click(&d, "testSet");
    EXPECT_EQ(s.messages, std::vector<std::string>{std::string(c.title) + ": Type correctly and try again!"});
    type(&d, c.field, kept.toUtf8().constData());
  }
}

TEST(BasicDialog, set_parameters_takes_the_current_line) {
  Places p;
  driverqt::DialogFiles files = driverqt::DialogFiles::installation(p.place.driver_folder);
  // Ten numbers followed by free text. The first four are Teff, log g, the radius and K, as the
  // fields checked below show.
  put_text(files.grid_file, " 35000.  3.90   8.5  0.118  0.590  0.050  2300. 0.20E-06  0.10 0.10E+01 O8 V dwarf\n");
  qttest::ScriptedServices s;
  drivertest::RecordingWindow window;
  driver::BASICPARS b = hot_star();
  // The old estimate is set to a nonzero value so that its clearing can be seen: it belongs to the
  // previous parameters and must not outlive them.
  b.MDOT_GUESS = 1e-6;
  driverqt::BasicDialog d(b, "model", files, s, window);
  d.show();
  child<QComboBox>(&d, "grid")->setCurrentIndex(0);
  click(&d, "setParameters");
  EXPECT_EQ(text_of(&d, "teff"), "35000.");
  EXPECT_EQ(text_of(&d, "rstar"), "8.5");
  EXPECT_EQ(text_of(&d, "ck"), "0.118");
  EXPECT_EQ(text_of(&d, "mdotGuess"), "");
  EXPECT_EQ(b.TEFF, 35000.0);
  EXPECT_EQ(b.MDOT_GUESS, 0.0);
  // Two numbers and then words are too few for a line, so the combo is refused under its own
  // title.
  child<QComboBox>(&d, "grid")->setEditText("35000 3.9 no more");
  click(&d, "setParameters");
  EXPECT_EQ(s.messages,
            std::vector<std::string>{"ERROR READING INFORMATION IN EDIT FIELD COMBO: Type correctly and try again!"});
}

TEST(BasicDialog, grid_round_trip_add_del_ok_and_reopen) {
  Places p;
  driverqt::DialogFiles files = driverqt::DialogFiles::installation(p.place.driver_folder);
  put_text(files.grid_file, "first line\nsecond line\n");
  qttest::ScriptedServices s;
  drivertest::RecordingWindow window;
  driver::BASICPARS b = hot_star();
  // The expected line is built before the dialog opens, from the values the dialog is then given.
  const std::string mine = driver::parameter_line(b, b.VINF, b.MDOT, "mine");
  {
    driverqt::BasicDialog d(b, "mine", files, s, window);
    d.show();
    click(&d, "add");  // the current line: this model's values
    // The trailing blanks must not prevent the match with "first line". DEL goes by the text in
    // the edit line, not by the selected row.
    child<QComboBox>(&d, "grid")->setEditText("first line   ");
    click(&d, "del");
    child<QComboBox>(&d, "grid")->setEditText("not in the list");
    click(&d, "del");  // changes nothing
    EXPECT_EQ(combo_entries(&d), (std::vector<std::string>{"second line", mine}));
    click(&d, "ok");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(b.edit_directly);
  }
  // OK is what writes the list to the grid file, in list order, with the added line at the end.
  EXPECT_EQ(slurp(files.grid_file), "second line\n" + mine + "\n");
  // The next opening shows what was stored.
  files.grid.entries.clear();
  // With the entries in memory just emptied, what this second dialog lists has to come from the
  // file.
  driverqt::BasicDialog d(b, "mine", files, s, window);
  d.show();
  EXPECT_EQ(combo_entries(&d), (std::vector<std::string>{"second line", mine}));
  click(&d, "editOk");
  // Both buttons accept the dialog's values, but only this one asks for the input file to be
  // edited directly.
  EXPECT_TRUE(b.edit_directly);
}

TEST(BasicDialog, open_save_and_cancel) {
  Places p;
  driverqt::DialogFiles files = driverqt::DialogFiles::installation(p.place.driver_folder);
  put_text(files.grid_file, "installed\n");
  put_text(p.dir / "special.dat", "special 1\nspecial 2\n");
  qttest::ScriptedServices s;
  drivertest::RecordingWindow window;
  driver::BASICPARS b;
  driverqt::BasicDialog d(b, "m", files, s, window);
  d.show();
  // The scripted services answer the file request with this path, so it is set again before each
  // click that asks for a file.
  s.files = {p.dir / "missing.dat"};
  click(&d, "open");
  EXPECT_EQ(s.messages, std::vector<std::string>{" OPEN FILE :  The File does not Exist. It makes no sense to open it"});
  // A failed open keeps the list that was there before.
  EXPECT_EQ(combo_entries(&d), std::vector<std::string>{"installed"});
  s.files = {p.dir / "special.dat"};
  click(&d, "open");
  EXPECT_EQ(combo_entries(&d), (std::vector<std::string>{"special 1", "special 2"}));
  // After a successful open the first entry becomes the current one.
  EXPECT_EQ(child<QComboBox>(&d, "grid")->currentText(), "special 1");
  // Saving over an existing file asks first; No leaves it.
  put_text(p.dir / "other.dat", "keep\n");
  s.yes = false;
  s.files = {p.dir / "other.dat"};
  click(&d, "save");
  EXPECT_EQ(s.questions, 1);
  EXPECT_EQ(slurp(p.dir / "other.dat"), "keep\n");
  s.yes = true;
  s.files = {p.dir / "other.dat"};
  click(&d, "save");
  EXPECT_EQ(slurp(p.dir / "other.dat"), "special 1\nspecial 2\n");
  s.files = {p.dir / "new.dat"};
  click(&d, "save");
  // The counter runs through the whole test. It stays at 2 because new.dat does not exist yet and
  // is written without a question.
  EXPECT_EQ(s.questions, 2);
  EXPECT_EQ(slurp(p.dir / "new.dat"), "special 1\nspecial 2\n");
  // Cancel clears what the input file's rewrite would take.
  b = hot_star();
  // The parameters have just been filled in behind the dialog's back; without that the zeros
  // checked below would not prove that Cancel clears them.
  click(&d, "cancel");
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(b.TEFF, 0.0);
  EXPECT_EQ(b.CK, 0.0);
  EXPECT_EQ(b.YHE, 0.0);
}

// ---------------------------------------------------- spectral-window dialog

TEST(SpectralDialog, opens_with_the_table_and_the_library) {
  Places p;
  driverqt::DialogFiles files = driverqt::DialogFiles::installation(p.place.driver_folder);
  put_text(files.region_file, "1000 1010 0.1 'a'\n2000 2010 0.1 'b'\n");
  qttest::ScriptedServices s;
  driver::DriverState state;
  driverqt::SpectralDialog d(state, files, s);
  // The used list comes from the state's table and the available list from the library file, so
  // the two start out independent of each other.
  EXPECT_EQ(driverqt::entries_of(child<QListWidget>(&d, "used")), (std::vector<std::string>{GAMMA, ALPHA}));
  EXPECT_EQ(driverqt::entries_of(child<QListWidget>(&d, "available")).size(), 2u);
  // PUT has nothing to write back until EDIT has fetched a region, and it is disabled again after
  // each accepted PUT.
  EXPECT_FALSE(child<QPushButton>(&d, "put")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(&d, "back")->isEnabled());
  EXPECT_TRUE(child<QPushButton>(&d, "del")->isEnabled());
  // Without the library the box comes before the dialog shows.
  fs::remove(files.region_file);
  // The message comes from the constructor, as this dialog is never shown. The dialog still opens,
  // with an empty library.
  driverqt::SpectralDialog empty(state, files, s);
  EXPECT_EQ(s.messages, std::vector<std::string>{" OPEN FILE :  The File does not Exist. It makes no sense to open it"});
  EXPECT_EQ(child<QListWidget>(&empty, "available")->count(), 0);
}

TEST(SpectralDialog, moves_delete_edit_put_and_ok_make_the_table) {
  Places p;
  driverqt::DialogFiles files = driverqt::DialogFiles::installation(p.place.driver_folder);
  put_text(files.region_file, "1000 1010 0.1 'one'\n2000 2010 0.1 'two'\n3000 3010 0.1 'three'\n"
                              "4000 4010 0.1 'four'\n5000 5010 0.1 'five'\n");
  qttest::ScriptedServices s;
  driver::DriverState state;
  driverqt::SpectralDialog d(state, files, s);
  d.show();
  auto* available = child<QListWidget>(&d, "available");
  auto* used = child<QListWidget>(&d, "used");
  // DEL takes both regions of the table out of "Used".
  used->item(0)->setSelected(true);
  used->item(1)->setSelected(true);
  click(&d, "del");
  EXPECT_EQ(used->count(), 0);
  EXPECT_FALSE(child<QPushButton>(&d, "del")->isEnabled());
  // Three of five to "Used", at its end in their order.
  for (int i : {0, 2, 4}) available->item(i)->setSelected(true);
  click(&d, "forth");
  EXPECT_EQ(driverqt::entries_of(used), (std::vector<std::string>{"1000 1010 0.1 'one'", "3000 3010 0.1 'three'",
                                                                  "5000 5010 0.1 'five'"}));
  // The regions left behind do not keep the file's order: four now stands before two. The row
  // numbers used below rely on this.
  EXPECT_EQ(driverqt::entries_of(available), (std::vector<std::string>{"4000 4010 0.1 'four'", "2000 2010 0.1 'two'"}));
  EXPECT_TRUE(child<QPushButton>(&d, "back")->isEnabled());
  // Back with "<".
  used->item(1)->setSelected(true);
  // The middle region, three, goes to the end of the library, as the saved file shows later.
  click(&d, "back");
  EXPECT_EQ(used->count(), 2);
  EXPECT_EQ(available->count(), 3);
  // EDIT and PUT on the library: two numbers are refused, three are taken.
  available->clearSelection();
  // The old selection has just been cleared, so EDIT finds this one region. Row 1 is now region
  // two.
  available->item(1)->setSelected(true);
  click(&d, "edit");
  EXPECT_EQ(text_of(&d, "region"), "2000 2010 0.1 'two'");
  // The step is missing, so PUT is refused and the list entry stays as it was.
  type(&d, "region", "2000 2020");
  click(&d, "put");
  EXPECT_EQ(s.messages, std::vector<std::string>{"ERROR reading Information: ERROR reading Information in List Field"});
  EXPECT_EQ(available->item(1)->text(), "2000 2010 0.1 'two'");
  type(&d, "region", "2000 2020 0.2 'two wide'");
  click(&d, "put");
  EXPECT_EQ(available->item(1)->text(), "2000 2020 0.2 'two wide'");
  // An accepted PUT leaves a single blank in the field, not an empty text.
  EXPECT_EQ(text_of(&d, "region"), " ");
  EXPECT_FALSE(child<QPushButton>(&d, "put")->isEnabled());
  // The library with its edit is saved; "Used" is not.
  s.files = {files.region_file};
  // The file already exists, so saving asks first. Regions one and five are absent from the result
  // because they are in the used list at this moment.
  click(&d, "save");
  EXPECT_EQ(s.questions, 1);
  EXPECT_EQ(slurp(files.region_file),
            "4000 4010 0.1 'four'\n2000 2020 0.2 'two wide'\n3000 3010 0.1 'three'\n");
  // OK makes the used regions the table.
  s.messages.clear();
  click(&d, "ok");
  EXPECT_TRUE(s.messages.empty());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // Of the three regions moved over, three went back, leaving one and five in that order.
  EXPECT_EQ(state.windows.count, 2);
  EXPECT_EQ(state.windows.window[0].label, "one");
  EXPECT_EQ(state.windows.window[1].left, 5000.0);
}

TEST(SpectralDialog, ok_refusals_keep_the_dialog_and_cancel_clears_the_run_flags) {
  Places p;
  driverqt::DialogFiles files = driverqt::DialogFiles::installation(p.place.driver_folder);
  put_text(files.region_file, "4000 5000 0.2 'wide'\n");
  qttest::ScriptedServices s;
  driver::DriverState state;
  driverqt::SpectralDialog d(state, files, s);
  d.show();
  auto* used = child<QListWidget>(&d, "used");
  // Taking out H-alpha leaves a single region, one fewer than the minimum of 2.
  used->item(1)->setSelected(true);
  click(&d, "del");
  click(&d, "ok");
  EXPECT_EQ(s.messages, std::vector<std::string>{"ERROR reading Information: ERROR: Choose at least 2 and at most 20 Regions"});
  EXPECT_TRUE(d.isVisible());
  s.messages.clear();
  child<QListWidget>(&d, "available")->item(0)->setSelected(true);
  // Now the number of regions is right, so OK gets past that check and reaches the ones on range
  // and overlap. The wide region, 4000 to 5000, encloses H-gamma's 4468 to 4478.
  click(&d, "forth");
  click(&d, "ok");
  // 250 + 5000 points, and the wide region after H-gamma: both checks fail.
  EXPECT_EQ(s.messages, (std::vector<std::string>{"ERROR reading Regions: Wavelength range too large or resolution too small!",
                                                  "ERROR reading Regions: The choosen regions overlap! Not allowed!"}));
  // A refused OK leaves the state's table alone.
  EXPECT_EQ(state.windows.count, 2);
  EXPECT_EQ(state.windows.window[0].label, "H--gamma");
  click(&d, "help");
  EXPECT_TRUE(d.isVisible());
  click(&d, "cancel");
  EXPECT_EQ(d.result(), QDialog::Rejected);
  // Cancel clears the component flags as well as the spectral one, so none of these four is left
  // set for a run.
  EXPECT_FALSE(state.flags.spectral_windows || state.flags.complete_model || state.flags.pre_iteration ||
               state.flags.hydrodynamics);
}
