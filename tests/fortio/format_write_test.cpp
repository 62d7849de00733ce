// \brief Formatted output: each edit descriptor against values worked out by
// hand from the Fortran editing rules, and tables of formats written by a
// gfortran program with the same format, compared record by record.
#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fortio/format.hpp"
#include "support/gfortran_oracle.hpp"

namespace {

using fortio::format;
using fortio::out_items;
using fortio::OutValue;

struct Case {
  const char* fmt;
  std::vector<OutValue> items;
  const char* expected;
};

void check_table(const std::vector<Case>& table) {
  for (const Case& c : table) {
    EXPECT_EQ(fortio::cached_format(c.fmt).write(c.items), c.expected) << "format " << c.fmt;
  }
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(FormatWrite, integer_fields) {
  check_table({
      {"(I5)", out_items(42), "   42"},
      {"(I5)", out_items(-42), "  -42"},
      {"(I5.3)", out_items(7), "  007"},
      {"(I5.3)", out_items(-7), " -007"},
      {"(I4.0)", out_items(0), "    "},
      {"(I0)", out_items(-123), "-123"},
      {"(I0)", out_items(0), "0"},
      {"(I0.3)", out_items(5), "005"},
      {"(I0)", out_items(LLONG_MIN), "-9223372036854775808"},
      {"(I2)", out_items(123), "**"},
      {"(I2)", out_items(-10), "**"},
      {"(I2.2)", out_items(-1), "**"},
      {"(SP,I4)", out_items(5), "  +5"},
      {"(SP,I0,SS,I3,SP,I3,S,I3)", out_items(5, 6, 7, 8), "+5  6 +7  8"},
  });
}

TEST(FormatWrite, fixed_point_fields) {
  check_table({
      {"(F8.3)", out_items(1.5), "   1.500"},
      {"(F9.3)", out_items(-1234.5678), "-1234.568"},
      {"(F5.2)", out_items(-0.001), "-0.00"},          // a negative value keeps its sign
      {"(F5.2)", out_items(-0.0), "-0.00"},
      {"(F4.2)", out_items(-0.5), "-.50"},             // no room for the optional zero
      {"(F3.2)", out_items(0.5), ".50"},
      {"(F6.2)", out_items(0.125), "  0.12"},          // exact tie: to even
      {"(F6.2)", out_items(0.375), "  0.38"},
      {"(F6.2)", out_items(2.675), "  2.67"},          // binary value below the tie
      {"(F6.2)", out_items(99.995), "100.00"},         // binary value above the tie
      {"(F6.2)", out_items(999.995), "******"},
      {"(F4.1)", out_items(123.4), "****"},
      {"(F0.3)", out_items(0.5), ".500"},
      {"(F0.2)", out_items(12.345), "12.35"},
      {"(F0.0)", out_items(3.7), "4."},
      {"(F0.1)", out_items(-0.04), "-.0"},
      {"(F2.0)", out_items(0.3), "0."},                // at least one digit
      {"(F1.0)", out_items(0.6), "*"},
      {"(F6.1)", out_items(3), "   3.0"},              // an integer written as a real
      {"(F13.1)", out_items(1e10), "10000000000.0"},
  });
  // One column short of the rows above: asterisks.
  EXPECT_EQ(format("(F8.3)", -1234.5678), "********");
  EXPECT_EQ(format("(F12.1)", 1e10), "************");
}

TEST(FormatWrite, exponent_fields) {
  check_table({
      {"(E11.4)", out_items(12345.6), " 0.1235E+05"},
      {"(E10.4)", out_items(12345.6), "0.1235E+05"},
      {"(E9.4)", out_items(12345.6), ".1235E+05"},  // the zero goes when the field is tight
      {"(E8.4)", out_items(12345.6), "********"},
      {"(E11.4)", out_items(-12345.6), "-0.1235E+05"},
      {"(E11.4)", out_items(0.0), " 0.0000E+00"},
      {"(E11.4)", out_items(1e-5), " 0.1000E-04"},
      {"(E11.4)", out_items(0.99996), " 0.1000E+01"},  // rounding carries into the exponent
      {"(E11.4)", out_items(1e200), " 0.1000+201"},    // three exponent digits drop the letter
      {"(E10.3)", out_items(-1e-300), "-0.100-299"},
      {"(E12.4E3)", out_items(1e-200), " 0.1000E-199"},
      {"(E12.5E1)", out_items(12.5), "  0.12500E+2"},
      {"(E12.5E1)", out_items(1.2e10), "************"},  // exponent needs two digits
      {"(E8.3)", out_items(-1.0), "********"},
      {"(D12.4)", out_items(-1.5), " -0.1500D+01"},
      {"(ES12.4)", out_items(12345.6), "  1.2346E+04"},
      {"(ES12.4)", out_items(0.0), "  0.0000E+00"},
      {"(EN12.4)", out_items(12345.6), " 12.3456E+03"},
      {"(EN12.4)", out_items(0.00123), "  1.2300E-03"},
      {"(EN12.3)", out_items(999.9999), "   1.000E+03"},
      {"(SP,E11.4)", out_items(2.5), "+0.2500E+01"},
  });
}

TEST(FormatWrite, scale_factor_on_e_f_d_and_g) {
  check_table({
      {"(1PE12.4)", out_items(12345.6), "  1.2346E+04"},   // d+1 significant digits
      {"(2PE12.4)", out_items(12345.6), "  12.346E+03"},
      {"(5PE12.4)", out_items(12345.6), "  12346.E+00"},
      {"(-1PE12.4)", out_items(12345.6), "  0.0123E+06"},  // d+k significant digits
      {"(-3PE12.4)", out_items(12345.6), "  0.0001E+08"},
      {"(1PD12.4)", out_items(0.5), "  5.0000D-01"},
      {"(1PF8.3)", out_items(1.5), "  15.000"},            // F shows the value times 10^k
      {"(-2PF8.1)", out_items(49.0), "     0.5"},
      {"(-3PF8.1)", out_items(12351.0), "    12.4"},
      {"(1PG12.4)", out_items(1.5), "   1.500    "},      // no effect in G's F form
      {"(1PG12.4)", out_items(1e7), "  1.0000E+07"},
      {"(1PG12.4)", out_items(0.05), "  5.0000E-02"},
      // The scale factor holds to the end of the format and past reversion.
      {"(1PE12.4,F8.3,0PF8.3)", out_items(2.0, 2.0, 2.0), "  2.0000E+00  20.000   2.000"},
      {"(F6.1,1PE11.3)", out_items(1.5, 12345.6, 2.5, 12345.6), "   1.5  1.235E+04\n  25.0  1.235E+04"},
  });
}

TEST(FormatWrite, general_fields_choose_f_or_e_by_magnitude) {
  check_table({
      {"(G12.4)", out_items(0.0), "   0.000    "},
      {"(G12.4)", out_items(1.0), "   1.000    "},
      {"(G12.4)", out_items(0.1), "  0.1000    "},
      {"(G12.4)", out_items(1234.4), "   1234.    "},
      {"(G12.4)", out_items(12345.6), "  0.1235E+05"},
      {"(G12.4)", out_items(9999.5), "  0.1000E+05"},  // rounds to 10^4: E form
      {"(G12.4)", out_items(0.09999), "  0.9999E-01"},
      {"(G12.4)", out_items(0.099996), "  0.1000    "},  // rounds to 0.1: F form
      {"(G10.3)", out_items(999.6), " 0.100E+04"},
      {"(G15.5E3)", out_items(12.5), "    12.500     "},
      {"(G15.5E3)", out_items(1.2e-30), "   0.12000E-029"},
      {"(SP,G12.4)", out_items(1.5), "  +1.500    "},
      {"(G12.4)", out_items(42), "          42"},  // integers as Iw
      {"(G5.1)", out_items(true), "    T"},
      {"(G6.1)", out_items("ab"), "    ab"},
  });
}

TEST(FormatWrite, text_logical_and_nonfinite_fields) {
  check_table({
      {"(A)", out_items("as it stands "), "as it stands "},
      {"(A3)", out_items("abcdef"), "abc"},
      {"(A8)", out_items("xy"), "      xy"},
      {"(L3,L1)", out_items(true, false), "  TF"},
      {"(F10.3)", out_items(inf), "  Infinity"},
      {"(E10.3)", out_items(-inf), " -Infinity"},
      {"(F5.1)", out_items(inf), "  Inf"},
      {"(F4.1)", out_items(-inf), "-Inf"},
      {"(F3.1)", out_items(-inf), "***"},
      {"(G10.3)", out_items(nan), "       NaN"},
      {"(F2.0)", out_items(nan), "**"},
  });
}

TEST(FormatWrite, positioning_records_and_literals) {
  check_table({
      {"(I3,5X)", out_items(1), "  1"},  // positioning past the end writes nothing
      {"(A,T10)", out_items("ab"), "ab"},
      {"(A,T10,A,T2,A)", out_items("abcdef", "x", "Z"), "aZcdef   x"},
      {"(A,TL2,A,TR3,A)", out_items("abc", "X", "Y"), "aXc  Y"},
      {"(A,TL9,A)", out_items("abc", "X"), "Xbc"},  // stops at the left tab limit
      {"(I2,/,I2)", out_items(1, 2), " 1\n 2"},
      {"(I2,2/,I2)", out_items(1, 2), " 1\n\n 2"},
      {"(/,7X,'TD',11X,'WNE',/)", {}, "\n       TD           WNE\n"},
      {"('it''s',1X,\"say \"\"hi\"\"\")", {}, "it's say \"hi\""},
      {"(5HHELLO,I2)", out_items(7), "HELLO 7"},
      {"I3,I3", out_items(1, 2), "  1  2"},  // outer parentheses optional
      {"( 1X , I 3 )", out_items(4), "   4"},  // blanks are not significant
      {"(1x,i2,1pe10.2)", out_items(3, 1.5), "  3  1.50E+00"},
      {"(1X,I2,1X,7(E11.5,1X))", out_items(3, 1.0, 2.0, 3.0), "  3 0.10000E+01 0.20000E+01 0.30000E+01"},
      {"(I3,2X,9(1X,E9.3))", out_items(12, 0.5, -2.0), " 12   0.500E+00 -.200E+01"},
  });
  std::ostringstream os;
  fortio::write(os, "(I2,/,I2)", 1, 2);
  EXPECT_EQ(os.str(), " 1\n 2\n");
}

TEST(FormatWrite, output_ends_at_first_descriptor_without_item) {
  check_table({
      {"('a',I3,'b',I3,'c')", out_items(1), "a  1b"},  // literals before it are written
      {"('a',I3,:,'b',I3,'c')", out_items(1), "a  1"},  // the colon stops at once
      {"('x=',I3)", {}, "x="},
      {"(F8.3,F8.3)", out_items(1.0), "   1.000"},
      {"(I2,3(I2))", out_items(1, 2), " 1 2"},
  });
}

TEST(FormatWrite, reversion_and_nested_groups) {
  check_table({
      // No group: back to the start, a new record each time.
      {"(I3,I3)", out_items(1, 2, 3, 4, 5), "  1  2\n  3  4\n  5"},
      // Back to the last top-level group with its repeat count.
      {"(I3,2(I2,'x'))", out_items(1, 2, 3, 4, 5, 6, 7, 8), "  1 2x 3x\n 4x 5x\n 6x 7x\n 8x"},
      {"(2(I2,2(I3)))", out_items(1, 2, 3, 4, 5, 6, 7, 8, 9), " 1  2  3 4  5  6\n 7  8  9"},
      {"(I1,(I2,'a'),'|',(I2,'b'))", out_items(1, 2, 3, 4, 5), "1 2a| 3b\n 4b\n 5b"},
      {"(3(I2,2(I1,'-')),'!')", out_items(1, 2, 3, 4, 5, 6, 7, 8, 9), " 12-3- 45-6- 78-9-!"},
      {"(*(I2))", out_items(1, 2, 3, 4), " 1 2 3 4"},
  });
}

TEST(FormatWrite, item_of_wrong_type_is_a_programming_error) {
  struct Bad {
    const char* fmt;
    std::vector<OutValue> items;
  };
  const std::vector<Bad> bad = {
      {"(I5,F8.2)", out_items(1, "text")},
      {"(I5)", out_items(1.5)},
      {"(A)", out_items(true)},
      {"(L2)", out_items(1)},
      {"(I3)", out_items("7")},
  };
  for (const Bad& b : bad) {
    try {
      (void)fortio::cached_format(b.fmt).write(b.items);
      ADD_FAILURE() << b.fmt << " accepted a wrong item";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(b.fmt), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("item"), std::string::npos) << e.what();
    }
  }
  try {
    (void)format("(I5,F8.2)", 1, "text");
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("item 2 (the text 'text')"), std::string::npos) << e.what();
  }
  // Fields that Fortran cannot fill: a scale factor leaving no digit, G
  // with no significant digit for a real.
  for (const char* fmt : {"(-4PE12.4)", "(6PE12.4)", "(G10.0)"}) {
    try {
      (void)format(fmt, 1.5);
      ADD_FAILURE() << fmt << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(fmt), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(format("(G10.0)", 7), "         7");
  // Items left but nothing in the format to write them with.
  EXPECT_THROW((void)format("('abc')", 1), std::invalid_argument);
  EXPECT_THROW((void)format("(I3,('x'))", 1, 2), std::invalid_argument);
}

TEST(FormatWrite, bad_formats_throw_naming_format_and_position) {
  for (const char* fmt : {"(I)", "(F8)", "(E10)", "(I3", "(I3))", "(0I3)", "(Q5)", "('abc)", "(2'x')",
                           "(A0)", "(E0.3)", "(T0)", "(1PX3)", "(I3.4)", "(*I3)", "(*('x'))"}) {
    try {
      fortio::Format f(fmt);
      ADD_FAILURE() << fmt << " was accepted";
    } catch (const std::invalid_argument& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(fmt), std::string::npos) << what;
      EXPECT_NE(what.find("position"), std::string::npos) << what;
    }
  }
}

TEST(FormatWrite, cached_formats_are_parsed_once_and_shared_between_threads) {
  const fortio::Format& a = fortio::cached_format("(I7,F9.2)");
  const fortio::Format& b = fortio::cached_format(std::string("(I7,") + "F9.2)");
  EXPECT_EQ(&a, &b);
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        const std::string fmt = "(I" + std::to_string(3 + (i + t) % 20) + ")";
        const std::string s = format(fmt, i);
        if (s.size() != static_cast<std::size_t>(3 + (i + t) % 20) || std::stoi(s) != i) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// ---------------------------------------------------------------------------
// Against gfortran: each format of the table is written by a Fortran program
// with the same values; the records must agree.

std::string fortran_string(std::string_view s) {
  // A double-quoted Fortran literal, split over continuation lines.
  std::string out = "\"";
  int col = 0;
  for (char c : s) {
    if (col++ > 50) {
      out += "\" // &\n  \"";
      col = 0;
    }
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string fortran_value(const OutValue& v) {
  if (const auto* i = std::get_if<long long>(&v)) {
    const bool small = *i >= INT_MIN && *i <= INT_MAX;
    if (*i == INT_MIN) return "(-2147483647-1)";
    return std::to_string(*i) + (small ? "" : "_8");
  }
  if (const auto* b = std::get_if<bool>(&v)) return *b ? ".true." : ".false.";
  if (const auto* s = std::get_if<std::string_view>(&v)) return fortran_string(*s);
  const double x = std::get<double>(v);
  if (std::isnan(x)) return "ieee_value(1d0, ieee_quiet_nan)";
  if (std::isinf(x)) return x > 0 ? "ieee_value(1d0, ieee_positive_inf)" : "ieee_value(1d0, ieee_negative_inf)";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string t(buf, r.ptr);
  t[t.find('e')] = 'd';
  return t;
}

// One program writing every case with its format, cases separated by a
// marker record; returns the output of each case.
std::vector<std::string> oracle_records(const std::vector<Case>& table) {
  std::string src = "program oracle\n  use ieee_arithmetic\n  implicit none\n";
  for (const Case& c : table) {
    src += "  write(*, " + fortran_string(c.fmt) + ")";
    for (std::size_t i = 0; i < c.items.size(); ++i) src += std::string(i ? ", &\n    " : " &\n    ") + fortran_value(c.items[i]);
    src += "\n  write(*, '(A)') '@@'\n";
  }
  src += "end program oracle\n";
  const auto out = testsupport::run_fortran(src);
  std::vector<std::string> cases;
  std::string current;
  std::istringstream in(*out);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "@@") {
      if (!current.empty()) current.pop_back();
      cases.push_back(current);
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  return cases;
}

TEST(FormatWriteOracle, tables_agree_with_gfortran) {
  SKIP_WITHOUT_GFORTRAN();
  const std::vector<Case> table = {
      {"(I4,1X,I5,1X,E12.4,2I6,3E16.8)", out_items(12, -345, 6.02214076e23, 7, -8, 1.0 / 3, -2.0 / 3, 1e-30), ""},
      {"(1X,I2,1X,7(E11.5,1X))", out_items(3, 1.0, 2.5e-7, -3.75e12, 0.0, 9.99999e-1, 1e99, 1e100, 4.0, 5.0), ""},
      {"(F8.1,1X,F5.3,1X,E10.4,2(1X,E8.2),1X,F6.3,1X,3(F6.3))",
       out_items(45000.0, 3.95, 18.5, 2.3e-6, 2650.0, 0.1, 1.0, 0.85, 0.995), ""},
      {"(I3,2X,9(1X,E9.3))", out_items(41, 1e4, 2e-3, -3.5, 4.4444, 0.0, -0.0, 7e-100, 8e100, 9.9996), ""},
      {"(/,7X,'TD',11X,'WNE',10X,'RG',9X,'VG',9X,'RHOG',8X,'TEMPG',7X,'TAUROS',/)", {}, ""},
      {"(3(F6.3))", out_items(0.8, 1.0, 0.567), ""},
      {"(I0,1X,I0,1X,I0,'|',I6.4,I3.0,I0.0)", out_items(0, -2147483647, 99, -5, 0, 0), ""},
      {"(F10.3,F10.0,F6.2,F4.2,F3.2,F5.1,F0.3,F0.0,F0.1)",
       out_items(-1234.5675, 0.5, 0.125, -0.999, 0.005, -0.04, 123.0005, -0.5, 0.25), ""},
      {"(E11.4,E10.4,E9.4,E12.4E3,E11.4,D12.4,E9.2E1)",
       out_items(12345.6, 12345.6, 12345.6, 1e-200, 1e200, -1.5, 3e-9), ""},
      {"(ES12.4,ES10.2,EN12.4,EN12.4,EN12.3,EN10.1)", out_items(12345.6, -0.0, 12345.6, -0.00123, 999.9999, 1e-7), ""},
      {"(1PE12.4,2PE12.4,-1PE12.4,0PE12.4,1PD11.3)", out_items(12345.6, 12345.6, 12345.6, 12345.6, -0.0625), ""},
      {"(1P,F8.3,E12.4,0P,F8.3,-2P,F9.4,E11.4)", out_items(2.0, 2.0, 2.0, 123.456, 123.456), ""},
      {"(G12.4,G12.4,G12.4,G12.4,G12.4,G12.4)", out_items(0.0, 1.0, 12345.6, 0.01, 0.09999, 9999.5), ""},
      {"(G12.5,G12.5,G12.5,G12.5,G12.5)", out_items(99999.4, 99999.6, 0.1, 0.099999, -1234.5), ""},
      {"(1PG12.4,1PG12.4,G15.5E3,G15.5E3,SP,G10.3)", out_items(1.5, 1e7, 12.5, 1.2e-30, 999.6), ""},
      {"(G12.4,G6.3,G5.2)", out_items(42, true, "xyz"), ""},
      {"(A,A3,A8,L3,L1,'|')", out_items("text ", "abcdef", "xy", true, false), ""},
      {"(F10.3,E10.3,G10.3,F5.1,F4.1,ES11.3)", out_items(inf, -inf, nan, inf, -inf, nan), ""},
      {"(I3,I3)", out_items(1, 2, 3, 4, 5), ""},
      {"(I3,2(I2,'x'))", out_items(1, 2, 3, 4, 5, 6, 7, 8), ""},
      {"(2(I2,2(I3)))", out_items(1, 2, 3, 4, 5, 6, 7, 8, 9), ""},
      {"(I1,(I2,'a'),'|',(I2,'b'))", out_items(1, 2, 3, 4, 5), ""},
      {"('a',I3,'b',I3,'c')", out_items(1), ""},
      {"('a',I3,:,'b',I3,'c')", out_items(1), ""},
      {"(A,T10,A,T2,A)", out_items("abcdef", "x", "Z"), ""},
      {"(A,TL2,A,TR3,A,5X)", out_items("abc", "X", "Y"), ""},
      {"(A,5X,'z',T3,'y')", out_items("ab"), ""},
      {"(I2,/,I2,2/,'end')", out_items(1, 2), ""},
      {"(SP,I3,F6.2,SS,I3,E11.3)", out_items(4, 1.0, 5, 6.0), ""},
      {"(F6.1,1PE11.3)", out_items(1.5, 12345.6, 2.5, 12345.6), ""},
      {"(F6.2,F6.2,F6.2,F8.3,F8.3)", out_items(999.995, 99.995, 9.995, 0.0625, 2.0005), ""},
      {"(E10.2,E10.1,ES9.1,G10.2,EN10.1,1PE10.2)", out_items(0.125, 0.25, 0.125, 0.125, 2.25, 0.0125), ""},
      {"(E14.6,E14.6,E14.6)", out_items(4.9406564584124654e-324, 1.7976931348623157e308, 2.2250738585072014e-308), ""},
  };
  const std::vector<std::string> expected = oracle_records(table);
  ASSERT_EQ(expected.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(fortio::cached_format(table[i].fmt).write(table[i].items), expected[i]) << "format " << table[i].fmt;
  }
}

}  // namespace
