// \brief Tests of the abundance file "ABUNDAN": framing of its three layouts,
// round trips, refusal of the wrong layout and of bad ratios, and the safe
// replacement of the file on writing.
#include "support/binary_files.hpp"
#include "support/scratch_dir.hpp"
#include "core/abundan.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "support/gfortran_oracle.hpp"
#include "support/stops.hpp"

namespace fs = std::filesystem;
using core::Array1;
using core::Array2;
namespace ab = core::abundan;

using namespace testsupport;

namespace {

// One framed record holding the given bytes.
std::vector<unsigned char> framed(const void* data, std::int32_t n) {
  // A record is its bytes between two copies of their 4-byte count: 30 doubles make 240 bytes of
  // data and a record of 248. The offsets in the tests below are built from these two numbers.
  std::vector<unsigned char> out(8 + static_cast<std::size_t>(n));
  std::memcpy(out.data(), &n, 4);
  std::memcpy(out.data() + 4, data, static_cast<std::size_t>(n));
  std::memcpy(out.data() + 4 + n, &n, 4);
  return out;
}

// Hydrogen is 1 in every column. For the others the value tells element and column apart: ratio(2,
// 2) is 76e-6 and ratio(3, 2) is 113e-6. For j from 0 to 36 no two of the elements 2 to 30 share a
// value, so a shifted or transposed read shows up.
double ratio(int k, int j) { return k == 1 ? 1.0 : (k * 37 + j) * 1e-6; }

// Column 0 is kept for the uniform layout; the tables start at column 1, so their ratios differ
// from these in every element but hydrogen.
Array1<double> uniform_ratios() {
  Array1<double> a(30);
  for (int k = 1; k <= 30; ++k) a(k) = ratio(k, 0);
  return a;
}

// Elements run down the first index and zones or depth points along the second, so one column is
// one record of the file.
Array2<double> table(int n) {
  Array2<double> a(30, n);
  for (int j = 1; j <= n; ++j)
    for (int k = 1; k <= 30; ++k) a(k, j) = ratio(k, j);
  return a;
}

// The writer takes the caller's wording as a function of the I/O status, because the code is known
// only once the write has failed. The failed-write test compares both lines literally, including
// the missing blank after "IOS1=".
const ab::WriteFailureLines mixcomp_lines = [](const fortio::IoStatus& s) {
  return std::vector<std::string>{"THERE HAS BEEN AN ERROR IN WRITING ABUNDAN.", "IOS1=" + std::to_string(s.code)};
};

// Googletest builds a new fixture for each test, so each one starts with its own scratch directory
// and no ABUNDAN in it until something is written there.
class AbundanTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_ / "ABUNDAN"; }

  // Only the target is left in the directory: no temporary file remains.
  void expect_no_leftovers() const {
    // Checks names only: an empty directory passes too, so the presence of the file has to be
    // tested separately.
    for (const auto& e : fs::directory_iterator(dir_.path()))
      EXPECT_EQ(e.path().filename(), "ABUNDAN") << "left behind: " << e.path();
  }

  testsupport::ScratchDir dir_{"abundan"};
  fs::path path_;
};

}  // namespace

TEST_F(AbundanTest, uniform_file_is_one_framed_record_of_240_bytes) {
  ab::write_uniform(uniform_ratios(), mixcomp_lines, path_);
  const auto b = raw(path_);
  // The size is asserted first because the reads at fixed offsets below would run past the end of
  // a shorter file.
  ASSERT_EQ(b.size(), 4u + 240u + 4u);
  EXPECT_EQ(int_at(b, 0), 240);
  EXPECT_EQ(int_at(b, 244), 240);
  // Data start after the 4-byte count, so element 30 lies at 4 + 8 * 29 = 236 and ends at 244,
  // where the closing count begins. Equality is exact, since the doubles are stored as they are
  // and not as text.
  for (int k = 1; k <= 30; ++k) EXPECT_EQ(double_at(b, 4 + 8 * (k - 1)), ratio(k, 0)) << "element " << k;
  const Array1<double> back = ab::read_uniform(path_);
  for (int k = 1; k <= 30; ++k) EXPECT_EQ(back(k), ratio(k, 0));
  expect_no_leftovers();
}

