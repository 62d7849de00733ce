// \brief Parsing of Fortran formats into descriptor sequences,
// and the process-wide cache of parsed formats.
#include <cctype>
#include <climits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "fortio/format_impl.hpp"

namespace fortio {

namespace detail {

std::string Node::name() const {
  auto num = [](int v) { return std::to_string(v); };
  std::string s;
  switch (op) {
    case Op::I: s = "I" + num(w) + (m >= 0 ? "." + num(m) : ""); break;
    case Op::F: s = "F" + num(w) + "." + num(d); break;
    case Op::E: s = "E"; break;
    case Op::D: s = "D"; break;
    case Op::EN: s = "EN"; break;
    case Op::ES: s = "ES"; break;
    case Op::G: s = "G"; break;
    case Op::L: return "L" + num(w);
    case Op::A: return w >= 0 ? "A" + num(w) : "A";
    case Op::X: return num(w) + "X";
    case Op::T: return "T" + num(w);
    case Op::TL: return "TL" + num(w);
    case Op::TR: return "TR" + num(w);
    case Op::Slash: return "/";
    case Op::Colon: return ":";
    case Op::Literal: return "'" + text + "'";
    default: return "?";
  }
  if (op == Op::I || op == Op::F) return s;
  s += num(w) + "." + num(d);
  if (e >= 0) s += "E" + num(e);
  return s;
}

namespace {

// Widths, digit counts and repeat counts above this are refused: no table
// needs them, and they bound the digit buffers of the editors.
constexpr int MAX_FIELD = 10000;
constexpr int MAX_DIGITS = 300;

// Recursive descent over one format text: parse_list calls parse_item until the text or the group
// ends, and parse_item calls parse_list again for a nested group. Descriptors are appended to
// f.nodes in source order.
class Parser {
 public:
  explicit Parser(std::string_view fmt) : s_(fmt) {}

  void parse(Format::Impl& f) {
    std::size_t b = 0, e = s_.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s_[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s_[e - 1]))) --e;
    // The outer parentheses are optional; strip them only when the first
    // one closes at the very end.
    if (b < e && s_[b] == '(' && matching_paren(b) == e - 1) {
      ++b;
      --e;
    }
    // The trimmed range is kept as indices into the full text, so positions in error messages
    // count from the start of what the caller passed.
    pos_ = b;
    end_ = e;
    parse_list(f, 0);
    // parse_list stops at a ')' without consuming it, so at this level leftover text means a
    // parenthesis that was not opened.
    if (pos_ != end_) fail("unexpected ')'");
    // Reversion restarts at the last top-level group (with its repeat
    // count), or at the beginning when there is none.
    f.reversion = 0;
    // The last match wins. "I5,2(F6.1,A2)" gives the nodes I, GroupBegin, F, A, GroupEnd, so
    // reversion becomes 1 and further records repeat the group without the I5.
    for (std::size_t i = 0; i < f.nodes.size(); ++i)
      if (f.nodes[i].op == Op::GroupBegin && depth_of_[i] == 0) f.reversion = i;
    // Lets walk_format throw when items remain but no descriptor can take one.
    for (const Node& n : f.nodes)
      if (is_data(n.op)) f.has_data = true;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0, end_ = 0;
  // Group depth of the node with the same index in f.nodes.
  std::vector<int> depth_of_;

  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument("bad format \"" + std::string(s_) + "\" at position " +
                                std::to_string(pos_ + 1) + ": " + why);
  }

  // Parentheses inside quotes do not count: in "('(',I3)" the match for the first character is the
  // last one. Gives npos when nothing closes it.
  std::size_t matching_paren(std::size_t open) const {
    int depth = 0;
    char quote = 0;
    for (std::size_t i = open; i < s_.size(); ++i) {
      const char c = s_[i];
      if (quote) {
        if (c == quote) quote = 0;  // a doubled quote reopens at once
        continue;
      }
      if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return i;
      }
    }
    return std::string_view::npos;
  }

