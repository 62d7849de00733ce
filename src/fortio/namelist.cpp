// \brief Namelist input: a group "&NAME member=value ... /" of registered variables.
#include "fortio/namelist.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "fortio/list_read.hpp"

namespace fortio {

namespace {

using detail::ListScanner;

// The character tests take int because peek() returns end_of_record (-1) past the last character;
// that value fails every one of them. A carriage return counts as blank, so one left at the end of
// a record does no harm.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_char(int c) { return is_letter(c) || is_digit(c) || c == '_'; }
// Changes ASCII letters only and is independent of the locale. Other values pass through, so
// end_keyword_at may hand it end_of_record.
char to_upper(int c) { return static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c); }

bool is_fortran_name(std::string_view name) {
  return !name.empty() && is_letter(static_cast<unsigned char>(name[0])) &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return is_name_char(static_cast<unsigned char>(c)); });
}

std::string upper(std::string_view s) {
  std::string u;
  u.reserve(s.size());
  for (const char c : s) u += to_upper(static_cast<unsigned char>(c));
  return u;
}

// A group or member name at the scanner position, in upper case.
std::string read_name(ListScanner& s) {
  // The result is empty when no name character stands here. A leading digit is not refused, so
  // callers check the first character themselves or compare the whole name.
  std::string name;
  while (is_name_char(s.peek())) {
    name += to_upper(s.peek());
    s.advance();
  }
  return name;
}

// What may follow a group name ("&NAME", "&END").
bool ends_group_name(int c) {
  return c == ListScanner::end_of_record || is_blank(c) || c == '/' || c == ',' || c == '!';
}

// "&END" or "$END" (any case) at `ahead` characters past the scanner position.
bool end_keyword_at(const ListScanner& s, std::size_t ahead) {
  // Peeking past the end of the record is harmless, so a short record simply fails the comparison.
  // The test of the fifth character keeps "&ENDING" from counting as a terminator.
  return (s.peek(ahead) == '&' || s.peek(ahead) == '$') && to_upper(s.peek(ahead + 1)) == 'E' &&
         to_upper(s.peek(ahead + 2)) == 'N' && to_upper(s.peek(ahead + 3)) == 'D' &&
         ends_group_name(s.peek(ahead + 4));
}

// Passes over the body of a group that is not the one wanted, up to its
// terminator, so that quoted texts and comments in it cannot be taken for
// a group start or end. Stops before an "&" that begins another group (the
// skipped one lacked its terminator). False at end of file.
bool skip_group(ListScanner& s) {
  for (;;) {
    const int c = s.peek();
    if (c == ListScanner::end_of_record) {
      if (!s.next_record()) return false;
    } else if (c == '\'' || c == '"') {
      s.advance();
      for (;;) {  // a doubled quote closes and reopens: the same text follows
        const int d = s.peek();
        // A quoted text may run on into the next record, so a record end does not close it.
        if (d == ListScanner::end_of_record) {
          if (!s.next_record()) return false;
          continue;
        }
        s.advance();
        if (d == c) break;
      }
    } else if (c == '!') {
      while (s.peek() != ListScanner::end_of_record) s.advance();
    } else if (c == '/') {
      s.advance();
      return true;
    } else if (c == '&' || c == '$') {
      // "&END" is consumed as this group's terminator. Any other "&" or "$" stays unread, so that
      // find_group meets it next and tries it as a group start.
      if (end_keyword_at(s, 0)) s.advance(4);
      return true;
    } else {
      s.advance();
    }
  }
}

// Finds "&GROUP" or "$GROUP" and leaves the scanner after the name. Text
// outside groups is passed over; other groups are skipped whole. False at
// end of file.
bool find_group(ListScanner& s, const std::string& group) {
  if (!s.next_record()) return false;
  for (;;) {
    const int c = s.peek();
    if (c == ListScanner::end_of_record) {
      if (!s.next_record()) return false;
      continue;
    }
    s.advance();
    // Quotes and "!" have no meaning out here, so an apostrophe in a title line between groups
    // cannot hide the group that follows.
    if (c != '&' && c != '$') continue;
    const std::string name = read_name(s);
    // A lone "&", a name running into some other character and a stray "&END" all count as plain
    // text; the search goes on right behind them.
    if (name.empty() || !ends_group_name(s.peek()) || name == "END") continue;
    if (name == group) return true;
    if (!skip_group(s)) return false;
  }
}

