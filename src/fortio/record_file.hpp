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
class SequentialFile {
 public:
  enum class Mode {
    Read,    // the file must exist; reading only
    Write,   // created, or emptied when it exists; writing only
    Update,  // created when missing, kept otherwise ("UNKNOWN"); both
  };

  SequentialFile() = default;
  ~SequentialFile();
  SequentialFile(SequentialFile&& o) noexcept;
  SequentialFile& operator=(SequentialFile&& o) noexcept;
  SequentialFile(const SequentialFile&) = delete;
  SequentialFile& operator=(const SequentialFile&) = delete;

  // Opens (closing a file still open first); positioned at the start.
  IoStatus open(const std::filesystem::path& path, Mode mode);
  bool is_open() const { return fd_ >= 0; }

  // Writes one record at the current position.
  IoStatus write(std::span<const std::byte> record);
  IoStatus write(const RecordBuilder& record) { return write(record.bytes()); }

  // Reads the next record into `record` (its bytes without the markers). At
  // the end of the file the status is end-of-file and `record` is empty. A
  // truncated marker or record, a count beyond the end of the file or two
  // markers that disagree are errors; the position then stays before the
  // damaged record.
  IoStatus read(Bytes& record);

  // Back to the first record.
  IoStatus rewind();

  // Makes what was written durable on disk before the file is, for
  // example, renamed over an older one.
  IoStatus sync();

  // Closes the file; reports an error the system gives only now (a full
  // disk on a network file system). Closing a closed file is a no-op.
  IoStatus close();

  // The file name as given to open(), for messages.
  const std::string& name() const { return name_; }
  // Number of records read or written since open or rewind; the record read
  // or written last has this number.
  long record_number() const { return record_number_; }

 private:
  IoStatus io_error(const std::string& what, int err) const;

  int fd_ = -1;
  Mode mode_ = Mode::Read;
  std::string name_;
  std::uint64_t pos_ = 0;
  std::uint64_t size_ = 0;
  long record_number_ = 0;
  Bytes buffer_;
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
