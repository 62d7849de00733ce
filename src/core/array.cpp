// \brief Reports of misused arrays: an index outside the bounds (checked
// builds), a section outside its parent, a view without the layout asked of it.
#include "core/array.hpp"

#include <cstdio>
#include <cstdlib>

namespace core::detail {

// All of these are programming errors, not input errors: abort so that the
// sanitizer and the debugger show where it happened.

void index_out_of_bounds(int dim, int index, int lo, int hi) {
  std::fprintf(stderr, "array index %d of dimension %d outside %d:%d\n", index, dim, lo, hi);
  std::abort();
}

void section_out_of_bounds(int dim, int lo, int hi, int parent_lo, int parent_hi) {
  std::fprintf(stderr, "array section %d:%d of dimension %d outside %d:%d\n", lo, hi, dim, parent_lo, parent_hi);
  std::abort();
}

void not_contiguous() {
  std::fprintf(stderr, "array view with gaps between its columns taken as one stretch of storage\n");
  std::abort();
}

void bad_leading_dimension(int extent, std::ptrdiff_t stride) {
  std::fprintf(stderr, "array view of first extent %d with stride %td: the first dimension must be contiguous "
               "and the leading dimension at least the first extent\n", extent, stride);
  std::abort();
}

}  // namespace core::detail
