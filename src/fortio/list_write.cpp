// \brief List-directed output in gfortran's layout: a leading blank, blanks
// between items (none between two texts), integers in 11 columns (20 beyond
// the default integer range), double precision reals with 17 significant
// digits so that they read back to the same value, logicals as T or F.
#include <cmath>
#include <limits>
#include <sstream>
#include <variant>

#include "fortio/format_impl.hpp"

namespace fortio {

std::string number_text(double v) {
  std::ostringstream s;
  s.precision(6);
  s << v;
  return s.str();
}

namespace {

// A double precision real as gfortran lists it: G25.17E3 with scale factor
// 1, where the exponent form keeps 17 significant digits (one before the
// point, sixteen after).
void list_real(std::string& out, double v) {
  constexpr int w = 25, d = 17, e = 3;
  if (!std::isfinite(v)) {
    detail::Node n;
    n.op = detail::Op::F;
    n.w = w;
    n.d = 0;
    detail::edit_real(out, v, n, 0, detail::SignMode::Processor);
    return;
  }
  const double a = std::fabs(v);
  int s = 1;
  if (a != 0) {
    detail::Decimal dec;
    detail::significant_digits(a, d, dec);
    s = dec.exp10;
  }
  detail::Node n;
  if (s >= 0 && s <= d) {
    n.op = detail::Op::F;
    n.w = w - (e + 2);
    n.d = d - s;
    detail::edit_real(out, v, n, 0, detail::SignMode::Processor);
    out.append(e + 2, ' ');
  } else {
    n.op = detail::Op::ES;
    n.w = w;
    n.d = d - 1;
    n.e = e;
    detail::edit_real(out, v, n, 0, detail::SignMode::Processor);
  }
}

}  // namespace

std::string list_record(std::span<const OutValue> items) {
  std::string out;
  bool previous_text = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const OutValue& v = items[i];
    const bool text = std::holds_alternative<std::string_view>(v);
    if (i == 0 || !(text && previous_text)) out += ' ';
    previous_text = text;
    if (const auto* s = std::get_if<std::string_view>(&v)) {
      out.append(*s);
    } else if (const auto* b = std::get_if<bool>(&v)) {
      out += *b ? 'T' : 'F';
    } else if (const auto* n = std::get_if<long long>(&v)) {
      const bool default_kind =
          *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max();
      detail::edit_integer(out, *n, default_kind ? 11 : 20, -1, detail::SignMode::Processor);
    } else {
      list_real(out, std::get<double>(v));
    }
  }
  return out;
}

}  // namespace fortio
