// \brief List-directed input: blank- or comma-separated values, repeats, nulls, slash.
#include "fortio/list_read.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>
#include <variant>

#include "fortio/real_input.hpp"

namespace fortio {
namespace detail {

namespace {

// Character classes of the input; plain ASCII, whatever the locale.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_char(int c) { return is_letter(c) || is_digit(c) || c == '_'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Accepts an optional sign and then at least one digit up to the end of the text, so "12a", "+"
// and an empty text are refused. out is written after every check has passed, so a refused item
// keeps its old value.
template <class Int>
std::string parse_integer(std::string_view s, Int& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t first_digit = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i == first_digit || i != s.size()) return "bad integer";
  // from_chars takes a minus sign but no plus sign.
  const char* begin = s.data() + (negative ? first_digit - 1 : first_digit);
  Int value{};
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
  // Reached by text that is well formed but too large for Int, such as 3000000000 for a 32-bit
  // int.
  if (ec == std::errc::result_out_of_range) return "integer out of range";
  if (ec != std::errc() || end != s.data() + s.size()) return "bad integer";
  out = value;
  return {};
}

// A real item: the message for what parse_real refused, empty on success.
template <class Real>
std::string parse_real_item(std::string_view s, Real& out) {
  switch (parse_real(s, ImpliedScale{}, out)) {
    case RealText::ok: return {};
    case RealText::not_finite: return "NaN or Infinity is not accepted";
    case RealText::out_of_range: return "real number out of range";
    case RealText::bad: break;
  }
  return "bad real number";
}

std::string parse_logical(const ListValue& v, bool& out) {
  std::string_view s = v.text;
  if (v.quoted) return "bad logical value";
  // T, F, .TRUE., .FALSE., .T. and whatever else begins with an optional
  // period followed by T or F.
  if (!s.empty() && s[0] == '.') s.remove_prefix(1);
  // A lone period is empty once its first character is removed, and s[0] below needs at least one
  // character.
  if (s.empty()) return "bad logical value";
  const char c = to_lower(s[0]);
  if (c == 't')
    out = true;
  else if (c == 'f')
    out = false;
  else
    return "bad logical value";
  return {};
}

// Visitor for the pointer held in an InRef: the overload chosen by the variable's type decides how
// the text is parsed. An empty string means the value was stored. It refers to the ListValue
// without copying it, so it must not outlive the visit.
struct Assigner {
  const ListValue& v;
  bool namelist;

