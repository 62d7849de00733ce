// \brief Formatted output: the edit descriptors I, F, E, D, EN, ES, G, L, A
// and the control descriptors, with the field layouts, rounding, scale
// factor and overflow asterisks of Fortran as gfortran writes them.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <variant>

#include "fortio/format_impl.hpp"

namespace fortio {

namespace detail {

namespace {

void asterisks(std::string& out, int w) { out.append(static_cast<std::size_t>(w > 0 ? w : 1), '*'); }

// Appends text right-justified in w columns (w = 0: as it stands).
void right_justify(std::string& out, std::string_view text, int w) {
  if (w > 0 && static_cast<int>(text.size()) < w) out.append(static_cast<std::size_t>(w) - text.size(), ' ');
  out.append(text);
}

char sign_char(bool negative, SignMode sign) {
  if (negative) return '-';
  return sign == SignMode::Plus ? '+' : '\0';
}

// Infinity and NaN in a real field: "Infinity" when there is room for it,
// "Inf" otherwise, "NaN"; a sign for a negative infinity (and a positive one
// under SP); asterisks when even the short form does not fit.
void edit_nonfinite(std::string& out, double v, int w, SignMode sign) {
  if (std::isnan(v)) {
    const int nb = w == 0 ? 3 : w;
    if (nb < 3) return asterisks(out, nb);
    out.append(static_cast<std::size_t>(nb - 3), ' ');
    out += "NaN";
    return;
  }
  const char mark = sign_char(std::signbit(v), sign);
  int nb = w;
  if (nb == 0) nb = mark ? 4 : 3;
  if (nb < 3 || (mark && nb == 3)) return asterisks(out, nb);
  std::string field(static_cast<std::size_t>(nb), ' ');
  if (nb > 8) {
    field.replace(static_cast<std::size_t>(nb - 8), 8, "Infinity");
    if (mark) field[static_cast<std::size_t>(nb - 9)] = mark;
  } else {
    field.replace(static_cast<std::size_t>(nb - 3), 3, "Inf");
    if (mark) field[static_cast<std::size_t>(nb - 4)] = mark;
  }
  out += field;
}

// Digits of |a| x 10^k rounded to d decimals: the integer part without
// leading zeros (empty when it is zero) and exactly d fraction digits.
struct FixedDigits {
  char buf[1200];
  int int_len = 0;  // integer digits at buf[0..int_len)
  int frac_len = 0; // fraction digits follow at buf[int_len..int_len+frac_len)
};

void fixed_digits(double a, int d, int k, FixedDigits& fd) {
  const int prec = d + k;
  char raw[1200];
  int len = 0, point = 0;
  if (prec >= 0) {
    auto r = std::to_chars(raw, raw + sizeof raw, a, std::chars_format::fixed, prec);
    const char* p = raw;
    for (; p != r.ptr && *p != '.'; ++p) raw[len++] = *p;
    point = len;
    if (p != r.ptr) ++p;
    for (; p != r.ptr; ++p) raw[len++] = *p;
  } else {
    // Rounded to a unit of 10^-prec > 1 (only with a negative scale factor
    // larger than d): the significant digits down to that unit.
    Decimal dec;
    significant_digits(a, 17, dec);
    const int n = dec.exp10 + prec;
    if (a == 0 || n < 0) {
      raw[len++] = '0';
    } else if (n == 0) {
      // Rounds to one unit or to zero.
      bool up = dec.digits[0] > '5';
      if (dec.digits[0] == '5')
        for (int i = 1; i < dec.n; ++i) up = up || dec.digits[i] != '0';
      raw[len++] = up ? '1' : '0';
    } else {
      significant_digits(a, n, dec);
      for (int i = 0; i < dec.n; ++i) raw[len++] = dec.digits[i];
      // Rounding up may have added a digit (9.99 -> 10.0).
      const int extra = dec.exp10 + prec - n;
      for (int i = 0; i < extra; ++i) raw[len++] = '0';
    }
    // raw holds a x 10^prec as an integer; append -prec zeros then no point.
    for (int i = 0; i < -prec; ++i) raw[len++] = '0';
    point = len;
  }
  // Shift the decimal point k places to the right.
  int new_point = point + k;
  int lead = 0;
  if (new_point < 0) {
    lead = -new_point;
    new_point = 0;
  }
  // Combined digits: lead zeros then raw; integer part is the first
  // new_point of them with leading zeros dropped.
  int total = lead + len;
  auto digit_at = [&](int i) { return i < lead ? '0' : raw[i - lead]; };
  int i = 0;
  while (i < new_point && digit_at(i) == '0') ++i;
  fd.int_len = 0;
  for (; i < new_point; ++i) fd.buf[fd.int_len++] = digit_at(i);
  fd.frac_len = 0;
  for (int j = new_point; j < total && fd.frac_len < d; ++j) fd.buf[fd.int_len + fd.frac_len++] = digit_at(j);
  while (fd.frac_len < d) fd.buf[fd.int_len + fd.frac_len++] = '0';
}

// Fw.d with scale factor k; w = 0 gives the shortest field. A value below
// one in magnitude gets its optional zero before the point only when the
// field has room for it (never in F0.d, as gfortran writes it), except that
// at least one digit is always written.
void edit_fixed(std::string& out, double v, int w, int d, int k, SignMode sign) {
  if (!std::isfinite(v)) return edit_nonfinite(out, v, w, sign);
  FixedDigits fd;
  fixed_digits(std::fabs(v), d, k, fd);
  const char mark = sign_char(std::signbit(v), sign);
  int len = (mark ? 1 : 0) + fd.int_len + 1 + d;
  bool zero = false;
  if (fd.int_len == 0) {
    if (d == 0) {
      zero = true;
    } else if (w > 0 && len + 1 <= w) {
      zero = true;
    }
    if (zero) ++len;
  }
  if (w > 0 && len > w) return asterisks(out, w);
  if (w > len) out.append(static_cast<std::size_t>(w - len), ' ');
  if (mark) out += mark;
  if (zero) out += '0';
  out.append(fd.buf, static_cast<std::size_t>(fd.int_len));
  out += '.';
  out.append(fd.buf + fd.int_len, static_cast<std::size_t>(fd.frac_len));
}

// The exponent part of E, D, EN, ES: without Ee, a letter and two digits up
// to 99 and three digits without the letter up to 999; with Ee, the letter
// and e digits. False when it does not fit.
bool exponent_part(char* buf, int& len, int x, int e, char letter) {
  const int ax = x < 0 ? -x : x;
  char digits[16];
  auto r = std::to_chars(digits, digits + sizeof digits, ax);
  const int nd = static_cast<int>(r.ptr - digits);
  len = 0;
  int width;
  if (e < 0) {
    if (ax <= 99) {
      buf[len++] = letter;
      width = 2;
    } else if (ax <= 999) {
      width = 3;
    } else {
      return false;
    }
  } else {
    if (nd > e) return false;
    buf[len++] = letter;
    width = e;
  }
  buf[len++] = x < 0 ? '-' : '+';
  for (int i = nd; i < width; ++i) buf[len++] = '0';
  std::memcpy(buf + len, digits, static_cast<std::size_t>(nd));
  len += nd;
  return true;
}

// Assembles sign, optional zero, mantissa and exponent into a w-column field.
void assemble_exponent_field(std::string& out, int w, char mark, bool optional_zero, std::string_view mantissa,
                             std::string_view exponent) {
  int len = (mark ? 1 : 0) + static_cast<int>(mantissa.size() + exponent.size());
  const bool zero = optional_zero && len + 1 <= w;
  if (zero) ++len;
  if (len > w) return asterisks(out, w);
  out.append(static_cast<std::size_t>(w - len), ' ');
  if (mark) out += mark;
  if (zero) out += '0';
  out.append(mantissa);
  out.append(exponent);
}

// Ew.d, Ew.dEe, Dw.d with scale factor k: for k <= 0 the form 0.(-k zeros)
// (d+k digits), for 0 < k < d+2 k digits before the point and d-k+1 after.
void edit_exponent(std::string& out, double v, int w, int d, int e, int k, char letter, SignMode sign) {
  if (!std::isfinite(v)) return edit_nonfinite(out, v, w, sign);
  // Fortran requires -d < k < d+2: outside it no digit would be left.
  if (k <= -d || k >= d + 2)
    throw std::invalid_argument("scale factor " + std::to_string(k) + "P is out of range for a field with " +
                                std::to_string(d) + " digits");
  const int nsig = k <= 0 ? d + k : d + 1;
  const double a = std::fabs(v);
  Decimal dec;
  significant_digits(a, nsig, dec);
  const int x = a == 0 ? 0 : dec.exp10 - k;
  char mant[1200];
  int ml = 0;
  if (k <= 0) {
    mant[ml++] = '.';
    for (int i = 0; i < -k; ++i) mant[ml++] = '0';
    std::memcpy(mant + ml, dec.digits, static_cast<std::size_t>(nsig));
    ml += nsig;
  } else {
    std::memcpy(mant, dec.digits, static_cast<std::size_t>(k));
    ml = k;
    mant[ml++] = '.';
    std::memcpy(mant + ml, dec.digits + k, static_cast<std::size_t>(nsig - k));
    ml += nsig - k;
  }
  char ex[16];
  int el = 0;
  if (!exponent_part(ex, el, x, e, letter)) return asterisks(out, w);
  assemble_exponent_field(out, w, sign_char(std::signbit(v), sign), k <= 0, std::string_view(mant, ml),
                          std::string_view(ex, el));
}

// ESw.d: one nonzero digit before the point; ENw.d: an exponent divisible by
// three and one to three digits before the point. The scale factor has no
// effect on either.
void edit_scientific(std::string& out, double v, int w, int d, int e, bool engineering, SignMode sign) {
  if (!std::isfinite(v)) return edit_nonfinite(out, v, w, sign);
  const double a = std::fabs(v);
  Decimal dec;
  int before = 1;
  if (engineering && a != 0) {
    significant_digits(a, d + 3, dec);
    for (;;) {
      const int x = dec.exp10 - 1;
      before = ((x % 3) + 3) % 3 + 1;
      const int exp10 = dec.exp10;
      significant_digits(a, d + before, dec);
      if (dec.exp10 == exp10) break;  // rounding carried into a new decade
    }
  } else {
    significant_digits(a, d + 1, dec);
  }
  const int nsig = d + before;
  const int x = a == 0 ? 0 : dec.exp10 - before;
  char mant[1200];
  int ml = 0;
  std::memcpy(mant, dec.digits, static_cast<std::size_t>(before));
  ml = before;
  mant[ml++] = '.';
  std::memcpy(mant + ml, dec.digits + before, static_cast<std::size_t>(nsig - before));
  ml += nsig - before;
  char ex[16];
  int el = 0;
  if (!exponent_part(ex, el, x, e, 'E')) return asterisks(out, w);
  assemble_exponent_field(out, w, sign_char(std::signbit(v), sign), false, std::string_view(mant, ml),
                          std::string_view(ex, el));
}

// Gw.d, Gw.dEe: when the value rounded to d significant digits is 0.1 or
// more and below 10^d (or is zero), F editing with d-s decimals (s digits
// before the point) in w-n columns followed by n blanks, n = 4 or e+2, the
// scale factor having no effect; otherwise E editing.
void edit_general(std::string& out, double v, int w, int d, int e, int k, SignMode sign) {
  if (d == 0) throw std::invalid_argument("a real needs Gw.d with d > 0");
  if (!std::isfinite(v)) return edit_nonfinite(out, v, w, sign);
  const double a = std::fabs(v);
  int s;
  if (a == 0) {
    s = 1;
  } else {
    Decimal dec;
    significant_digits(a, d, dec);
    s = dec.exp10;
  }
  if (s < 0 || s > d) return edit_exponent(out, v, w, d, e, k, 'E', sign);
  const int n = e < 0 ? 4 : e + 2;
  const std::size_t start = out.size();
  if (w - n < 1) return asterisks(out, w);
  edit_fixed(out, v, w - n, d - s, 0, sign);
  if (out[start] == '*') {
    out.resize(start);
    return asterisks(out, w);
  }
  out.append(static_cast<std::size_t>(n), ' ');
}

std::string describe(const OutValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, long long>) {
          return "the integer " + std::to_string(x);
        } else if constexpr (std::is_same_v<T, double>) {
          char b[32];
          auto r = std::to_chars(b, b + sizeof b, x);
          return "the real " + std::string(b, r.ptr);
        } else if constexpr (std::is_same_v<T, bool>) {
          return std::string("the logical ") + (x ? "T" : "F");
        } else {
          return "the text '" + std::string(x) + "'";
        }
      },
      v);
}

