// \brief Formatted input: fields cut from fixed columns and converted by the
// edit descriptors, with the values worked out by hand from the Fortran
// input rules, errors and end of file, and a gfortran program reading the
// same records.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fortio/format.hpp"
#include "support/gfortran_oracle.hpp"

namespace {

using fortio::IoStatus;
using fortio::TextInput;

// Every reader made here carries the name "data.txt", which the error tests look for in messages.
// The reader keeps its position, so successive reads on one object continue at the next record.
TextInput input(const std::string& text) { return TextInput::from_string(text, "data.txt"); }

TEST(FormatRead, implied_decimals_explicit_points_and_exponents) {
  struct Case {
    const char* fmt;
    const char* field;
    double expected;
  };
  // The scale factor applies only where the field has no exponent: under 1P "    12.5  " gives
  // 12.5 / 10 = 1.25, while "1.5E+01" stays 15. With -2P the division by 10^-2 turns 12.5 into
  // 1250.
  const std::vector<Case> table = {
      {"(F10.3)", "      1234", 1.234},     // no point: the last d digits are decimals
      {"(F10.3)", "    1.5   ", 1.5},       // a point overrides d
      {"(F10.3)", "   -1234  ", -1.234},    // blanks ignored
      {"(F10.0)", "      1234", 1234.0},
      {"(E12.3)", "     -1234-2", -1.234e-2},  // implied decimals, exponent by its sign
      {"(E12.3)", "   1.5d2    ", 150.0},
      {"(D12.3)", "  2.5E+003  ", 2500.0},
      {"(F8.2)", "  1.5e-3", 1.5e-3},
      {"(F8.2)", "   .25  ", 0.25},
      {"(F8.2)", "   +7.  ", 7.0},
      {"(G10.3)", "      1234", 1.234},
      {"(F10.3)", "          ", 0.0},       // an all-blank field is zero
      {"(1PF10.3)", "    12.5  ", 1.25},      // kP divides by 10^k without an exponent
      {"(1PE10.3)", "   1.5E+01", 15.0},      // but not with one
      {"(-2PF10.3)", "    12.5  ", 1250.0},
      {"(F20.17)", "0.10000000000000001", 0.1},
  };
  for (const Case& c : table) {
    // No case expects -99, so a read that reports success without storing anything still fails,
    // even for the blank field that should give 0.
    double x = -99;
    auto in = input(std::string(c.field) + "\n");
    const IoStatus st = fortio::read(in, c.fmt, x);
    ASSERT_TRUE(st.ok()) << c.fmt << " '" << c.field << "': " << st.message;
    EXPECT_DOUBLE_EQ(x, c.expected) << c.fmt << " '" << c.field << "'";
  }
}

TEST(FormatRead, integers_blanks_logicals_and_text) {
  int i = 0, j = 0, k = 0;
  long long big = 0;
  // Each logical starts as the opposite of what its field holds, so a read that leaves one
  // untouched is caught.
  bool l1 = false, l2 = true, l3 = false;
  std::string s, rest;
  auto in = input(" 1 2  1 2\n-9223372036854775808  7\n .TRUE.abcdef   F  t\n  12  tail of line  \n");
  // BZ and BN take neither columns nor variables. The first five columns " 1 2 " become 01020 for
  // j. The record has only nine characters, so the second field " 1 2" is padded with a blank,
  // which BN ignores, and i is 12.
  ASSERT_TRUE(fortio::read(in, "(BZ,I5,BN,I5)", j, i).ok());
  EXPECT_EQ(j, 1020);  // under BZ blanks are zeros
  EXPECT_EQ(i, 12);    // otherwise they are ignored
  // The 20 characters hold the sign and 19 digits of the smallest long long. Its magnitude does
  // not fit the positive range, so converting the digits first and negating afterwards would
  // overflow.
  ASSERT_TRUE(fortio::read(in, "(I20,I4)", big, k).ok());
  EXPECT_EQ(big, std::numeric_limits<long long>::min());
  EXPECT_EQ(k, 7);
  ASSERT_TRUE(fortio::read(in, "(L5,A8,L4,L3)", l1, s, l2, l3).ok());
  EXPECT_TRUE(l1);  // ".TRU": period, T, rest ignored
  EXPECT_EQ(s, "E.abcdef");
  EXPECT_FALSE(l2);
  EXPECT_TRUE(l3);
  ASSERT_TRUE(fortio::read(in, "(I4,A)", i, rest).ok());
  EXPECT_EQ(i, 12);
  EXPECT_EQ(rest, "  tail of line  ");  // A without a width: the rest of the record
}

// The record ends with the I5 field, so the other two lie wholly beyond it: the number reads as
// blank, hence zero, and the text still gets its full width of six blanks.
TEST(FormatRead, short_records_are_padded_with_blanks) {
  int i = -1;
  double x = -1;
  std::string s;
  auto in = input("   12\n");
  ASSERT_TRUE(fortio::read(in, "(I5,F10.3,A6)", i, x, s).ok());
  EXPECT_EQ(i, 12);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(s, "      ");
}

TEST(FormatRead, positions_records_reversion_and_commas) {
  int a = 0, b = 0, c = 0;
  auto in = input("123456\n  1\n  2\n  3  4\n  5  6\n  7\n1,2,\n1.5,-3\nnext\n");
  // T1 goes back to column 1, so I2 rereads "12" from columns that I3 has already used. TR1 then
  // skips column 3 and I1 takes the "4" in column 4.
  ASSERT_TRUE(fortio::read(in, "(I3,T1,I2,TR1,I1)", a, b, c).ok());
  EXPECT_EQ(a, 123);
  EXPECT_EQ(b, 12);
  EXPECT_EQ(c, 4);
  ASSERT_TRUE(fortio::read(in, "(I3,/,I3)", a, b).ok());  // "/" moves to the next record
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  std::vector<int> v(5);
  // The size of the vector sets the number of items. Five values at two per record use three
  // records, and the read ends in the middle of the format with the second I3 unused.
  ASSERT_TRUE(fortio::read(in, "(2I3)", v).ok());  // reversion: a new record each time
  EXPECT_EQ(v, (std::vector<int>{3, 4, 5, 6, 7}));
  ASSERT_TRUE(fortio::read(in, "(2I5)", a, b).ok());  // a comma ends a field early
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  double x = 0;
  float y = 0;
  ASSERT_TRUE(fortio::read(in, "(F10.2,F10.2)", x, y).ok());
  EXPECT_EQ(x, 1.5);
  // The field "-3" has no point, so F10.2 takes both decimals from it: -3 / 100.
  EXPECT_EQ(y, -0.03f);  // implied decimals
  std::string s;
  ASSERT_TRUE(fortio::read(in, "(A4)", s).ok());
  EXPECT_EQ(s, "next");
  // Nine records have been used by now. A read above that took one too many or too few would show
  // here as well as in the values.
  EXPECT_EQ(in.line_number(), 9);
}

TEST(FormatRead, each_read_consumes_whole_records) {
  int a = 0;
  auto in = input("  1  2  3\n  4\n");
  ASSERT_TRUE(fortio::read(in, "(I3)", a).ok());
  EXPECT_EQ(a, 1);
  ASSERT_TRUE(fortio::read(in, "(I3)", a).ok());
  EXPECT_EQ(a, 4);
  // No items: still one record.
  auto in2 = input("skip\n  9\n");
  // Without this read using up "skip", the next one would try to convert that word as an integer.
  ASSERT_TRUE(fortio::read(in2, "(I3)").ok());
  ASSERT_TRUE(fortio::read(in2, "(I3)", a).ok());
  EXPECT_EQ(a, 9);
}

TEST(FormatRead, non_number_is_an_error_naming_file_line_columns_and_descriptor) {
  struct Case {
    const char* fmt;
    const char* record;
    const char* where;
  };
  // The columns are those of the whole field within the record, not of the offending character. In
  // the 2X row they run to 12 although the record has only 10 characters. A blank logical is an
  // error, unlike a blank number, which reads as zero.
  const std::vector<Case> table = {
      {"(I5)", "  x1 ", "columns 1-5"},
      {"(I3,I5)", "  1  1.5", "columns 4-8"},
      {"(F8.2)", "   1.5E ", "columns 1-8"},
      {"(2X,E10.3)", "  1.0E+1.5", "columns 3-12"},
      {"(F8.2)", "  1-2-3 ", "columns 1-8"},
      {"(F8.2)", "     NaN", "columns 1-8"},  // no NaN enters silently
      {"(L3)", "  X", "columns 1-3"},
      {"(L3)", "   ", "columns 1-3"},
      {"(I12)", " 99999999999", "columns 1-12"},  // beyond a default integer
      {"(F8.1)", "  1e999 ", "columns 1-8"},
  };
  for (const Case& c : table) {
    auto in = input(std::string("first\n") + c.record + "\n");
    std::string skip;
    ASSERT_TRUE(fortio::read(in, "(A)", skip).ok());
    int i = 0, j = 0;
    double x = 0;
    bool l = false;
    IoStatus st;
    const std::string fmt = c.fmt;
    if (fmt[1] == 'I' && fmt.size() > 5) st = fortio::read(in, c.fmt, i, j);
    else if (fmt[1] == 'I') st = fortio::read(in, c.fmt, i);
    else if (fmt[1] == 'L') st = fortio::read(in, c.fmt, l);
    else st = fortio::read(in, c.fmt, x);
    EXPECT_TRUE(st.error()) << c.fmt << " '" << c.record << "'";
    EXPECT_EQ(st.code, IoStatus::ERROR);
    EXPECT_NE(st.message.find("data.txt"), std::string::npos) << st.message;
    EXPECT_NE(st.message.find("line 2"), std::string::npos) << st.message;
    EXPECT_NE(st.message.find(c.where), std::string::npos) << st.message;
  }
  auto in = input("  x1 \n");
  int i = 0;
  const IoStatus st = fortio::read(in, "(I5)", i);
  EXPECT_NE(st.message.find("I5"), std::string::npos) << st.message;
  // The field is quoted with its blanks, exactly as cut from the record.
  EXPECT_NE(st.message.find("\"  x1 \""), std::string::npos) << st.message;
}

TEST(FormatRead, end_of_file_names_file_and_line) {
  int a = 0, b = 0;
  auto in = input("   42\n");
  // The value is stored before the slash runs out of records, so a holds 42 although the read as a
  // whole reports end of file.
  IoStatus st = fortio::read(in, "(I5,/)", a);  // "/" needs a second record
  EXPECT_TRUE(st.end_of_file());
  EXPECT_EQ(st.code, -1);
  EXPECT_EQ(a, 42);
  EXPECT_NE(st.message.find("data.txt"), std::string::npos) << st.message;
  // The line named is the last one that exists, not the one that was sought.
  EXPECT_NE(st.message.find("line 1"), std::string::npos) << st.message;
  st = fortio::read(in, "(I5)", b);
  EXPECT_TRUE(st.end_of_file());
  auto empty = input("");
  EXPECT_TRUE(fortio::read(empty, "(I5)", a).end_of_file());
  // Opening a file that does not exist is not reported by the constructor. The first read returns
  // it as an error, distinct from end of file.
  TextInput missing(std::filesystem::path("/nonexistent/corvane/file.txt"));
  st = fortio::read(missing, "(I5)", a);
  EXPECT_TRUE(st.error());
  EXPECT_NE(st.message.find("/nonexistent/corvane/file.txt"), std::string::npos) << st.message;
}

// A mismatch between descriptor and variable, or a literal in an input format, throws instead of
// returning a status, because it lies in the calling code and not in the data.
TEST(FormatRead, variable_of_wrong_type_is_a_programming_error) {
  double x = 0;
  int i = 0;
  std::string s;
  auto in = input("    12\n    12\n    12\n    12\n");
  EXPECT_THROW((void)fortio::read(in, "(I5)", x), std::invalid_argument);
  EXPECT_THROW((void)fortio::read(in, "(F5.1)", i), std::invalid_argument);
  EXPECT_THROW((void)fortio::read(in, "(A5)", i), std::invalid_argument);
  EXPECT_THROW((void)fortio::read(in, "('x',I5)", i), std::invalid_argument);
}

// gfortran reads the same records with the same formats and lists what it
// read; the values this reader gets, listed the same way, must agree.
TEST(FormatReadOracle, values_agree_with_gfortran) {
  SKIP_WITHOUT_GFORTRAN();
  struct Case {
    const char* fmt;
    const char* record;
    const char* kinds;  // one letter per item: i integer, x double, l logical, s text of 8
  };
  // The letters in kinds must match the data descriptors in number and order, with at most four of
  // one kind, the size of the arrays on both sides. For example, 3X,A8 takes columns 4-11, TL3
  // steps back to column 9, and I2 reads "12" again from inside the text.
  const std::vector<Case> table = {
      {"(I5,F10.3)", "   12      1234", "ix"},
      {"(I5,F10.3)", "  -7  12.5e1", "ix"},
      {"(F10.3,E12.3)", " 1.5d2     -1234-2", "xx"},
      {"(2I3)", "1,2", "ii"},
      {"(L5,A8)", " .TRUE.abc", "ls"},
      {"(1PF10.3,1PE10.3)", "    12.5      1.5", "xx"},
      {"(-1PF10.3,F10.3)", "    12.5     125", "xx"},
      {"(F10.2)", "  1.5+3", "x"},
      {"(I3,T1,I2,TR1,I1)", "123456", "iii"},
      {"(BZ,I5,BN,I5)", " 1 2  1 2", "ii"},
      {"(F8.3,F8.3,F8.3)", "  1 2 3 -.0005 1.23456789", "xxx"},
      {"(E15.7,D15.7)", "  0.1234567E+05-0.9999999D-300", "xx"},
      {"(G10.3,G5.1,G8.0,G6.2)", "   12.5e+1  .F.12345678  1234", "xlsx"},
      {"(F25.17,E25.17)", "      0.10000000000000001  2.2250738585072014E-308", "xx"},
      {"(3X,A8,TL3,I2)", "abcdefgh12k", "si"},
      {"(F6.2)", "1.5,", "x"},
  };
  std::string src =
      "program oracle\n  implicit none\n  integer :: i(4)\n  double precision :: x(4)\n"
      "  logical :: l(4)\n  character(len=8) :: s(4)\n";
  std::string stdin_text;
  for (const Case& c : table) {
    std::string items;
    int ni = 0, nx = 0, nl = 0, ns = 0;
    // Items are numbered separately for each kind, from 1 as Fortran arrays are: "xlsx" becomes
    // x(1), l(1), s(1), x(2).
    for (const char* k = c.kinds; *k; ++k) {
      if (!items.empty()) items += ", ";
      switch (*k) {
        case 'i': items += "i(" + std::to_string(++ni) + ")"; break;
        case 'x': items += "x(" + std::to_string(++nx) + ")"; break;
        case 'l': items += "l(" + std::to_string(++nl) + ")"; break;
        default: items += "s(" + std::to_string(++ns) + ")"; break;
      }
    }
    // Each row adds one read and one write, so row n uses input line n and prints output line n. A
    // format that took several records would shift all later rows. The format stands between
    // apostrophes in the Fortran source, so it cannot contain a plain one.
    src += std::string("  read(*, '") + c.fmt + "') " + items + "\n  write(*,*) " + items + "\n";
    stdin_text += std::string(c.record) + "\n";
  }
  src += "end program oracle\n";
  const auto out = testsupport::run_fortran(src, stdin_text);
  std::istringstream expected(*out);
  auto in = input(stdin_text);
  for (const Case& c : table) {
    int iv[4] = {};
    double xv[4] = {};
    bool lv[4] = {};
    std::string sv[4];
    // The item list is known only at run time, so the variables are passed as references into the
    // arrays above, which are fresh for each row.
    std::vector<fortio::InRef> refs;
    int ni = 0, nx = 0, nl = 0, ns = 0;
    for (const char* k = c.kinds; *k; ++k) {
      switch (*k) {
        case 'i': refs.emplace_back(&iv[ni++]); break;
        case 'x': refs.emplace_back(&xv[nx++]); break;
        case 'l': refs.emplace_back(&lv[nl++]); break;
        default: refs.emplace_back(&sv[ns++]); break;
      }
    }
    const IoStatus st = fortio::cached_format(c.fmt).read(in, refs);
    ASSERT_TRUE(st.ok()) << c.fmt << ": " << st.message;
    std::vector<fortio::OutValue> values;
    // The counters start again so that the second walk over kinds visits the same elements in the
    // same order as the read did.
    ni = nx = nl = ns = 0;
    for (const char* k = c.kinds; *k; ++k) {
      switch (*k) {
        case 'i': values.emplace_back(static_cast<long long>(iv[ni++])); break;
        case 'x': values.emplace_back(xv[nx++]); break;
        case 'l': values.emplace_back(lv[nl++]); break;
        default: values.emplace_back(std::string_view(sv[ns++])); break;
      }
    }
    std::string line;
    ASSERT_TRUE(std::getline(expected, line));
    // Whole lines are compared, spacing and digits included, so a difference can come from the
    // list output as well as from the reading.
    EXPECT_EQ(fortio::list_record(values), line) << c.fmt << " '" << c.record << "'";
  }
}

}  // namespace
