// \brief The model input file: its copy into "INP" and back, with the
// placeholder, the dialog's values, the comments and everything after the
// model input kept; the spectral-window input; the solved model's values.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "core/tmodel.hpp"
#include "driver/core/input_file.hpp"
#include "scripted_front_end.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using testsupport::put_text;
using testsupport::slurp;

namespace {

// Found through the source directory set at build time, so the tests do not depend on the
// directory they are started from.
const fs::path FILES = fs::path(CORVANE_SOURCE_DIR) / "tests/driver/input_files";

// A model folder on disk together with the state and scripted front end that the preparation
// takes. The folder is called "Sample" because its name is what replaces the '***' placeholder in
// "INP". Both files are read afresh at each call of qiv() and inp(), so checks see what is on
// disk, not what the state remembers.
struct Model {
  testsupport::ScratchDir dir{"input"};
  driver::Workplace place;
  driver::DriverState state;
  drivertest::ScriptedFrontEnd front;
  explicit Model(const std::string& text) {
    fs::create_directories(dir / "Sample/data");
    put_text(dir / "Sample/in.qiv", text);
    place = driver::workplace_of(dir / "Sample/in.qiv", dir / "bin", dir / "data", "");
  }
  std::string qiv() const { return slurp(place.input_file); }
  std::string inp() const { return slurp(place.data_folder() / "INP"); }
  // The two switches work in opposite directions: substitute writes state.basic into the input
  // file, read_values fills state.basic from it. The tests turn on at most one of them per call.
  driver::PrepResult prep(bool substitute, bool read_values) {
    return driver::PREPINPUT(place, state, front, substitute, read_values);
  }
};

}  // namespace

TEST(InputFile, plain_copy_gives_inp_with_the_model_name_and_keeps_the_file) {
  Model m(slurp(FILES / "model.qiv"));
  ASSERT_TRUE(m.prep(false, false).ok);
  EXPECT_EQ(m.inp(), slurp(FILES / "model.INP"));
  EXPECT_EQ(m.qiv(), slurp(FILES / "model.kept.qiv"));
  // The window shows blocks 1 and 2, not block 3.
  const std::string shown = m.front.input.text();
  // The 43 characters are two heading lines of 17 each, line ends included, and the 9 of
  // "#*MIXCOMP"; the echo of the input must therefore follow the heading without a blank line.
  EXPECT_EQ(shown.substr(0, 43), " Standard INPUT:\n ===============\n#*MIXCOMP");
  EXPECT_NE(shown.find("&BASICPARAM\n"), std::string::npos);
  EXPECT_EQ(shown.find("#*IX1"), std::string::npos);
  // Nothing is left under a temporary name.
  for (const auto& e : fs::directory_iterator(m.dir / "Sample"))
    EXPECT_TRUE(e.path().filename() == "in.qiv" || e.path().filename() == "data") << e.path();
}

TEST(InputFile, read_values_take_the_parameters_from_their_lines) {
  Model m(slurp(FILES / "model.qiv"));
  ASSERT_TRUE(m.prep(false, true).ok);
  const driver::BASICPARS& b = m.state.basic;
  EXPECT_EQ(b.TEFF, 40000.0);
  EXPECT_EQ(b.LOGG, 4.0);
  EXPECT_EQ(b.RSTAR, 10.0);
  // The file holds ten times N(He)/N(H), so this value goes through a scaling and is compared to
  // within rounding; the neighbouring values are compared exactly.
  EXPECT_DOUBLE_EQ(b.YHE, 0.1);
  EXPECT_EQ(b.ZSOL, 1.0);
  EXPECT_EQ(b.CK, 0.12);
  EXPECT_EQ(b.ALPHA, 0.6);
  EXPECT_EQ(b.DELTA, 0.05);
  EXPECT_EQ(m.qiv(), slurp(FILES / "model.kept.qiv"));
  EXPECT_FALSE(m.state.prep.force_multipliers);
  EXPECT_FALSE(m.state.prep.option3);
}

