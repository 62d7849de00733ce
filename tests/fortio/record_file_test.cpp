// \brief Tests of binary record packing, sequential unformatted files and
// direct-access files: byte layouts, framing, and damaged files.
#include "support/binary_files.hpp"
#include "support/scratch_dir.hpp"
#include "fortio/record_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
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

// Checks record packing and both kinds of record file against bytes laid out by hand.
// RecordBuilder output goes to disk through SequentialFile, which frames a record with a 4-byte
// count on both sides, or through DirectFile, which puts it in a slot of fixed length; the tests
// compare the raw file and read it back, picking out fields with RecordReader. For damaged input
// the path is reversed: hand-made bytes go to disk first and the reader must refuse them.
// Sequential output is buffered, so raw comparisons wait for close, sync or the destructor.
std::vector<unsigned char> le32(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 24)};
}

// Joins the byte runs in the order given, so a ready-made good record can be put in front of a
// damaged one.
std::vector<unsigned char> cat(std::initializer_list<std::vector<unsigned char>> parts) {
  std::vector<unsigned char> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Google Test builds a new fixture object, and with it a new dir_, for each test that uses it.
// Files are therefore shared only within one test, where a loop may write the same name again.
class RecordFileTest : public ::testing::Test {
 protected:
  testsupport::ScratchDir dir_{"recfile"};
};

}  // namespace

// ------------------------------------------------------------------ packing

TEST(RecordPacking, values_are_little_endian_without_gaps) {
  RecordBuilder b;
  b.put_int32(0x01020304).put_double(1.0).put_float(-2.0f);
  // -1 packs to four 0xFF bytes and 7 to a single low byte, so sign and byte order both show in
  // one array.
  const std::vector<std::int32_t> ints{-1, 7};
  b.put_int32s(ints);
  const auto bytes = b.bytes();
  // 4 + 8 + 4 + 8 is 24 bytes; padding the double to a multiple of 8 would make it more. The size
  // is asserted because the loop below indexes up to byte 23.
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
  // Exact comparison is right here, even for 3e-300: the values are stored in binary and go
  // through no decimal text.
  EXPECT_EQ(got, d);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(in.remaining(), 0u);
  double second = 0;
  // Offset 12 is the 4-byte integer plus the first 8-byte double, so d[1] lies there. It is not a
  // multiple of 8, so the read must cope with unaligned data, and it must work although the cursor
  // already stands at the end, byte 32.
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
  // After the integer, 8 of the 12 bytes remain, while two doubles need 16. One would still fit,
  // so a reader that filled what it could would overwrite the first -7.0.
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
  // The 8 bytes left hold one whole double, so a smaller request from the unmoved cursor succeeds.
  EXPECT_TRUE(in.get_double(one, "X").ok());
  EXPECT_EQ(one, 2.0);
  EXPECT_EQ(in.status().message, s.message);
  std::int32_t far = 0;
  // The offset is the largest size_t less one. Adding the 4 bytes of an int32 wraps round to 2,
  // which would pass a check of the form offset + 4 <= 12.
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
  // The records take 12, 32 and 8 bytes, 52 in all, and start at offsets 0, 12 and 44. The doubles
  // of the second record therefore lie at 16, 24 and 32, and its trailing count at 40.
  ASSERT_EQ(b.size(), (4u + 4 + 4) + (4u + 24 + 4) + 8u);
  EXPECT_EQ(int_at(b, 0), 4);
  EXPECT_EQ(int_at(b, 4), 41);
  EXPECT_EQ(int_at(b, 8), 4);
  EXPECT_EQ(int_at(b, 12), 24);
  EXPECT_EQ(double_at(b, 16), 1.0);
  EXPECT_EQ(double_at(b, 32), 3.0);
  EXPECT_EQ(int_at(b, 40), 24);
  // An empty record is two counts of 0 with nothing between them. Reading must return it as a
  // record of size 0, which is not the same as the end of the file.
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
  // Rewind starts the count again, so the first record read after it is number 1, whatever was
  // read before.
  EXPECT_EQ(f.record_number(), 1);
  RecordReader in(rec, f.name(), f.record_number());
  std::int32_t n = 0;
  ASSERT_TRUE(in.get_int32(n, "NTZ").ok());
  EXPECT_EQ(n, 41);
}