TEST_F(AbundanTest, zoned_and_per_depth_layouts_round_trip) {
  ab::write_zoned(table(3), mixcomp_lines, path_);
  auto b = raw(path_);
  // The zone count is a record of its own, 4 bytes of data in 12, followed by one 248-byte record
  // per zone: 12 + 744 = 756 bytes for three zones.
  ASSERT_EQ(b.size(), (4u + 4 + 4) + 3 * 248u);
  EXPECT_EQ(int_at(b, 0), 4);
  EXPECT_EQ(int_at(b, 4), 3);
  EXPECT_EQ(int_at(b, 8), 4);
  EXPECT_EQ(int_at(b, 12), 240);
  // Skips the count record (12), zone 1 (248), the opening count of zone 2 (4) and hydrogen (8),
  // which gives offset 272.
  EXPECT_EQ(double_at(b, 12 + 248 + 4 + 8), ratio(2, 2)) << "zone 2, helium";
  const Array2<double> z = ab::read_zoned(path_);
  ASSERT_EQ(z.extent(2), 3);
  for (int j = 1; j <= 3; ++j)
    for (int k = 1; k <= 30; ++k) EXPECT_EQ(z(k, j), ratio(k, j));

  ab::write_per_depth(table(41), mixcomp_lines, path_);
  b = raw(path_);
  // This layout has no count record in front; the reader has to know the number of depth points.
  ASSERT_EQ(b.size(), 41 * 248u) << "a rewrite replaces the zoned file whole";
  EXPECT_EQ(double_at(b, 40 * 248 + 4), 1.0) << "record 41 begins with hydrogen";
  const Array2<double> d = ab::read_per_depth(path_);
  ASSERT_EQ(d.extent(2), 41);
  for (int L = 1; L <= 41; ++L)
    for (int k = 1; k <= 30; ++k) EXPECT_EQ(d(k, L), ratio(k, L));
  // The first record serves readers of the uniform layout.
  EXPECT_EQ(ab::read_uniform(path_)(7), ratio(7, 1));
  expect_no_leftovers();
}