TEST(InputFile, substitution_writes_the_dialog_values_in_their_layouts) {
  Model m(slurp(FILES / "model.qiv"));
  driver::BASICPARS& b = m.state.basic;
  b.TEFF = 41000.0;
  b.LOGG = 3.9;
  b.RSTAR = 12.5;
  b.YHE = 0.12;
  b.ZSOL = 0.5;
  b.CK = 0.15;
  b.ALPHA = 0.62;
  b.DELTA = 0.04;
  ASSERT_TRUE(m.prep(true, false).ok);
  EXPECT_EQ(m.qiv(), slurp(FILES / "model.substituted.qiv"));
  EXPECT_EQ(m.inp(), slurp(FILES / "model.substituted.INP"));
  // Written and read back, the values are those of the dialog.
  driver::BASICPARS before = b;
  // b refers to m.state.basic, so this clears the very values the next call fills. Without it the
  // comparisons below would pass even if nothing were read back.
  b = {};
  ASSERT_TRUE(m.prep(false, true).ok);
  EXPECT_EQ(b.TEFF, before.TEFF);
  EXPECT_EQ(b.RSTAR, before.RSTAR);
  EXPECT_DOUBLE_EQ(b.YHE, before.YHE);
  EXPECT_EQ(b.ZSOL, before.ZSOL);
  EXPECT_EQ(b.CK, before.CK);
}

TEST(InputFile, zero_values_and_single_lines_follow_their_rules) {
  const struct {
    const char* what;
    const char* text;
    // In the order Teff, log g, R, N(He)/N(H), Z/Zsolar, k, alpha, delta. A zero in the leading
    // value of a line protects the whole line: in the first case log g = 3 and R = 5 are not
    // written because Teff is 0, Z = 2 is not because N(He)/N(H) is 0, and alpha = 0.5 is not
    // because k is 0.
    driver::BASICPARS values;
    const char* qiv;  // the rewritten input file
    // Differs from the rewritten file where "INP" has rules of its own: comment lines are dropped,
    // the placeholder becomes the quoted folder name and the rest of its line goes, and option 3
    // keeps three fields and blanks the two lines after them. In that case N(He)/N(H) = 0.2 gives
    // 2.00 and Z = 2 gives 0.20E+01 in both files, but the fourth field and the lines a and b
    // survive in the input file alone.
    const char* inp;
  } cases[] = {
      {"zero Teff, N(He)/N(H) and k change no line",
       "#*MIXCOMP\n1\n1.0,1.00,0.10E+01\n#*BASIC\n 40000.,4.0,10.\n#*HYDRO\n'***'\n'NO'\n0.1,0.6,0.05\n",
       {0.0, 3.0, 5.0, 0.0, 2.0, 0.0, 0.5, 0.1},
       "#*MIXCOMP\n1\n1.0,1.00,0.10E+01\n#*BASIC\n 40000.,4.0,10.\n#*HYDRO\n'***'\n'NO'\n0.1,0.6,0.05\n",
       "#*MIXCOMP\n1\n1.0,1.00,0.10E+01\n#*BASIC\n 40000.,4.0,10.\n#*HYDRO\n\"Sample\"\n'NO'\n0.1,0.6,0.05\n"},
      {"Z/Zsolar = 0 replaces only the helium field",
       "#*MIXCOMP\n2\n1.0,1.00,0.10E+01,tail\n", {1.0, 0.0, 0.0, 0.1, 0.0},
       "#*MIXCOMP\n2\n1.0,1.00,0.10E+01,tail\n", "#*MIXCOMP\n2\n1.0,1.00,0.10E+01,tail\n"},
      {"an option line with a 3 in a remark selects option 3",
       "#*MIXCOMP\n 5  ! after 3 tries\n1,2,3,4\na\nb\n", {1.0, 0.0, 0.0, 0.2, 2.0},
       "#*MIXCOMP\n 5  ! after 3 tries\n1,2.00,0.20E+01,4\na\nb\n", "#*MIXCOMP\n 5  ! after 3 tries\n 1,2.00,0.20E+01\n\n\n"},
      {"no sections and no separators: copied without comments",
       "# c\nline 1   \n#c2\n  line 2\n", {}, "# c\nline 1\n#c2\n  line 2\n", "line 1\n  line 2\n"},
      {"the placeholder at the start of the line",
       "#*HYDRO\n***, 'NO'\n", {}, "#*HYDRO\n***, 'NO'\n", "#*HYDRO\n\"Sample\"\n"},
      {"no placeholder", "#*HYDRO\n 1., 'M'\n", {}, "#*HYDRO\n 1., 'M'\n", "#*HYDRO\n 1., 'M'\n"},
  };
  // Each case needs a fresh model, since the preparation rewrites the input file in place.
  for (const auto& c : cases) {
    Model m(c.text);
    m.state.basic = c.values;
    ASSERT_TRUE(m.prep(true, false).ok) << c.what;
    EXPECT_EQ(m.qiv(), c.qiv) << c.what;
    EXPECT_EQ(m.inp(), c.inp) << c.what;
  }
}