// Elements (0-based positions) selected by a subscript "(i)", "(i:j)" or
// "(i:j:s)" of an array whose first index is lbound; an empty string on
// success, else what is wrong.
std::string select_elements(std::string_view subscript, int lbound, std::size_t size,
                            std::vector<std::size_t>& selected) {
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  // Running k one past the last character closes the final part in the same branch as a colon
  // does: "2:8:3" gives "2", "8" and "3".
  for (std::size_t k = 0; k <= subscript.size(); ++k) {
    if (k == subscript.size() || subscript[k] == ':') {
      std::string_view part = subscript.substr(begin, k - begin);
      while (!part.empty() && is_blank(static_cast<unsigned char>(part.front())))
        part.remove_prefix(1);
      while (!part.empty() && is_blank(static_cast<unsigned char>(part.back())))
        part.remove_suffix(1);
      parts.push_back(part);
      begin = k + 1;
    }
  }
  if (subscript.find(',') != std::string_view::npos) return "one subscript expected";
  // "(:)" is valid and means the whole array, but "()" and "(1:5:)" are not. Refusing more than
  // three parts also keeps the index into bound[] in range.
  if (parts.size() > 3 || (parts.size() == 1 && parts[0].empty()) ||
      (parts.size() == 3 && parts[2].empty()))
    return "bad subscript";
  const long long lo = lbound;
  const long long hi = lo + static_cast<long long>(size) - 1;
  // Omitted bounds keep these defaults whatever the sign of the stride, so "::-1" selects nothing
  // from an array of two or more elements.
  long long bound[3] = {lo, hi, 1};
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (parts[p].empty()) continue;
    // Going through int applies the same integer rules as for values, and leaves the long long
    // arithmetic below ample room before overflow.
    int value = 0;
    detail::ListValue v;
    v.text = std::string(parts[p]);
    if (!detail::assign_list_value(v, InRef(&value), true).empty()) return "bad subscript";
    bound[p] = value;
  }
  // A single index becomes a section of one element.
  if (parts.size() == 1) bound[1] = bound[0];
  // With a zero stride the loop below would never move on.
  if (bound[2] == 0) return "zero stride in subscript";
  selected.clear();
  // Only indices actually reached are checked. With lbound 1 and 10 elements, "2:8:3" visits 2, 5,
  // 8 and stores positions 1, 4, 7; "1:11:3" passes because it stops after 10; "20:11" selects
  // nothing and is no error. The first index outside ends the loop, so a huge section is not built
  // up.
  for (long long i = bound[0]; bound[2] > 0 ? i <= bound[1] : i >= bound[1]; i += bound[2]) {
    if (i < lo || i > hi)
      return "subscript " + std::to_string(i) + " out of bounds " + std::to_string(lo) + ":" +
             std::to_string(hi);
    selected.push_back(static_cast<std::size_t>(i - lo));
  }
  return {};
}

}  // namespace

Namelist::Namelist(std::string group) : group_(upper(group)) {
  if (!is_fortran_name(group_))
    throw std::invalid_argument("bad namelist group name \"" + group + "\"");
}

Namelist& Namelist::add_member(std::string name, std::vector<InRef> elements, int lbound,
                               bool array) {
  // The upper-case key is what gets checked and stored; the caller's spelling is kept for the
  // message.
  std::string key = upper(name);
  if (!is_fortran_name(key))
    throw std::invalid_argument("bad member name \"" + name + "\" in namelist group " + group_);
  // find() returns the first match, so a second member of the same name could never be reached.
  if (find(key))
    throw std::invalid_argument("member " + key + " registered twice in namelist group " + group_);
  // The elements refer to the caller's variables, which must still exist when read() assigns
  // through them.
  members_.push_back(Member{std::move(key), std::move(elements), lbound, array});
  return *this;
}

// Compares exactly, so the argument must already be in upper case. The pointer goes into members_
// and holds only until the next member is added.
const Namelist::Member* Namelist::find(const std::string& upper_name) const {
  for (const Member& m : members_)
    if (m.name == upper_name) return &m;
  return nullptr;
}

