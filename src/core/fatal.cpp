// \brief The fatal stop and the top-level guard of the programs.
#include "core/fatal.hpp"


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

int run_main(OutputChannel& out, const std::function<int()>& body) {
  try {
    const int status = body();
    out.flush();
    return status;
  } catch (const Stop& stop) {
    out.write(stop.what());
    out.flush();
    return stop.status();
  } catch (const std::exception& e) {
    out.line(std::string("INTERNAL ERROR: ") + e.what());
    out.flush();
    return 1;
  }
}

}  // namespace core
