// \brief Formatted output and input by Fortran edit descriptors, and
// list-directed output: the one place where printed tables get their columns.
#pragma once

#include <ostream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fortio/io_status.hpp"
#include "fortio/items.hpp"
#include "fortio/text_input.hpp"

namespace fortio {

// A parsed format such as "(1X,I3,2X,9(1X,E9.3))". The outer
// parentheses may be omitted. Parsing errors throw std::invalid_argument
// naming the format and the position: a bad format is a programming error.
class Format {
 public:
  explicit Format(std::string_view fmt);
  ~Format();
  Format(const Format&);
  Format& operator=(const Format&);

  const std::string& fmt() const;

  // Output: the records (lines) the items produce, joined by '\n', with no
  // line end after the last. Format reversion and "/" make further records.
  // An item that its descriptor cannot edit (a real for I, text for F, a
  // scale factor leaving no digit) throws std::invalid_argument naming the
  // format and the item; an integer item for F, E, D, EN, ES or G is
  // written as the real of the same value.
  std::string write(std::span<const OutValue> items) const;
  // Input: reads the items from as many records as the format consumes.
  // A without a width takes the rest of the record; Aw gives the w
  // characters of the field, blank-padded. A variable that its descriptor
  // cannot fill throws std::invalid_argument; a field that is not a value
  // of its kind (including Infinity and NaN in a real field) gives an error
  // status naming the file, line, columns and descriptor; end of file gives
  // the end status naming the file and the last line read.
  IoStatus read(TextInput& in, std::span<const InRef> items) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A Format parsed once and kept: formats are written as literals at their
// point of use and looked up here on each call.
const Format& cached_format(std::string_view fmt);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  return cached_format(fmt).write(out_items(args...));
}

// Writes the records and ends the last with '\n'.
template <class... Args>
void write(std::ostream& os, std::string_view fmt, const Args&... args) {
  os << format(fmt, args...) << '\n';
}

// Formatted read of one statement.
template <class... Refs>
IoStatus read(TextInput& in, std::string_view fmt, Refs&&... refs) {
  return cached_format(fmt).read(in, in_items(refs...));
}

// List-directed output: one record that begins with a blank, the items in
// the fields gfortran gives them (integers, reals with enough digits to be
// read back to the same value, logicals T/F, text as it stands). Integers
// within the default integer range take gfortran's default-kind field,
// larger ones its 8-byte field. An empty list gives an empty record.
std::string list_record(std::span<const OutValue> items);

// One list-directed record as a string, e.g. for the reason lines of a stop.
template <class... Args>
std::string list_line(const Args&... args) {
  return list_record(out_items(args...));
}

// A real number in a message: six significant digits, the shortest form.
std::string number_text(double v);

template <class... Args>
void write_list(std::ostream& os, const Args&... args) {
  os << list_record(out_items(args...)) << '\n';
}

}  // namespace fortio
