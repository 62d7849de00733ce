// \brief List-directed input: blank- or comma-separated values, repeats, nulls, slash.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fortio/io_status.hpp"
#include "fortio/items.hpp"
#include "fortio/text_input.hpp"

namespace fortio {

// One list-directed READ statement: fills the items in order. The read
// starts on a fresh record, continues over as many records as the items
// need and skips what is left of its last record. A null value or a slash
// leaves items unchanged. Items read before an end of file or an error keep
// their new values; the item being read when it happens keeps its old one.
// End of file: code -1, the message names the file and the item number.
// A malformed value: code > 0, the message names the file, the line, the
// item number and the offending text.
IoStatus read_list_items(TextInput& in, std::span<const InRef> items);

template <class... Refs>
IoStatus read_list(TextInput& in, Refs&&... refs) {
  const std::vector<InRef> items = in_items(std::forward<Refs>(refs)...);
  return read_list_items(in, items);
}

// Internal list-directed read of a text such as a dialog field; `what`
// names the text in messages.
IoStatus read_list_text_items(std::string_view text, std::string_view what,
                              std::span<const InRef> items);

template <class... Refs>
IoStatus read_list_text(std::string_view text, std::string_view what, Refs&&... refs) {
  const std::vector<InRef> items = in_items(std::forward<Refs>(refs)...);
  return read_list_text_items(text, what, items);
}

namespace detail {

// One value as it stands in the input, before conversion to its item.
struct ListValue {
  std::string text;
  bool quoted = false;  // a character constant in quotes or apostrophes
  long line = 0;        // record in which the value begins
};

// What the scanner found where the next value of a list should be.
enum class ListToken {
  value,        // a value, possibly one of a repeat r*c
  null,         // a null value: the item keeps its value
  slash,        // a slash: the statement (or namelist group) ends here
  end_of_file,  // the input ended before a value
  error,        // a malformed repeat count or character constant
  next_name     // namelist only: a member name or "&" follows, no more values
};

// Cursor over the records of one READ statement (list-directed or
// namelist), with the separator rules shared by both: blanks and record
// ends separate values, one comma among them is a separator and a further
// comma marks a null value, "r*c" repeats c and "r*" gives r null values.
class ListScanner {
 public:
  enum class Mode { list, namelist };

  ListScanner(TextInput& in, Mode mode);

  // Reads the first record of the statement; false at end of file.
  bool begin_statement();
  // Starts a new sequence of values (the values after "name=" in a
  // namelist): a leading comma there is a null value.
  void begin_values();
  // The next value of the sequence. On ListToken::error, error() says why.
  ListToken next_value(ListValue& v);
  const std::string& error() const { return error_; }

  // Character-level access for the namelist reader.
  static constexpr int end_of_record = -1;
  int peek(std::size_t ahead = 0) const {
    const std::size_t p = pos_ + ahead;
    return p < line_.size() ? static_cast<unsigned char>(line_[p]) : end_of_record;
  }
  void advance(std::size_t n = 1) { pos_ = pos_ + n < line_.size() ? pos_ + n : line_.size(); }
  bool next_record();
  // Skips blanks and record ends and, in namelist mode, "!" comments;
  // false at end of file.
  bool skip_blanks();
  // The characters from the current one up to the next separator, for
  // messages.
  std::string token_here() const;
  long line_number() const { return in_.line_number(); }
  const std::string& source_name() const { return in_.name(); }

 private:
  bool is_separator(int c) const;
  ListToken read_value(ListValue& v);
  ListToken read_quoted(ListValue& v);
  void eat_separator();
  bool name_follows() const;

  TextInput& in_;
  Mode mode_;
  std::string line_;
  std::size_t pos_ = 0;
  bool first_ = true;        // no value or separator yet in this sequence
  bool comma_seen_ = false;  // the separator since the last value holds a comma
  bool complete_ = false;    // a slash has ended the statement
  int repeat_left_ = 0;
  bool repeat_null_ = false;
  ListValue repeat_value_;
  std::string error_;
};

// Converts a value into its item. Returns an empty string on success,
// otherwise what is wrong ("bad integer", "real number out of range", ...).
// In a namelist a character value must be quoted.
std::string assign_list_value(const ListValue& v, const InRef& item, bool namelist);

// The text of a value as it may be shown in a message: quoted, with
// unprintable bytes escaped and long texts shortened.
std::string quote_for_message(std::string_view text);

}  // namespace detail

}  // namespace fortio