class Writer {
 public:
  Writer(const Format::Impl& f, std::span<const OutValue> items) : f_(f), items_(items) { rec_.reserve(160); }

  bool has_item() const { return next_ < items_.size(); }

  bool data(const Node& n, const Modes& m) {
    const OutValue& v = items_[next_++];
    const std::size_t size = rec_.size();
    try {
      if (pos_ == size) {
        edit(rec_, n, m, v);
        pos_ = rec_.size();
      } else {
        field_.clear();
        edit(field_, n, m, v);
        put(field_);
      }
    } catch (const std::invalid_argument& e) {
      if (rec_.size() != size) rec_.resize(size);
      const std::string what = e.what();
      if (what.rfind("format ", 0) == 0) throw;
      throw std::invalid_argument("format " + f_.fmt + ": item " + std::to_string(next_) + " (" + describe(v) +
                                  ") in " + n.name() + ": " + what);
    }
    return true;
  }

  bool new_record() {
    out_ += rec_;
    out_ += '\n';
    rec_.clear();
    pos_ = 0;
    return true;
  }

  void literal(const Node& n) { put(n.text); }

  void position(const Node& n) {
    const auto c = static_cast<std::size_t>(n.w);
    switch (n.op) {
      case Op::T: pos_ = c - 1; break;
      case Op::TL: pos_ = pos_ > c ? pos_ - c : 0; break;
      default: pos_ += c; break;  // nX, TRn: blanks only if something follows
    }
  }

