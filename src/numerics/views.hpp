// \brief The view types the toolkit's routines take: matrices with their own
// extents and leading dimension, vectors with their own length.
#pragma once

#include <cstddef>

#include "core/array.hpp"

namespace numerics {

// A routine reads the order of its system from the extents of the views it
// receives; a caller with larger storage hands over the block in use
// (A.section(core::Range{1, N}, core::Range{1, N}), core::matrix_view(p, N, N, LDA)),
// so that the checked builds catch an index beyond N even where it would
// still lie inside the storage. BLAS receives data() and stride(2).
using Matrix = core::ArrayView<double, 2>;
using ConstMatrix = core::ArrayView<const double, 2>;
using Vector = core::ArrayView<double, 1>;
using ConstVector = core::ArrayView<const double, 1>;
using IndexVector = core::ArrayView<int, 1>;
using ConstIndexVector = core::ArrayView<const int, 1>;
using ConstIndexMatrix = core::ArrayView<const int, 2>;

// The leading dimension of a matrix view, as BLAS and LAPACK take it.
template <class T>
int leading_dimension(const core::ArrayView<T, 2>& a) {
  return a.stride(2) > 0 ? static_cast<int>(a.stride(2)) : 1;
}

// BLAS and LAPACK see only data() and the leading dimension: before handing
// a view over, a routine checks (in the checked builds, as any index) that
// the view reaches the last element the call will touch.
template <class T, int Rank, class... I>
void check_reach(const core::ArrayView<T, Rank>& v, I... last) {
  (void)v(last...);
}

// The columns of a matrix as a plain pointer and its leading dimension, for
// loops that keep them in registers: at(l) is the first entry of column l.
// A store through another pointer cannot reach these locals, so a loop over
// the columns does not read the view's fields again after every store.
template <class T>
struct Columns {
  T* p;
  std::ptrdiff_t ld;
  T* at(int l) const { return p + static_cast<std::ptrdiff_t>(l - 1) * ld; }
};
template <class T>
Columns<T> columns_of(const core::ArrayView<T, 2>& v) {
  return {&v(1, 1), v.stride(2)};
}
template <class T>
Columns<T> columns_of(core::Array<T, 2>& a) {
  return {&a(1, 1), a.stride(2)};
}
template <class T>
Columns<const T> columns_of(const core::Array<T, 2>& a) {
  return {&a(1, 1), a.stride(2)};
}

}  // namespace numerics
