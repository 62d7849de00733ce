// \brief Sequential unformatted and direct-access record files on POSIX file
// descriptors, with the Fortran conventions of record framing and padding.
#include "fortio/record_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace fortio {

namespace {

// Moves records between memory and a file with positioned reads and writes, so the classes keep
// their own offsets instead of relying on the descriptor's. A sequential record passes through one
// buffer: read() draws on fetch(), while write() goes through start_writing() and append(), and
// flush() empties the buffer into the file. The buffer serves one direction at a time, so
// finish_direction() has to run before the other begins. Direct access computes the offset from
// the record number and writes at once. The helpers leave a failure in errno, which the classes
// turn into an IoStatus.
constexpr std::size_t MARKER = 4;
// The largest record a 4-byte signed byte count can frame.
constexpr std::uint64_t MAX_SEQUENTIAL_RECORD = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

std::string in_quotes(const std::string& name) { return "\"" + name + "\""; }

std::string record_text(long n) { return "record " + std::to_string(n); }

// Reads exactly n bytes at offset unless the file ends first; returns the
// number read, or -1 with errno set.
long long pread_full(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  auto* p = static_cast<char*>(buf);
  // The system may transfer fewer bytes than asked, so each turn continues at p + done and offset
  // + done until n is reached. A signal that interrupts the call before any transfer (EINTR) only
  // repeats the turn.
  while (done < n) {
    const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long long>(done);
}

// Writes all n bytes at offset; false with errno set on failure.
bool pwrite_full(int fd, const void* buf, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  while (done < n) {
    const ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that makes no progress sets no errno and would repeat forever, so it is turned into
    // an I/O error.
    if (r == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  return true;
}

std::int32_t marker_value(const std::byte* p) {
  std::int32_t v = 0;
  detail::unpack_le(&v, p, 1);
  return v;
}

// Opens path with the given flags; on success fd >= 0 and size holds the
// file's length. A directory is refused.
IoStatus open_fd(const std::filesystem::path& path, int flags, const char* purpose, int& fd,
                 std::uint64_t& size) {
  const std::string name = path.string();
  fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    // errno is saved before the message is put together, since the string operations may change
    // it.
    const int err = errno;
    return IoStatus{err, "cannot open " + in_quotes(name) + " for " + purpose + ": " + std::strerror(err)};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // Opening a directory read-only succeeds, so it is caught here, where errno says nothing and
    // EISDIR is supplied. If fstat itself failed, st is still all zero, S_ISDIR is false and errno
    // is taken. Either way the value is kept before close can overwrite it.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    fd = -1;
    return IoStatus{err, "cannot open " + in_quotes(name) + " for " + purpose + ": " + std::strerror(err)};
  }
  // Only a regular file has a meaningful length. Anything else, such as a pipe or device, counts
  // as empty, so a sequential read of it reports the end of the file at once.
  size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  return IoStatus::success();
}

}  // namespace

// ---------------------------------------------------------------- RecordReader

IoStatus RecordReader::fail(std::string_view field, std::size_t offset, std::size_t need) {
  // The status returned describes this field, but status_ keeps the first failure, so a caller may
  // extract many fields and check once at the end.
  IoStatus s = IoStatus::failure("file " + in_quotes(file_) + ", " + record_text(record_) + ": field " +
                                 std::string(field) + " (" + std::to_string(need) + " bytes at offset " +
                                 std::to_string(offset) + ") lies beyond the end of the record (" +
                                 std::to_string(bytes_.size()) + " bytes)");
  if (status_.ok()) status_ = s;
  return s;
}

// -------------------------------------------------------------- SequentialFile

SequentialFile::~SequentialFile() {
  // A destructor cannot report: callers that need to know whether the last
  // records reached the file call close() themselves.
  (void)close();
}

// The source gives up its descriptor and its count of buffered bytes, so its destructor neither
// closes the file nor writes the bytes a second time. Its position and size are merely copied, as
// they mean nothing while fd_ is -1.
SequentialFile::SequentialFile(SequentialFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      mode_(o.mode_),
      name_(std::move(o.name_)),
      pos_(o.pos_),
      size_(o.size_),
      record_number_(o.record_number_),
      direction_(std::exchange(o.direction_, Direction::None)),
      buffer_(std::move(o.buffer_)),
      buffer_start_(o.buffer_start_),
      buffer_used_(std::exchange(o.buffer_used_, 0)),
      first_pending_(o.first_pending_),
      write_failure_(std::exchange(o.write_failure_, IoStatus{})) {}

SequentialFile& SequentialFile::operator=(SequentialFile&& o) noexcept {
  // Without this test a self-assignment would close the very file it is meant to keep.
  if (this != &o) {
    // As in the destructor: whoever needs the outcome closes first.
    (void)close();
    fd_ = std::exchange(o.fd_, -1);
    mode_ = o.mode_;
    name_ = std::move(o.name_);
    pos_ = o.pos_;
    size_ = o.size_;
    record_number_ = o.record_number_;
    direction_ = std::exchange(o.direction_, Direction::None);
    buffer_ = std::move(o.buffer_);
    buffer_start_ = o.buffer_start_;
    buffer_used_ = std::exchange(o.buffer_used_, 0);
    first_pending_ = o.first_pending_;
    write_failure_ = std::exchange(o.write_failure_, IoStatus{});
  }
  return *this;
}

// Callers pass errno as it stands after the failed call. Should it not be positive, the general
// error code takes its place, so that the status still counts as an error.
IoStatus SequentialFile::io_error(const std::string& what, int err) const {
  return IoStatus{err > 0 ? err : IoStatus::ERROR, what + " " + in_quotes(name_) + ": " + std::strerror(err)};
}

IoStatus SequentialFile::open(const std::filesystem::path& path, Mode mode) {
  // The old file is closed first because its buffered records still need the old descriptor, name
  // and positions, which are overwritten below.
  IoStatus s = close();
  if (!s.ok()) return s;
  int flags = O_RDONLY;
  const char* purpose = "reading";
  if (mode == Mode::Write) {
    flags = O_WRONLY | O_CREAT | O_TRUNC;
    purpose = "writing";
  } else if (mode == Mode::Update) {
    flags = O_RDWR | O_CREAT;
    purpose = "reading and writing";
  }
  s = open_fd(path, flags, purpose, fd_, size_);
  if (!s.ok()) return s;
  mode_ = mode;
  name_ = path.string();
  pos_ = 0;
  record_number_ = 0;
  buffer_.resize(BUFFER_BYTES);
  return s;
}

// Copies n bytes of the file at offset to out, from the buffer where it
// holds them and otherwise refilling it with the aligned block around the
// offset; a stretch longer than the buffer goes straight to out. False with
// errno set when the system fails or the file is shorter than expected.
bool SequentialFile::fetch(std::uint64_t offset, std::byte* out, std::size_t n) {
  while (n > 0) {
    // Only the part the buffer holds is copied, and the loop goes on for the rest. For example,
    // after the 4-byte count of a 100000-byte record at offset 0 has loaded the first block, 65532
    // bytes come from the buffer and the remaining 34472 from the block at 65536.
    if (offset >= buffer_start_ && offset < buffer_start_ + buffer_used_) {
      const auto at = static_cast<std::size_t>(offset - buffer_start_);
      const std::size_t k = std::min(n, buffer_used_ - at);
      std::memcpy(out, buffer_.data() + at, k);
      out += k;
      offset += k;
      n -= k;
      continue;
    }
    if (n >= BUFFER_BYTES) {
      // A file that ends early gives a short count without setting errno, so errno is cleared
      // beforehand and EIO stands in when it is still 0. This path leaves the buffer and its range
      // untouched.
      errno = 0;
      if (pread_full(fd_, out, n, offset) == static_cast<long long>(n)) return true;
      if (errno == 0) errno = EIO;
      return false;
    }
    // Offset 70000 gives block 65536, with the wanted byte at 4464 in the buffer. The buffer is
    // marked empty before the read, so that a failure cannot leave old bytes passing for the new
    // block.
    const std::uint64_t block = offset - offset % BUFFER_BYTES;
    buffer_used_ = 0;
    const long long got = pread_full(fd_, buffer_.data(), BUFFER_BYTES, block);
    if (got < 0) return false;
    buffer_start_ = block;
    buffer_used_ = static_cast<std::size_t>(got);
    // The block may be short at the end of the file. If it does not even reach the offset, another
    // turn would read the same block again without end.
    if (offset >= block + buffer_used_) {
      errno = EIO;
      return false;
    }
  }
  return true;
}

// Writes out the buffered bytes, which belong to records first_pending_ up
// to last_record. A failure drops them and is kept for every later write,
// sync and close.
IoStatus SequentialFile::flush(long last_record) {
  // An earlier failure is returned even when nothing is buffered, which is how sync() and close()
  // come to repeat it.
  if (!write_failure_.ok()) return write_failure_;
  if (direction_ != Direction::Writing || buffer_used_ == 0) return IoStatus::success();
  // The count is zeroed before the write, so a failed attempt is not repeated by a later flush.
  // While writing, buffer_start_ is the file offset of the first buffered byte and moves on by n
  // only after success.
  const std::size_t n = std::exchange(buffer_used_, 0);
  if (!pwrite_full(fd_, buffer_.data(), n, buffer_start_)) {
    const std::string records = first_pending_ >= last_record
                                    ? record_text(last_record)
                                    : "records " + std::to_string(first_pending_) + " to " + std::to_string(last_record);
    write_failure_ = io_error("error writing " + records + " of", errno);
    return write_failure_;
  }
  buffer_start_ += n;
  return IoStatus::success();
}

// Leaves reading or writing before a rewind or a change of direction:
// buffered records are written out, bytes read ahead are dropped.
IoStatus SequentialFile::finish_direction() {
  // The direction and the buffer are reset even when the flush fails; the bytes read ahead must go
  // because the next direction gives buffer_start_ and buffer_used_ another meaning.
  const IoStatus s = direction_ == Direction::Writing ? flush(record_number_) : IoStatus::success();
  direction_ = Direction::None;
  buffer_used_ = 0;
  return s;
}

// Begins writing at the current position: a sequential write ends the file
// there, so what follows goes now rather than after the buffered records.
IoStatus SequentialFile::start_writing(long n) {
  if (direction_ == Direction::Writing) return IoStatus::success();
  IoStatus s = finish_direction();
  if (!s.ok()) return s;
  // With records of 20 bytes on file, reading two and then writing cuts the file at offset 40 and
  // puts the third record there. When everything has been read, pos_ equals size_ and the write
  // simply appends.
  if (pos_ < size_) {
    if (::ftruncate(fd_, static_cast<off_t>(pos_)) != 0)
      return io_error("error ending the file before " + record_text(n) + " of", errno);
    size_ = pos_;
  }
  direction_ = Direction::Writing;
  // The first buffered byte belongs at pos_. The buffer is empty here, after finish_direction(),
  // so append() can fill it from its beginning.
  buffer_start_ = pos_;
  return IoStatus::success();
}

// Adds n bytes of record `record` after the buffered ones; a full buffer is
// written out, and a stretch longer than the buffer meeting an empty buffer
// is written directly.
IoStatus SequentialFile::append(const std::byte* p, std::size_t n, long record) {
  while (n > 0) {
    // Reached by long records after their first part has filled the buffer. A 200000-byte record
    // puts its 4-byte count and 65532 bytes in the buffer, which is flushed; the other 134468
    // bytes go out directly and the closing count starts an empty buffer at offset 200004.
    if (buffer_used_ == 0 && n >= BUFFER_BYTES) {
      if (!pwrite_full(fd_, p, n, buffer_start_)) {
        write_failure_ = io_error("error writing " + record_text(record) + " of", errno);
        return write_failure_;
      }
      buffer_start_ += n;
      return IoStatus::success();
    }
    // Noted whenever the buffer starts to fill, so that flush() can name the range of records
    // lost. A record split by a flush is noted again for its remaining part.
    if (buffer_used_ == 0) first_pending_ = record;
    const std::size_t k = std::min(n, BUFFER_BYTES - buffer_used_);
    std::memcpy(buffer_.data() + buffer_used_, p, k);
    buffer_used_ += k;
    p += k;
    n -= k;
    // Flushing as soon as the buffer is full means there is always room on the next turn, so k is
    // never 0.
    if (buffer_used_ == BUFFER_BYTES) {
      const IoStatus s = flush(record);
      if (!s.ok()) return s;
    }
  }
  return IoStatus::success();
}

// Every refusal comes before start_writing(), which may cut the file, so a rejected record leaves
// the contents after the current position in place. The position and record number advance only
// once both counts and the data have been accepted by append().
IoStatus SequentialFile::write(std::span<const std::byte> record) {
  const long n = record_number_ + 1;
  if (fd_ < 0) return IoStatus::failure("write of " + record_text(n) + " to a sequential file that is not open");
  if (mode_ == Mode::Read)
    return IoStatus::failure("cannot write " + record_text(n) + " to " + in_quotes(name_) + ": opened for reading only");
  if (!write_failure_.ok()) return write_failure_;
  if (record.size() > MAX_SEQUENTIAL_RECORD)
    return IoStatus::failure(record_text(n) + " of " + in_quotes(name_) + " has " + std::to_string(record.size()) +
                             " bytes, more than a 4-byte record marker can count");
  IoStatus s = start_writing(n);
  if (!s.ok()) return s;
  const std::size_t len = record.size();
  std::byte count[MARKER];
  const auto count_value = static_cast<std::int32_t>(len);
  detail::pack_le(count, &count_value, 1);
  s = append(count, MARKER, n);
  if (s.ok()) s = append(record.data(), len, n);
  if (s.ok()) s = append(count, MARKER, n);
  if (!s.ok()) return s;
  // A 12-byte record takes 20 bytes with its two counts. The size becomes the new position because
  // a write makes its record the last one.
  pos_ += len + 2 * MARKER;
  size_ = pos_;
  record_number_ = n;
  return IoStatus::success();
}

// The checks run from the cheapest to the dearest: space for the count, its sign, the caller's
// limit, the space left in the file, and only then the allocation and the data. pos_ and
// record_number_ move only at the very end, so a call after an error meets the same record again.
IoStatus SequentialFile::read(Bytes& record, std::size_t longest) {
  record.clear();
  const long n = record_number_ + 1;
  if (fd_ < 0) return IoStatus::failure("read of " + record_text(n) + " from a sequential file that is not open");
  if (mode_ == Mode::Write)
    return IoStatus::failure("cannot read " + record_text(n) + " of " + in_quotes(name_) + ": opened for writing only");
  if (direction_ != Direction::Reading) {
    const IoStatus s = finish_direction();
    if (!s.ok()) return s;
    direction_ = Direction::Reading;
  }
  if (pos_ >= size_)
    return IoStatus::end("end of file " + in_quotes(name_) + " after " + std::to_string(record_number_) + " records");
  const std::uint64_t left = size_ - pos_;
  if (left < MARKER)
    return IoStatus::failure(in_quotes(name_) + ", " + record_text(n) + ": truncated, the file ends " +
                             std::to_string(left) + " bytes into its leading byte count");
  std::byte head[MARKER];
  if (!fetch(pos_, head, MARKER)) return io_error("error reading " + record_text(n) + " of", errno);
  const std::int32_t count = marker_value(head);
  // Tested while still signed: converted to unsigned, a negative count would become an enormous
  // length.
  if (count < 0)
    return IoStatus::failure(in_quotes(name_) + ", " + record_text(n) + ": byte count " + std::to_string(count) +
                             " is not a record length");
  const std::uint64_t len = static_cast<std::uint64_t>(count);
  if (len > longest)
    return IoStatus::failure(in_quotes(name_) + ", " + record_text(n) + ": byte count " + std::to_string(count) +
                             " exceeds the longest record expected here (" + std::to_string(longest) + " bytes)");
  // The subtraction cannot wrap, as left is at least MARKER by now. With 20 bytes left, a count of
  // 12 needs 16 of the 16 that follow and passes, while 13 needs 17 and is refused.
  if (len + MARKER > left - MARKER)
    return IoStatus::failure(in_quotes(name_) + ", " + record_text(n) + ": byte count " + std::to_string(count) +
                             " goes beyond the end of the file (" + std::to_string(left - MARKER) +
                             " bytes follow the count, " + std::to_string(len + MARKER) + " needed)");
  // The closing count is fetched together with the data into the same vector, then cut off by the
  // second resize. A record of length 0 thus still has its 4 closing bytes read and compared.
  record.resize(len + MARKER);
  if (!fetch(pos_ + MARKER, record.data(), record.size())) {
    record.clear();
    return io_error("error reading " + record_text(n) + " of", errno);
  }
  const std::int32_t tail = marker_value(record.data() + len);
  record.resize(len);
  if (tail != count) {
    record.clear();
    return IoStatus::failure(in_quotes(name_) + ", " + record_text(n) + ": byte counts disagree (" +
                             std::to_string(count) + " before the record, " + std::to_string(tail) + " after it)");
  }
  pos_ += len + 2 * MARKER;
  record_number_ = n;
  return IoStatus::success();
}

// Nothing is cut off here: a file opened for update can be read again from the start, and only a
// following write ends it. The position returns to 0 even when writing out the buffer failed, and
// that failure is returned.
IoStatus SequentialFile::rewind() {
  if (fd_ < 0) return IoStatus::failure("rewind of a sequential file that is not open");
  const IoStatus s = finish_direction();
  pos_ = 0;
  record_number_ = 0;
  return s;
}

IoStatus SequentialFile::sync() {
  if (fd_ < 0) return IoStatus::failure("sync of a sequential file that is not open");
  // The flush has to come first, since fsync covers only what has been handed to the system, not
  // the bytes still in buffer_.
  const IoStatus s = flush(record_number_);
  if (!s.ok()) return s;
  if (::fsync(fd_) != 0) return io_error("error writing", errno);
  return IoStatus::success();
}

IoStatus SequentialFile::close() {
  if (fd_ < 0) return IoStatus::success();
  // The result is taken before write_failure_ is cleared, so a kept failure is reported once more
  // here and does not carry over to the next file opened with this object.
  IoStatus s = flush(record_number_);
  direction_ = Direction::None;
  buffer_used_ = 0;
  write_failure_ = IoStatus{};
  // The descriptor is given up before the system call, so the object counts as closed even if that
  // fails and never closes the same number twice. An error from close is reported only when the
  // flush had none, as lost records matter more.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && s.ok()) s = io_error("error closing", errno);
  return s;
}

// ------------------------------------------------------------------ DirectFile

DirectFile::~DirectFile() {
  // Every write has reached the file already; only a late error of the
  // system's close could be lost here, and callers that care close first.
  (void)close();
}

// Taking the descriptor from the source keeps its destructor from closing the file now owned here.
DirectFile::DirectFile(DirectFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      mode_(o.mode_),
      name_(std::move(o.name_)),
      record_length_(o.record_length_),
      size_(o.size_),
      buffer_(std::move(o.buffer_)) {}

DirectFile& DirectFile::operator=(DirectFile&& o) noexcept {
  if (this != &o) {
    (void)close();  // as in the destructor
    fd_ = std::exchange(o.fd_, -1);
    mode_ = o.mode_;
    name_ = std::move(o.name_);
    record_length_ = o.record_length_;
    size_ = o.size_;
    buffer_ = std::move(o.buffer_);
  }
  return *this;
}

IoStatus DirectFile::io_error(const std::string& what, int err) const {
  return IoStatus{err > 0 ? err : IoStatus::ERROR, what + " " + in_quotes(name_) + ": " + std::strerror(err)};
}

IoStatus DirectFile::open(const std::filesystem::path& path, std::size_t record_length, Mode mode) {
  IoStatus closed = close();
  if (!closed.ok()) return closed;
  // With length 0 every record would begin at offset 0, and record_count() would have nothing to
  // divide by.
  if (record_length == 0) return IoStatus::failure("cannot open " + in_quotes(path.string()) + " with record length 0");
  const bool update = mode == Mode::Unknown;
  IoStatus s = open_fd(path, update ? (O_RDWR | O_CREAT) : O_RDONLY, update ? "reading and writing" : "reading",
                       fd_, size_);
  if (!s.ok()) return s;
  mode_ = mode;
  name_ = path.string();
  record_length_ = record_length;
  return s;
}

// Rounds up so that a partial last record counts: 250 bytes with length 100 give (250 + 99) / 100
// = 3. Before any successful open the length is 0, and returning early avoids the division.
long DirectFile::record_count() const {
  if (record_length_ == 0) return 0;
  return static_cast<long>((size_ + record_length_ - 1) / record_length_);
}

IoStatus DirectFile::read(long n, Bytes& record) {
  record.clear();
  if (fd_ < 0) return IoStatus::failure("read of " + record_text(n) + " from a direct-access file that is not open");
  if (n < 1) return IoStatus::failure(in_quotes(name_) + ": " + record_text(n) + " is not a record number");
  const std::uint64_t start = static_cast<std::uint64_t>(n - 1) * record_length_;
  if (start >= size_)
    return IoStatus::failure(in_quotes(name_) + ": " + record_text(n) + " lies beyond the end of the file, which holds " +
                             std::to_string(record_count()) + " records");
  // With 250 bytes and length 100, record 3 starts at 200 and yields min(100, 50) = 50 bytes.
  const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(record_length_, size_ - start));
  record.resize(len);
  errno = 0;
  const long long got = pread_full(fd_, record.data(), len, start);
  if (got < 0) {
    record.clear();
    return io_error("error reading " + record_text(n) + " of", errno);
  }
  // Fewer bytes than expected arrive if the file has shrunk since size_ was set; the record then
  // holds just what was read.
  record.resize(static_cast<std::size_t>(got));
  return IoStatus::success();
}

IoStatus DirectFile::write(long n, std::span<const std::byte> record) {
  if (fd_ < 0) return IoStatus::failure("write of " + record_text(n) + " to a direct-access file that is not open");
  if (mode_ == Mode::ReadOnly)
    return IoStatus::failure("cannot write " + record_text(n) + " to " + in_quotes(name_) + ": opened for reading only");
  if (n < 1) return IoStatus::failure(in_quotes(name_) + ": " + record_text(n) + " is not a record number");
  if (record.size() > record_length_)
    return IoStatus::failure(in_quotes(name_) + ", " + record_text(n) + ": " + std::to_string(record.size()) +
                             " bytes do not fit the record length of " + std::to_string(record_length_) + " bytes");
  // buffer_ is scratch space for one padded record, filled with zeros anew so that nothing of the
  // previous record shows behind a shorter one. The whole length is written, which replaces the
  // old record completely.
  buffer_.assign(record_length_, std::byte{0});
  // An empty span may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (!record.empty()) std::memcpy(buffer_.data(), record.data(), record.size());
  const std::uint64_t start = static_cast<std::uint64_t>(n - 1) * record_length_;
  if (!pwrite_full(fd_, buffer_.data(), buffer_.size(), start))
    return io_error("error writing " + record_text(n) + " of", errno);
  // Rewriting an earlier record leaves the size alone, while one past the end extends it: record 5
  // of length 100 in a 200-byte file makes it 500.
  size_ = std::max<std::uint64_t>(size_, start + record_length_);
  return IoStatus::success();
}

IoStatus DirectFile::close() {
  if (fd_ < 0) return IoStatus::success();
  // As in SequentialFile, the object is closed whatever the system answers; there are no buffered
  // records to write first.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return io_error("error closing", errno);
  return IoStatus::success();
}

}  // namespace fortio