  std::string finish() {
    if (out_.empty()) return std::move(rec_);  // one record: no copy
    out_ += rec_;
    return std::move(out_);
  }

 private:
  const Format::Impl& f_;
  std::span<const OutValue> items_;
  std::size_t next_ = 0;
  std::string out_, rec_, field_;
  std::size_t pos_ = 0;

  void put(std::string_view s) {
    if (pos_ > rec_.size()) rec_.append(pos_ - rec_.size(), ' ');
    const std::size_t overlap = std::min(s.size(), rec_.size() - pos_);
    rec_.replace(pos_, overlap, s);
    pos_ += s.size();
  }

  [[noreturn]] void mismatch(const Node& n, const OutValue& v, const char* needs) const {
    throw std::invalid_argument("format " + f_.fmt + ": item " + std::to_string(next_) + " (" + describe(v) +
                                ") does not fit " + n.name() + ", which needs " + needs);
  }

  void edit(std::string& out, const Node& n, const Modes& m, const OutValue& v) const {
    switch (n.op) {
      case Op::I:
        if (const auto* i = std::get_if<long long>(&v)) return edit_integer(out, *i, n.w, n.m, m.sign);
        mismatch(n, v, "an integer");
      case Op::L:
        if (const auto* b = std::get_if<bool>(&v)) return edit_logical(out, *b, n.w);
        mismatch(n, v, "a logical");
      case Op::A:
        if (const auto* s = std::get_if<std::string_view>(&v)) return edit_text(out, *s, n.w);
        mismatch(n, v, "a text");
      case Op::G:
        // G edits integers as Iw, logicals as Lw and text as Aw.
        if (const auto* i = std::get_if<long long>(&v)) return edit_integer(out, *i, n.w, -1, m.sign);
        if (const auto* b = std::get_if<bool>(&v)) return edit_logical(out, *b, n.w);
        if (const auto* s = std::get_if<std::string_view>(&v)) return edit_text(out, *s, n.w);
        break;
      default:
        break;
    }
    double x;
    if (const auto* r = std::get_if<double>(&v)) {
      x = *r;
    } else if (const auto* i = std::get_if<long long>(&v)) {
      x = static_cast<double>(*i);  // an integer written by a real descriptor
    } else {
      mismatch(n, v, "a real");
    }
    edit_real(out, x, n, m.scale, m.sign);
  }
};

}  // namespace

