// \brief The standard input of the grey-temperature program: the data
// prefix, the stellar parameters and the group MODPARAM after the NLTE
// program's other groups.
#include <gtest/gtest.h>

#include <string>

#include "radtherm/standard_input.hpp"
#include "support/stops.hpp"

namespace {

using radtherm::RUNCTL;
using radtherm::STARPAR;

// Runs the reader on a string instead of a file on disk; "INP3" is the name handed over with the
// text. Both structs are filled in place, so callers check them afterwards.
void read_text(const std::string& text, const std::optional<std::string>& abdir, RUNCTL& run, STARPAR& star) {
  auto in = fortio::TextInput::from_string(text, "INP3");
  radtherm::read_standard_input(in, abdir, run, star);
}

TEST(RadthermStandardInput, reads_parameters_and_skips_the_other_groups) {
  // OPTOUT is F in BASICPARAM and T in MODPARAM, so the check for true below fails if the earlier
  // group's value is the one kept. UNKNOWN=3 must not cause a stop either, because its group is
  // skipped.
  const std::string text =
      "T\n 40000. 3.75\n 12.5\n"
      "&BASICPARAM\n OPTNOP=T, OPTOUT=F, UNKNOWN=3\n/\n"
      "&OTHER IX=1 /\n"
      "&MODPARAM OPTSH1=T, OPTOUT=T, TAUDUM=0.5, IBSN=3 /\n";
  RUNCTL run;
  STARPAR star;
  read_text(text, std::string("/somewhere/else/"), run, star);
  // The leading T selects the working folder even though a directory is passed.
  EXPECT_EQ(run.DATADIR, "./");
  EXPECT_DOUBLE_EQ(star.TEFF, 40000.0);
  EXPECT_DOUBLE_EQ(star.LOGG, 3.75);
  EXPECT_DOUBLE_EQ(star.RSTAR, 12.5);
  EXPECT_TRUE(run.OPTOUT);
  // OPTABU does not occur in the text, so this checks its default.
  EXPECT_FALSE(run.OPTABU);
}

TEST(RadthermStandardInput, data_prefix_follows_the_first_item) {
  struct Case {
    bool local;
    std::optional<std::string> abdir;
    std::string prefix;
  } cases[] = {{true, std::string("/data/"), "./"},
               {true, std::nullopt, "./"},
               {false, std::string("/data/"), "/data/"},
               {false, std::nullopt, ""}};
  for (const auto& c : cases) EXPECT_EQ(radtherm::data_prefix(c.local, c.abdir), c.prefix);

  RUNCTL run;
  STARPAR star;
  // Commas and line breaks both separate the numbers here, with F now selecting the passed
  // directory.
  read_text("F\n30000., 4.0,\n 8.0\n&MODPARAM OPTABU=T /\n", std::string("/ab/"), run, star);
  EXPECT_EQ(run.DATADIR, "/ab/");
  EXPECT_TRUE(run.OPTABU);
  EXPECT_FALSE(run.OPTOUT);
}

TEST(RadthermStandardInput, bad_input_stops) {
  const char* bad[] = {
      "T 40000. 3.75 12.5\n&MODPARAM OPTNOP=T /\n",  // not a member of the group
      "T 40000. 3.75 12.5\n&BASICPARAM OPTNOP=T /\n",  // no MODPARAM at all
      "T 40000. 3.75\n",                                  // R* missing
      "X 40000. 3.75 12.5\n&MODPARAM /\n",               // not a logical
      "T -40000. 3.75 12.5\n&MODPARAM /\n",              // TEFF not positive
      "T 40000. 3.75 0.\n&MODPARAM /\n",                 // R* not positive
  };
  for (const char* text : bad) {
    // Fresh structs for each text keep values read before one stop out of the next case.
    RUNCTL run;
    STARPAR star;
    const std::string stop = testsupport::stop_text([&] { read_text(text, std::nullopt, run, star); });
    EXPECT_NE(stop.find("GREYTEMP"), std::string::npos) << text << " -> " << stop;
  }
}

}  // namespace
