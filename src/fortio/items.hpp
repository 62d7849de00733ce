// \brief The items of an input or output list: scalars and arrays flattened
// into one sequence of values (output) or references (input), array elements
// in storage order, as a Fortran I/O list expands them.
#pragma once

#include <concepts>
#include <cstdint>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace fortio {

// One value written by an output statement.
using OutValue = std::variant<long long, double, std::string_view, bool>;

// One variable filled by an input statement.
using InRef = std::variant<int*, long long*, double*, float*, bool*, std::string*>;

namespace detail {

template <class T>
concept TextLike = std::is_convertible_v<const T&, std::string_view>;

template <class T>
concept ScalarOut = std::is_arithmetic_v<T> || TextLike<T>;

template <class T>
void add_out(std::vector<OutValue>& v, const T& x) {
  if constexpr (std::is_same_v<T, bool>) {
    v.emplace_back(x);
  } else if constexpr (std::is_integral_v<T>) {
    v.emplace_back(static_cast<long long>(x));
  } else if constexpr (std::is_floating_point_v<T>) {
    v.emplace_back(static_cast<double>(x));
  } else if constexpr (TextLike<T>) {
    v.emplace_back(std::string_view(x));
  } else if constexpr (std::ranges::input_range<const T>) {
    for (const auto& e : x) add_out(v, e);
  } else {
    static_assert(sizeof(T) == 0, "unsupported output item");
  }
}

template <class T>
void add_in(std::vector<InRef>& v, T& x) {
  if constexpr (std::is_same_v<T, int> || std::is_same_v<T, long long> ||
                std::is_same_v<T, double> || std::is_same_v<T, float> ||
                std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
    v.emplace_back(&x);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    v.emplace_back(reinterpret_cast<int*>(&x));
  } else if constexpr (std::ranges::contiguous_range<T> || std::ranges::range<T>) {
    for (auto& e : x) add_in(v, e);
  } else {
    static_assert(sizeof(T) == 0, "unsupported input item");
  }
}

}  // namespace detail

template <class... Args>
std::vector<OutValue> out_items(const Args&... args) {
  std::vector<OutValue> v;
  (detail::add_out(v, args), ...);
  return v;
}

// Accepts lvalues and temporary views (std::span, core::ArrayView) alike.
template <class... Refs>
std::vector<InRef> in_items(Refs&&... refs) {
  std::vector<InRef> v;
  (detail::add_in(v, refs), ...);
  return v;
}

}  // namespace fortio