TEST_F(RecordFileTest, damaged_sequential_files_are_errors_naming_file_and_record) {
  // One intact 12-byte record opens each damaged file. Its read must succeed, so the error has to
  // come from record 2 and must carry that number.
  const auto good = cat({le32(4), le32(7), le32(4)});
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  // The damage is worked out in bytes: 16 announced but 8 present; 8 present with no count after
  // them; 8 in front against 9 behind; and 0xFFFFFFF0, which is -16 as a signed 32-bit count. The
  // leading marker cut to 2 of its 4 bytes matters most for the end-of-file test: the file does
  // not stop between records, so it must give an error and not a normal end.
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
    // rec still held the 4 bytes of record 1 before this read. It must be emptied, or a caller
    // could take the old record for the new one.
    EXPECT_TRUE(rec.empty()) << c.what;
  }
}

TEST_F(RecordFileTest, a_count_above_the_longest_expected_record_is_refused_before_reading) {
  // A count of about 2 GB in a sparse file that long: the file's size alone
  // would let it through.
  const fs::path p = dir_ / "SPARSE";
  // This is 2147483392, still positive as a signed 32-bit count, so a test for negative counts
  // does not catch it.
  const std::uint32_t huge = 0x7FFFFF00u;
  put_raw(p, cat({le32(4), le32(7), le32(4), le32(huge)}));
  // The length is 12 bytes for record 1, 4 for the leading count, the payload, and 4 where the
  // trailing count belongs. The added part reads as zeros.
  fs::resize_file(p, 12 + 4 + std::uint64_t{huge} + 4);
  SequentialFile f;
  ASSERT_TRUE(f.open(p, SequentialFile::Mode::Read).ok());
  Bytes rec;
  // The second argument is the longest payload the caller accepts. Record 1, with 4 bytes, is well
  // under 240 and passes.
  ASSERT_TRUE(f.read(rec, 240).ok());
  const IoStatus s = f.read(rec, 240);
  ASSERT_TRUE(s.error()) << s.message;
  EXPECT_NE(s.message.find(p.string()), std::string::npos) << s.message;
  EXPECT_NE(s.message.find("record 2"), std::string::npos) << s.message;
  // The message must give both the count found and the limit, so that a wrong limit in the caller
  // can be told from a damaged file.
  EXPECT_NE(s.message.find(std::to_string(huge)), std::string::npos) << s.message;
  EXPECT_NE(s.message.find("240 bytes"), std::string::npos) << s.message;
  EXPECT_TRUE(rec.empty());
  EXPECT_EQ(f.record_number(), 1) << "the position stays before the refused record";
  // A record exactly as long as the limit is read.
  const fs::path q = dir_ / "EXACT";
  put_raw(q, cat({le32(8), std::vector<unsigned char>(8, 1), le32(8)}));
  // f still has the sparse file open here, so open must be able to move an object from one file to
  // another without a close in between.
  ASSERT_TRUE(f.open(q, SequentialFile::Mode::Read).ok());
  EXPECT_TRUE(f.read(rec, 8).ok());
  EXPECT_EQ(rec.size(), 8u);
}

TEST_F(RecordFileTest, writing_after_rewind_ends_the_file_there) {
  const fs::path p = dir_ / "OCC";
  SequentialFile f;
  // Update also creates a file that does not exist yet, which the three writes below depend on.
  ASSERT_TRUE(f.open(p, SequentialFile::Mode::Update).ok());
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(f.write(RecordBuilder().put_int32(i)).ok());
  ASSERT_TRUE(f.rewind().ok());
  ASSERT_TRUE(f.write(RecordBuilder().put_int32(99)).ok());
  Bytes rec;
  // Records 2 and 3 were intact after the first one before the rewind. Reading on must not find
  // them, since a sequential write makes its record the last.
  EXPECT_TRUE(f.read(rec).end_of_file());
  ASSERT_TRUE(f.close().ok());
  // The file shrinks from 3 * 12 = 36 bytes to 12. Comparing the whole file shows leftovers that a
  // record-by-record read might miss.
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
  // The same rule holds for direct files: ReadOnly must report the missing file, not create it as
  // Unknown does.
  EXPECT_TRUE(d.open(p, 16, DirectFile::Mode::ReadOnly).error());
  EXPECT_FALSE(fs::exists(p));
}

