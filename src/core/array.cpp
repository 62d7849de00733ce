// \brief Out-of-bounds report of the checked array builds.
#include "core/array.hpp"

#include <cstdio>
#include <cstdlib>

namespace core::detail {

void index_out_of_bounds(int dim, int index, int lo, int hi) {
  // A programming error, not an input error: abort so the sanitizer and the
  // debugger show where it happened.
  std::fprintf(stderr, "array index %d of dimension %d outside %d:%d\n", index, dim, lo, hi);
  std::abort();
}

}  // namespace core::detail