IoStatus Namelist::read(TextInput& in) {
  ListScanner s(in, ListScanner::Mode::namelist);
  const std::string of_group = " of namelist group " + group_;
  auto at = [&](long line) { return in.name() + ", line " + std::to_string(line) + ": "; };
  auto end_inside = [&] {
    return IoStatus::end("end of file in " + in.name() + " inside namelist group " + group_ +
                         " (no closing \"/\")");
  };

  if (!find_group(s, group_))
    return IoStatus::end("end of file in " + in.name() + " before namelist group &" + group_);

  // Positions in m->elements that the current member assignment fills, in order; refilled for each
  // member.
  std::vector<std::size_t> selected;
  for (;;) {
    if (!s.skip_blanks()) return end_inside();
    const int c = s.peek();
    // Taken before the name is read, so messages about the member give the line where it begins.
    const long line = s.line_number();
    // Commas in front of a member name are passed over, as in "&NAME, a=1".
    if (c == ',') {
      s.advance();
      continue;
    }
    // The slash need not be consumed: the scanner already holds the whole record, and the input
    // stands behind it.
    if (c == '/') return IoStatus::success();
    if (c == '&' || c == '$') {
      if (end_keyword_at(s, 0)) return IoStatus::success();
      return IoStatus::failure(at(line) + "namelist group " + group_ +
                               " ends without \"/\" before " +
                               detail::quote_for_message(s.token_here()));
    }
    if (!is_letter(c))
      return IoStatus::failure(at(line) + "member name expected in namelist group " + group_ +
                               ", found " + detail::quote_for_message(s.token_here()));

    const std::string name = read_name(s);
    std::string subscript;
    bool has_subscript = false;
    if (s.peek() == '(') {
      has_subscript = true;
      s.advance();
      // The subscript must close within its record. Blanks inside are kept here and trimmed by
      // select_elements.
      while (s.peek() != ')') {
        if (s.peek() == ListScanner::end_of_record)
          return IoStatus::failure(at(line) + "unclosed subscript of member " + name + of_group);
        subscript += static_cast<char>(s.peek());
        s.advance();
      }
      s.advance();
    }
    const Member* m = find(name);
    if (!m)
      return IoStatus::failure(at(line) + "unknown member " + name + " in namelist group " +
                               group_);
    // The member as written, for messages (the subscript may hold any byte).
    std::string written = name;
    if (has_subscript) {
      // Quoting escapes unprintable bytes; the outer quotes are then cut off, so the message shows
      // A(1:3) and not A("1:3").
      const std::string shown = detail::quote_for_message(subscript);
      written += "(" + shown.substr(1, shown.size() - 2) + ")";
    }

    selected.clear();
    if (has_subscript) {
      if (!m->array)
        return IoStatus::failure(at(line) + "member " + name + of_group + " is not an array");
      const std::string what = select_elements(subscript, m->lbound, m->elements.size(), selected);
      if (!what.empty())
        return IoStatus::failure(at(line) + what + " for member " + written + of_group);
    } else {
      for (std::size_t k = 0; k < m->elements.size(); ++k) selected.push_back(k);
    }

    // Blanks, record ends and comments may stand before the "=", which is why the message below
    // asks for the line number afresh.
    if (!s.skip_blanks()) return end_inside();
    if (s.peek() != '=')
      return IoStatus::failure(at(s.line_number()) + "\"=\" expected after member " + written +
                               of_group + ", found " + detail::quote_for_message(s.token_here()));
    s.advance();

    // Must come after the "=" is consumed and before the first next_value(): it makes a leading
    // comma a null value, so "a=,5" leaves the first element alone and sets the second.
    s.begin_values();
    // Counts the selected elements dealt with, by a value or a null, and never exceeds
    // selected.size().
    std::size_t filled = 0;
    // Inside the switch, "continue" goes on to the next value, while "break" drops to the error
    // return at the bottom of the loop.
    for (bool more = true; more;) {
      detail::ListValue v;
      std::string what;
      switch (s.next_value(v)) {
        // The name or "&END" is still unread; the outer loop takes it up.
        case detail::ListToken::next_name:
          more = false;
          continue;
        case detail::ListToken::slash:
          return IoStatus::success();
        case detail::ListToken::end_of_file:
          return end_inside();
        case detail::ListToken::null:
          // Surplus nulls are ignored instead of being reported, so "2*1, 5*" is accepted for an
          // array of two.
          if (filled < selected.size()) ++filled;
          continue;
        case detail::ListToken::error:
          what = s.error();
          break;
        case detail::ListToken::value:
          // Repeats arrive one value at a time: for "x(2:3)=4*0" both elements are set before the
          // third value is refused.
          if (filled >= selected.size()) {
            const std::string holds = m->array ? std::to_string(selected.size()) + " element" +
                                                     (selected.size() == 1 ? "" : "s")
                                               : "one value";
            return IoStatus::failure(at(v.line) + "too many values for member " + written +
                                     of_group + " (it holds " + holds +
                                     "): " + detail::quote_for_message(v.text));
          }
          what = detail::assign_list_value(v, m->elements[selected[filled]], true);
          if (what.empty()) {
            ++filled;
            continue;
          }
          break;
      }
      std::string element = name;
      // Reports the index as the program counts it: lbound -1 and position 3 give "(2)". A scanner
      // error can also come once the member is full, and then there is no element to name.
      if (m->array && filled < selected.size())
        element += "(" +
                   std::to_string(static_cast<long long>(m->lbound) +
                                  static_cast<long long>(selected[filled])) +
                   ")";
      return IoStatus::failure(at(v.line) + what + " for member " + element + of_group + ": " +
                               detail::quote_for_message(v.text));
    }
  }
}

}  // namespace fortio
