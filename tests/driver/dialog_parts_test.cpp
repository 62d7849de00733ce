// \brief The dialogs' working parts: free-format fields, the parameter line
// and grid, the basic-parameter buttons, the region line, the OK checks of
// the spectral windows and the moves between the lists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/core/free_format.hpp"
#include "driver/core/list_file.hpp"
#include "driver/core/parameter_grid.hpp"
#include "driver/core/spectral_regions.hpp"
#include "scripted_front_end.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using testsupport::put_text;
using testsupport::slurp;

TEST(FreeFormat, fields_are_read_as_the_first_value_or_refused) {
  // An empty optional stands for a refused field. "  7 , 9" gives 7 because reading ends at the
  // comma, and a comma alone holds no value. "1.e3" is a whole number in value but is refused as
  // an integer because of the way it is written.
  const struct {
    const char* text;
    std::optional<int> integer;
    std::optional<double> real;
  } cases[] = {
      {"5", 5, 5.0},           {"  7 , 9", 7, 7.0},   {"-3", -3, -3.0}, {"2.5", std::nullopt, 2.5},
      {"", std::nullopt, std::nullopt}, {"abc", std::nullopt, std::nullopt}, {",", std::nullopt, std::nullopt},
      {"1.e3", std::nullopt, 1000.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver::read_integer(c.text), c.integer) << '"' << c.text << '"';
    EXPECT_EQ(driver::read_real(c.text), c.real) << '"' << c.text << '"';
  }
  EXPECT_EQ(driver::integer_text(20), "20");
  EXPECT_EQ(driver::integer_text(-4), "-4");
}

TEST(ParameterGrid, line_has_fixed_columns_and_reads_back_ten_numbers) {
  driver::BASICPARS b;
  b.TEFF = 40000;
  b.LOGG = 4.0;
  b.RSTAR = 10.0;
  b.CK = 0.12;
  b.ALPHA = 0.6;
  b.DELTA = 0.05;
  b.YHE = 0.1;
  b.ZSOL = 1.0;
  const std::string line = driver::parameter_line(b, 2600.0, 1.0e-6, "A model name of twenty");
  // Columns counted by hand: F7.0, F6.2, F6.1, 3F7.3, 1X, F6.0, E9.2, F6.2,
  // E9.2, 1X, the name cut to 15 characters.
  EXPECT_EQ(line, " 40000.  4.00  10.0  0.120  0.600  0.050  2600. 0.10E-05  0.10 0.10E+01 A model name of");
  // The widths add up to 7 + 6 + 6 + 21 + 1 + 6 + 9 + 6 + 9 + 1 + 15 = 87. The check guards the
  // column positions, since a field that grew by one character would shift everything behind it.
  ASSERT_EQ(line.size(), 87u);
  const auto v = driver::read_parameter_line(line);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->TEFF, 40000.0);
  EXPECT_EQ(v->VINF, 2600.0);
  // The mass-loss rate is printed as 0.10E-05, so it returns from a different spelling of the
  // number and is compared with a tolerance of a few units in the last place.
  EXPECT_DOUBLE_EQ(v->MDOT, 1.0e-6);
  EXPECT_EQ(v->ZSOL, 1.0);
  // Four numbers are not enough, and a line that starts with a word has none to offer; both give
  // an empty result, not a partly filled one.
  EXPECT_FALSE(driver::read_parameter_line(" 40000.  4.00  10.0  0.120"));
  EXPECT_FALSE(driver::read_parameter_line("Teff 40000"));
}

