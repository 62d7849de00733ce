// \brief Arrays indexed from 1 (or any lower bound) in column-major order, so
// formulas read like the physics (OCC(I,K,L)) and data() goes straight to BLAS.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace core {

// Inclusive index range of one dimension, as in a Fortran declaration (lo:hi).
struct Bounds {
  int lo = 1;
  int hi = 0;
  constexpr int extent() const { return hi >= lo ? hi - lo + 1 : 0; }
};

namespace detail {

[[noreturn]] void index_out_of_bounds(int dim, int index, int lo, int hi);

// Maps a Rank-tuple of indices onto a position in column-major storage: the
// first index varies fastest.
template <int Rank>
class Indexer {
 public:
  Indexer() { bounds_.fill(Bounds{1, 0}); strides_.fill(0); }

  explicit Indexer(const std::array<Bounds, Rank>& bounds) : bounds_(bounds) {
    std::ptrdiff_t stride = 1;
    origin_ = 0;
    for (int d = 0; d < Rank; ++d) {
      strides_[d] = stride;
      origin_ -= static_cast<std::ptrdiff_t>(bounds_[d].lo) * stride;
      stride *= bounds_[d].extent();
    }
    size_ = static_cast<std::size_t>(stride);
  }

  template <class... I>
  std::ptrdiff_t offset(I... idx) const {
    static_assert(sizeof...(I) == Rank, "wrong number of indices");
    const std::array<int, Rank> index{static_cast<int>(idx)...};
    std::ptrdiff_t pos = origin_;
    for (int d = 0; d < Rank; ++d) {
#ifdef CORVANE_BOUNDS_CHECK
      if (index[d] < bounds_[d].lo || index[d] > bounds_[d].hi)
        index_out_of_bounds(d + 1, index[d], bounds_[d].lo, bounds_[d].hi);
#endif
      pos += static_cast<std::ptrdiff_t>(index[d]) * strides_[d];
    }
    return pos;
  }

  std::size_t size() const { return size_; }
  int extent(int dim) const { return bounds_[dim - 1].extent(); }
  int lbound(int dim) const { return bounds_[dim - 1].lo; }
  int ubound(int dim) const { return bounds_[dim - 1].hi; }
  // Distance in elements between neighbours along dimension dim (1-based):
  // the leading dimension of a matrix is stride(2).
  std::ptrdiff_t stride(int dim) const { return strides_[dim - 1]; }
  const std::array<Bounds, Rank>& bounds() const { return bounds_; }

 private:
  std::array<Bounds, Rank> bounds_{};
  std::array<std::ptrdiff_t, Rank> strides_{};
  std::ptrdiff_t origin_ = 0;
  std::size_t size_ = 0;
};

template <int Rank, class... E>
std::array<Bounds, Rank> unit_bounds(E... extents) {
  static_assert(sizeof...(E) == Rank, "wrong number of extents");
  return {Bounds{1, static_cast<int>(extents)}...};
}

}  // namespace detail

// Non-owning view of contiguous column-major storage, e.g. a matrix handed to
// a routine with its leading dimension, or a slice of a larger array.
template <class T, int Rank>
class ArrayView {
 public:
  ArrayView() = default;
  ArrayView(T* data, const std::array<Bounds, Rank>& bounds) : data_(data), index_(bounds) {}
  template <class... E>
    requires(sizeof...(E) == Rank && (std::is_integral_v<E> && ...))
  ArrayView(T* data, E... extents) : ArrayView(data, detail::unit_bounds<Rank>(extents...)) {}

  template <class... I>
  T& operator()(I... idx) const { return data_[index_.offset(idx...)]; }

  T* data() const { return data_; }
  std::size_t size() const { return index_.size(); }
  int extent(int dim) const { return index_.extent(dim); }
  int lbound(int dim) const { return index_.lbound(dim); }
  int ubound(int dim) const { return index_.ubound(dim); }
  std::ptrdiff_t stride(int dim) const { return index_.stride(dim); }
  T* begin() const { return data_; }
  T* end() const { return data_ + size(); }
  std::span<T> span() const { return {data_, size()}; }

 private:
  T* data_ = nullptr;
  detail::Indexer<Rank> index_;
};

// Owning array; all elements start value-initialised (zero for numbers).
template <class T, int Rank>
class Array {
 public:
  Array() = default;
  explicit Array(const std::array<Bounds, Rank>& bounds)
      : index_(bounds), data_(std::make_unique<T[]>(index_.size())) {}
  template <class... E>
    requires(sizeof...(E) == Rank && (std::is_integral_v<E> && ...))
  explicit Array(E... extents) : Array(detail::unit_bounds<Rank>(extents...)) {}

  template <class... I>
  T& operator()(I... idx) { return data_[index_.offset(idx...)]; }
  template <class... I>
  const T& operator()(I... idx) const { return data_[index_.offset(idx...)]; }


  Array(const Array& o) : index_(o.index_), data_(std::make_unique<T[]>(o.size())) {
    std::copy(o.begin(), o.end(), begin());
  }
  Array& operator=(const Array& o) {
    if (this != &o) *this = Array(o);
    return *this;
  }
  Array(Array&&) noexcept = default;
  Array& operator=(Array&&) noexcept = default;

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return index_.size(); }
  int extent(int dim) const { return index_.extent(dim); }
  int lbound(int dim) const { return index_.lbound(dim); }
  int ubound(int dim) const { return index_.ubound(dim); }
  std::ptrdiff_t stride(int dim) const { return index_.stride(dim); }
  const std::array<Bounds, Rank>& bounds() const { return index_.bounds(); }

  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  std::span<T> span() { return {data(), size()}; }
  std::span<const T> span() const { return {data(), size()}; }

  void fill(const T& v) { std::fill(begin(), end(), v); }
  ArrayView<T, Rank> view() { return {data(), index_.bounds()}; }
  ArrayView<const T, Rank> view() const { return {data(), index_.bounds()}; }

 private:
  detail::Indexer<Rank> index_;
  // unique_ptr rather than std::vector so that logical arrays (bool) are
  // ordinary contiguous storage too.
  std::unique_ptr<T[]> data_;
};

template <class T> using Array1 = Array<T, 1>;
template <class T> using Array2 = Array<T, 2>;
template <class T> using Array3 = Array<T, 3>;

}  // namespace core