  std::string operator()(int* x) const {
    return v.quoted ? "bad integer" : parse_integer(v.text, *x);
  }
  std::string operator()(long long* x) const {
    return v.quoted ? "bad integer" : parse_integer(v.text, *x);
  }
  std::string operator()(double* x) const {
    return v.quoted ? "bad real number" : parse_real_item(v.text, *x);
  }
  std::string operator()(float* x) const {
    return v.quoted ? "bad real number" : parse_real_item(v.text, *x);
  }
  std::string operator()(bool* x) const { return parse_logical(v, *x); }
  std::string operator()(std::string* x) const {
    // In a namelist a bare word may be the name of the next variable, so text must be quoted
    // there; list-directed input takes the bare word as it stands.
    if (namelist && !v.quoted) return "character value not in quotes";
    *x = v.text;
    return {};
  }
};

}  // namespace

ListScanner::ListScanner(TextInput& in, Mode mode) : in_(in), mode_(mode) {}

// Drops the unread rest of the current record and any repeats still pending, then loads a new
// record. False means there was none to read.
bool ListScanner::begin_statement() {
  first_ = true;
  comma_seen_ = false;
  complete_ = false;
  repeat_left_ = 0;
  return next_record();
}

// Resets the same state as begin_statement but keeps the current line and position, so values can
// start in the middle of a record.
void ListScanner::begin_values() {
  first_ = true;
  comma_seen_ = false;
  complete_ = false;
  repeat_left_ = 0;
}

bool ListScanner::next_record() {
  pos_ = 0;
  return in_.next_line(line_);
}

// The end of a record counts as a separator, which is what stops the token loops in read_value at
// the end of the line.
bool ListScanner::is_separator(int c) const {
  return c == end_of_record || is_blank(c) || c == ',' || c == '/' ||
         (mode_ == Mode::namelist && c == '!');
}

// Moves over record ends as well as blanks, so empty lines between values are ignored. False is
// returned when the input runs out.
bool ListScanner::skip_blanks() {
  for (;;) {
    const int c = peek();
    if (c == end_of_record) {
      if (!next_record()) return false;
    } else if (is_blank(c)) {
      advance();
    } else if (mode_ == Mode::namelist && c == '!') {
      pos_ = line_.size();  // a comment runs to the end of the record
    } else {
      return true;
    }
  }
}

// Copies up to 80 characters of the offending text for an error message, without moving the
// position.
std::string ListScanner::token_here() const {
  std::size_t end = pos_;
  while (end < line_.size() && !is_blank(static_cast<unsigned char>(line_[end])) &&
         line_[end] != ',' && line_[end] != '/' && end - pos_ < 80)
    ++end;
  return line_.substr(pos_, end - pos_);
}

// Pending repeats are served first, then separators, then a new token. In "1,,2" the comma after 1
// is taken along with that value, so the second comma finds comma_seen_ set and yields a null, and
// the third call reads 2.
ListToken ListScanner::next_value(ListValue& v) {
  if (repeat_left_ > 0) {
    --repeat_left_;
    if (repeat_null_) return ListToken::null;
    v = repeat_value_;
    return ListToken::value;
  }
  // Once a slash has been read, every further call answers slash until one of the begin functions
  // resets the state.
  if (complete_) return ListToken::slash;
  for (;;) {
    if (!skip_blanks()) return ListToken::end_of_file;
    const int c = peek();
    if (c == ',') {
      advance();
      if (first_ || comma_seen_) {
        // Nothing since the start or since the last comma: a null value,
        // and this comma is its separator.
        first_ = false;
        comma_seen_ = true;
        return ListToken::null;
      }
      // Happens when the comma was not on the value's own record: for "1" followed by a line ",2"
      // it is the ordinary separator, not a null.
      comma_seen_ = true;  // the comma belongs to the separator after the last value
      continue;
    }
    if (c == '/') {
      advance();
      complete_ = true;
      return ListToken::slash;
    }
    break;
  }
  // Must be tested before read_value, which would take the name of the next variable as a value.
  // Nothing is consumed, so the caller finds the name at the current position.
  if (mode_ == Mode::namelist && name_follows()) return ListToken::next_name;
  first_ = false;
  const ListToken t = read_value(v);
  // A repeat group has a single separator, taken here on its first delivery. For "3*7,8" the comma
  // goes now, two more calls return the stored 7, and the next one reads 8.
  if (t == ListToken::value || t == ListToken::null) eat_separator();
  return t;
}

// Looks ahead without moving. A letter alone proves nothing, since T may be a logical value: a
// name must be followed directly by '(' or '%', or by '=' with blanks allowed before it.
bool ListScanner::name_follows() const {
  const int c = peek();
  if (c == '&' || c == '$') return true;
  if (!is_letter(c)) return false;
  std::size_t k = 1;
  while (is_name_char(peek(k))) ++k;
  if (peek(k) == '(' || peek(k) == '%') return true;
  while (is_blank(peek(k))) ++k;
  return peek(k) == '=';
}

// Takes one comma at most; a second one has to stay for next_value to report as a null.
void ListScanner::eat_separator() {
  while (is_blank(peek())) advance();
  comma_seen_ = peek() == ',';
  if (comma_seen_) advance();
}

ListToken ListScanner::read_value(ListValue& v) {
  v.text.clear();
  v.quoted = false;
  // Noted before reading, so a quoted constant that runs over several records is reported at the
  // line where it starts.
  v.line = line_number();
  if (peek() == '\'' || peek() == '"') return read_quoted(v);

  // The leading digits may be a repeat count or the beginning of a value. Without a '*' after
  // them, start still marks the first digit, so "12.5" is taken whole.
  const std::size_t start = pos_;
  while (is_digit(peek())) advance();
  if (pos_ > start && peek() == '*') {
    // A repeat count r: "r*c" is r times the constant c, "r*" r null values.
    const std::string_view digits(line_.data() + start, pos_ - start);
    advance();
    int r = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), r);
    // r also stays 0 when the count overflows, so the message depends on ec as well: "0*5" has a
    // zero count, "99999999999*5" a bad one.
    if (ec != std::errc() || end != digits.data() + digits.size() || r == 0) {
      v.text = std::string(digits) + "*" + token_here();
      error_ = r == 0 && ec == std::errc() ? "zero repeat count" : "bad repeat count";
      return ListToken::error;
    }
    ListToken t = ListToken::value;
    if (is_separator(peek())) {
      repeat_null_ = true;
      // This call delivers the first of the r nulls, which leaves r - 1 for later calls.
      repeat_left_ = r - 1;
      return ListToken::null;
    }
    if (peek() == '\'' || peek() == '"') {
      t = read_quoted(v);
    } else {
      const std::size_t value_start = pos_;
      while (!is_separator(peek())) advance();
      v.text.assign(line_, value_start, pos_ - value_start);
    }
    // The repeat state is set after the constant has been read successfully, so a failed one
    // leaves no repeats behind.
    if (t != ListToken::value) return t;
    repeat_null_ = false;
    repeat_value_ = v;
    repeat_left_ = r - 1;
    return ListToken::value;
  }
  while (!is_separator(peek())) advance();
  v.text.assign(line_, start, pos_ - start);
  return ListToken::value;
}

