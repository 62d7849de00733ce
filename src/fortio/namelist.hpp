// \brief Namelist input: a group "&NAME member=value ... /" of registered variables.
#pragma once

#include <cstddef>
#include <ranges>
#include <string>
#include <type_traits>
#include <vector>

#include "fortio/io_status.hpp"
#include "fortio/items.hpp"
#include "fortio/text_input.hpp"

namespace fortio {

namespace detail {

template <class T>
concept ListScalar =
    std::is_same_v<T, int> || std::is_same_v<T, long long> || std::is_same_v<T, double> ||
    std::is_same_v<T, float> || std::is_same_v<T, bool> || std::is_same_v<T, std::string>;

}  // namespace detail

// A namelist group. The members are registered once with add(); read()
// then looks for "&NAME" (or "$NAME"), skipping every other group before it
// whole, and assigns the members named in the group, in any order:
//   member=value          a scalar
//   array=v1, v2, ...     an array from its first element on (fewer values
//                         leave the rest unchanged)
//   array(i)=v            one element, array(i:j)=... or (i:j:s) a section
// with repeat counts ("3*0.5"), null values (",,", "r*") and "!" comments;
// the values may spread over several records. The group ends with "/",
// "&END" or "$END". Group and member names are case-insensitive.
// After a successful read the input stands after the record holding the
// group's terminator. Members assigned before an error keep their values.
class Namelist {
 public:
  explicit Namelist(std::string group);

  // A scalar, or an array (any contiguous range, flattened in storage
  // order) whose first element has the index 1.
  template <class T>
  Namelist& add(std::string member, T& var) {
    if constexpr (detail::ListScalar<T>) {
      return add_member(std::move(member), {InRef(&var)}, 1, false);
    } else {
      return add(std::move(member), var, 1);
    }
  }

  // An array whose first element has the index `lbound`.
  template <class T>
  Namelist& add(std::string member, T& array, int lbound) {
    static_assert(!detail::ListScalar<T> && std::ranges::range<T>,
                  "a namelist array member must be a range");
    return add_member(std::move(member), in_items(array), lbound, true);
  }

  // Finds the group and reads it. End of file before the group: code -1,
  // the message names the group and the file. An unknown member, a bad
  // value, a bad subscript or more values than the member holds: code > 0,
  // the message names the group, the member, the line and the text.
  IoStatus read(TextInput& in);

  const std::string& group() const { return group_; }

 private:
  struct Member {
    std::string name;  // upper case
    std::vector<InRef> elements;
    int lbound = 1;
    bool array = false;
  };

  // Throws std::invalid_argument for a name that is not a Fortran name or
  // that is registered twice: both are programming errors.
  Namelist& add_member(std::string name, std::vector<InRef> elements, int lbound, bool array);
  const Member* find(const std::string& upper_name) const;

  std::string group_;  // upper case
  std::vector<Member> members_;
};

}  // namespace fortio
