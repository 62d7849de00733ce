// \brief List-directed output: layouts worked out from gfortran's rules,
// lines compared with a gfortran program, and reals that read back exactly.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/format.hpp"
#include "support/gfortran_oracle.hpp"

namespace {

using fortio::list_record;
using fortio::out_items;
using fortio::OutValue;

// Records are compared character for character, trailing blanks included. An empty item list gives
// an empty record, without even the leading blank.
TEST(ListWrite, layouts_of_integers_reals_logicals_and_text) {
  struct Case {
    std::vector<OutValue> items;
    const char* expected;
  };
  // In the last pair of integers -2147483648 fills its 11 columns, while 2147483648 is past the
  // 32-bit range and stands right-justified in 20 columns after the separating blank.
  const std::vector<Case> table = {
      // A leading blank; the integer in 11 columns after a separating blank.
      {out_items("RESTORE: ", 41, " depth points in OCCSEQ"), " RESTORE:           41  depth points in OCCSEQ"},
      // Reals as G25.17 with 1P: F form (17 significant digits, 5 trailing
      // blanks) between 0.1 and 10^17, otherwise d.(16 digits)E+ddd.
      {out_items(1.0, -2.5e-300, 7), "   1.0000000000000000       -2.5000000000000000E-300           7"},
      {out_items(0.5), "  0.50000000000000000     "},
      {out_items(-0.0), "  -0.0000000000000000     "},
      {out_items(1e16), "   10000000000000000.     "},
      {out_items(1e17), "   1.0000000000000000E+017"},
      {out_items(0.00390625), "   3.9062500000000000E-003"},
      // Two texts in a row get no blank between them; logicals are T and F.
      {out_items(true, false, "a", "b", 1), " T F ab           1"},
      {out_items("abc"), " abc"},
      {out_items(-2147483647 - 1, 2147483648LL), " -2147483648           2147483648"},
      {{}, ""},
  };
  for (const auto& c : table) EXPECT_EQ(list_record(c.items), c.expected);
  std::ostringstream os;
  // write_list ends the record with a newline, which list_record leaves out.
  fortio::write_list(os, "N =", 3);
  EXPECT_EQ(os.str(), " N =           3\n");
}

TEST(ListWrite, reals_read_back_to_the_same_value) {
  std::mt19937_64 rng(12345);
  // Doubles near 0.1 lie about 1.39e-17 apart, so 0.1 - 1e-17 rounds to the one just below 0.1. It
  // and 9.999999999999999e16 sit just outside and just inside the range of the F form.
  std::vector<double> values = {0.1, 1.0 / 3, 2.0 / 3, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                                0.1 - 1e-17, 9.999999999999999e16, 123456789012345678.0, -1e-5};
  for (int i = 0; i < 2000; ++i) {
    double x;
    const std::uint64_t bits = rng();
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x)) values.push_back(x);
    // The shift leaves 53 bits, which a double holds exactly; scaling by 2^-60 to 2^59 gives
    // ordinary magnitudes, which random bit patterns seldom hit.
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 60));
  }
  for (double x : values) {
    const std::string line = list_record(out_items(x));
    const double back = std::strtod(line.c_str(), nullptr);
    // Comparing the bytes tells -0.0 from 0.0, which == would not.
    EXPECT_EQ(std::memcmp(&back, &x, sizeof x), 0) << line << " from " << x;
    // One leading blank and the 25 columns of the field, in F and E form alike.
    EXPECT_EQ(line.size(), 26u) << line;
  }
}

// Writes an item as a Fortran expression. Integers get no kind suffix, so they must fit a default
// integer, and text must hold no apostrophe, since one would end the literal.
std::string fortran_value(const OutValue& v) {
  if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? ".true." : ".false.";
  if (const auto* s = std::get_if<std::string_view>(&v)) return "'" + std::string(*s) + "'";
  const double x = std::get<double>(v);
  if (std::isinf(x)) return x > 0 ? "ieee_value(1d0, ieee_positive_inf)" : "ieee_value(1d0, ieee_negative_inf)";
  if (std::isnan(x)) return "ieee_value(1d0, ieee_quiet_nan)";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string t(buf, r.ptr);
  // The d makes the literal double precision: 0.1 becomes 1d-01. With e gfortran would round it to
  // single precision first.
  t[t.find('e')] = 'd';
  return t;
}

TEST(ListWriteOracle, lines_agree_with_gfortran) {
  SKIP_WITHOUT_GFORTRAN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<OutValue>> table = {
      out_items("RESTORE: ", 41, " depth points in OCCSEQ"),
      out_items(1.0, -2.5e-300, 7),
      out_items(true, false, "a", "b", 1, 2),
      out_items(0.1, 1.0e10, 1.0e-5, 123456789.0, 0.0, -0.0),
      out_items(1e16, 1e15, 0.1 - 1e-17, 1e17, 99999999999999984.0, 0.09999999999999999),
      out_items("x", true, 3.0, "y", -17, "z"),
      out_items(1.0e100, 1.0e-100, 1e-300, 5e-324, 1.7976931348623157e308),
      out_items(2147483647, -2147483647, 0, -1),
      out_items(2.0 / 3, -1.0 / 3, 6.02214076e23, 1.380649e-16, 2.99792458e10),
      out_items(inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1),
      out_items("FINAL FIELDS :"),
      out_items(" QINF  Q0   GAMMA"),
  };
  // One program prints the whole table, one record per row, so the compiler runs once.
  // ieee_arithmetic supplies ieee_value for the infinities and NaN.
  std::string src = "program oracle\n  use ieee_arithmetic\n  implicit none\n";
  for (const auto& items : table) {
    src += "  write(*,*)";
    // Putting each item on its own continuation line keeps the source lines short of the free-form
    // length limit.
    for (std::size_t i = 0; i < items.size(); ++i) src += std::string(i ? ", &\n    " : " &\n    ") + fortran_value(items[i]);
    src += "\n";
  }
  src += "end program oracle\n";
  const auto out = testsupport::run_fortran(src);
  std::istringstream in(*out);
  std::string line;
  for (const auto& items : table) {
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(list_record(items), line);
  }
}

}  // namespace
