// \brief Line-by-line source of formatted, list-directed and namelist input:
// a text file or a stream, with its name and the current line number for
// messages.
#pragma once

#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <string>

namespace fortio {

// Every READ statement starts on a fresh record (line) and consumes whole
// lines; what it leaves unread of its last line is skipped, as in Fortran.
class TextInput {
 public:
  // Reads from a stream owned by the caller (standard input, a string).
  TextInput(std::istream& in, std::string name);
  // Opens a file for reading; is_open() tells whether that succeeded.
  explicit TextInput(const std::filesystem::path& path);
  // Reads from a copy of the given text (an internal read of a string).
  static TextInput from_string(std::string text, std::string name);

  TextInput(TextInput&&) noexcept;
  TextInput& operator=(TextInput&&) noexcept;
  ~TextInput();

  bool is_open() const;
  // Next record without its line end ("\n" or "\r\n"); false at end of file.
  bool next_line(std::string& line);
  // Back to the first record.
  void rewind();

  const std::string& name() const { return name_; }
  // Number of the record last returned by next_line (1 for the first).
  long line_number() const { return line_number_; }

 private:
  TextInput() = default;
  std::unique_ptr<std::istream> owned_;
  std::istream* in_ = nullptr;
  std::string name_;
  long line_number_ = 0;
};

}  // namespace fortio
