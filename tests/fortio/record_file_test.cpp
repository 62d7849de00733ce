// \brief Tests of binary record packing, sequential unformatted files and
// direct-access files: byte layouts, framing, and damaged files.
#include "support/binary_files.hpp"
#include "support/scratch_dir.hpp"
#include "fortio/record_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fortio/binary.hpp"
#include "support/gfortran_oracle.hpp"

namespace fs = std::filesystem;
using fortio::Bytes;
using fortio::DirectFile;
using fortio::IoStatus;
using fortio::RecordBuilder;
using fortio::RecordReader;
using fortio::SequentialFile;

using namespace testsupport;

namespace {

std::vector<unsigned char> le32(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}

std::vector<unsigned char> cat(std::initializer_list<std::vector<unsigned char>> parts) {
  std::vector<unsigned char> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class RecordFileTest : public ::testing::Test {
 protected:
  testsupport::ScratchDir dir_{"recfile"};
};

}  // namespace

// ------------------------------------------------------------------ packing

TEST(RecordPacking, values_are_little_endian_without_gaps) {
  RecordBuilder b;
  b.put_int32(0x01020304).put_double(1.0).put_float(-2.0f);
  const std::vector<std::int32_t> ints{-1, 7};
  b.put_int32s(ints);
  const auto bytes = b.bytes();
  ASSERT_EQ(bytes.size(), 4u + 8u + 4u + 8u);
  const unsigned char expected[] = {0x04, 0x03, 0x02, 0x01,                          // int32
                                    0, 0, 0, 0, 0, 0, 0xF0, 0x3F,                    // 1.0
                                    0x00, 0x00, 0x00, 0xC0,                          // -2.0f
                                    0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00};  // -1, 7
  for (std::size_t i = 0; i < sizeof expected; ++i)
    EXPECT_EQ(static_cast<unsigned char>(bytes[i]), expected[i]) << "byte " << i;
}

TEST(RecordPacking, reader_returns_values_by_cursor_and_by_offset) {
  RecordBuilder b;
  const std::vector<double> d{1.5, -2.25, 3e-300};
  b.put_int32(3).put_doubles(d).put_float(0.5f);
  const Bytes bytes = b.release();
  RecordReader in(bytes, "F", 2);
  std::int32_t n = 0;
  std::vector<double> got(3);
  float f = 0;
  ASSERT_TRUE(in.get_int32(n, "N").ok());
  ASSERT_TRUE(in.get_doubles(got, "D").ok());
  ASSERT_TRUE(in.get_float(f, "F").ok());
  EXPECT_EQ(n, 3);
  EXPECT_EQ(got, d);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(in.remaining(), 0u);
  double second = 0;
  ASSERT_TRUE(in.double_at(12, second, "D(2)").ok());
  EXPECT_EQ(second, -2.25);
}

TEST(RecordPacking, reading_past_the_end_names_file_record_and_field) {
  RecordBuilder b;
  b.put_int32(5).put_double(2.0);
  const Bytes bytes = b.release();
  RecordReader in(bytes, "TMODEL", 6);
  std::int32_t n = 0;
  ASSERT_TRUE(in.get_int32(n, "ND").ok());
  std::vector<double> xs(2, -7.0);
  const IoStatus s = in.get_doubles(xs, "XFM");
  EXPECT_TRUE(s.error());
  EXPECT_NE(s.message.find("TMODEL"), std::string::npos) << s.message;
  EXPECT_NE(s.message.find("record 6"), std::string::npos) << s.message;
  EXPECT_NE(s.message.find("XFM"), std::string::npos) << s.message;
  EXPECT_EQ(xs, std::vector<double>(2, -7.0)) << "destination must stay unchanged";
  EXPECT_EQ(in.position(), 4u) << "cursor must not move on failure";
  // The first failure is kept, later successful reads do not clear it.
  double one = 0;
  EXPECT_TRUE(in.get_double(one, "X").ok());
  EXPECT_EQ(one, 2.0);
  EXPECT_EQ(in.status().message, s.message);
  std::int32_t far = 0;
  EXPECT_TRUE(in.int32_at(~std::size_t{0} - 1, far, "FAR").error()) << "offset overflow must be refused";
}

// -------------------------------------------------------------- sequential

TEST_F(RecordFileTest, sequential_records_are_framed_by_byte_counts) {
  const fs::path p = dir_ / "SEQ";
  SequentialFile f;
  ASSERT_TRUE(f.open(p, SequentialFile::Mode::Write).ok());
  RecordBuilder r1;
  r1.put_int32(41);
  RecordBuilder r2;
  const std::vector<double> v{1.0, 2.0, 3.0};
  r2.put_doubles(v);
  ASSERT_TRUE(f.write(r1).ok());
  ASSERT_TRUE(f.write(r2).ok());
  ASSERT_TRUE(f.write(std::span<const std::byte>{}).ok());  // an empty record
  ASSERT_TRUE(f.close().ok());

  const auto b = raw(p);
  ASSERT_EQ(b.size(), (4u + 4 + 4) + (4u + 24 + 4) + 8u);
  EXPECT_EQ(int_at(b, 0), 4);
  EXPECT_EQ(int_at(b, 4), 41);
  EXPECT_EQ(int_at(b, 8), 4);
  EXPECT_EQ(int_at(b, 12), 24);
  EXPECT_EQ(double_at(b, 16), 1.0);
  EXPECT_EQ(double_at(b, 32), 3.0);
  EXPECT_EQ(int_at(b, 40), 24);
  EXPECT_EQ(int_at(b, 44), 0);
  EXPECT_EQ(int_at(b, 48), 0);

  ASSERT_TRUE(f.open(p, SequentialFile::Mode::Read).ok());
  Bytes rec;
  ASSERT_TRUE(f.read(rec).ok());
  EXPECT_EQ(rec.size(), 4u);
  ASSERT_TRUE(f.read(rec).ok());
  EXPECT_EQ(rec.size(), 24u);
  ASSERT_TRUE(f.read(rec).ok());
  EXPECT_EQ(rec.size(), 0u);
  const IoStatus end = f.read(rec);
  EXPECT_TRUE(end.end_of_file()) << end.message;
  EXPECT_TRUE(f.read(rec).end_of_file()) << "end of file stays end of file";
  ASSERT_TRUE(f.rewind().ok());
  ASSERT_TRUE(f.read(rec).ok());
  EXPECT_EQ(f.record_number(), 1);
  RecordReader in(rec, f.name(), f.record_number());
  std::int32_t n = 0;
  ASSERT_TRUE(in.get_int32(n, "NTZ").ok());
  EXPECT_EQ(n, 41);
}

TEST_F(RecordFileTest, damaged_sequential_files_are_errors_naming_file_and_record) {
  const auto good = cat({le32(4), le32(7), le32(4)});
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  const std::vector<Case> cases = {
      {"truncated record", cat({good, le32(16), {1, 2, 3, 4, 5, 6, 7, 8}})},
      {"missing trailing marker", cat({good, le32(8), std::vector<unsigned char>(8, 0)})},
      {"markers disagree", cat({good, le32(8), std::vector<unsigned char>(8, 0), le32(9)})},
      {"count beyond end of file", cat({good, le32(1000000), std::vector<unsigned char>(12, 0)})},
      {"truncated leading marker", cat({good, {8, 0}})},
      {"negative count", cat({good, le32(0xFFFFFFF0u), std::vector<unsigned char>(20, 0)})},
  };
  for (const auto& c : cases) {
    const fs::path p = dir_ / "BAD";
    put_raw(p, c.bytes);
    SequentialFile f;
    ASSERT_TRUE(f.open(p, SequentialFile::Mode::Read).ok());
    Bytes rec;
    ASSERT_TRUE(f.read(rec).ok()) << c.what;
    const IoStatus s = f.read(rec);
    EXPECT_TRUE(s.error()) << c.what << ": " << s.message;
    EXPECT_NE(s.message.find(p.string()), std::string::npos) << c.what << ": " << s.message;
    EXPECT_NE(s.message.find("record 2"), std::string::npos) << c.what << ": " << s.message;
    EXPECT_TRUE(rec.empty()) << c.what;
  }
}

TEST_F(RecordFileTest, writing_after_rewind_ends_the_file_there) {
  const fs::path p = dir_ / "OCC";
  SequentialFile f;
  ASSERT_TRUE(f.open(p, SequentialFile::Mode::Update).ok());
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(f.write(RecordBuilder().put_int32(i)).ok());
  ASSERT_TRUE(f.rewind().ok());
  ASSERT_TRUE(f.write(RecordBuilder().put_int32(99)).ok());
  Bytes rec;
  EXPECT_TRUE(f.read(rec).end_of_file());
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(raw(p), cat({le32(4), le32(99), le32(4)}));

  // Update keeps an existing file and reads it from the start.
  ASSERT_TRUE(f.open(p, SequentialFile::Mode::Update).ok());
  ASSERT_TRUE(f.read(rec).ok());
  EXPECT_EQ(rec.size(), 4u);
}

TEST_F(RecordFileTest, opening_a_missing_file_for_reading_fails_and_creates_nothing) {
  const fs::path p = dir_ / "NOFILE";
  SequentialFile f;
  const IoStatus s = f.open(p, SequentialFile::Mode::Read);
  EXPECT_TRUE(s.error());
  EXPECT_NE(s.message.find(p.string()), std::string::npos) << s.message;
  EXPECT_FALSE(fs::exists(p));
  DirectFile d;
  EXPECT_TRUE(d.open(p, 16, DirectFile::Mode::ReadOnly).error());
  EXPECT_FALSE(fs::exists(p));
}

// ------------------------------------------------------------------ direct

TEST_F(RecordFileTest, direct_write_pads_the_record_and_zero_fills_the_gap) {
  const fs::path p = dir_ / "DA";
  DirectFile f;
  ASSERT_TRUE(f.open(p, 16, DirectFile::Mode::Unknown).ok());
  ASSERT_TRUE(f.write(3, RecordBuilder().put_int32(7).put_int32(8)).ok());
  EXPECT_EQ(f.record_count(), 3);
  ASSERT_TRUE(f.close().ok());
  auto b = raw(p);
  ASSERT_EQ(b.size(), 48u);
  for (std::size_t i = 0; i < 48; ++i) {
    if (i < 32 || i >= 40) {
      EXPECT_EQ(b[i], 0) << "byte " << i;
    }
  }
  EXPECT_EQ(int_at(b, 32), 7);
  EXPECT_EQ(int_at(b, 36), 8);

  // Rewriting record 1 leaves record 3 as it was.
  ASSERT_TRUE(f.open(p, 16, DirectFile::Mode::Unknown).ok());
  ASSERT_TRUE(f.write(1, RecordBuilder().put_double(2.5).put_double(-1.0)).ok());
  Bytes rec;
  ASSERT_TRUE(f.read(3, rec).ok());
  ASSERT_EQ(rec.size(), 16u);
  RecordReader in(rec, f.name(), 3);
  std::int32_t seven = 0;
  ASSERT_TRUE(in.get_int32(seven, "A").ok());
  EXPECT_EQ(seven, 7);
  ASSERT_TRUE(f.read(2, rec).ok());
  EXPECT_EQ(rec, Bytes(16, std::byte{0}));

  const IoStatus beyond = f.read(4, rec);
  EXPECT_TRUE(beyond.error());
  EXPECT_NE(beyond.message.find(p.string()), std::string::npos) << beyond.message;
  EXPECT_NE(beyond.message.find("record 4"), std::string::npos) << beyond.message;

  const IoStatus too_long = f.write(2, Bytes(17, std::byte{1}));
  EXPECT_TRUE(too_long.error());
  EXPECT_TRUE(f.read(0, rec).error());
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(raw(p).size(), 48u) << "a refused write must not change the file";
}

TEST_F(RecordFileTest, direct_read_of_a_partly_present_last_record_gives_the_bytes_there) {
  const fs::path p = dir_ / "SHORT";
  put_raw(p, cat({std::vector<unsigned char>(16, 0), le32(5)}));
  DirectFile f;
  ASSERT_TRUE(f.open(p, 16, DirectFile::Mode::ReadOnly).ok());
  EXPECT_EQ(f.record_count(), 2);
  Bytes rec;
  ASSERT_TRUE(f.read(2, rec).ok());
  ASSERT_EQ(rec.size(), 4u);
  RecordReader in(rec, f.name(), 2);
  std::int32_t n = 0;
  double d = 0;
  ASSERT_TRUE(in.get_int32(n, "N").ok());
  EXPECT_EQ(n, 5);
  EXPECT_TRUE(in.get_double(d, "MDOT").error());
  EXPECT_TRUE(f.write(1, Bytes(4)).error()) << "a read-only file refuses writes";
}

// The byte layouts agree with those gfortran gives unformatted files (its
// RECL counts bytes): a sequential file of two records and a direct-access
// record.
TEST_F(RecordFileTest, layouts_agree_with_gfortran) {
  SKIP_WITHOUT_GFORTRAN();
  const fs::path seq = dir_ / "FSEQ";
  const fs::path dir = dir_ / "FDIR";
  const std::string src = R"(program w
  integer :: i
  double precision :: a(30)
  do i = 1, 30
    a(i) = 1.0d0 / dble(i)
  end do
  open(1, form='unformatted', status='replace', &
       file=')" + seq.string() + R"(')
  write(1) 17
  write(1) a
  close(1)
  open(2, access='direct', form='unformatted', status='unknown', recl=3296, &
       file=')" + dir.string() + R"(')
  write(2, rec=2) 41, 142, (a(i), i = 1, 30), (i, i = 1, 30)
  close(2)
end program
)";
  testsupport::run_fortran(src);

