// \brief Tests of list-directed input, with gfortran reading the same records as oracle.
#include "fortio/list_read.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/gfortran_oracle.hpp"

namespace {

using fortio::IoStatus;
using fortio::TextInput;

TextInput input(const std::string& text) { return TextInput::from_string(text, "case.txt"); }

// The items of one READ: two of each type, so that repeat counts can span
// items of one type. The initial values show which items a read leaves alone.
struct Items {
  int i1 = -7;
  int i2 = -8;
  double r1 = -1.25;
  double r2 = -2.5;
  bool l1 = false;
  bool l2 = true;
  std::string c1 = "init";
  std::string c2 = "init2";
  bool operator==(const Items&) const = default;
};

void PrintTo(const Items& x, std::ostream* os) {
  *os << "{" << x.i1 << ", " << x.i2 << ", " << x.r1 << ", " << x.r2 << ", " << x.l1 << ", " << x.l2
      << ", [" << x.c1 << "], [" << x.c2 << "]}";
}

IoStatus read_items(TextInput& in, Items& x) {
  return fortio::read_list(in, x.i1, x.i2, x.r1, x.r2, x.l1, x.l2, x.c1, x.c2);
}

struct Case {
  const char* name;
  std::string text;
  Items expected;
};

// Values worked out by hand from the rules of list-directed input.
std::vector<Case> rule_cases() {
  const Items d;  // initial values
  return {
      {"blanks", "1 2 1.5 2.5 T F abc def", {1, 2, 1.5, 2.5, true, false, "abc", "def"}},
      {"commas", "1,2,1.5,2.5,T,F,abc,def", {1, 2, 1.5, 2.5, true, false, "abc", "def"}},
      {"commas_among_blanks",
       "1 , 2,1.5 ,2.5, T ,F , abc ,def",
       {1, 2, 1.5, 2.5, true, false, "abc", "def"}},
      {"tabs", "1\t2\t1.5\t2.5\tT\tF\tabc\tdef", {1, 2, 1.5, 2.5, true, false, "abc", "def"}},
      {"spans_records_and_blank_lines",
       "1 2\n\n   \n1.5\n2.5 T F\nabc def\nnot read",
       {1, 2, 1.5, 2.5, true, false, "abc", "def"}},
      {"windows_line_ends",
       "1 2 1.5\r\n2.5 T F abc def\r\n",
       {1, 2, 1.5, 2.5, true, false, "abc", "def"}},
      {"comma_after_record_end_is_separator",
       "1\n,2 1.5 2.5 T F abc def",
       {1, 2, 1.5, 2.5, true, false, "abc", "def"}},
      {"commas_around_record_end_make_null",
       "1,\n,1.5 2.5 T F abc def",
       {1, d.i2, 1.5, 2.5, true, false, "abc", "def"}},
      {"leading_comma_is_null",
       ",2 1.5 2.5 T F abc def",
       {d.i1, 2, 1.5, 2.5, true, false, "abc", "def"}},
      {"two_commas_make_null",
       "1,,1.5,2.5,T,F,abc,def",
       {1, d.i2, 1.5, 2.5, true, false, "abc", "def"}},
      {"spaced_commas_make_null",
       "1 , , 1.5 2.5 T F abc def",
       {1, d.i2, 1.5, 2.5, true, false, "abc", "def"}},
      {"repeated_values", "2*5 2*1.5 2*T 2*'x y'", {5, 5, 1.5, 1.5, true, true, "x y", "x y"}},
      {"repeat_count_overshoot_is_dropped",
       "2*5 2*1.5 2*F 3*q",
       {5, 5, 1.5, 1.5, false, false, "q", "q"}},
      {"repeated_nulls", "2* 2*, 2*\nT F abc def", {d.i1, d.i2, d.r1, d.r2, d.l1, d.l2, "T", "F"}},
      {"slash_keeps_the_rest", "1 2 1.5/ 9 9", {1, 2, 1.5, d.r2, d.l1, d.l2, d.c1, d.c2}},
      {"slash_after_comma", "1,2,/", {1, 2, d.r1, d.r2, d.l1, d.l2, d.c1, d.c2}},
      {"slash_alone", "/", d},
      {"slash_ends_unquoted_text",
       "1 2 1.5 2.5 T F ab/c d",
       {1, 2, 1.5, 2.5, true, false, "ab", d.c2}},
      {"doubled_quotes",
       "1 2 1.5 2.5 T F 'it''s' \"say \"\"hi\"\"\"",
       {1, 2, 1.5, 2.5, true, false, "it's", "say \"hi\""}},
      {"separators_inside_quotes",
       "1 2 1.5 2.5 T F 'a, b/c' \"\"",
       {1, 2, 1.5, 2.5, true, false, "a, b/c", ""}},
      {"quotes_continue_over_records",
       "1 2 1.5 2.5 T F 'ab\ncd' 'e \n f'",
       {1, 2, 1.5, 2.5, true, false, "abcd", "e  f"}},
      {"unquoted_text", "1 2 1.5 2.5 T F a'b 12", {1, 2, 1.5, 2.5, true, false, "a'b", "12"}},
      {"integers_for_reals", "1 2 3 -4 T F a b", {1, 2, 3.0, -4.0, true, false, "a", "b"}},
      {"signed_integers", "+5 -0 .5 5. t f a b", {5, 0, 0.5, 5.0, true, false, "a", "b"}},
  };
}

// A single value in the place of one item; the other items get plain values.
struct FormCase {
  std::string form;
  Items expected;
};

std::vector<FormCase> real_forms() {
  const auto with = [](double x) { return Items{0, 0, x, 0.0, true, true, "a", "b"}; };
  return {
      {"1.5D3", with(1.5e3)},
      {"1.5d-3", with(1.5e-3)},
      {"1.5E+2", with(1.5e2)},
      {"1.5e2", with(150.0)},
      {"1.5q2", with(150.0)},
      {"1.5+3", with(1500.0)},
      {"1.5-3", with(1.5e-3)},
      {"2+1", with(20.0)},
      {"-.5", with(-0.5)},
      {"5.", with(5.0)},
      {"+7", with(7.0)},
      {"1e5", with(1e5)},
      {"0.1", with(0.1)},
      {"-0.0", with(-0.0)},
      {"4.9e-324", with(4.9e-324)},
      {"1e-400", with(0.0)},
      {"1.7976931348623157e308", with(1.7976931348623157e308)},
      {"123456789012345678901234567890", with(123456789012345678901234567890.0)},
  };
}

std::vector<FormCase> logical_forms() {
  const auto with = [](bool x) { return Items{0, 0, 0.0, 0.0, x, true, "a", "b"}; };
  return {
      {"T", with(true)},        {"t", with(true)},      {".T.", with(true)},
      {".true.", with(true)},   {".TRUE.", with(true)}, {"True", with(true)},
      {"tasty", with(true)},    {".t", with(true)},     {"F", with(false)},
      {"f", with(false)},       {".F.", with(false)},   {".false.", with(false)},
      {".FALSE.", with(false)}, {"false", with(false)},
  };
}

std::vector<FormCase> integer_forms() {
  const auto with = [](int x) { return Items{x, 0, 0.0, 0.0, true, true, "a", "b"}; };
  return {
      {"0005", with(5)},
      {"-2147483648", with(-2147483647 - 1)},
      {"2147483647", with(2147483647)},
      {"+0", with(0)},
  };
}

std::string real_line(const std::string& form) { return "0 0 " + form + " 0 T T a b"; }
std::string logical_line(const std::string& form) { return "0 0 0 0 " + form + " T a b"; }
std::string integer_line(const std::string& form) { return form + " 0 0 0 T T a b"; }

void expect_same(const Items& got, const Items& want, const std::string& what) {
  EXPECT_EQ(got, want) << what;
  // 0.0 == -0.0: the sign of a zero is checked on its own.
  EXPECT_EQ(std::signbit(got.r1), std::signbit(want.r1)) << what;
}

TEST(ListRead, rules_for_separators_repeats_nulls_slash_and_quotes) {
  for (const Case& c : rule_cases()) {
    TextInput in = input(c.text);
    Items x;
    const IoStatus st = read_items(in, x);
    EXPECT_TRUE(st.ok()) << c.name << ": " << st.message;
    expect_same(x, c.expected, c.name);
  }
}

TEST(ListRead, real_integer_and_logical_forms) {
  for (const FormCase& c : real_forms()) {
    TextInput in = input(real_line(c.form));
    Items x;
    EXPECT_TRUE(read_items(in, x).ok()) << c.form;
    expect_same(x, c.expected, c.form);
  }
  for (const FormCase& c : logical_forms()) {
    TextInput in = input(logical_line(c.form));
    Items x;
    EXPECT_TRUE(read_items(in, x).ok()) << c.form;
    expect_same(x, c.expected, c.form);
  }
  for (const FormCase& c : integer_forms()) {
    TextInput in = input(integer_line(c.form));
    Items x;
    EXPECT_TRUE(read_items(in, x).ok()) << c.form;
    expect_same(x, c.expected, c.form);
  }
}

TEST(ListRead, float_and_long_items_and_arrays) {
  TextInput in = input("1.5 9000000000 3*2.5e-1 2*7 /\n");
  float f = 0;
  long long big = 0;
  std::array<double, 3> a{};
  std::vector<int> v(3, -1);
  ASSERT_TRUE(fortio::read_list(in, f, big, a, v).ok());
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(big, 9000000000LL);
  EXPECT_EQ(a, (std::array<double, 3>{0.25, 0.25, 0.25}));
  EXPECT_EQ(v, (std::vector<int>{7, 7, -1}));

  TextInput bad = input("1e39\n");
  EXPECT_NE(fortio::read_list(bad, f).message.find("real number out of range"), std::string::npos);
  TextInput tiny = input("1e-50\n");
  ASSERT_TRUE(fortio::read_list(tiny, f).ok());
  EXPECT_EQ(f, 0.0f);
}

TEST(ListRead, each_read_starts_on_a_fresh_record) {
  TextInput in = input("1 2 3 extra\n4\n\n5 6\n");
  int a = 0, b = 0, c = 0;
  ASSERT_TRUE(fortio::read_list(in, a, b).ok());  // "3 extra" is skipped
  ASSERT_TRUE(fortio::read_list(in, c).ok());
  EXPECT_EQ(c, 4);
  ASSERT_TRUE(fortio::read_list(in).ok());  // an empty read passes over one record
  ASSERT_TRUE(fortio::read_list(in, a, b).ok());
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  const IoStatus st = fortio::read_list(in);
  EXPECT_TRUE(st.end_of_file());
  EXPECT_EQ(st.code, -1);

  // A slash ends the read; the next read takes the next record.
  TextInput in2 = input("1 / 2\n3\n");
  ASSERT_TRUE(fortio::read_list(in2, a, b).ok());
  ASSERT_TRUE(fortio::read_list(in2, b).ok());
  EXPECT_EQ(b, 3);
}

struct ErrorCase {
  std::string text;
  int code_sign;                   // -1 end of file, +1 error
  std::vector<std::string> parts;  // texts the message must hold
};

TEST(ListRead, errors_and_end_of_file_name_file_line_item_and_text) {
  const std::vector<ErrorCase> cases = {
      {"1.5 2 1.5 2.5 T F a b", 1, {"case.txt, line 1", "bad integer", "item 1", "\"1.5\""}},
      {"1 1e3", 1, {"bad integer", "item 2", "\"1e3\""}},
      {"1 2 1.5e 2.5 T F a b", 1, {"bad real number", "item 3", "\"1.5e\""}},
      {"1 2 1.5.3", 1, {"bad real number", "item 3"}},
      {"1 2 - 2", 1, {"bad real number", "item 3", "\"-\""}},
      {"1 2 .e5", 1, {"bad real number", "item 3"}},
      {"1 2 3 NaN", 1, {"NaN or Infinity is not accepted", "item 4", "\"NaN\""}},
      {"1 2 Infinity", 1, {"NaN or Infinity is not accepted", "item 3"}},
      {"1 2 -inf", 1, {"NaN or Infinity is not accepted", "item 3"}},
      {"1 2 1e400", 1, {"real number out of range", "item 3", "\"1e400\""}},
      {"1 2 -1.8e308", 1, {"real number out of range", "item 3"}},
      {"1 2 1.5 2.5 x", 1, {"bad logical value", "item 5", "\"x\""}},
      {"1 2 1.5 2.5 .x", 1, {"bad logical value", "item 5"}},
      {"1 2 1.5 2.5 'T'", 1, {"bad logical value", "item 5"}},
      {"3000000000", 1, {"integer out of range", "item 1", "\"3000000000\""}},
      {"0*1", 1, {"zero repeat count", "item 1", "\"0*1\""}},
      {"99999999999*1", 1, {"bad repeat count", "item 1"}},
      {"'1'", 1, {"bad integer", "item 1"}},
      {"1 2 1.5 2.5 T F 'abc'x", 1, {"bad character constant", "item 7", "\"'abc'x\""}},
      {"1\n2\n1.5 2.5 T F\nabc 'x'y", 1, {"line 4", "item 8"}},
      {"1 2 1.5 2.5 T", -1, {"case.txt", "end of file", "item 6"}},
      {"", -1, {"case.txt", "end of file", "item 1"}},
      {"\n  \n", -1, {"end of file", "item 1"}},
      {"1 2 1.5 2.5 T F 'abc", -1, {"end of file", "item 7"}},
      {"1 2 1.5 2.5 T F abc\n", -1, {"end of file", "item 8"}},
  };
  for (const ErrorCase& c : cases) {
    TextInput in = input(c.text);
    Items x;
    const IoStatus st = read_items(in, x);
    EXPECT_EQ(st.code > 0 ? 1 : st.code < 0 ? -1 : 0, c.code_sign) << c.text << ": " << st.message;
    for (const std::string& part : c.parts)
      EXPECT_NE(st.message.find(part), std::string::npos) << c.text << ": " << st.message;
  }
  TextInput in = input("12\n1.5 x");
  int i = 0;
  EXPECT_EQ(fortio::read_list(in, i).code, 0);
  EXPECT_EQ(fortio::read_list(in, i).message,
            "case.txt, line 2: bad integer for item 1 of the list: \"1.5\"");
}

TEST(ListRead, values_before_end_of_file_are_kept) {
  TextInput in = input("1 2 1.5");
  Items x;
  EXPECT_TRUE(read_items(in, x).end_of_file());
  EXPECT_EQ(x, (Items{1, 2, 1.5, -2.5, false, true, "init", "init2"}));
}

TEST(ListRead, internal_read_of_a_dialog_field) {
  double teff = 0, logg = 0;
  ASSERT_TRUE(fortio::read_list_text(" 35000., 3.75 ", "TEFF field", teff, logg).ok());
  EXPECT_EQ(teff, 35000.0);
  EXPECT_EQ(logg, 3.75);

  const IoStatus bad = fortio::read_list_text("35k", "TEFF field", teff);
  EXPECT_EQ(bad.message, "TEFF field: bad real number for item 1 of the list: \"35k\"");
  const IoStatus short_text = fortio::read_list_text("1", "log g field", teff, logg);
  EXPECT_EQ(short_text.code, -1);
  EXPECT_EQ(short_text.message, "log g field: end of text while reading item 2 of the list");
}

TEST(ListRead, arbitrary_bytes_never_crash_nor_give_nan) {
  std::mt19937 gen(12345);
  const std::string alphabet = "0123456789.,/*'\"TtFfeEdDqQ+- \n\t\r&$!=()na\x01\xff";
  std::uniform_int_distribution<int> length(0, 80);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    const int len = length(gen);
    for (int k = 0; k < len; ++k)
      text +=
          n % 4 == 0 ? static_cast<char>(byte(gen)) : alphabet[static_cast<std::size_t>(pick(gen))];
    TextInput in = input(text);
    Items x;
    float f = 0;
    const IoStatus st = fortio::read_list(in, x.i1, x.r1, x.l1, x.c1, f, x.r2);
    EXPECT_TRUE(st.code == 0 || !st.message.empty());
    EXPECT_TRUE(std::isfinite(x.r1) && std::isfinite(x.r2) && std::isfinite(f)) << text;
  }
}

