// \brief Outcome of one input/output statement, in the manner of IOSTAT:
// zero for success, negative at end of file, positive for an error.
#pragma once

#include <string>

namespace fortio {

struct [[nodiscard]] IoStatus {
  enum : int { END_OF_FILE = -1, OK = 0, ERROR = 1 };

  int code = OK;
  // For an error or end of file: what went wrong, naming the file (or the
  // namelist group), the line and the item, ready to be printed.
  std::string message;

  bool ok() const { return code == OK; }
  bool end_of_file() const { return code < 0; }
  bool error() const { return code > 0; }
  explicit operator bool() const { return ok(); }

  static IoStatus success() { return {}; }
  static IoStatus end(std::string msg) { return {END_OF_FILE, std::move(msg)}; }
  static IoStatus failure(std::string msg) { return {ERROR, std::move(msg)}; }
};

}  // namespace fortio