// Reads 'it''s' as it's, and a constant split into 'ab and cd' on two records as abcd. Running out
// of input before the closing quote gives end_of_file.
ListToken ListScanner::read_quoted(ListValue& v) {
  const char quote = static_cast<char>(peek());
  advance();
  v.quoted = true;
  v.text.clear();
  for (;;) {
    const int c = peek();
    if (c == end_of_record) {
      // A character constant goes on in the next record; the record end
      // itself adds nothing to it.
      if (!next_record()) return ListToken::end_of_file;
      continue;
    }
    advance();
    if (c == quote) {
      if (peek() != quote) break;
      advance();  // a doubled quote stands for one
    }
    v.text.push_back(static_cast<char>(c));
  }
  // The closing quote must be followed by a separator. For 'ab'c the message text is rebuilt with
  // its quotes, doubling inner ones again, and the trailing c.
  if (!is_separator(peek())) {
    std::string shown;
    shown += quote;
    for (const char c : v.text) {
      shown += c;
      if (c == quote) shown += c;
    }
    shown += quote;
    v.text = shown + token_here();
    v.quoted = false;
    error_ = "bad character constant";
    return ListToken::error;
  }
  return ListToken::value;
}

std::string assign_list_value(const ListValue& v, const InRef& item, bool namelist) {
  return std::visit(Assigner{v, namelist}, item);
}

// Makes input text printable on one line: at most 60 bytes are shown, quotes and backslashes are
// escaped, and bytes outside printable ASCII appear in hex, a tab as \x09.
std::string quote_for_message(std::string_view text) {
  constexpr std::size_t shown_max = 60;
  std::string out = "\"";
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (k == shown_max) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  out += '"';
  return out;
}

}  // namespace detail

namespace {

// One list-directed statement on `in`; `internal` for the read of a text,
// whose messages name the text and no line.
IoStatus read_statement(TextInput& in, std::span<const InRef> items, bool internal) {
  const std::string end_of = internal ? "end of text" : "end of file";
  detail::ListScanner scanner(in, detail::ListScanner::Mode::list);
  // The first record is read even for an empty list, so a read without items still consumes one
  // line.
  if (!scanner.begin_statement()) {
    if (items.empty()) return IoStatus::end(in.name() + ": " + end_of);
    return IoStatus::end(in.name() + ": " + end_of + " while reading item 1 of the list");
  }
  detail::ListValue v;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::string item = "item " + std::to_string(k + 1) + " of the list";
    std::string what;
    switch (scanner.next_value(v)) {
      case detail::ListToken::null:
      case detail::ListToken::next_name:
        // A null uses up its place in the list but leaves the variable as it was.
        continue;
      case detail::ListToken::slash:
        // A slash ends the statement successfully; the remaining variables keep their values.
        return IoStatus::success();
      case detail::ListToken::end_of_file:
        return IoStatus::end(in.name() + ": " + end_of + " while reading " + item);
      case detail::ListToken::error:
        what = scanner.error();
        break;
      case detail::ListToken::value:
        what = detail::assign_list_value(v, items[k], false);
        if (what.empty()) continue;
        break;
    }
    const std::string where = internal ? in.name() : in.name() + ", line " + std::to_string(v.line);
    // Items before the failing one have already been assigned and stay so.
    return IoStatus::failure(where + ": " + what + " for " + item + ": " +
                             detail::quote_for_message(v.text));
  }
  return IoStatus::success();
}

}  // namespace

IoStatus read_list_items(TextInput& in, std::span<const InRef> items) {
  return read_statement(in, items, false);
}

IoStatus read_list_text_items(std::string_view text, std::string_view what,
                              std::span<const InRef> items) {
  TextInput in = TextInput::from_string(std::string(text), std::string(what));
  return read_statement(in, items, true);
}

}  // namespace fortio
