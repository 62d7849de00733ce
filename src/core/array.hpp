// \brief Arrays indexed from 1 (or any lower bound) in column-major order, so
// formulas read like the physics (OCC(I,K,L)), and views of their sections (a
// column OCC(:,K,L), a slab A(:,:,L), a block of a matrix with a leading
// dimension) with their own extents and strides; data() and stride(2) go
// straight to BLAS.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <ranges>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

namespace core {

// Inclusive index range of one dimension, as in a Fortran declaration (lo:hi).
struct Bounds {
  int lo = 1;
  int hi = 0;
  constexpr int extent() const { return hi >= lo ? hi - lo + 1 : 0; }
};

// Arguments of a section: the whole dimension (Fortran's ":") or the index
// range lo..hi of it. The section keeps the parent's numbering of a dimension
// it takes whole or in part, so an element has the same indices in both.
struct All {};
inline constexpr All all{};
struct Range {
  int lo = 1;
  int hi = 0;
};

// Makes an owning array without setting its elements: for large work
// tables whose every element is written before it is read. Their pages then
// fault in on the threads that first write them, not all on the thread
// that makes the table.
struct LeftUnset {};
inline constexpr LeftUnset left_unset{};

template <class T, int Rank>
class ArrayView;
template <class T, int Rank>
class Array;

namespace detail {

[[noreturn]] void index_out_of_bounds(int dim, int index, int lo, int hi);
[[noreturn]] void section_out_of_bounds(int dim, int lo, int hi, int parent_lo, int parent_hi);
[[noreturn]] void not_contiguous();
[[noreturn]] void bad_leading_dimension(int extent, std::ptrdiff_t stride);

template <class A>
inline constexpr int section_rank = std::is_same_v<A, All> || std::is_same_v<A, Range> ? 1 : 0;

// Where the elements of a column-major array of rank Rank sit relative to
// the first one (all lower bounds): element (i1, ..., iR) at
// origin + i1 + i2*stride(2) + ... + iR*stride(R); arrays and views answer
// the questions on their shape (extent, bounds, strides) through it. The first
// dimension is always contiguous, so its stride is the constant 1 and the
// offset is a fixed sum of products that the compiler unrolls and hoists
// out of the inner loop like hand-written pointer arithmetic.
template <int Rank>
class Layout {
 public:
  Layout() {
    bounds_.fill(Bounds{1, 0});
    strides_.fill(0);
  }

  // Contiguous storage of the given bounds.
  explicit Layout(const std::array<Bounds, Rank>& bounds) : bounds_(bounds) {
    std::ptrdiff_t stride = 1;
    for (int d = 0; d < Rank; ++d) {
      strides_[d] = stride;
      stride *= bounds_[d].extent();
    }
    set_origin();
  }

  // Storage with the given strides between neighbours of each dimension;
  // strides[0] must be 1.
  Layout(const std::array<Bounds, Rank>& bounds, const std::array<std::ptrdiff_t, Rank>& strides)
      : bounds_(bounds), strides_(strides) {
    set_origin();
  }

  template <class... I>
  std::ptrdiff_t offset(I... idx) const {
    static_assert(sizeof...(I) == Rank, "wrong number of indices");
#ifdef CORVANE_BOUNDS_CHECK
    check(std::make_index_sequence<Rank>{}, idx...);
#endif
    return origin_ + linear(std::make_index_sequence<Rank>{}, idx...);
  }

  // Number of elements, the product of the extents.
  std::size_t size() const {
    std::size_t n = 1;
    for (const Bounds& b : bounds_) n *= static_cast<std::size_t>(b.extent());
    return n;
  }

  // True when the elements fill one stretch of storage without gaps.
  bool contiguous() const {
    std::ptrdiff_t stride = 1;
    for (int d = 0; d < Rank; ++d) {
      if (bounds_[d].extent() > 1 && strides_[d] != stride) return false;
      stride *= bounds_[d].extent();
    }
    return true;
  }

  int extent(int dim) const { return bounds_[dim - 1].extent(); }
  int lbound(int dim) const { return bounds_[dim - 1].lo; }
  int ubound(int dim) const { return bounds_[dim - 1].hi; }
  std::ptrdiff_t stride(int dim) const { return strides_[dim - 1]; }
  const std::array<Bounds, Rank>& bounds() const { return bounds_; }
  const std::array<std::ptrdiff_t, Rank>& strides() const { return strides_; }

