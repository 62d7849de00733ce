// \brief split: the division of the model input into the programs' inputs,
// and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companions/split/split_input.hpp"
#include "core/fatal.hpp"
#include "support/model_run.hpp"

using testsupport::lines_of;

// Follows one input through the division. The BASIC line and the first HYDRO line open INP2, INP4
// and INP5, while the three options on the second HYDRO line go one each to INP2, INP5 and INP4,
// in that order. INP3 takes the BASIC line after the first line of its own section. The "&*" lines
// reach no program, but the blank lines of MIXCOMP are kept.
TEST(Split, sections_become_the_inputs_of_their_programs) {
  const auto files = companions::split_input(lines_of(
      "#*MIXCOMP\n3\n 1.0,1.00,0.10E+01\n\n\n#*BASIC\n  40000., 4.000,   10.00\n#*HYDRO\n"
      " 0., 50., 'O/B', 0.67, T, \"D-40 Sample run\"\n 'NO', 'TN', 'TE'\n0.120,0.600,0.050\n&*\n"
      "#*NLTE\nF\n&BASICPARAM\n OPTFM=T,\n/\n&MODPARAM /\n#*IX1\n1.E-3, 1.E-2, 1000., 1\n"
      "#*IX2\n1.E-3, 1.E-2, 1000., 1\n 4468., 4478., 0.2\n 0.1, 10., 1\n&*\n"));
  const std::string wind = "  40000., 4.000,   10.00\n 0., 50., 'O/B', 0.67, T, \"D-40 Sample run\"\n";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"INP1", "3\n 1.0,1.00,0.10E+01\n\n\n"},
      {"INP2", wind + " 'NO'\n0.120,0.600,0.050\n"},
      {"INP3", "F\n  40000., 4.000,   10.00\n&BASICPARAM\n OPTFM=T,\n/\n&MODPARAM /\n"},
      {"INP4", wind + " 'TE'\n0.120,0.600,0.050\n"},
      {"INP5", wind + " 'TN'\n0.120,0.600,0.050\n"},
      {"IX1", "1.E-3, 1.E-2, 1000., 1\n"},
      {"IX2", "1.E-3, 1.E-2, 1000., 1\n 4468., 4478., 0.2\n 0.1, 10., 1\n"},
  };
  // Equal sizes together with at(), which throws on a missing name, allow no file beyond the seven
  // listed.
  ASSERT_EQ(files.size(), expected.size());
  for (const auto& [name, text] : expected) EXPECT_EQ(files.at(name), text) << name;
}

// Each case makes one edit to an input that is otherwise complete, so the stop text can be traced
// to that edit.
TEST(Split, missing_or_short_sections_are_refused_by_name) {
  const std::string all =
      "#*MIXCOMP\n1\n#*BASIC\n 40000. 4. 10.\n#*HYDRO\n 0. 50. 'O/B' .67 T 'M'\n 'NO' 'TN' 'TE'\n.1 .6 .05\n"
      "#*NLTE\nF\n&MODPARAM /\n#*IX1\n1. 2. 3. 1\n#*IX2\n1. 2. 3. 1\n0.1 10. 1\n";
  const struct {
    std::string input;
    const char* stop;
  } cases[] = {
      {all.substr(0, all.find("#*NLTE")), "SPLIT: MISSING SECTION #*NLTE"},
      {"#*BASIC\n1 2 3\n" + all, "SPLIT: DOUBLE SECTION #*BASIC"},
      {std::string(all).replace(all.find(" 'NO' 'TN' 'TE'"), 15, " 'NO'"), "SPLIT: BAD RUN OPTIONS"},
      // A slash or a null value ends the list with options left empty.
      {std::string(all).replace(all.find(" 'NO' 'TN' 'TE'"), 15, " 'NO', / 'TE'"), "SPLIT: BAD RUN OPTIONS"},
      {std::string(all).replace(all.find(" 'NO' 'TN' 'TE'"), 15, " 'NO', , 'TE'"), "SPLIT: BAD RUN OPTIONS"},
      {std::string(all).replace(all.find("#*IX2\n1. 2. 3. 1\n"), 17, "#*IX2\n"), "SPLIT: SHORT SECTION #*IX2"},
  };
  // The unedited input has to pass, or the refusals below would prove nothing about the edits.
  EXPECT_EQ(companions::split_input(lines_of(all)).size(), 7u);
  for (const auto& c : cases) {
    try {
      companions::split_input(lines_of(c.input));
      // ADD_FAILURE records the miss without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no stop for " << c.stop;
    } catch (const core::Stop& s) {
      EXPECT_EQ(s.stop_text(), c.stop);
    }
  }
}