// ---------------------------------------------------------------- buffering

namespace {

// Taken from the class, so the lengths below that are built from it keep meeting the edge if the
// buffer size changes.
constexpr std::size_t B = SequentialFile::BUFFER_BYTES;

// Payload of record `index`: bytes that differ from record to record and
// along the record, so that a byte served from the wrong place shows.
Bytes payload(std::size_t index, std::size_t length) {
  Bytes b(length);
  // i * 7 alone repeats after 256 bytes; i / 251 adds at least 1 over that distance, so bytes 256
  // apart still differ. The factor 131 separates neighbouring records: byte 0 is 131 in record 1
  // and 6 in record 2 (262 - 256). Records whose indexes differ by 256 do get the same pattern.
  for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::byte>((index * 131 + i * 7 + i / 251) & 0xFF);
  return b;
}

// The framed file of the given records, laid out by hand.
RawBytes framed(const std::vector<Bytes>& records) {
  RawBytes out;
  for (const Bytes& r : records) {
    const auto marker = le32(static_cast<std::uint32_t>(r.size()));
    out.insert(out.end(), marker.begin(), marker.end());
    for (std::byte c : r) out.push_back(static_cast<unsigned char>(c));
    out.insert(out.end(), marker.begin(), marker.end());
  }
  return out;
}

std::vector<Bytes> records_of(const std::vector<std::size_t>& lengths) {
  std::vector<Bytes> records;
  // Payload indexes start at 1, like record numbers. Records of equal length still get different
  // bytes from their neighbours, so two swapped records show.
  for (std::size_t i = 0; i < lengths.size(); ++i) records.push_back(payload(i + 1, lengths[i]));
  return records;
}

}  // namespace

// Record lengths placed so that a leading count, a payload or a trailing
// count meets the buffer's edge (a record of length L occupies L + 8 bytes).
TEST_F(RecordFileTest, records_across_and_beyond_the_buffer_are_written_and_read_exactly) {
  struct Layout {
    const char* what;
    std::vector<std::size_t> lengths;
  };
  std::vector<std::size_t> many_small(3000, 40);  // 144 kB: every phase against the buffer's edge
  // Worked positions: B - 10 makes a record of B - 2 bytes, so the next leading count has 2 bytes
  // on each side of the edge. B - 5 puts the trailing count at B - 1, split 1 and 3. B - 16 leaves
  // exactly 8 bytes, which the empty record fills. After a 100-byte record the payload of length B
  // runs from 112 to B + 112. B - 8 fills the buffer exactly, with nothing left over.
  const std::vector<Layout> layouts = {
      {"many short records", many_small},
      {"a leading count split by the edge", {B - 10, 16, 5}},
      {"a trailing count split by the edge", {B - 5, 3, 0}},
      {"an empty record ending at the edge", {B - 16, 0, 9}},
      {"a payload straddling the edge", {100, B, 100}},
      {"records larger than the buffer, after a short one and back to back", {12, 3 * B + 5, 2 * B, 7}},
      {"a record of exactly the buffer's length first", {B - 8, B - 8, 1}},
  };
  for (const Layout& layout : layouts) {
    const std::vector<Bytes> records = records_of(layout.lengths);
    const fs::path p = dir_ / "BUF";
    SequentialFile f;
    ASSERT_TRUE(f.open(p, SequentialFile::Mode::Write).ok()) << layout.what;
    for (const Bytes& r : records) ASSERT_TRUE(f.write(r).ok()) << layout.what;
    ASSERT_TRUE(f.close().ok()) << layout.what;
    // The comparison goes through EXPECT_TRUE, so a mismatch prints the layout's name and not
    // hundreds of kilobytes of bytes.
    EXPECT_TRUE(raw(p) == framed(records)) << layout.what << ": the file differs from the framed records";

    // Read back the file as laid out by hand, not as the writer left it.
    put_raw(p, framed(records));
    ASSERT_TRUE(f.open(p, SequentialFile::Mode::Read).ok()) << layout.what;
    // One vector serves all records, so a short record after a long one also checks that read sets
    // the size anew.
    Bytes rec;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const IoStatus s = f.read(rec);
      ASSERT_TRUE(s.ok()) << layout.what << ", record " << i + 1 << ": " << s.message;
      ASSERT_TRUE(rec == records[i]) << layout.what << ", record " << i + 1 << " differs";
    }
    EXPECT_TRUE(f.read(rec).end_of_file()) << layout.what;
    ASSERT_TRUE(f.close().ok());
  }
}

