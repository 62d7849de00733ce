// \brief Formatted input: fields cut from fixed columns of whole records and
// converted by I, F, E, D, EN, ES, G, L and A editing, with implied decimals,
// blanks ignored (or read as zeros under BZ), short records padded with
// blanks, and end of file and bad fields reported through IoStatus.
#include <climits>
#include <string>
#include <variant>

#include "fortio/format_impl.hpp"
#include "fortio/real_input.hpp"

namespace fortio {

namespace detail {

namespace {

// The characters of a numeric field with blanks removed (BN) or read as
// zeros (BZ); blanks of padding beyond the record are always removed.
std::string compact(std::string_view field, bool blank_zero) {
  std::string c;
  c.reserve(field.size());
  // "1 2" becomes "12" under BN and "102" under BZ. Padding does not reach this loop because
  // numeric_field cuts the field at the end of the record.
  for (char ch : field) {
    if (ch == ' ' || ch == '\t') {
      if (blank_zero) c += '0';
    } else {
      c += ch;
    }
  }
  return c;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optionally signed integer; false for anything else or out of range.
bool parse_integer(std::string_view c, long long lo, long long hi, long long& v) {
  // A blank field under BN arrives empty and counts as 0, while a sign without digits is refused
  // below.
  if (c.empty()) {
    v = 0;
    return true;
  }
  std::size_t i = 0;
  const bool negative = c[0] == '-';
  if (c[0] == '+' || c[0] == '-') ++i;
  if (i == c.size()) return false;
  unsigned long long u = 0;
  for (; i < c.size(); ++i) {
    if (!is_digit(c[i])) return false;
    const unsigned d = static_cast<unsigned>(c[i] - '0');
    // Tested before the multiplication, so u cannot wrap round however many digits there are.
    if (u > (ULLONG_MAX - d) / 10) return false;
    u = u * 10 + d;
  }
  // The largest magnitude allowed. Negating LLONG_MIN would overflow, hence the detour through lo
  // + 1; for INT_MIN it gives 2147483647 + 1 = 2147483648.
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(-(lo + 1)) + 1 : static_cast<unsigned long long>(hi);
  if (u > limit) return false;
  // Negated as unsigned because the magnitude of LLONG_MIN does not fit a long long.
  v = negative ? static_cast<long long>(0ULL - u) : static_cast<long long>(u);
  return true;
}

const char* kind_name(const InRef& r) {
  return std::visit(
      [](auto* p) -> const char* {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, int> || std::is_same_v<T, long long>) return "an integer";
        if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) return "a real";
        if constexpr (std::is_same_v<T, bool>) return "a logical";
        return "a text";
      },
      r);
}

// The handler that walk_format drives for input. start() must load the first record before the
// walk; then data and position move pos_ through rec_, and new_record replaces it. After a false
// from start, new_record or data, status holds the reason.
class Reader {
 public:
  Reader(const Format::Impl& f, TextInput& in, std::span<const InRef> items) : f_(f), in_(in), items_(items) {}

  IoStatus status;

  bool start() { return fetch(); }

  bool has_item() const { return next_ < items_.size(); }

  bool new_record() { return fetch(); }

  // Thrown whenever the walk reaches a literal, even after the last item, unless a colon ends the
  // walk first.
  void literal(const Node&) {
    throw std::invalid_argument("format " + f_.fmt + ": a character string cannot be read");
  }

  // pos_ counts from 0, so T1 gives 0. TL stops at the first column; X and TR may pass the end of
  // the record, where numeric fields come out empty.
  void position(const Node& n) {
    const auto c = static_cast<std::size_t>(n.w);
    switch (n.op) {
      case Op::T: pos_ = c - 1; break;
      case Op::TL: pos_ = pos_ > c ? pos_ - c : 0; break;
      default: pos_ += c; break;
    }
  }