TEST(ParameterGrid, file_round_trip_add_delete_and_opening_entry) {
  testsupport::ScratchDir dir("grid");
  const fs::path file = dir / "PaCoIn1.dat";
  std::string text;
  for (int i = 1; i <= 8; ++i) text += "line " + std::to_string(i) + "   \n";
  put_text(file, text);
  driver::ParameterGrid grid;
  ASSERT_TRUE(driver::load_list_file(file, driver::GRID_LINE_WIDTH, grid.entries));
  ASSERT_EQ(grid.entries.size(), 8u);
  EXPECT_EQ(grid.entries[0], "line 1");        // trailing blanks dropped
  // Places count from 1 here: 8 / 4 = 2 means entries[1]. With three entries the integer division
  // gives 0, and the first entry is used instead.
  EXPECT_EQ(grid.opening_entry(), "line 2");  // entry 8 div 4

  grid.add("line 9");
  EXPECT_TRUE(grid.remove("line 3   "));  // trailing blanks do not count
  // A line that is not in the list is reported by false, and the entries stay as they are.
  // Removing from the grid keeps the order of the rest, unlike the moves between the region lists.
  EXPECT_FALSE(grid.remove("line 42"));
  const std::vector<std::string> expected{"line 1", "line 2", "line 4", "line 5", "line 6",
                                          "line 7", "line 8", "line 9"};
  EXPECT_EQ(grid.entries, expected);
  ASSERT_TRUE(driver::store_list_file(file, grid.entries));
  std::vector<std::string> back;
  ASSERT_TRUE(driver::load_list_file(file, driver::GRID_LINE_WIDTH, back));
  EXPECT_EQ(back, expected);

  // Three entries or fewer open with the first; a missing file leaves the list.
  grid.entries = {"a", "b", "c"};
  EXPECT_EQ(grid.opening_entry(), "a");
  EXPECT_FALSE(driver::load_list_file(dir / "none.dat", 120, grid.entries));
  EXPECT_EQ(grid.entries.size(), 3u);
  // An empty list stores an empty file.
  ASSERT_TRUE(driver::store_list_file(file, {}));
  EXPECT_EQ(slurp(file), "");
}

TEST(ParameterGrid, test_set_changes_rescales_k_with_metallicity_unless_k_was_typed) {
  driver::BASICPARS b;
  b.TEFF = 40000;
  b.LOGG = 4.0;
  b.RSTAR = 10.0;
  b.YHE = 0.1;
  b.ZSOL = 1.0;
  b.CK = 0.3;
  b.ALPHA = 0.6;
  b.DELTA = 0.05;
  drivertest::RecordingWindow window;
  driver::BasicFieldTexts f = driver::basic_field_texts(b);
  EXPECT_EQ(f[driver::F_CK], "0.300");
  // Only the metallicity text is edited. The text for K still reads "0.300", as it was formatted
  // from b, which is how an untouched K can be recognised. An empty result means that no field
  // failed.
  f[driver::F_ZSOL] = "0.2";
  ASSERT_FALSE(driver::test_set_changes(b, f, window));
  // 0.3 x 0.2^0.4
  EXPECT_NEAR(b.CK, 0.3 * std::pow(0.2, 0.4), 1e-12);
  // 0.2^0.4 is about 0.525, so K becomes 0.1576 and is shown as 0.158. The value kept in b is the
  // unrounded one, as the narrow tolerance above demands.
  EXPECT_EQ(driver::basic_field_texts(b)[driver::F_CK], "0.158");
  EXPECT_EQ(b.ZSOL, 0.2);
  EXPECT_TRUE(b.guessed);
  EXPECT_GT(b.VINF_GUESS, 0.0);
  EXPECT_FALSE(window.text().empty());

  // Both changed: the typed K holds.
  f = driver::basic_field_texts(b);
  f[driver::F_ZSOL] = "1.0";
  f[driver::F_CK] = "0.25";
  ASSERT_FALSE(driver::test_set_changes(b, f, window));
  EXPECT_EQ(b.CK, 0.25);
  EXPECT_EQ(b.ZSOL, 1.0);
}

