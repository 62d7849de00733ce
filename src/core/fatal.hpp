// \brief The fatal stop of every program: the reason lines and the stop text
// on standard output, then exit status 1.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Thrown by fatal() and caught by run_main(), so that files are closed by
// their destructors and tests can observe a stop without ending the process.
class Stop : public std::exception {
 public:
  Stop(std::vector<std::string> reason_lines, std::string stop_text);
  const std::vector<std::string>& reason_lines() const { return reason_lines_; }
  const std::string& stop_text() const { return stop_text_; }
  // All lines as printed, each ended by '\n'.
  const char* what() const noexcept override { return printed_.c_str(); }

 private:
  std::vector<std::string> reason_lines_;
  std::string stop_text_;
  std::string printed_;
};

// Ends the run: prints the reason lines, then the stop text.
[[noreturn]] void fatal(std::vector<std::string> reason_lines, std::string stop_text);
[[noreturn]] void fatal(std::string stop_text);

// Runs a program's body: returns its status, or 1 after printing a stop to
// standard output (flushed). An unexpected exception is reported as an
// internal error and also ends with status 1.
int run_main(const std::function<int()>& body);

}  // namespace core