// gfortran reads every case from a file of its own and prints its IOSTAT
// and the items; the list of file names comes on standard input.
const char* const oracle_source = R"(
program oracle
  implicit none
  integer :: i1, i2, ios
  real(8) :: r1, r2
  logical :: l1, l2
  character(len=40) :: c1, c2
  character(len=400) :: path
  do
    read(*,'(A)',iostat=ios) path
    if (ios /= 0) exit
    i1 = -7; i2 = -8; r1 = -1.25d0; r2 = -2.5d0; l1 = .false.; l2 = .true.
    c1 = 'init'; c2 = 'init2'
    open(10, file=trim(path), status='old')
    read(10,*,iostat=ios) i1, i2, r1, r2, l1, l2, c1, c2
    close(10)
    write(*,'(I0,2(1X,I0),2(1X,ES26.17E3),2(1X,L1))') ios, i1, i2, r1, r2, l1, l2
    write(*,'(A)') '[' // trim(c1) // ']'
    write(*,'(A)') '[' // trim(c2) // ']'
  end do
end program
)";

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(ListRead, agrees_with_gfortran) {
  SKIP_WITHOUT_GFORTRAN();
  std::vector<std::string> texts;
  for (const Case& c : rule_cases()) texts.push_back(c.text);
  for (const FormCase& c : real_forms()) texts.push_back(real_line(c.form));
  for (const FormCase& c : logical_forms()) texts.push_back(logical_line(c.form));
  for (const FormCase& c : integer_forms()) texts.push_back(integer_line(c.form));
  // End of file and errors: the same outcome, the items read before it kept.
  for (const char* t : {"1 2 1.5", "", "1 2 1.5 2.5 T F abc", "1.5", "1 2 1.5e", "1 2 1.5 2.5 x",
                        "3000000000", "0*1", "1 2 1.5 2.5 T F 'abc'x", "1 2 1.5 2.5 .x"})
    texts.emplace_back(t);

  std::vector<std::string> files;
  for (const std::string& t : texts) files.push_back(t.empty() ? t : t + "\n");
  const auto out = testsupport::run_fortran_on_files(oracle_source, files);
  ASSERT_TRUE(out.has_value());

  std::istringstream lines(*out);
  for (const std::string& text : texts) {
    std::string values, text1, text2;
    ASSERT_TRUE(std::getline(lines, values) && std::getline(lines, text1) &&
                std::getline(lines, text2));
    std::istringstream v(values);
    int ios = 0;
    Items want;
    std::string r1, r2, l1, l2;
    v >> ios >> want.i1 >> want.i2 >> r1 >> r2 >> l1 >> l2;
    want.r1 = std::strtod(r1.c_str(), nullptr);
    want.r2 = std::strtod(r2.c_str(), nullptr);
    want.l1 = l1 == "T";
    want.l2 = l2 == "T";
    want.c1 = text1.substr(1, text1.size() - 2);
    want.c2 = text2.substr(1, text2.size() - 2);

    TextInput in = input(text + "\n");
    Items got;
    const IoStatus st = read_items(in, got);
    EXPECT_EQ(st.code > 0, ios > 0) << text << ": " << st.message;
    EXPECT_EQ(st.code < 0, ios < 0) << text << ": " << st.message;
    if (ios > 0) continue;  // after an error the items are undefined in Fortran
    got.c1 = rtrim(got.c1);
    got.c2 = rtrim(got.c2);
    expect_same(got, want, text);
  }
}

}  // namespace
