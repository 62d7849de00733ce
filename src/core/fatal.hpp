// \brief The fatal stop of every program: the reason lines and the stop text
// on standard output, then exit status 1.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/output_channel.hpp"

namespace core {

// Thrown by fatal() and caught by run_main(), so that files are closed by
// their destructors and tests can observe a stop without ending the process.
class Stop : public std::exception {
 public:
  Stop(std::vector<std::string> reason_lines, std::string stop_text, int status = 1);
  const std::vector<std::string>& reason_lines() const { return reason_lines_; }
  const std::string& stop_text() const { return stop_text_; }
  // Exit status of the program: 1 for a failure, 0 for a run that ends
  // early because there is nothing to do.
  int status() const { return status_; }
  // All lines as printed, each ended by '\n'.
  const char* what() const noexcept override { return printed_.c_str(); }

 private:
  std::vector<std::string> reason_lines_;
  std::string stop_text_;
  std::string printed_;
  int status_ = 1;
};

// Ends the run: prints the reason lines, then the stop text.
[[noreturn]] void fatal(std::vector<std::string> reason_lines, std::string stop_text);
[[noreturn]] void fatal(std::string stop_text);

// Ends the run early but successfully (exit status 0) with a message, for a
// run that finds it has nothing to do (no line force to fit, no wind to
// solve): the next program of the production cycle goes on.
[[noreturn]] void normal_stop(std::string stop_text);

// Flushes the listing and stops the run when it has not reached its stream
// (standard output on a full device): called before a program writes its
// files, so that a run whose listing is lost leaves the model folder as it
// was instead of reporting a failure after changing it.
void check_listing(OutputChannel& out);

// Runs a program's body: returns its status, or the stop's status (1 for a
// fatal stop) after printing the stop to the program's listing `out`
// (flushed). An unexpected exception is reported as an internal error and
// also ends with status 1. A listing that could not be written all ends the
// run with status 1 too (and a line on standard error). SIGXFSZ is ignored,
// so that a write beyond the file-size limit fails and is reported.
int run_main(OutputChannel& out, const std::function<int()>& body);

}  // namespace core