TEST(InputFile, missing_input_file_changes_nothing) {
  Model m("");
  // The constructor has just written an empty file; an empty input and an absent one are different
  // cases, and this test wants the absent one.
  fs::remove(m.place.input_file);
  const driver::PrepResult r = m.prep(false, true);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.problem.find("in.qiv"), std::string::npos) << r.problem;
  EXPECT_FALSE(fs::exists(m.place.data_folder() / "INP"));
  // A failed preparation must not leave a newly created input file behind either.
  EXPECT_FALSE(fs::exists(m.place.input_file));
}

TEST(SpectralWindowInput, restart_line_and_window_table_replace_the_old_ones) {
  const struct {
    int count;
    // The last number of the first line is the row count and has to agree with the rows that
    // follow. The test fills windows 2 to 4, so the first two rows of the five-window case come
    // from the defaults of SPECWIN. With a count of 0 the table vanishes although those windows
    // are filled, and the closing line stays.
    const char* ix2;
  } cases[] = {
      {5,
       "1.E-3, 1.E-2, 1000.,  5\n"
       "     4468.00,     4478.00,    0.20\n     6520.00,     6600.00,    0.40\n"
       "     1000.00,     1100.00,    0.50\n     1200.00,     1300.00,    0.50\n"
       "     1400.00,     1500.00,    1.25\n 0.1, 10., 1\n"},
      {0, "1.E-3, 1.E-2, 1000.,  0\n 0.1, 10., 1\n"},
  };
  for (const auto& c : cases) {
    Model m("");
    put_text(m.place.data_folder() / "INP3", "F\n 40000. 4.0 10.\n&BASICPARAM\n OPTNOP=F,\n OPTFM=T,\n/\n&MODPARAM /\n");
    // Starts with two rows, a number that matches neither case, so the old table has to be removed
    // and not just overwritten row by row.
    put_text(m.place.data_folder() / "IX2", "1.E-3, 1.E-2, 1000.5, 2\n 1., 2., 0.1\n 3., 4., 0.1\n 0.1, 10., 1\n");
    driver::SPECWIN w;
    w.count = c.count;
    // The fourth member is a label; it does not appear in the expected table.
    w.window[2] = {1000.0, 1100.0, 0.5, "UV"};
    w.window[3] = {1200.0, 1300.0, 0.5, ""};
    w.window[4] = {1400.0, 1500.0, 1.25, ""};
    // In the five-window case the second run meets five old rows instead of two. Skipping a wrong
    // number of them would leave stale rows or swallow the closing line.
    for (int run = 0; run < 2; ++run) {  // a second run gives the same files
      ASSERT_TRUE(driver::SPECINP(m.place, w, m.front).ok);
      EXPECT_EQ(slurp(m.place.data_folder() / "INP3"),
                "F\n 40000. 4.0 10.\n&BASICPARAM\n OPTNOP=T,\n OPTFM=T,\n/\n&MODPARAM /\n");
      EXPECT_EQ(slurp(m.place.data_folder() / "IX2"), c.ix2) << c.count;
    }
  }
}

