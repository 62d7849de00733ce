// \brief Binary record files of all programs: sequential unformatted files
// (each record framed by its 4-byte little-endian byte count before and after
// it) and direct-access files of fixed-length records without framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "fortio/binary.hpp"
#include "fortio/io_status.hpp"

namespace fortio {

// A sequential unformatted file. Records are read and written one after the
// other from the start of the file; as in Fortran, a write ends the file
// after the record written, so writing after a rewind replaces everything
// that followed. Failures come back as IoStatus: positive for an error (the
// system's errno where the system refused, 1 for a damaged file), negative
// at the end of the file; messages name the file and the record number.
//
// Reads and writes go through one buffer of BUFFER_BYTES, so that a file of
// many short records costs a system call per buffer, not two per record.
// Written records may therefore reach the file only at a later write, at
// rewind(), sync() or close(): a failure to write them (a full disk) is
// reported there, and the file keeps reporting it from every later write,
// sync() and close(). close() is the call that reports; the destructor
// writes what is left but cannot say whether it succeeded.
class SequentialFile {
 public:
  enum class Mode {
    Read,    // the file must exist; reading only
    Write,   // created, or emptied when it exists; writing only
    Update,  // created when missing, kept otherwise ("UNKNOWN"); both
  };

  // Bytes moved between the buffer and the file at a time; reads fetch the
  // aligned block of the file that holds the bytes wanted.
  static constexpr std::size_t BUFFER_BYTES = 64 * 1024;

  SequentialFile() = default;
  ~SequentialFile();
  SequentialFile(SequentialFile&& o) noexcept;
  SequentialFile& operator=(SequentialFile&& o) noexcept;
  SequentialFile(const SequentialFile&) = delete;
  SequentialFile& operator=(const SequentialFile&) = delete;

  // Opens, positioned at the start. A file still open is closed first; when
  // that close fails, its error comes back and nothing is opened.
  IoStatus open(const std::filesystem::path& path, Mode mode);
  bool is_open() const { return fd_ >= 0; }

  // Writes one record at the current position.
  IoStatus write(std::span<const std::byte> record);
  IoStatus write(const RecordBuilder& record) { return write(record.bytes()); }

  // Reads the next record into `record` (its bytes without the markers). At
  // the end of the file the status is end-of-file and `record` is empty. A
  // truncated marker or record, a count beyond the end of the file or two
  // markers that disagree are errors; the position then stays before the
  // damaged record. A byte count above `longest`, the longest record the
  // caller's layout holds, is refused before anything is allocated or read:
  // a damaged count in a sparse file of gigabytes costs no memory and no
  // time.
  IoStatus read(Bytes& record, std::size_t longest = NO_LIMIT);

  // No limit on a record's length other than the file's size.
  static constexpr std::size_t NO_LIMIT = static_cast<std::size_t>(-1);

  // Back to the first record, after writing out what the buffer holds.
  IoStatus rewind();

  // Makes what was written durable on disk before the file is, for
  // example, renamed over an older one.
  IoStatus sync();

  // Writes out what the buffer holds and closes the file; reports any
  // failure to write the records and an error the system gives only now
  // (a full disk on a network file system). Closing a closed file is a
  // no-op.
  IoStatus close();

  // The file name as given to open(), for messages.
  const std::string& name() const { return name_; }
  // Number of records read or written since open or rewind; the record read
  // or written last has this number.
  long record_number() const { return record_number_; }

 private:
  enum class Direction : std::uint8_t { None, Reading, Writing };

  IoStatus io_error(const std::string& what, int err) const;
  bool fetch(std::uint64_t offset, std::byte* out, std::size_t n);
  IoStatus start_writing(long n);
  IoStatus append(const std::byte* p, std::size_t n, long record);
  IoStatus flush(long last_record);
  IoStatus finish_direction();

  int fd_ = -1;
  Mode mode_ = Mode::Read;
  std::string name_;
  std::uint64_t pos_ = 0;   // where the next record begins
  std::uint64_t size_ = 0;  // bytes in the file, those still in the buffer included
  long record_number_ = 0;
  Direction direction_ = Direction::None;
  Bytes buffer_;
  // Reading: the file's bytes from buffer_start_ on; writing: bytes still to
  // be written at buffer_start_, the first of them from record
  // first_pending_.
  std::uint64_t buffer_start_ = 0;
  std::size_t buffer_used_ = 0;
  long first_pending_ = 0;
  // The first failure to write buffered records, repeated by every later
  // write, sync() and close() so that lost records are never reported as
  // written.
  IoStatus write_failure_;
};

// A direct-access file of fixed-length records without framing: record n
// occupies the bytes (n - 1) * record_length up to n * record_length - 1.
class DirectFile {
 public:
  enum class Mode {
    ReadOnly,  // the file must exist (an input file is never created)
    Unknown,   // reading and writing; created when missing
  };

  DirectFile() = default;
  ~DirectFile();
  DirectFile(DirectFile&& o) noexcept;
  DirectFile& operator=(DirectFile&& o) noexcept;
  DirectFile(const DirectFile&) = delete;
  DirectFile& operator=(const DirectFile&) = delete;

  // Opens; a file still open is closed first, as SequentialFile::open does.
  IoStatus open(const std::filesystem::path& path, std::size_t record_length, Mode mode);
  bool is_open() const { return fd_ >= 0; }

  // Reads record n (n >= 1). A record that begins at or beyond the end of
  // the file is an error naming the file and the record. A last record that
  // the file holds only in part (written by a program that did not pad it)
  // comes back with the bytes present; reading a field beyond them then
  // fails in the RecordReader.
  IoStatus read(long n, Bytes& record);

  // Writes record n (n >= 1), padded with zeros to the full record length;
  // the file grows as needed, a gap before the record reading as zeros.
  // Bytes beyond the record length are an error and nothing is written.
  IoStatus write(long n, std::span<const std::byte> record);
  IoStatus write(long n, const RecordBuilder& record) { return write(n, record.bytes()); }

  IoStatus close();

  const std::string& name() const { return name_; }
  std::size_t record_length() const { return record_length_; }
  // Records in the file, counting a last record present only in part.
  long record_count() const;

 private:
  IoStatus io_error(const std::string& what, int err) const;

  int fd_ = -1;
  Mode mode_ = Mode::ReadOnly;
  std::string name_;
  std::size_t record_length_ = 0;
  std::uint64_t size_ = 0;
  Bytes buffer_;
};

}  // namespace fortio