void significant_digits(double a, int n, Decimal& out) {
  out.n = n;
  if (a == 0) {
    std::memset(out.digits, '0', static_cast<std::size_t>(n));
    out.exp10 = 0;
    return;
  }
  char buf[900];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, n - 1);
  int len = 0;
  const char* p = buf;
  for (; p != r.ptr && *p != 'e'; ++p)
    if (*p != '.') out.digits[len++] = *p;
  int x = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, x);
  out.exp10 = x + 1;
}

void edit_integer(std::string& out, long long v, int w, int m, SignMode sign) {
  const unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char digits[32];
  auto r = std::to_chars(digits, digits + sizeof digits, u);
  int nd = static_cast<int>(r.ptr - digits);
  if (m == 0 && v == 0) nd = 0;  // Iw.0 of zero is all blanks
  const int zeros = m > nd ? m - nd : 0;
  const char mark = sign_char(v < 0, sign);
  const int len = (mark ? 1 : 0) + zeros + nd;
  if (w == 0 && len == 0) {
    out += ' ';
    return;
  }
  if (w > 0 && len > w) return asterisks(out, w);
  if (w > len) out.append(static_cast<std::size_t>(w - len), ' ');
  if (mark) out += mark;
  out.append(static_cast<std::size_t>(zeros), '0');
  out.append(digits, static_cast<std::size_t>(nd));
}