TEST_F(AbundanTest, wrong_layout_stops_saying_what_the_file_holds) {
  struct Case {
    const char* what;
    std::function<void()> write;
    std::function<void()> read;
    // Only pieces of the message are compared, so its wording may change around them, but the
    // layout found and the layout wanted must both stay recognisable.
    std::vector<const char*> expected;  // pieces of the reason lines
  };
  // The zoned file read as per-depth has 50 zones, hence 51 records, more than the 41 wanted. It
  // therefore cannot be refused merely for ending early; the reader has to recognise the layout.
  const std::vector<Case> cases = {
      {"zoned read as uniform", [&] { ab::write_zoned(table(2), mixcomp_lines, path_); },
       [&] { ab::read_uniform(path_); }, {"zoned layout", "NZ = 2", "record 1", "uniform"}},
      {"zoned read as per-depth", [&] { ab::write_zoned(table(50), mixcomp_lines, path_); },
       [&] { ab::read_per_depth(path_); }, {"zoned layout", "per-depth"}},
      {"uniform read as per-depth", [&] { ab::write_uniform(uniform_ratios(), mixcomp_lines, path_); },
       [&] { ab::read_per_depth(path_); }, {"ends after record 1", "record 2", "per-depth layout: 41 records"}},
      {"per-depth read as zoned", [&] { ab::write_per_depth(table(41), mixcomp_lines, path_); },
       [&] { ab::read_zoned(path_); }, {"240 bytes", "zone count", "zoned"}},
      {"zoned with fewer zones than counted",
       [&] {
         ab::write_zoned(table(3), mixcomp_lines, path_);
         auto b = raw(path_);
         // Cuts at a record boundary, 12 + 496 = 508 bytes, so each record left is whole and only
         // the count of 3 disagrees. The zone missing is record 4, because the count itself is
         // record 1.
         b.resize(12 + 2 * 248);  // the count and two of the three zones
         put_raw(path_, b);
       },
       [&] { ab::read_zoned(path_); }, {"record 4", "zoned"}},
      {"zone count beyond capacity",
       [&] {
         // One above the upper limit of 1000. No zone records follow, yet the message has to name
         // the count and its range and not an early end of the file.
         const std::int32_t nz = 1001;
         put_raw(path_, framed(&nz, 4));
       },
       [&] { ab::read_zoned(path_); }, {"NZ = 1001", "1..1000"}},
      {"ratios as 4-byte reals",
       [&] {
         // Thirty 4-byte reals make a well-framed record of 120 bytes, so only its length gives
         // the wrong precision away.
         float f[30] = {1.0f};
         put_raw(path_, framed(f, sizeof f));
       },
       [&] { ab::read_uniform(path_); }, {"120 bytes", "240 bytes", "uniform"}},
      {"empty file", [&] { put_raw(path_, {}); }, [&] { ab::read_uniform(path_); }, {"is empty", "uniform layout"}},
  };
  for (const Case& c : cases) {
    // Each case writes its file anew over that of the case before, so the cases do not depend on
    // their order.
    c.write();
    const core::Stop s = testsupport::stop_of(c.read);
    const std::string text = s.what();
    EXPECT_NE(text.find(path_.string()), std::string::npos) << c.what << ":\n" << text;
    for (const char* piece : c.expected) EXPECT_NE(text.find(piece), std::string::npos) << c.what << ":\n" << text;
  }
}

// A damaged byte count claiming 2 GB in a sparse file that long is refused
// at once, before 2 GB are allocated and read.
TEST_F(AbundanTest, record_longer_than_any_layout_is_refused_before_reading) {
  // 2147483392, just under the largest 32-bit signed integer, so the count is still positive and
  // cannot be refused for its sign.
  const std::int32_t huge = 0x7FFFFF00;
  std::vector<unsigned char> head(4);
  std::memcpy(head.data(), &huge, 4);
  put_raw(path_, head);
  // Extends the file to the full length the count claims, with both 4-byte counts included, so
  // that a check against the file size alone would let it through. The cast keeps the sum from
  // overflowing 32 bits.
  fs::resize_file(path_, 4 + static_cast<std::uintmax_t>(huge) + 4);
  for (const auto& read : std::vector<std::function<void()>>{[&] { ab::read_uniform(path_); },
                                                            [&] { ab::read_zoned(path_); },
                                                            [&] { ab::read_per_depth(path_); }}) {
    const core::Stop s = testsupport::stop_of(read);
    const std::string text = s.what();
    EXPECT_NE(text.find(path_.string() + "\", record 1: byte count " + std::to_string(huge)), std::string::npos)
        << text;
    EXPECT_NE(text.find("longest record expected here (240 bytes)"), std::string::npos) << text;
    EXPECT_EQ(s.stop_text(), "ERROR IN " + path_.string());
  }
}