TEST_F(RecordFileTest, alternating_writes_reads_and_rewinds_see_the_latest_records) {
  const fs::path p = dir_ / "MIX";
  // Each record takes 32 bytes, 640 in all.
  const std::vector<Bytes> first = records_of(std::vector<std::size_t>(20, 24));  // all in one buffer
  put_raw(p, framed(first));
  SequentialFile f;
  ASSERT_TRUE(f.open(p, SequentialFile::Mode::Update).ok());
  Bytes rec;
  ASSERT_TRUE(f.read(rec).ok());
  ASSERT_TRUE(f.read(rec).ok());
  EXPECT_EQ(rec, first[1]);
  // The buffer now holds records 3 to 20 as read; a write there ends the
  // file after it, and no read may see the old records again.
  const Bytes third = payload(99, 24);
  // Too long for the buffer, so the short record written just before it must reach the file first,
  // or the two would change places.
  const Bytes big = payload(98, 2 * B + 3);
  ASSERT_TRUE(f.write(third).ok());
  ASSERT_TRUE(f.write(big).ok());
  EXPECT_TRUE(f.read(rec).end_of_file()) << "the write ended the file";
  ASSERT_TRUE(f.rewind().ok());
  const std::vector<Bytes> expected = {first[0], first[1], third, big};
  for (const Bytes& want : expected) {
    ASSERT_TRUE(f.read(rec).ok());
    EXPECT_TRUE(rec == want) << "record " << f.record_number();
  }
  EXPECT_TRUE(f.read(rec).end_of_file());
  // Rewind, read one, write one, and read on: the written record was the
  // last one.
  ASSERT_TRUE(f.rewind().ok());
  ASSERT_TRUE(f.read(rec).ok());
  ASSERT_TRUE(f.write(payload(97, 5)).ok());
  EXPECT_TRUE(f.read(rec).end_of_file());
  // One record read and one written make 2; the read that met the end of the file does not add to
  // the number.
  EXPECT_EQ(f.record_number(), 2);
  ASSERT_TRUE(f.close().ok());
  // 32 bytes for the first record and 13 for the new one, 45 in all. The large record written
  // earlier must be gone completely.
  EXPECT_EQ(raw(p), framed({first[0], payload(97, 5)}));
}

TEST_F(RecordFileTest, records_left_in_the_buffer_reach_the_file) {
  const std::vector<Bytes> records = records_of({10, 20, 30});
  const fs::path moved = dir_ / "MOVED";
  {
    SequentialFile a;
    ASSERT_TRUE(a.open(moved, SequentialFile::Mode::Write).ok());
    ASSERT_TRUE(a.write(records[0]).ok());
    // The move may happen while the first record is still only in the buffer, so the buffered
    // bytes have to go along with the open file.
    SequentialFile b = std::move(a);
    ASSERT_TRUE(b.write(records[1]).ok());
    ASSERT_TRUE(b.sync().ok());
    // b is still open here, so the file can hold both records only because sync has written them
    // out.
    EXPECT_EQ(raw(moved), framed({records[0], records[1]})) << "sync writes out the buffer";
    ASSERT_TRUE(b.write(records[2]).ok());
    // a is used after the move on purpose: it must count as closed. It is destroyed after b at the
    // end of the block and must not touch the finished file.
    EXPECT_FALSE(a.is_open());
    EXPECT_TRUE(a.close().ok()) << "closing the moved-from file is a no-op";
  }  // b's destructor writes the last record
  EXPECT_EQ(raw(moved), framed(records));
}

