// \brief Observing the fatal stop of a routine in a test.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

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

// The stop that f ends with; fails the test when f returns normally.
inline core::Stop stop_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::Stop& s) {
    return s;
  }
  ADD_FAILURE() << "no stop";
  return core::Stop({}, "");
}

}  // namespace testsupport