  bool data(const Node& n, const Modes& m) {
    // Advancing first makes next_ the item's number counted from 1, as bad and mismatch print it.
    const InRef& ref = items_[next_++];
    Op op = n.op;
    if (op == Op::G) {
      if (std::holds_alternative<int*>(ref) || std::holds_alternative<long long*>(ref)) op = Op::I;
      else if (std::holds_alternative<bool*>(ref)) op = Op::L;
      else if (std::holds_alternative<std::string*>(ref)) op = Op::A;
      else op = Op::F;
    }
    if (op == Op::A) return read_text(n, ref);
    const std::size_t begin = pos_;
    const std::string_view field = numeric_field(n.w);
    const std::string c = compact(field, m.blank_zero);
    if (op == Op::L) {
      auto* b = std::get_if<bool*>(&ref);
      if (!b) mismatch(n, ref, "a logical");
      // Scans the raw field, not c, where BZ would have turned leading blanks into zeros. After an
      // optional period the first letter decides, so ".true." and "T" both give true.
      std::size_t i = 0;
      while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
      if (i < field.size() && field[i] == '.') ++i;
      // Clearing bit 0x20 turns t and f into capitals. Unlike a blank number, a blank logical
      // field is an error.
      const char t = i < field.size() ? static_cast<char>(field[i] & ~0x20) : ' ';
      if (t != 'T' && t != 'F') return bad(n, begin, field, "a logical value (T or F)");
      **b = t == 'T';
      return true;
    }
    if (op == Op::I) {
      // The variable's type picks the range, and going through v leaves the variable unchanged
      // when parsing fails.
      long long v = 0;
      if (auto* p = std::get_if<int*>(&ref)) {
        if (!parse_integer(c, INT_MIN, INT_MAX, v)) return bad(n, begin, field, "an integer");
        **p = static_cast<int>(v);
      } else if (auto* q = std::get_if<long long*>(&ref)) {
        if (!parse_integer(c, LLONG_MIN, LLONG_MAX, v)) return bad(n, begin, field, "an integer");
        **q = v;
      } else {
        mismatch(n, ref, "an integer");
      }
      return true;
    }
    auto* x = std::get_if<double*>(&ref);
    auto* y = std::get_if<float*>(&ref);
    if (!x && !y) mismatch(n, ref, "a real");
    const auto convert = [&](auto* v) {
      if (c.empty()) {  // a field of blanks reads as zero
        *v = 0;
        return RealText::ok;
      }
      return parse_real(c, ImpliedScale{n.d, m.scale}, *v);
    };
    switch (x ? convert(*x) : convert(*y)) {
      case RealText::ok: break;
      case RealText::bad:
      case RealText::not_finite: return bad(n, begin, field, "a number");
      case RealText::out_of_range:
        return bad(n, begin, field, x ? "a number in the range of double precision" : "a number in the range of a real");
    }
    return true;
  }

 private:
  const Format::Impl& f_;
  TextInput& in_;
  std::span<const InRef> items_;
  std::size_t next_ = 0;
  std::string rec_;
  // Offset of the next character in rec_; it may lie beyond the end of a short record.
  std::size_t pos_ = 0;

  bool fetch() {
    if (!in_.is_open()) {
      status = IoStatus::failure("cannot read " + in_.name() + ": it is not open");
      return false;
    }
    if (!in_.next_line(rec_)) {
      status = IoStatus::end("end of file in " + in_.name() + " after line " + std::to_string(in_.line_number()) +
                             " (reading format " + f_.fmt + ")");
      return false;
    }
    pos_ = 0;
    return true;
  }

  // The w characters of a numeric or logical field that lie in the record
  // (the rest is padding); a comma inside ends the field early.
  std::string_view numeric_field(int w) {
    const std::size_t begin = pos_;
    const std::size_t end = pos_ + static_cast<std::size_t>(w);
    // Advances by the full width even in a short record, so later fields keep their columns.
    pos_ = end;
    if (begin >= rec_.size()) return {};
    const std::size_t stop = std::min(end, rec_.size());
    std::string_view field(rec_.data() + begin, stop - begin);
    const std::size_t comma = field.find(',');
    // For "1,2" read with 2I5 the first field is "1" and pos_ becomes 2, so the second field
    // starts at the 2.
    if (comma != std::string_view::npos) {
      field = field.substr(0, comma);
      pos_ = begin + comma + 1;
    }
    return field;
  }

  bool read_text(const Node& n, const InRef& ref) {
    auto* s = std::get_if<std::string*>(&ref);
    if (!s) mismatch(n, ref, "a text");
    // A without a width takes the rest of the record.
    const std::size_t w = n.w >= 0 ? static_cast<std::size_t>(n.w) : (pos_ < rec_.size() ? rec_.size() - pos_ : 0);
    std::string& t = **s;
    t.clear();
    // The guard is needed because assign throws when its start lies past the end of the record.
    // "ABC" read with A5 is then padded to five characters.
    if (pos_ < rec_.size()) t.assign(rec_, pos_, std::min(w, rec_.size() - pos_));
    t.resize(w, ' ');
    pos_ += w;
    return true;
  }

  // Returns false so that callers can pass it straight on and stop the walk; variables filled
  // before this item keep their new values. The columns printed cover the full width, even where a
  // comma ended the field early.
  bool bad(const Node& n, std::size_t begin, std::string_view field, const char* expected) {
    const std::size_t last = begin + static_cast<std::size_t>(n.w);
    status = IoStatus::failure(in_.name() + ", line " + std::to_string(in_.line_number()) + ", columns " +
                               std::to_string(begin + 1) + "-" + std::to_string(last) + ": \"" +
                               std::string(field) + "\" is not " + expected + " (" + n.name() + ", item " +
                               std::to_string(next_) + " of format " + f_.fmt + ")");
    return false;
  }

  // A variable of the wrong type is a mistake in the calling program, so it throws, while bad data
  // goes into status.
  [[noreturn]] void mismatch(const Node& n, const InRef& ref, const char* needs) const {
    throw std::invalid_argument("format " + f_.fmt + ": item " + std::to_string(next_) + " is " +
                                kind_name(ref) + " variable and does not fit " + n.name() + ", which needs " +
                                needs);
  }
};

}  // namespace

}  // namespace detail

IoStatus Format::read(TextInput& in, std::span<const InRef> items) const {
  detail::Reader r(*impl_, in, items);
  // One record is consumed here even when items is empty.
  if (!r.start()) return r.status;
  detail::walk_format(*impl_, r);
  return r.status;
}

}  // namespace fortio