  void skip_blanks() {
    while (pos_ < end_ && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  bool at_end() {
    skip_blanks();
    return pos_ >= end_;
  }
  // Moves pos_ past blanks, then returns the next character in upper case, or '\0' at the end,
  // without consuming it. Text whose case and blanks matter must be read from s_ directly.
  char peek() {
    skip_blanks();
    return pos_ < end_ ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[pos_]))) : '\0';
  }
  bool peek_digit() { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }

  // An unsigned number; blanks inside it are ignored as Fortran does.
  int number(int limit) {
    if (!peek_digit()) fail("number expected");
    long long v = 0;
    // peek_digit skips blanks, so a blank does not end a number: "I1 2" is I12, and "I3 2X" needs
    // a comma to give two descriptors.
    while (peek_digit()) {
      v = v * 10 + (s_[pos_++] - '0');
      // Checked after each digit, so a long run of digits cannot overflow v.
      if (v > limit) fail("number too large");
    }
    return static_cast<int>(v);
  }
  int optional_number(int limit) { return peek_digit() ? number(limit) : -1; }

  // Nodes must be added through here to keep depth_of_ in step with f.nodes.
  void add(Format::Impl& f, Node n, int depth) {
    f.nodes.push_back(std::move(n));
    depth_of_.push_back(depth);
  }

  void parse_list(Format::Impl& f, int depth) {
    for (;;) {
      if (at_end()) return;
      const char c = peek();
      if (c == ')') return;
      if (c == ',') {
        ++pos_;
        continue;
      }
      parse_item(f, depth);
    }
  }

  void parse_item(Format::Impl& f, int depth) {
    // Signed number: a scale factor kP; unsigned: a repeat count, nX, nP, nH.
    int sign = 1;
    bool signed_number = false;
    if (peek() == '-' || peek() == '+') {
      sign = peek() == '-' ? -1 : 1;
      signed_number = true;
      ++pos_;
      if (!peek_digit()) fail("digits expected after the sign");
    }
    // -1 means that no count was written, as distinct from a written 0.
    int count = -1;
    bool unlimited = false;
    if (peek_digit()) {
      count = number(signed_number ? MAX_DIGITS : MAX_FIELD);
    } else if (peek() == '*') {
      ++pos_;
      unlimited = true;
      if (peek() != '(') fail("'*' must precede a group");
    }
    const std::size_t start = pos_;
    const char c = peek();
    if (signed_number && c != 'P') fail("a signed number must be a scale factor kP");
    // Comes before the test for a zero count because 0P is valid: it switches scaling off again.
    // "-1P" gives k = -1.
    if (c == 'P') {
      if (count < 0) fail("scale factor kP needs its k");
      ++pos_;
      Node n;
      n.op = Op::Scale;
      n.k = sign * count;
      add(f, n, depth);
      return;
    }
    if (count == 0) fail("a repeat count must be positive");
    if (c == '(') {
      // An index rather than a reference, since parsing the contents appends to f.nodes and may
      // reallocate it.
      const std::size_t begin = f.nodes.size();
      Node g;
      g.op = Op::GroupBegin;
      g.repeat = unlimited ? INT_MAX : (count > 0 ? count : 1);
      add(f, g, depth);
      ++pos_;
      parse_list(f, depth + 1);
      if (peek() != ')') fail("missing ')'");
      ++pos_;
      Node e;
      e.op = Op::GroupEnd;
      e.jump = static_cast<int>(begin);
      add(f, e, depth);
      f.nodes[begin].jump = static_cast<int>(f.nodes.size() - 1);
      // Such a group ends when a data descriptor or a colon finds no item left. With no data
      // descriptor inside, the walk could run INT_MAX rounds without using up an item.
      if (unlimited) {
        bool data = false;
        for (std::size_t i = begin; i < f.nodes.size(); ++i) data = data || is_data(f.nodes[i].op);
        if (!data) fail("an unlimited group needs a data edit descriptor");
      }
      return;
    }
    if (c == '\'' || c == '"') {
      if (count > 0) fail("a character string cannot be repeated");
      Node n;
      n.op = Op::Literal;
      n.text = quoted(c);
      add(f, n, depth);
      return;
    }
    if (c == 'H') {
      if (count <= 0) fail("nH needs its count");
      ++pos_;
      // The text is taken raw, commas and blanks included: "4HA, B" gives "A, B". Checking against
      // end_ keeps a stripped outer parenthesis out of it.
      if (pos_ + static_cast<std::size_t>(count) > end_) fail("Hollerith string runs past the end");
      Node n;
      n.op = Op::Literal;
      n.text = std::string(s_.substr(pos_, static_cast<std::size_t>(count)));
      pos_ += static_cast<std::size_t>(count);
      add(f, n, depth);
      return;
    }
    if (c == '/') {
      ++pos_;
      Node n;
      n.op = Op::Slash;
      // "3/" stays one node with repeat 3, for which walk_format asks for three new records.
      n.repeat = count > 0 ? count : 1;
      add(f, n, depth);
      return;
    }
    if (c == ':') {
      if (count > 0) fail("':' cannot be repeated");
      ++pos_;
      Node n;
      n.op = Op::Colon;
      add(f, n, depth);
      return;
    }
    if (c == 'X') {
      ++pos_;
      Node n;
      n.op = Op::X;
      // The number before X goes into w, not repeat, so a handler finds the distance of X, TL and
      // TR in the same field.
      n.w = count > 0 ? count : 1;
      add(f, n, depth);
      return;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) fail(std::string("unexpected '") + s_[pos_] + "'");
    ++pos_;
    const char c2 = peek();
    Node n;
    n.repeat = count > 0 ? count : 1;
    auto control = [&](Op op) {
      if (count > 0) fail("a control edit descriptor cannot be repeated");
      n.op = op;
      add(f, n, depth);
    };
    auto position = [&](Op op) {
      if (count > 0) fail("a position edit descriptor cannot be repeated");
      n.op = op;
      n.w = number(MAX_FIELD);
      // Columns count from 1, and the reader subtracts 1 from an unsigned value, which would wrap
      // round for T0.
      if (op == Op::T && n.w == 0) fail("T needs a positive column");
      add(f, n, depth);
    };
    switch (c) {
      case 'T':
        if (c2 == 'L') {
          ++pos_;
          position(Op::TL);
        } else if (c2 == 'R') {
          ++pos_;
          position(Op::TR);
        } else {
          position(Op::T);
        }
        return;
      case 'S':
        if (c2 == 'P') {
          ++pos_;
          control(Op::SignPlus);
        } else if (c2 == 'S') {
          ++pos_;
          control(Op::SignSuppress);
        } else {
          control(Op::SignProc);
        }
        return;
      case 'B':
        if (c2 == 'N') {
          ++pos_;
          control(Op::BlankNull);
        } else if (c2 == 'Z') {
          ++pos_;
          control(Op::BlankZero);
        } else {
          fail("B, O and Z editing are not supported");
        }
        return;
      case 'I':
        n.op = Op::I;
        n.w = number(MAX_FIELD);
        if (peek() == '.') {
          ++pos_;
          n.m = number(MAX_DIGITS);
          // With w = 0 the field has no fixed width, so there is nothing to compare m with.
          if (n.w > 0 && n.m > n.w) fail("Iw.m needs m <= w");
        }
        add(f, n, depth);
        return;
      case 'F':
        n.op = Op::F;
        n.w = number(MAX_FIELD);
        if (peek() != '.') fail("Fw.d needs its d");
        ++pos_;
        n.d = number(MAX_DIGITS);
        add(f, n, depth);
        return;
      case 'E':
      case 'D':
      case 'G':
        if (c == 'E' && (c2 == 'N' || c2 == 'S')) {
          ++pos_;
          n.op = c2 == 'N' ? Op::EN : Op::ES;
        } else {
          n.op = c == 'E' ? Op::E : (c == 'D' ? Op::D : Op::G);
        }
        n.w = number(MAX_FIELD);
        if (n.w == 0) fail("a zero width is allowed for I and F only");
        if (peek() != '.') fail("a real edit descriptor needs its d");
        ++pos_;
        n.d = number(MAX_DIGITS);
        // An E right after d is taken as the exponent part, so a following E descriptor needs a
        // comma: "E12.4E10.3" fails because 10 is above the limit of 9.
        if (peek() == 'E') {
          ++pos_;
          n.e = number(9);
          if (n.e == 0) fail("the exponent needs at least one digit");
        }
        add(f, n, depth);
        return;
      case 'L':
        n.op = Op::L;
        n.w = number(MAX_FIELD);
        if (n.w == 0) fail("L needs a positive width");
        add(f, n, depth);
        return;
      case 'A':
        n.op = Op::A;
        // Stays -1 when no number follows, which the reader takes as the rest of the record.
        n.w = optional_number(MAX_FIELD);
        if (n.w == 0) fail("A needs a positive width");
        add(f, n, depth);
        return;
      default:
        // Goes back to the letter so that the message shows it and its position.
        pos_ = start;
        fail(std::string("unknown descriptor '") + s_[pos_] + "'");
    }
  }

  std::string quoted(char q) {
    std::string text;
    // pos_ stands on the opening quote. Inside, a doubled quote yields one character and a single
    // one ends the string: 'it''s' gives it's.
    ++pos_;
    for (;;) {
      if (pos_ >= end_) fail("unterminated character string");
      const char c = s_[pos_++];
      if (c == q) {
        if (pos_ < end_ && s_[pos_] == q) {
          text += q;
          ++pos_;
          continue;
        }
        return text;
      }
      text += c;
    }
  }
};

}  // namespace

}  // namespace detail

