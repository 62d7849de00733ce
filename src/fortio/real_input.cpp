// \brief The one conversion of real-number text for formatted and
// list-directed input: the mantissa and exponent forms of Fortran, implied
// decimals and scale factor, correctly rounded to float or double.
#include "fortio/real_input.hpp"

#include <charconv>
#include <string>
#include <system_error>

namespace fortio::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool names_nan_or_infinity(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.size() < 3) return false;
  const std::string head{to_lower(s[0]), to_lower(s[1]), to_lower(s[2])};
  return head == "nan" || head == "inf";
}

}  // namespace

template <class Real>
RealText parse_real(std::string_view s, const ImpliedScale& implied, Real& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t int_begin = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  const std::string_view int_digits = s.substr(int_begin, i - int_begin);
  std::string_view frac_digits;
  const bool point = i < s.size() && s[i] == '.';
  if (point) {
    const std::size_t frac_begin = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_digits = s.substr(frac_begin, i - frac_begin);
  }
  bool bad = int_digits.empty() && frac_digits.empty();
  const bool has_exponent = !bad && i < s.size();
  long exponent = 0;
  if (has_exponent) {
    const char c = to_lower(s[i]);
    if (c == 'e' || c == 'd' || c == 'q')
      ++i;
    else if (c != '+' && c != '-')
      bad = true;
    bool exp_negative = false;
    if (!bad && i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    const std::size_t exp_begin = i;
    while (i < s.size() && is_digit(s[i])) {
      // Saturate: far beyond the range of any real, the outcome is the same.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (i == exp_begin) bad = true;
    if (exp_negative) exponent = -exponent;
  }
  if (bad || i != s.size()) return names_nan_or_infinity(s) ? RealText::not_finite : RealText::bad;
  if (!point) exponent -= implied.decimals;
  if (!has_exponent) exponent -= implied.scale;

  std::string normal;
  normal.reserve(s.size() + 16);
  if (negative) normal += '-';
  normal.append(int_digits.empty() ? std::string_view("0") : int_digits);
  if (!frac_digits.empty()) {
    normal += '.';
    normal.append(frac_digits);
  }
  normal += 'e';
  normal += std::to_string(exponent);
  Real value{};
  const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Out of range towards zero underflows to zero, as the run-time library
    // reads it; towards infinity it is refused. Which way is told by the
    // decimal exponent of the leading significant digit.
    const std::string digits = std::string(int_digits) + std::string(frac_digits);
    const std::size_t lead = digits.find_first_not_of('0');
    const long lead_exponent = static_cast<long>(int_digits.size()) - 1 - static_cast<long>(lead) + exponent;
    if (lead != std::string::npos && lead_exponent >= 0) return RealText::out_of_range;
    out = negative ? -Real(0) : Real(0);
    return RealText::ok;
  }
  if (ec != std::errc() || end != normal.data() + normal.size()) return RealText::bad;
  out = value;
  return RealText::ok;
}

template RealText parse_real<double>(std::string_view, const ImpliedScale&, double&);
template RealText parse_real<float>(std::string_view, const ImpliedScale&, float&);

}  // namespace fortio::detail