 private:
  void set_origin() {
    origin_ = 0;
    for (int d = 0; d < Rank; ++d) origin_ -= static_cast<std::ptrdiff_t>(bounds_[d].lo) * strides_[d];
  }

  template <std::size_t... D, class... I>
  std::ptrdiff_t linear(std::index_sequence<D...>, I... idx) const {
    return ((static_cast<std::ptrdiff_t>(idx) * (D == 0 ? std::ptrdiff_t{1} : strides_[D])) + ...);
  }

  template <std::size_t... D, class... I>
  void check(std::index_sequence<D...>, I... idx) const {
    (check_one(static_cast<int>(D) + 1, static_cast<int>(idx), bounds_[D]), ...);
  }

  static void check_one(int dim, int index, const Bounds& b) {
    if (index < b.lo || index > b.hi) index_out_of_bounds(dim, index, b.lo, b.hi);
  }

  std::array<Bounds, Rank> bounds_{};
  std::array<std::ptrdiff_t, Rank> strides_{};
  std::ptrdiff_t origin_ = 0;
};

template <int Rank, class... E>
std::array<Bounds, Rank> unit_bounds(E... extents) {
  static_assert(sizeof...(E) == Rank, "wrong number of extents");
  return {Bounds{1, static_cast<int>(extents)}...};
}

// The section of `data` (laid out by `layout`) that the arguments select:
// integers fix a dimension, All and Range keep it. The first dimension must
// be kept, so that the section's first dimension stays contiguous.
template <class T, int Rank, class... A>
auto section(T* data, const Layout<Rank>& layout, const A&... args) {
  static_assert(sizeof...(A) == Rank, "wrong number of section arguments");
  constexpr int R = (section_rank<A> + ...);
  static_assert(R >= 1, "a section keeps at least one dimension");
  using First = std::tuple_element_t<0, std::tuple<A...>>;
  static_assert(section_rank<First> == 1,
                "the first dimension of a section is the parent's first (contiguous) one: a row of a "
                "matrix goes to BLAS with its increment instead");
  std::array<Bounds, R> bounds{};
  std::array<std::ptrdiff_t, R> strides{};
  std::ptrdiff_t pos = 0;  // offset of the section's first element from data
  int kept = 0;
  int dim = 0;
  auto take = [&](const auto& arg) {
    using Arg = std::decay_t<decltype(arg)>;
    const Bounds parent = layout.bounds()[dim];
    const std::ptrdiff_t stride = layout.stride(dim + 1);
    int lo;
    if constexpr (std::is_same_v<Arg, All>) {
      lo = parent.lo;
      bounds[kept] = parent;
    } else if constexpr (std::is_same_v<Arg, Range>) {
#ifdef CORVANE_BOUNDS_CHECK
      if (arg.hi >= arg.lo && (arg.lo < parent.lo || arg.hi > parent.hi))
        section_out_of_bounds(dim + 1, arg.lo, arg.hi, parent.lo, parent.hi);
#endif
      lo = arg.lo;
      bounds[kept] = Bounds{arg.lo, arg.hi};
    } else {
      static_assert(std::is_integral_v<Arg>, "a section argument is an index, core::all or a core::Range");
      lo = static_cast<int>(arg);
#ifdef CORVANE_BOUNDS_CHECK
      if (lo < parent.lo || lo > parent.hi) index_out_of_bounds(dim + 1, lo, parent.lo, parent.hi);
#endif
    }
    pos += static_cast<std::ptrdiff_t>(lo - parent.lo) * stride;
    if constexpr (section_rank<Arg> == 1) strides[kept++] = stride;
    ++dim;
  };
  (take(args), ...);
  return ArrayView<T, R>(data + pos, bounds, strides);
}

template <class R>
inline constexpr bool is_core_array = false;
template <class T, int Rank>
inline constexpr bool is_core_array<Array<T, Rank>> = true;
template <class T, int Rank>
inline constexpr bool is_core_array<ArrayView<T, Rank>> = true;

}  // namespace detail

// Non-owning view of column-major storage: a whole array, a section of one
// (see section()), or a matrix handed over with its leading dimension. The
// view has its own bounds, checked in the debug and sanitizer builds
// (CORVANE_BOUNDS_CHECK), and its own strides: the first dimension is
// contiguous, the others step by stride(d) (the leading dimension of a matrix
// is stride(2)).
template <class T, int Rank>
class ArrayView : public detail::Layout<Rank> {
 public:
  ArrayView() = default;
  // Contiguous storage of the given bounds, data pointing at the first element.
  ArrayView(T* data, const std::array<Bounds, Rank>& bounds) : ArrayView(data, detail::Layout<Rank>(bounds)) {}
  // Contiguous storage indexed from 1.
  template <class... E>
    requires(sizeof...(E) == Rank && (std::is_integral_v<E> && ...))
  ArrayView(T* data, E... extents) : ArrayView(data, detail::unit_bounds<Rank>(extents...)) {}
  // Storage with the given strides (strides[0] = 1), data pointing at the
  // first element.
  ArrayView(T* data, const std::array<Bounds, Rank>& bounds, const std::array<std::ptrdiff_t, Rank>& strides)
      : ArrayView(data, detail::Layout<Rank>(bounds, strides)) {
    if (strides[0] != 1) detail::bad_leading_dimension(bounds[0].extent(), strides[0]);
  }
  // A contiguous container (std::vector, std::array, std::span) as a vector
  // indexed from 1.
  template <class R>
    requires(Rank == 1 && std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
             !detail::is_core_array<std::remove_cvref_t<R>> &&
             std::is_convertible_v<std::remove_reference_t<std::ranges::range_reference_t<R>> (*)[], T (*)[]>)
  ArrayView(R& r) : ArrayView(std::ranges::data(r), static_cast<int>(std::ranges::size(r))) {}
  // A view of non-const elements is a view of const ones.
  template <class U>
    requires(std::is_same_v<const U, T> && !std::is_same_v<U, T>)
  ArrayView(const ArrayView<U, Rank>& o) : detail::Layout<Rank>(o.layout()), data_(o.data_) {}