TEST_F(AbundanTest, bad_ratio_in_file_stops_naming_element_and_record) {
  struct Case {
    int k;
    double v;
    const char* symbol;
  };
  // NaN compares false with everything, so a test for negative ratios alone would miss it, and
  // infinity is positive; hence one case for each of the three kinds.
  for (const Case c : {Case{6, -1e-4, "(C)"}, Case{26, std::numeric_limits<double>::quiet_NaN(), "(Fe)"},
                       Case{2, std::numeric_limits<double>::infinity(), "(He)"}}) {
    // A fresh table each time round, so that only the ratio of the current case is bad.
    ab::write_per_depth(table(41), mixcomp_lines, path_);
    auto b = raw(path_);
    // Two whole records come first, then the opening count: carbon (6) lies at 496 + 4 + 40 = 540.
    // The counts stay as they were, so the record still reads well and the stop must come from the
    // value.
    std::memcpy(b.data() + 2 * 248 + 4 + 8 * (c.k - 1), &c.v, 8);  // record 3
    put_raw(path_, b);
    const core::Stop s = testsupport::stop_of([&] { ab::read_per_depth(path_); });
    const std::string text = s.what();
    EXPECT_NE(text.find("record 3"), std::string::npos) << text;
    EXPECT_NE(text.find("element " + std::to_string(c.k) + " " + c.symbol), std::string::npos) << text;
  }
  // A writer refuses such a ratio before touching the file.
  ab::write_uniform(uniform_ratios(), mixcomp_lines, path_);
  const auto before = raw(path_);
  Array1<double> bad = uniform_ratios();
  bad(8) = -0.5;
  const core::Stop w = testsupport::stop_of([&] { ab::write_uniform(bad, mixcomp_lines, path_); });
  EXPECT_NE(std::string(w.what()).find("element 8 (O)"), std::string::npos) << w.what();
  // Compares the whole file byte for byte, so a write that had begun and then stopped would show.
  EXPECT_EQ(raw(path_), before);
}

// A program with lines of its own for a failed read gets them printed first,
// with the I/O status: negative when the file ends early, positive for a
// damaged record or a missing file; the reader's lines follow and the stop
// has no text.
TEST_F(AbundanTest, callers_lines_for_a_failed_read_come_first_with_the_io_status) {
  // Collects the status of each call to the caller's function, which shows both how often it was
  // called and with what code.
  std::vector<int> codes;
  const ab::ReadFailureLines lines = [&](const fortio::IoStatus& st) {
    codes.push_back(st.code);
    return std::vector<std::string>{"OWN LINE", "IOS=" + std::to_string(st.code)};
  };
  struct Case {
    const char* what;
    std::function<void()> write;
    std::function<void()> read;
    // Only the sign is compared, since the exact codes may differ between kinds of failure while
    // the sign separates an early end from an error.
    int sign;
    const char* detail;
  };
  const std::vector<Case> cases = {
      {"uniform read as per-depth", [&] { ab::write_uniform(uniform_ratios(), mixcomp_lines, path_); },
       [&] { ab::read_per_depth(path_, 41, lines); }, -1, "ends after record 1"},
      {"zoned read as uniform", [&] { ab::write_zoned(table(2), mixcomp_lines, path_); },
       [&] { ab::read_uniform(path_, lines); }, 1, "holds the zoned layout"},
      {"missing file", [&] { fs::remove(path_); }, [&] { ab::read_zoned(path_, lines); }, 1, "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The vector is shared by the cases; without this the count of calls below would include
    // earlier ones.
    codes.clear();
    c.write();
    const core::Stop s = testsupport::stop_of(c.read);
    // Exactly one call for a failed read; a second would repeat the caller's lines in the output.
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0] > 0 ? 1 : -1, c.sign);
    // Two lines of the caller and at least one from the reader; asserted because the lines are
    // indexed next.
    ASSERT_GE(s.reason_lines().size(), 3u);
    EXPECT_EQ(s.reason_lines()[0], "OWN LINE");
    EXPECT_EQ(s.reason_lines()[1], "IOS=" + std::to_string(codes[0]));
    std::string rest;
    for (std::size_t n = 2; n < s.reason_lines().size(); ++n) rest += s.reason_lines()[n] + "\n";
    EXPECT_NE(rest.find(c.detail), std::string::npos) << rest;
    EXPECT_EQ(s.stop_text(), "");
  }
}

TEST_F(AbundanTest, missing_file_stops_naming_it_and_creates_nothing) {
  const core::Stop s = testsupport::stop_of([&] { ab::read_uniform(path_); });
  EXPECT_NE(std::string(s.what()).find(path_.string()), std::string::npos) << s.what();
  EXPECT_NE(std::string(s.what()).find("uniform layout"), std::string::npos) << s.what();
  // Opening for reading must not leave an empty ABUNDAN behind, which a later program would find
  // in place of a missing one.
  EXPECT_FALSE(fs::exists(path_));
}