// The file ends inside a record that meets the buffer's edge: the records
// before it read, and that record is an error naming the file and itself.
TEST_F(RecordFileTest, a_file_cut_at_the_buffer_edge_is_an_error_at_the_cut_record) {
  // Record 1 ends 2 bytes before the edge, so record 2's leading count
  // straddles it; record 2 is larger than the buffer; record 3 is short.
  const std::vector<Bytes> records = records_of({B - 10, B + 100, 30});
  const RawBytes whole = framed(records);
  // Record 1 takes B - 2 bytes; record 2 adds its two counts and B + 100 bytes of payload, so it
  // ends at 2 * B + 106.
  const std::size_t second_end = B - 2 + 4 + (B + 100) + 4;
  struct Cut {
    std::size_t length;
    long bad_record;
  };
  // The cuts walk through the frame. B - 1, B and B + 1 leave 1, 2 and 3 bytes of record 2's
  // leading count; B + 2 leaves the count alone; 2 * B ends inside the payload. second_end - 4 has
  // all the payload but no trailing count, and second_end - 1 lacks one byte of it. The last two
  // cut record 3 in its leading and its trailing count. A cut at B - 2 would be a regular end of
  // file and does not belong here.
  const std::vector<Cut> cuts = {
      {B - 1, 2},  {B, 2},          {B + 1, 2},          {B + 2, 2},           {2 * B, 2},
      {second_end - 4, 2},          {second_end - 1, 2}, {second_end + 2, 3},  {whole.size() - 1, 3},
  };
  for (const Cut& c : cuts) {
    const fs::path p = dir_ / "CUT";
    put_raw(p, RawBytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length)));
    SequentialFile f;
    ASSERT_TRUE(f.open(p, SequentialFile::Mode::Read).ok());
    Bytes rec;
    for (long k = 1; k < c.bad_record; ++k) {
      ASSERT_TRUE(f.read(rec).ok()) << "cut at " << c.length << ", record " << k;
      EXPECT_TRUE(rec == records[static_cast<std::size_t>(k - 1)]) << "cut at " << c.length;
    }
    const IoStatus s = f.read(rec);
    EXPECT_TRUE(s.error()) << "cut at " << c.length << ": " << s.message;
    EXPECT_NE(s.message.find(p.string()), std::string::npos) << s.message;
    EXPECT_NE(s.message.find("record " + std::to_string(c.bad_record)), std::string::npos) << s.message;
    EXPECT_TRUE(rec.empty());
  }
}

// A device that refuses every byte: whether the refusal comes at a write
// (records beyond the buffer) or only at close, it is reported, it stays
// reported, and close never says the records were written.
TEST(RecordFileFailure, a_full_device_is_reported_and_never_reported_as_success) {
  // /dev/full is a Linux device that opens normally and fails writes with ENOSPC, so the open
  // below must succeed.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* what;
    std::vector<std::size_t> lengths;
  };
  // The first case needs 48 bytes, which wait in the buffer until close. The second makes 2000 *
  // 48 = 96000 bytes, so the refusal comes at some write along the way. The third is too long to
  // be buffered whole.
  const std::vector<Case> cases = {
      {"one short record, refused at close", {40}},
      {"short records filling the buffer", std::vector<std::size_t>(2000, 40)},
      {"a record larger than the buffer", {3 * B}},
  };
  for (const Case& c : cases) {
    SequentialFile f;
    ASSERT_TRUE(f.open("/dev/full", SequentialFile::Mode::Write).ok()) << c.what;
    IoStatus first = IoStatus::success();
    for (const Bytes& r : records_of(c.lengths)) {
      const IoStatus s = f.write(r);
      // The stored failure is tested first: once a write has failed, the later ones must fail too,
      // because a record after a lost one would leave a gap. If no write fails, first stays a
      // success and the block after the loop is skipped.
      if (!first.ok()) {
        EXPECT_TRUE(s.error()) << c.what << ": a write after a lost record succeeded";
      } else if (!s.ok()) {
        first = s;
      }
    }
    if (!first.ok()) {
      EXPECT_NE(first.message.find("/dev/full"), std::string::npos) << first.message;
      EXPECT_EQ(first.code, ENOSPC) << first.message;
      EXPECT_TRUE(f.sync().error()) << c.what;
    }
    // Close must fail even if a write already reported the loss, so a caller that checks only
    // close still learns of it.
    const IoStatus closed = f.close();
    EXPECT_TRUE(closed.error()) << c.what << ": close reported success";
    EXPECT_EQ(closed.code, ENOSPC) << closed.message;
    EXPECT_NE(closed.message.find("/dev/full"), std::string::npos) << closed.message;
    EXPECT_TRUE(f.close().ok()) << "the second close has nothing left to report";
  }
}