  std::vector<double> a(30);
  for (int i = 1; i <= 30; ++i) a[i - 1] = 1.0 / i;
  const fs::path ours_seq = dir_ / "OSEQ";
  SequentialFile s;
  ASSERT_TRUE(s.open(ours_seq, SequentialFile::Mode::Write).ok());
  ASSERT_TRUE(s.write(RecordBuilder().put_int32(17)).ok());
  ASSERT_TRUE(s.write(RecordBuilder().put_doubles(a)).ok());
  ASSERT_TRUE(s.close().ok());
  EXPECT_EQ(raw(ours_seq), raw(seq));

  std::vector<std::int32_t> idx(30);
  for (int i = 1; i <= 30; ++i) idx[i - 1] = i;
  const fs::path ours_dir = dir_ / "ODIR";
  DirectFile d;
  ASSERT_TRUE(d.open(ours_dir, 3296, DirectFile::Mode::Unknown).ok());
  ASSERT_TRUE(d.write(2, RecordBuilder().put_int32(41).put_int32(142).put_doubles(a).put_int32s(idx)).ok());
  ASSERT_TRUE(d.close().ok());
  EXPECT_EQ(raw(ours_dir), raw(dir));

  // And our reader reads gfortran's sequential file.
  ASSERT_TRUE(s.open(seq, SequentialFile::Mode::Read).ok());
  Bytes rec;
  ASSERT_TRUE(s.read(rec).ok());
  ASSERT_TRUE(s.read(rec).ok());
  std::vector<double> back(30);
  RecordReader in(rec, s.name(), 2);
  ASSERT_TRUE(in.get_doubles(back, "A").ok());
  EXPECT_EQ(back, a);
  EXPECT_TRUE(s.read(rec).end_of_file());
}