Format::Format(std::string_view fmt) : impl_(std::make_unique<Impl>()) {
  impl_->fmt = std::string(fmt);
  detail::Parser(fmt).parse(*impl_);
}

Format::~Format() = default;
// Nodes refer to one another by index, not by address, so a memberwise copy of Impl is complete
// and independent.
Format::Format(const Format& o) : impl_(std::make_unique<Impl>(*o.impl_)) {}
Format& Format::operator=(const Format& o) {
  // The new Impl is built before the old one is released, so a failed allocation leaves the target
  // unchanged.
  if (this != &o) impl_ = std::make_unique<Impl>(*o.impl_);
  return *this;
}

const std::string& Format::fmt() const { return impl_->fmt; }

namespace {

// Together with std::equal_to<> this lets find take a string_view, so a cache hit does not build a
// std::string.
struct SpecHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

// The reference stays valid while the cache exists: entries are not erased, and the unique_ptr
// keeps a Format at its address when the map rehashes. The key is the exact text, so "I3" and
// "(I3)" are separate entries.
const Format& cached_format(std::string_view fmt) {
  static std::shared_mutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<Format>, SpecHash, std::equal_to<>> cache;
  {
    std::shared_lock lock(mutex);
    auto it = cache.find(fmt);
    if (it != cache.end()) return *it->second;
  }
  // Parsed outside the lock: a bad format throws without touching the cache.
  auto parsed = std::make_unique<Format>(fmt);
  std::unique_lock lock(mutex);
  // Another thread may have added the same text between the two locks. try_emplace then keeps the
  // existing entry, and both callers get the same Format.
  auto [it, inserted] = cache.try_emplace(std::string(fmt), std::move(parsed));
  return *it->second;
}

}  // namespace fortio