// A write that fails half-way (the file-size limit of the process stands in
// for a full disk) stops with the caller's lines and leaves the earlier file
// as it was.
TEST_F(AbundanTest, failed_write_leaves_the_old_file_intact) {
  // This file is 248 bytes, within the limit of 1000 set below, while the 41 records need 10168,
  // so the later write starts and then fails part of the way.
  ab::write_uniform(uniform_ratios(), mixcomp_lines, path_);
  const auto before = raw(path_);

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding the limit raises SIGXFSZ, which by default ends the process. With the signal ignored
  // the write fails with EFBIG instead, and the writer gets to handle it.
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered: an ordinary process may raise it again up to the hard limit,
  // but could not restore a lowered hard limit.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process, so it is put back right after this call, before an
  // ASSERT can leave the test.
  const core::Stop s = testsupport::stop_of([&] { ab::write_per_depth(table(41), mixcomp_lines, path_); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_EQ(s.reason_lines().size(), 2u) << s.what();
  EXPECT_EQ(s.reason_lines()[0], "THERE HAS BEEN AN ERROR IN WRITING ABUNDAN.");
  EXPECT_EQ(s.reason_lines()[1], "IOS1=" + std::to_string(EFBIG));
  EXPECT_EQ(s.stop_text(), "CANNOT WRITE " + path_.string()) << "the stop names the file it could not write";
  EXPECT_EQ(raw(path_), before);
  expect_no_leftovers();

  // A target in a directory that does not exist: nothing can be written.
  const fs::path nowhere = dir_ / "no-such-dir" / "ABUNDAN";
  // A second wording, with three lines and the system's message, shows that the lines come from
  // the function passed in and are not fixed in the writer.
  const ab::WriteFailureLines ejectamod_lines = [](const fortio::IoStatus& st) {
    return std::vector<std::string>{"Error writing new ABUNDAN file", "IOSTAT = " + std::to_string(st.code),
                                    st.message};
  };
  const core::Stop t = testsupport::stop_of([&] { ab::write_per_depth(table(41), ejectamod_lines, nowhere); });
  ASSERT_EQ(t.reason_lines().size(), 3u);
  EXPECT_EQ(t.reason_lines()[0], "Error writing new ABUNDAN file");
  EXPECT_EQ(t.reason_lines()[1], "IOSTAT = " + std::to_string(ENOENT));
  EXPECT_NE(t.reason_lines()[2].find("no-such-dir"), std::string::npos);
}

// "ABUNDAN" as a Fortran program writes it with one unformatted WRITE of
// 30 double-precision ratios.
TEST_F(AbundanTest, uniform_file_matches_a_fortran_writer) {
  SKIP_WITHOUT_GFORTRAN();
  // A name of its own keeps the Fortran file from being overwritten when ABUNDAN is written for
  // the comparison.
  const fs::path theirs = dir_ / "FABUN";
  // The raw string is closed and reopened around the path to insert it. The expression for a(k)
  // repeats ratio(k, 0) in double precision, which lets the values be compared exactly.
  const std::string src = R"(program w
  integer :: k
  double precision :: a(30)
  a(1) = 1.0d0
  do k = 2, 30
    a(k) = dble(k * 37) * 1.0d-6
  end do
  open(1, form='unformatted', status='unknown', &
       file=')" + theirs.string() + R"(')
  rewind(1)
  write(1) a
  close(1)
end program
)";
  testsupport::run_fortran(src);
  const Array1<double> a = ab::read_uniform(theirs);
  for (int k = 1; k <= 30; ++k) EXPECT_EQ(a(k), ratio(k, 0)) << "element " << k;
  ab::write_uniform(a, mixcomp_lines, path_);
  // Reading theirs and writing it back must give the same bytes, the counts around the record
  // included, so either side can read the other's file.
  EXPECT_EQ(raw(path_), raw(theirs));
}