// ------------------------------------------------------------------ direct

TEST_F(RecordFileTest, direct_write_pads_the_record_and_zero_fills_the_gap) {
  const fs::path p = dir_ / "DA";
  DirectFile f;
  ASSERT_TRUE(f.open(p, 16, DirectFile::Mode::Unknown).ok());
  // Record 3 starts at (3 - 1) * 16 = 32. The two integers fill bytes 32 to 39; the rest of the
  // slot, 40 to 47, and records 1 and 2 must be zeros.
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
  // Record 2 was never written, but it lies inside the file and so reads as 16 zero bytes, not as
  // an error.
  EXPECT_EQ(rec, Bytes(16, std::byte{0}));

  const IoStatus beyond = f.read(4, rec);
  EXPECT_TRUE(beyond.error());
  EXPECT_NE(beyond.message.find(p.string()), std::string::npos) << beyond.message;
  EXPECT_NE(beyond.message.find("record 4"), std::string::npos) << beyond.message;

  // One byte more than the slot holds. It must be refused, not cut short or run on into record 3.
  const IoStatus too_long = f.write(2, Bytes(17, std::byte{1}));
  EXPECT_TRUE(too_long.error());
  // Direct records are numbered from 1, so 0 is an error.
  EXPECT_TRUE(f.read(0, rec).error());
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(raw(p).size(), 48u) << "a refused write must not change the file";
}

TEST_F(RecordFileTest, direct_read_of_a_partly_present_last_record_gives_the_bytes_there) {
  const fs::path p = dir_ / "SHORT";
  put_raw(p, cat({std::vector<unsigned char>(16, 0), le32(5)}));
  DirectFile f;
  ASSERT_TRUE(f.open(p, 16, DirectFile::Mode::ReadOnly).ok());
  // The file has 20 bytes, one full record and 4 bytes of a second; the count rounds up to 2.
  EXPECT_EQ(f.record_count(), 2);
  Bytes rec;
  ASSERT_TRUE(f.read(2, rec).ok());
  ASSERT_EQ(rec.size(), 4u);
  RecordReader in(rec, f.name(), 2);
  std::int32_t n = 0;
  double d = 0;
  ASSERT_TRUE(in.get_int32(n, "N").ok());
  EXPECT_EQ(n, 5);
  // The 4 bytes present are used up by the integer. The missing part is not filled with zeros, so
  // the double is an error and not a silent 0.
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
  // The same IEEE double division as in the Fortran program, so the files can be compared byte for
  // byte.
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
  // The values take 4 + 4 + 240 + 120 = 368 of the 3296 bytes. The comparison therefore also
  // covers the padding of record 2 and the unwritten record 1 before it.
  ASSERT_TRUE(d.write(2, RecordBuilder().put_int32(41).put_int32(142).put_doubles(a).put_int32s(idx)).ok());
  ASSERT_TRUE(d.close().ok());
  EXPECT_EQ(raw(ours_dir), raw(dir));

  // And our reader reads gfortran's sequential file.
  ASSERT_TRUE(s.open(seq, SequentialFile::Mode::Read).ok());
  Bytes rec;
  ASSERT_TRUE(s.read(rec).ok());
  // The first read passes over the single integer; this one replaces it in rec with the array,
  // which is record 2.
  ASSERT_TRUE(s.read(rec).ok());
  std::vector<double> back(30);
  RecordReader in(rec, s.name(), 2);
  ASSERT_TRUE(in.get_doubles(back, "A").ok());
  EXPECT_EQ(back, a);
  EXPECT_TRUE(s.read(rec).end_of_file());
}