TEST(SolvedModel, wind_values_follow_from_the_model_file_and_the_stellar_parameters) {
  testsupport::ScratchDir dir("tmodel");
  const core::tmodel::TModelFile file(dir / "TMODEL");
  core::tmodel::HydroGrid grid(3);
  grid.MDOT = 1.0e-6;
  // Index 1 is the outermost point and the last index the innermost, so the terminal velocity
  // expected below is V(1) = 2500.
  grid.R(1) = 100.0, grid.R(2) = 2.0, grid.R(3) = 1.0;
  grid.V(1) = 2500.0, grid.V(2) = 1000.0, grid.V(3) = 0.01;
  file.write(grid);
  core::tmodel::ForceMultiplierParams fm;
  // Alpha and delta differ from the dialog's 0.6 and 0.1 on purpose of the check on x: these would
  // give 0.45 / 0.48 = 0.9375 instead of 0.8.
  fm.CK = 0.2, fm.ALPHA = 0.55, fm.DELTA = 0.07;
  file.write(fm);
  driver::BASICPARS b;
  b.TEFF = 40000.0, b.LOGG = 3.6, b.RSTAR = 10.0, b.YHE = 0.1, b.ZSOL = 1.0, b.ALPHA = 0.6, b.DELTA = 0.1;
  driver::READTMODEL(dir / "TMODEL", b);
  // By hand: M = 10^3.6 * 100 / 27400 = 14.529; L = 40000^4 * 100 / 1.108e15
  // = 231047 (log 5.3637); Gamma = 7.6395e-5 * 0.39749 * 1.2/1.4 * L / M =
  // 0.41390; v_esc = 617.6 sqrt(0.58610 * 14.529 / 10) = 569.93 km/s.
  EXPECT_NEAR(b.MASS, 14.529, 0.001);
  EXPECT_NEAR(b.LOGL, 5.3637, 0.0001);
  EXPECT_EQ(b.VINF, 2500.0);
  EXPECT_NEAR(b.VINF_VESC, 2500.0 / 569.93, 0.001);
  EXPECT_EQ(b.MDOT, 1.0e-6);
  // The k of the model file goes to a member of its own, apart from the dialog's CK.
  EXPECT_EQ(b.CK_MEAN, 0.2);
  // log D = log 2500 - 6 + 30.797 + 0.5 = 28.6949; log rho = log(1e-6 / 100
  // / 2500) - 1.986 = -13.3839; x = 0.4 / 0.5 = 0.8 (from the dialog's alpha
  // and delta); R < 14: log D_WLR = 19.87 + 1.57 * 5.3637 = 28.2910.
  EXPECT_NEAR(b.LOG_WIND_MOMENTUM, 28.6949, 0.0001);
  EXPECT_NEAR(b.LOG_DENSITY, -13.3839, 0.0001);
  EXPECT_DOUBLE_EQ(b.XMET, 0.8);
  EXPECT_NEAR(b.LOG_WIND_MOMENTUM_WLR, 28.2910, 0.0002);
  // log Mdot_WLR = log 1.5857e-31 + 28.2910 - log 2500 - 0.5 log 10
  // = -30.79977 + 28.2910 - 3.39794 - 0.5 = -6.40671.
  EXPECT_NEAR(std::log10(b.MDOT_WLR), -6.40671, 0.0002);
}

// A value that its layout cannot hold, or a line that is not the one its
// section says, would destroy the user's value: the preparation stops,
// naming the item and the input file, and writes nothing at all.
TEST(InputFile, values_that_cannot_be_written_leave_the_file_byte_for_byte) {
  // Carriage returns are part of the text, so the comparison with the file afterwards also catches
  // a change of line ends alone.
  const std::string text =
      "#*MIXCOMP\r\n1\r\n1.0, 1.00, 0.10E+01\r\n#*BASIC\r\n 40000., 4.0, 10.\r\n#*HYDRO\r\n'***'\r\n'NO' 'TN' 'TE'\r\n"
      "0.1,0.6,0.05\r\n&*\r\n";
  // All eight values fit their layouts, so each case fails for the one thing it changes.
  const driver::BASICPARS good{40000.0, 4.0, 10.0, 0.1, 1.0, 0.12, 0.6, 0.05};
  const struct {
    const char* what;
    std::function<void(driver::BASICPARS&)> change;
    std::string text;
    // The limits follow from the field widths: 10 x 1.2 = 12.00 needs five characters where F4.2
    // has four, 1e8 needs ten with its point where F8.0 has eight, and 10.000 needs six where F5.3
    // has five. In the last case the marker-like line counts as a comment, so the wind line stands
    // where the stellar line should, and its 'O/B' is no number.
    const char* item;
  } cases[] = {
      {"10 N(He)/N(H) of 12", [](driver::BASICPARS& b) { b.YHE = 1.2; }, text, "of 10 x N(He)/N(H) cannot be written as F4.2"},
      {"Teff of 1e8 K", [](driver::BASICPARS& b) { b.TEFF = 1e8; }, text, "of Teff cannot be written as F8.0"},
      {"k of 10", [](driver::BASICPARS& b) { b.CK = 10.0; }, text, "of k cannot be written as F5.3"},
      {"a non-finite log g", [](driver::BASICPARS& b) { b.LOGG = std::nan(""); }, text, "of log g cannot be written"},
      {"no stellar line before the next section",
       [](driver::BASICPARS&) {}, "#*BASIC\n#*HYDRO\n 0., 50., 'O/B', 0.67, T, '***'\n'NO' 'TN' 'TE'\n0.1,0.6,0.05\n",
       "the stellar-parameter line of #*BASIC of the input file cannot be read as numbers"},
  };
  for (const auto& c : cases) {
    Model m(c.text);
    m.state.basic = good;
    c.change(m.state.basic);
    const driver::PrepResult r = m.prep(true, false);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.problem.find(c.item), std::string::npos) << c.what << ": " << r.problem;
    EXPECT_NE(r.problem.find("(in.qiv) is left as it was"), std::string::npos) << r.problem;
    EXPECT_EQ(m.qiv(), c.text) << c.what;
    EXPECT_FALSE(fs::exists(m.place.data_folder() / "INP")) << c.what;
  }
}

