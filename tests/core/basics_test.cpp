// \brief Element table, path joining and the fatal stop of the programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "core/elements.hpp"
#include "core/fatal.hpp"
#include "core/paths.hpp"
#include "support/stops.hpp"

namespace {

// The two-character form pads on the left (" H"), the other has no padding. Going back from symbol
// to number ignores case and the leading blank. The two directions fail differently: an unknown
// symbol gives 0, a number beyond 30 throws.
TEST(Elements, table_runs_hydrogen_to_zinc_by_atomic_number) {
  EXPECT_EQ(core::element_symbol2(1), " H");
  EXPECT_EQ(core::element_symbol(2), "He");
  EXPECT_EQ(core::element_symbol(6), "C");
  EXPECT_EQ(core::element_symbol(26), "Fe");
  EXPECT_EQ(core::element_symbol(30), "Zn");
  EXPECT_EQ(core::element_number("fe"), 26);
  EXPECT_EQ(core::element_number(" C"), 6);
  EXPECT_EQ(core::element_number("Xx"), 0);
  EXPECT_THROW(core::element_symbol(31), std::out_of_range);
}

// An empty directory must give the bare name, since a separator in front would turn it into a path
// from the root. Trailing blanks have to go before the last character is examined, or "/data/   "
// would gain a second slash.
TEST(Paths, join_adds_one_separator_only_when_missing) {
  struct Case {
    const char* dir;
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"/data/", "TMODEL", "/data/TMODEL"},
      {"/data", "TMODEL", "/data/TMODEL"},
      {"/data/   ", "atomnl2", "/data/atomnl2"},  // fixed-length field
      {"", "ABUNDAN", "ABUNDAN"},
      {"./", "Atomic-Models-ASCII/atomnl2", "./Atomic-Models-ASCII/atomnl2"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::join_path(c.dir, c.name), c.want) << c.dir;
}

TEST(Paths, unset_environment_variable_stops_naming_it) {
  ::unsetenv("CORVANE_TEST_UNSET_DIR");
  try {
    core::env_path("CORVANE_TEST_UNSET_DIR", "ionisen");
    // Reached only if env_path returns; a variable that is not set must not turn into a relative
    // path.
    FAIL() << "expected a stop";
  } catch (const core::Stop& stop) {
    EXPECT_NE(std::string(stop.what()).find("CORVANE_TEST_UNSET_DIR"), std::string::npos);
  }
  ::setenv("CORVANE_TEST_SET_DIR", "/x/Ascii-Bin-DataInput", 1);
  EXPECT_EQ(core::env_path("CORVANE_TEST_SET_DIR", "ionisen"), "/x/Ascii-Bin-DataInput/ionisen");
}

// The order is the point: what the body had already printed, then the reason lines, then the stop
// text.
TEST(Fatal, run_main_prints_reason_then_stop_text_and_returns_one) {
  core::OutputChannel out;
  const int status = core::run_main(out, [&]() -> int {
    out.line("before");
    core::fatal({"ND =   40"}, "WRONG DIMENSION IN STWITHD1");
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.text(), "before\nND =   40\nWRONG DIMENSION IN STWITHD1\n");
}

// The empty text shows that a normal end adds nothing to the listing.
TEST(Fatal, normal_end_keeps_the_status_of_the_body) {
  core::OutputChannel out;
  EXPECT_EQ(core::run_main(out, [] { return 0; }), 0);
  EXPECT_EQ(out.text(), "");
}

TEST(Fatal, normal_stop_prints_its_text_and_ends_with_status_zero) {
  core::OutputChannel out;
  const int status = core::run_main(out, []() -> int { core::normal_stop("No HD required"); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.text(), "No HD required\n");
}

// Without a catch in run_main the exception would end the process through std::terminate, with
// neither status nor listing.
TEST(Fatal, unexpected_exception_is_a_failure_not_a_crash) {
  core::OutputChannel out;
  const int status = core::run_main(out, []() -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.text(), "INTERNAL ERROR: boom\n");
}

// A stream buffer that takes no character, like a file on a full disk.
class RefusingBuffer : public std::streambuf {
 protected:
  // The buffer sets up no put area, so each character written comes here, and eof makes the stream
  // set its badbit.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(Fatal, a_listing_that_cannot_be_written_fails_even_a_normal_end) {
  RefusingBuffer full;
  std::ostream sink(&full);
  core::OutputChannel out(sink);
  // The body itself returns 0; the 1 comes from the lost output, so a calling script does not take
  // a truncated listing for success.
  EXPECT_EQ(core::run_main(out, [&] {
              out.line("NORMAL");
              return 0;
            }),
            1);
  // A new stream, because the first one stays in its failed state and would spoil the second check
  // before anything was written.
  std::ostream sink2(&full);
  core::OutputChannel out2(sink2);
  EXPECT_EQ(core::run_main(out2, []() -> int { core::normal_stop("No HD required"); }), 1);
}

}  // namespace

namespace {

TEST(Fatal, lost_listing_stops_before_files_are_written) {
  std::ostringstream sink;
  core::OutputChannel out(sink);
  out.line("kept");
  EXPECT_NO_THROW(core::check_listing(out));
  // The channel writes to this stream by reference, so setting badbit here imitates an output that
  // failed after "kept" was accepted.
  sink.setstate(std::ios::badbit);
  EXPECT_EQ(testsupport::stop_of([&] { core::check_listing(out); }).stop_text(),
            "CANNOT WRITE THE LISTING TO STANDARD OUTPUT");
}

}  // namespace