TEST(ParameterGrid, unreadable_field_stops_at_that_field_with_its_title) {
  const struct {
    driver::BasicField field;
    const char* title;
  } cases[] = {
      {driver::F_TEFF, "ERROR READING INFORMATION IN EDIT FIELD Teff"},
      {driver::F_RSTAR, "ERROR READING INFORMATION IN EDIT FIELD Rstar"},
      {driver::F_ZSOL, "ERROR READING INFORMATION IN EDIT FIELD Z/Zs"},
      {driver::F_DELTA, "ERROR READING INFORMATION IN EDIT FIELD Delta"},
  };
  for (const auto& c : cases) {
    // A new record for every case, so that TEFF is still 0 when its own field is the bad one and
    // 41000 when a later field is.
    driver::BASICPARS b;
    b.ZSOL = 1.0;
    driver::BasicFieldTexts f{"41000", "3.9", "11", "0.1", "0.5", "0.2", "0.6", "0.05"};
    f[c.field] = "x";
    drivertest::RecordingWindow window;
    const auto bad = driver::test_set_changes(b, f, window);
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad, c.field);
    EXPECT_EQ(driver::basic_field_error_title(*bad), c.title);
    // Fields before the bad one are taken, Z and K only when all were read.
    EXPECT_EQ(b.TEFF, c.field > driver::F_TEFF ? 41000.0 : 0.0);
    // None of the texts is 1, so this shows that Z was not taken, even in the Delta case, where
    // its own field could be read. Z and K depend on each other and change together or not at all.
    EXPECT_EQ(b.ZSOL, 1.0);
    EXPECT_FALSE(b.guessed);
  }
}

TEST(ParameterGrid, set_parameters_takes_a_line_and_cancel_clears) {
  driver::BASICPARS b;
  // The guesses start away from zero to show that taking a new line resets them; they belonged to
  // the old parameters.
  b.VINF_GUESS = 2000;
  b.MDOT_GUESS = 1e-6;
  ASSERT_TRUE(driver::set_parameters(b, " 35000.  3.90   8.5  0.118  0.590  0.050  2300. 0.20E-06  0.10 0.10E+01 O8 V"));
  EXPECT_EQ(b.TEFF, 35000.0);
  EXPECT_EQ(b.RSTAR, 8.5);
  EXPECT_EQ(b.CK, 0.118);
  EXPECT_EQ(b.YHE, 0.1);
  EXPECT_EQ(b.VINF_GUESS, 0.0);
  EXPECT_EQ(b.MDOT_GUESS, 0.0);
  EXPECT_FALSE(driver::set_parameters(b, "35000 3.9"));
  driver::clear_basic_values(b);
  EXPECT_EQ(b.TEFF, 0.0);
  EXPECT_EQ(b.CK, 0.0);
  EXPECT_EQ(b.YHE, 0.0);
}

TEST(SpectralRegions, region_line_layout_and_reading) {
  driver::SPECWIN table;
  EXPECT_EQ(driver::region_line(table.window[0]), "    4468.,    4478.,   0.20 ,  'H--gamma'");
  // Without a label the line ends after the comma and two blanks, with no empty quotes.
  EXPECT_EQ(driver::region_line({6520, 6600, 0.4, ""}), "    6520.,    6600.,   0.40 ,  ");
  const auto r = driver::read_region_line("4000 4010 0.5 'He I 4009 and more'", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->left, 4000.0);
  EXPECT_EQ(r->resolution, 0.5);
  EXPECT_EQ(r->label, "He I 4009 an");  // 12 characters
  // The flag decides whether a label is required: the same line is refused with true and taken
  // with false. A missing resolution is refused even when the label is optional.
  EXPECT_FALSE(driver::read_region_line("4000 4010 0.5", true));
  EXPECT_TRUE(driver::read_region_line("4000 4010 0.5", false));
  EXPECT_FALSE(driver::read_region_line("4000, 4010", false));
}