// Inside a section a line that begins with "#" is a comment, a marker-like
// one too: it neither opens a section nor takes the place of a data line.
// Line ends stay as the file has them; the model name keeps a double quote
// (doubled, as a character constant holds it); a link stays a link.
TEST(InputFile, comments_line_ends_quotes_and_links_survive_the_rewrite) {
  // The last line has no line end and "notes" has trailing blanks; both lie after the third
  // separator and must come through unchanged.
  const std::string text =
      "#*HYDRO\r\n 0., 50., 'O/B', 0.67, T, '***'\r\n#*BASIC example in a comment\r\n 'NO', 'TN', 'TE'\r\n"
      "0.100,0.600,0.050\r\n&*\r\n&*\r\n&*\r\nnotes   \r\n  kept as they stand";
  Model m(text);
  fs::rename(m.dir / "Sample", m.dir / "Sam\"ple");
  const fs::path real = m.dir / "Sam\"ple/real.qiv";
  fs::rename(m.dir / "Sam\"ple/in.qiv", real);
  // The link target is relative and resolves within the renamed folder, so the link is made after
  // the rename.
  fs::create_symlink("real.qiv", m.dir / "Sam\"ple/in.qiv");
  // The paths set by the constructor still point to "Sample"; they must be derived again, which
  // also gives the model its new name.
  m.place = driver::workplace_of(m.dir / "Sam\"ple/in.qiv", m.dir / "bin", m.dir / "data", "");
  m.state.basic = {41000.0, 3.9, 12.5, 0.0, 0.0, 0.15, 0.62, 0.04};
  ASSERT_TRUE(m.prep(true, false).ok);
  // Renaming a finished temporary file onto the link's own path would replace the link by a
  // regular file, so the new text has to reach the target.
  EXPECT_TRUE(fs::is_symlink(m.place.input_file));
  EXPECT_EQ(slurp(real),
            "#*HYDRO\r\n 0., 50., 'O/B', 0.67, T, '***'\r\n#*BASIC example in a comment\r\n 'NO', 'TN', 'TE'\r\n"
            "0.150,0.620,0.040\r\n&*\r\n&*\r\n&*\r\nnotes   \r\n  kept as they stand");
  // "INP" ends after the second separator and has plain line feeds even though the input file
  // keeps its carriage returns.
  EXPECT_EQ(m.inp(),
            "#*HYDRO\n 0., 50., 'O/B', 0.67, T, \"Sam\"\"ple\"\n 'NO', 'TN', 'TE'\n0.150,0.620,0.040\n&*\n&*\n");
  // A plain copy leaves the file, and its time stamp, alone.
  const auto stamp = fs::last_write_time(real);
  const std::string now = slurp(real);
  ASSERT_TRUE(m.prep(false, false).ok);
  EXPECT_EQ(slurp(real), now);
  // Equal contents do not prove that the file was left alone; writing back the same bytes would
  // show here.
  EXPECT_EQ(fs::last_write_time(real), stamp);
}
