// \brief The listing of a program: the channel its routines print through,
// bound to standard output by the program's main or held in memory for a
// test or for one item of a parallel loop.
#pragma once

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "fortio/format.hpp"

namespace core {

// Routines take the channel instead of writing to a stream of their choice,
// so that the program decides where the listing goes and a parallel loop can
// give each item a buffer of its own and emit the buffers in item order.
class OutputChannel {
 public:
  // A listing written straight to `sink` (the program's standard output).
  explicit OutputChannel(std::ostream& sink) : sink_(&sink) {}
  // A listing held in memory; text() returns it.
  OutputChannel() : buffer_(std::make_unique<std::ostringstream>()), sink_(buffer_.get()) {}

  OutputChannel(OutputChannel&&) noexcept = default;
  OutputChannel& operator=(OutputChannel&&) noexcept = default;
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  // Formatted output by edit descriptors: the records the items produce,
  // the last one ended by a line end.
  template <class... Args>
  void print(std::string_view fmt, const Args&... args) {
    fortio::write(*sink_, fmt, args...);
  }

  // List-directed output: one record.
  template <class... Args>
  void print_list(const Args&... args) {
    fortio::write_list(*sink_, args...);
  }

  // One line as it stands, with its line end.
  void line(std::string_view text) { *sink_ << text << '\n'; }

  // Text as it stands (already ended by its line ends), e.g. the buffer of
  // an item of a parallel loop.
  void write(std::string_view text) { *sink_ << text; }

  // The stream behind the channel, for writers that take a std::ostream.
  std::ostream& stream() { return *sink_; }

  // True for a listing held in memory.
  bool in_memory() const { return buffer_ != nullptr; }

  // What a memory listing holds; empty for one bound to a stream.
  std::string text() const { return buffer_ ? buffer_->str() : std::string(); }

  // Empties a memory listing.
  void clear() {
    if (buffer_) buffer_->str(std::string());
  }

  void flush() { sink_->flush(); }

 private:
  std::unique_ptr<std::ostringstream> buffer_;
  std::ostream* sink_;
};

}  // namespace core