  template <class... I>
  T& operator()(I... idx) const { return data_[this->offset(idx...)]; }

  // The section selected by one argument per dimension: an index fixes the
  // dimension, core::all keeps it whole, core::Range{lo, hi} keeps lo..hi.
  // OCC.section(core::all, K, L) is the column OCC(:,K,L).
  template <class... A>
  auto section(const A&... args) const { return detail::section(data_, layout(), args...); }

  // Pointer to the first element (all lower bounds), for BLAS with stride(2).
  T* data() const { return data_; }

  // The elements in storage order; only for a view without gaps (a block of
  // a matrix with a larger leading dimension has none: it aborts).
  std::span<T> span() const {
    if (!this->contiguous()) detail::not_contiguous();
    return {data_, this->size()};
  }
  T* begin() const { return span().data(); }
  T* end() const { return span().data() + this->size(); }

 private:
  template <class U, int R>
  friend class ArrayView;
  template <class U, int R>
  friend class Array;

  ArrayView(T* data, const detail::Layout<Rank>& layout) : detail::Layout<Rank>(layout), data_(data) {}
  const detail::Layout<Rank>& layout() const { return *this; }

  T* data_ = nullptr;
};

// View of the M x N matrix stored column by column with leading dimension
// LDA >= M at `data` (the element (1,1)): rows are checked against M, not LDA.
template <class T>
ArrayView<T, 2> matrix_view(T* data, int M, int N, int LDA) {
  if (LDA < std::max(M, 1)) detail::bad_leading_dimension(M, LDA);
  return ArrayView<T, 2>(data, {Bounds{1, M}, Bounds{1, N}}, {std::ptrdiff_t{1}, std::ptrdiff_t{LDA}});
}

namespace detail {

// The storage of an owning array. Numbers come from calloc: the large
// tables of a run (tens of megabytes, most of them made once at the start)
// then start as the zero pages the system hands out, which fault in where
// they are first touched, on the thread that touches them, instead of all
// being cleared on the thread that makes them; zero bits are the value 0
// of every arithmetic and enumeration type here. Other types are
// value-initialised by new[].
template <class T>
struct ArrayStorage {
  static constexpr bool zero_bits = std::is_arithmetic_v<T> || std::is_enum_v<T>;
  struct Release {
    void operator()(T* p) const noexcept {
      if constexpr (zero_bits)
        std::free(p);
      else
        delete[] p;
    }
  };
  using Pointer = std::unique_ptr<T[], Release>;