void edit_real(std::string& out, double v, const Node& n, int scale, SignMode sign) {
  switch (n.op) {
    case Op::F: return edit_fixed(out, v, n.w, n.d, scale, sign);
    case Op::E: return edit_exponent(out, v, n.w, n.d, n.e, scale, 'E', sign);
    case Op::D: return edit_exponent(out, v, n.w, n.d, n.e, scale, 'D', sign);
    case Op::ES: return edit_scientific(out, v, n.w, n.d, n.e, false, sign);
    case Op::EN: return edit_scientific(out, v, n.w, n.d, n.e, true, sign);
    case Op::G: return edit_general(out, v, n.w, n.d, n.e, scale, sign);
    default: throw std::logic_error("edit_real: not a real edit descriptor");
  }
}

void edit_logical(std::string& out, bool v, int w) {
  if (w > 1) out.append(static_cast<std::size_t>(w - 1), ' ');
  out += v ? 'T' : 'F';
}

void edit_text(std::string& out, std::string_view s, int w) {
  if (w < 0) {
    out.append(s);
  } else if (static_cast<std::size_t>(w) <= s.size()) {
    out.append(s.substr(0, static_cast<std::size_t>(w)));
  } else {
    right_justify(out, s, w);
  }
}

}  // namespace detail

std::string Format::write(std::span<const OutValue> items) const {
  detail::Writer w(*impl_, items);
  detail::walk_format(*impl_, w);
  return w.finish();
}

}  // namespace fortio
