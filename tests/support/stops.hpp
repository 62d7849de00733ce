// \brief Observing the fatal stop of a routine in a test.
#pragma once

#include <functional>
#include <string>

#include "core/fatal.hpp"

namespace testsupport {

// The stop text of the stop that f ends with, or "(no stop)".
inline std::string stop_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::Stop& s) {
    return s.stop_text();
  }
  return "(no stop)";
}

}  // namespace testsupport