TEST(SpectralRegions, ok_checks_count_points_overlap_and_takes_labels) {
  const std::string gamma = "    4468.,    4478.,   0.20 ,  'H--gamma'";
  const std::string alpha = "    6520.,    6600.,   0.40 ,  'H--alpha'";
  const driver::DialogMessage count{"ERROR: Choose at least 2 and at most 20 Regions", "ERROR reading Information"};
  const driver::DialogMessage unreadable{"ERROR reading Information in List Field", "ERROR reading Information"};
  const driver::DialogMessage points{"Wavelength range too large or resolution too small!", "ERROR reading Regions"};
  const driver::DialogMessage overlap{"The choosen regions overlap! Not allowed!", "ERROR reading Regions"};
  // Points are counted as width / resolution: 10 / 0.2 + 80 / 0.4 = 250 for the initial table. The
  // limit is 4370, reached by 2000 + 2370, while 3185.5 as the last edge adds one more. A region
  // may start where the previous one ends. Too few regions do not prevent the entries from being
  // read, so "junk" alone gives two messages, whereas 21 entries give only the count.
  const struct {
    const char* what;
    std::vector<std::string> used;
    std::vector<driver::DialogMessage> refused;
  } cases[] = {
      {"the initial table: 50 + 200 points", {gamma, alpha}, {}},
      {"one region", {gamma}, {count}},
      {"21 regions: only the count", std::vector<std::string>(21, "x"), {count}},
      {"5000 + 200 points", {"4000 5000 0.2", alpha}, {points}},
      {"exactly 4370 points", {"1000 2000 0.5", "2000 3185 0.5"}, {}},
      {"4371 points", {"1000 2000 0.5", "2000 3185.5 0.5"}, {points}},
      {"descending order counts as overlap", {alpha, gamma}, {overlap}},
      {"touching regions", {"4000 4010 0.5", "4010 4020 0.5"}, {}},
      {"an unreadable entry", {gamma, "6520 6600"}, {unreadable}},
      {"a resolution of zero", {gamma, "6520 6600 0"}, {points}},
      {"one region that is unreadable", {"junk"}, {count, unreadable}},
  };
  for (const auto& c : cases) {
    driver::SPECWIN table;
    // No case has seven regions, so a 7 that survives proves that a refused list left the count
    // alone.
    table.count = 7;
    EXPECT_EQ(driver::accept_regions(c.used, table), c.refused) << c.what;
    if (c.refused.empty()) {
      EXPECT_EQ(table.count, static_cast<int>(c.used.size())) << c.what;
    } else {
      EXPECT_EQ(table.count, 7) << c.what << ": the table stays";
    }
  }
  driver::SPECWIN table;
  ASSERT_TRUE(driver::accept_regions({"4000 4010 0.5", alpha}, table).empty());
  // The table starts with 'H--gamma' in this place, so the blank label must be written over it and
  // not merely skipped.
  EXPECT_EQ(table.window[0].label, "");  // no label: blank
  EXPECT_EQ(table.window[0].right, 4010.0);
  EXPECT_EQ(table.window[1].label, "H--alpha");
  EXPECT_DOUBLE_EQ(table.window[1].resolution, 0.4);
}

TEST(SpectralRegions, moves_append_in_order_and_fill_gaps_from_the_end) {
  std::vector<std::string> available{"a", "b", "c", "d", "e"}, used{"u"};
  // The result matches removal from the highest place down, each gap filled by the last entry:
  // taking out d, c and a gives a b c e, then a b e, then e b. Going upwards, place 3 would no
  // longer exist when its turn came.
  driver::move_regions(available, used, {0, 2, 3});
  EXPECT_EQ(used, (std::vector<std::string>{"u", "a", "c", "d"}));
  EXPECT_EQ(available, (std::vector<std::string>{"e", "b"}));  // the others stay, not in order
  std::vector<std::string> list{"a", "b", "c", "d"};
  driver::remove_places(list, {0, 3});
  EXPECT_EQ(list, (std::vector<std::string>{"c", "b"}));
  driver::remove_places(list, {});
  EXPECT_EQ(list.size(), 2u);
  driver::remove_places(list, {0, 1});
  EXPECT_TRUE(list.empty());
}

TEST(SpectralRegions, library_keeps_55_columns_and_the_used_list_shows_the_table) {
  testsupport::ScratchDir dir("regions");
  const std::string longer(70, '9');
  put_text(dir / "Synspecr.swr", "    4468.,    4478.,   0.20 ,  'H--gamma'   \n" + longer + "\n");
  std::vector<std::string> entries;
  ASSERT_TRUE(driver::load_list_file(dir / "Synspecr.swr", driver::REGION_LINE_WIDTH, entries));
  ASSERT_EQ(entries.size(), 2u);
  // The line of 70 digits is no valid region, yet it is kept and only cut to 55 characters:
  // loading does not interpret the entries.
  EXPECT_EQ(entries[1].size(), 55u);
  EXPECT_EQ(driver::used_lines(driver::SPECWIN{}),
            (std::vector<std::string>{"    4468.,    4478.,   0.20 ,  'H--gamma'",
                                      "    6520.,    6600.,   0.40 ,  'H--alpha'"}));
}
