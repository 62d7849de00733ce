// \brief The fatal stop and the top-level guard of the programs.
#include "core/fatal.hpp"

#include <csignal>
#include <iostream>

namespace core {

Stop::Stop(std::vector<std::string> reason_lines, std::string stop_text, int status)
    : reason_lines_(std::move(reason_lines)), stop_text_(std::move(stop_text)), status_(status) {
  for (const auto& l : reason_lines_) printed_ += l + '\n';
  if (!stop_text_.empty()) printed_ += stop_text_ + '\n';
}

void fatal(std::vector<std::string> reason_lines, std::string stop_text) {
  throw Stop(std::move(reason_lines), std::move(stop_text));
}

void fatal(std::string stop_text) { throw Stop({}, std::move(stop_text)); }

void normal_stop(std::string stop_text) { throw Stop({}, std::move(stop_text), 0); }

void check_listing(OutputChannel& out) {
  out.flush();
  if (out.stream().fail()) fatal("CANNOT WRITE THE LISTING TO STANDARD OUTPUT");
}

namespace {

// Flushes the listing and returns the program's status, unless the listing
// did not reach its stream (standard output on a full disk): then the run
// has failed whatever it computed, and standard error, the one place left,
// says so.
int after_flush(OutputChannel& out, int status) {
  out.flush();
  if (!out.stream().fail()) return status;
  std::cerr << "cannot write the listing to standard output\n";
  return status != 0 ? status : 1;
}

}  // namespace

int run_main(OutputChannel& out, const std::function<int()>& body) {
  // A write beyond the file-size limit then fails with an error that the
  // writer reports (a message and status 1) instead of killing the program
  // silently and leaving a half-written temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return after_flush(out, body());
  } catch (const Stop& stop) {
    out.write(stop.what());
    return after_flush(out, stop.status());
  } catch (const std::exception& e) {
    out.line(std::string("INTERNAL ERROR: ") + e.what());
    return after_flush(out, 1);
  }
}

}  // namespace core
