// \brief Conversion of the text of one real number as Fortran input reads it,
// shared by formatted (F, E, D, G) and list-directed input.
#pragma once

#include <string_view>

namespace fortio::detail {

enum class RealText {
  ok,
  bad,           // not a real number
  not_finite,    // names NaN or Infinity, which no input may bring in
  out_of_range,  // beyond the largest finite value of the item's kind
};

// What a formatted field adds to the text: the d of Fw.d, giving the last d
// digits of a number written without a decimal point to the decimals, and
// the scale factor kP, dividing a number written without an exponent by
// 10^k. List-directed input has neither (both zero).
struct ImpliedScale {
  int decimals = 0;
  int scale = 0;
};

// Converts [sign] digits [. digits] [exponent], with at least one digit; the
// exponent is a letter E, D or Q (either case) and an optionally signed
// integer, or a signed integer alone ("1.5+3" is 1500). The text holds no
// blanks: formatted input has removed them (or made them zeros) already.
// The value is the nearest Real (float or double); one too small for the
// smallest subnormal reads as a zero of its sign. On failure `out` keeps
// its value.
template <class Real>
RealText parse_real(std::string_view text, const ImpliedScale& implied, Real& out);

}  // namespace fortio::detail
