// \brief Per-thread work vectors for the few routines whose work storage is
// not handed in by the caller: grown once, reused by every later call.
#pragma once

#include <cstddef>
#include <vector>

namespace numerics::detail {

// Returns storage for at least n values, private to the calling thread and
// to the tag type (one tag per routine, so nested routines never share it).
// The contents are left over from the previous call.
template <class Tag, class T>
T* scratch(std::size_t n) {
  thread_local std::vector<T> buffer;
  if (buffer.size() < n) buffer.resize(n);
  return buffer.data();
}

}  // namespace numerics::detail