  static Pointer zeroed(std::size_t n) {
    if constexpr (zero_bits) {
      return Pointer(checked(n == 0 ? nullptr : std::calloc(n, sizeof(T)), n));
    } else {
      return Pointer(new T[n]());
    }
  }
  static Pointer unset(std::size_t n) {
    if constexpr (zero_bits) {
      if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
      return Pointer(checked(n == 0 ? nullptr : std::malloc(n * sizeof(T)), n));
    } else {
      return Pointer(new T[n]);
    }
  }

 private:
  static T* checked(void* p, std::size_t n) {
    if (p == nullptr && n != 0) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
};

}  // namespace detail

// Owning array; all elements start value-initialised (zero for numbers),
// unless it is made `left_unset`.
template <class T, int Rank>
class Array : public detail::Layout<Rank> {
 public:
  Array() = default;
  explicit Array(const std::array<Bounds, Rank>& bounds)
      : detail::Layout<Rank>(bounds), data_(detail::ArrayStorage<T>::zeroed(this->size())) {}
  template <class... E>
    requires(sizeof...(E) == Rank && (std::is_integral_v<E> && ...))
  explicit Array(E... extents) : Array(detail::unit_bounds<Rank>(extents...)) {}
  template <class... E>
    requires(sizeof...(E) == Rank && (std::is_integral_v<E> && ...) && std::is_trivially_copyable_v<T>)
  Array(LeftUnset, E... extents)
      : detail::Layout<Rank>(detail::unit_bounds<Rank>(extents...)),
        data_(detail::ArrayStorage<T>::unset(this->size())) {}

  template <class... I>
  T& operator()(I... idx) { return data_[this->offset(idx...)]; }
  template <class... I>
  const T& operator()(I... idx) const { return data_[this->offset(idx...)]; }

  Array(const Array& o) : Array(o.bounds()) { std::copy(o.begin(), o.end(), begin()); }
  Array& operator=(const Array& o) {
    if (this != &o) *this = Array(o);
    return *this;
  }
  // A moved-from array is empty, not a size without storage.
  Array(Array&& o) noexcept
      : detail::Layout<Rank>(std::exchange(o.layout(), detail::Layout<Rank>())), data_(std::move(o.data_)) {}
  Array& operator=(Array&& o) noexcept {
    layout() = std::exchange(o.layout(), detail::Layout<Rank>());
    data_ = std::move(o.data_);
    return *this;
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }

  T* begin() { return data(); }
  T* end() { return data() + this->size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + this->size(); }
  std::span<T> span() { return {data(), this->size()}; }
  std::span<const T> span() const { return {data(), this->size()}; }

  void fill(const T& v) { std::fill(begin(), end(), v); }
  ArrayView<T, Rank> view() { return {data(), layout()}; }
  ArrayView<const T, Rank> view() const { return {data(), layout()}; }
  operator ArrayView<T, Rank>() { return view(); }
  operator ArrayView<const T, Rank>() const { return view(); }

  // A section, as ArrayView::section: OCC.section(core::all, core::all, L)
  // is the slab OCC(:,:,L).
  template <class... A>
  auto section(const A&... args) { return detail::section(data(), layout(), args...); }
  template <class... A>
  auto section(const A&... args) const { return detail::section(data(), layout(), args...); }

 private:
  detail::Layout<Rank>& layout() { return *this; }
  const detail::Layout<Rank>& layout() const { return *this; }

  // Not std::vector, so that logical arrays (bool) are ordinary contiguous
  // storage too.
  typename detail::ArrayStorage<T>::Pointer data_;
};

template <class T> using Array1 = Array<T, 1>;
template <class T> using Array2 = Array<T, 2>;
template <class T> using Array3 = Array<T, 3>;

}  // namespace core
