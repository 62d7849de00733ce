// \brief The one real-number conversion behind formatted and list-directed
// input: the same texts read through both, with values written out by hand,
// and what a formatted field adds (implied decimals, scale factor).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "fortio/format.hpp"
#include "fortio/list_read.hpp"

namespace {

using fortio::IoStatus;
using fortio::TextInput;

enum class Outcome { value, bad, not_finite, out_of_range };

// Wide enough for the longest text; right-justified, as a number stands in
// its columns.
constexpr std::size_t kWidth = 420;

template <class Real>
IoStatus read_formatted(const std::string& fmt, const std::string& text, Real& x) {
  TextInput in = TextInput::from_string(std::string(kWidth - text.size(), ' ') + text + "\n", "field.txt");
  return fortio::read(in, fmt, x);
}

const std::string kPlain = "(F" + std::to_string(kWidth) + ".0)";
const std::string kTwoDecimals = "(F" + std::to_string(kWidth) + ".2)";
const std::string kScaleTwo = "(2PF" + std::to_string(kWidth) + ".0)";

// The messages each entry point gives for a refused text.
const char* list_message(Outcome o) {
  switch (o) {
    case Outcome::bad: return "bad real number";
    case Outcome::not_finite: return "NaN or Infinity is not accepted";
    default: return "real number out of range";
  }
}

const char* formatted_message(Outcome o, bool single) {
  if (o != Outcome::out_of_range) return "is not a number (";
  return single ? "is not a number in the range of a real" : "is not a number in the range of double precision";
}

void expect_same_value(double got, double want, const std::string& where) {
  EXPECT_EQ(got, want) << where;
  EXPECT_EQ(std::signbit(got), std::signbit(want)) << where << ": sign of zero";
}

struct RealCase {
  std::string text;
  Outcome outcome;
  double value;         // list-directed, and an F field with d = 0
  double two_decimals;  // an F field with d = 2: the last two digits are decimals without a point
  double scale_two;     // under 2P: divided by 100 without an exponent
};

std::vector<RealCase> real_cases() {
  const std::string huge = "1" + std::string(400, '0');
  return {
      {"1.5", Outcome::value, 1.5, 1.5, 0.015},
      {"+1.5", Outcome::value, 1.5, 1.5, 0.015},
      {"-1.5", Outcome::value, -1.5, -1.5, -0.015},
      {".5", Outcome::value, 0.5, 0.5, 0.005},
      {"5.", Outcome::value, 5.0, 5.0, 0.05},
      {"12", Outcome::value, 12.0, 0.12, 0.12},
      {"-0", Outcome::value, -0.0, -0.0, -0.0},
      {"0.1", Outcome::value, 0.1, 0.1, 0.001},
      {"1.5e3", Outcome::value, 1500.0, 1500.0, 1500.0},
      {"1.5E+3", Outcome::value, 1500.0, 1500.0, 1500.0},
      {"15e2", Outcome::value, 1500.0, 15.0, 1500.0},
      {"1.5d-3", Outcome::value, 1.5e-3, 1.5e-3, 1.5e-3},
      {"1.5D3", Outcome::value, 1500.0, 1500.0, 1500.0},
      {"1.5q2", Outcome::value, 150.0, 150.0, 150.0},
      {"1.5Q-2", Outcome::value, 0.015, 0.015, 0.015},
      {"1.0+5", Outcome::value, 1e5, 1e5, 1e5},  // an exponent by its sign alone
      {"1.0-5", Outcome::value, 1e-5, 1e-5, 1e-5},
      {"-25-1", Outcome::value, -2.5, -0.025, -2.5},
      {"1.7976931348623157e308", Outcome::value, DBL_MAX, DBL_MAX, DBL_MAX},
      {"2.2250738585072014E-308", Outcome::value, DBL_MIN, DBL_MIN, DBL_MIN},
      {"4.9406564584124654E-324", Outcome::value, 4.9406564584124654E-324, 4.9406564584124654E-324,
       4.9406564584124654E-324},
      {"1e-400", Outcome::value, 0.0, 0.0, 0.0},  // below the smallest subnormal: zero
      {"-1e-400", Outcome::value, -0.0, -0.0, -0.0},
      {"1e-999999", Outcome::value, 0.0, 0.0, 0.0},
      {"0e999999", Outcome::value, 0.0, 0.0, 0.0},
      {"1e400", Outcome::out_of_range, 0, 0, 0},
      {"-1.8e308", Outcome::out_of_range, 0, 0, 0},
      {"1e999999", Outcome::out_of_range, 0, 0, 0},
      {huge, Outcome::out_of_range, 0, 0, 0},  // a long mantissa without exponent
      {"1.5e", Outcome::bad, 0, 0, 0},
      {"1.5.3", Outcome::bad, 0, 0, 0},
      {"-", Outcome::bad, 0, 0, 0},
      {".", Outcome::bad, 0, 0, 0},
      {"e5", Outcome::bad, 0, 0, 0},
      {".e5", Outcome::bad, 0, 0, 0},
      {"1e+", Outcome::bad, 0, 0, 0},
      {"1+", Outcome::bad, 0, 0, 0},
      {"1.5x", Outcome::bad, 0, 0, 0},
      {"1e1.5", Outcome::bad, 0, 0, 0},
      {"--1", Outcome::bad, 0, 0, 0},
      {"1e--1", Outcome::bad, 0, 0, 0},
      {"0x10", Outcome::bad, 0, 0, 0},
      {"NaN", Outcome::not_finite, 0, 0, 0},
      {"Infinity", Outcome::not_finite, 0, 0, 0},
      {"-inf", Outcome::not_finite, 0, 0, 0},
      {"+Inf", Outcome::not_finite, 0, 0, 0},
  };
}

TEST(RealInput, list_directed_and_formatted_input_read_the_same_texts_alike) {
  for (const RealCase& c : real_cases()) {
    constexpr double untouched = -7.25;
    double listed = untouched;
    const IoStatus ls = fortio::read_list_text(c.text, "field", listed);
    double plain = untouched;
    const IoStatus fs = read_formatted(kPlain, c.text, plain);
    if (c.outcome == Outcome::value) {
      ASSERT_TRUE(ls.ok()) << c.text << ": " << ls.message;
      ASSERT_TRUE(fs.ok()) << c.text << ": " << fs.message;
      expect_same_value(listed, c.value, "list-directed " + c.text);
      expect_same_value(plain, c.value, kPlain + " " + c.text);
      double d2 = untouched, p2 = untouched;
      ASSERT_TRUE(read_formatted(kTwoDecimals, c.text, d2).ok()) << c.text;
      ASSERT_TRUE(read_formatted(kScaleTwo, c.text, p2).ok()) << c.text;
      expect_same_value(d2, c.two_decimals, kTwoDecimals + " " + c.text);
      expect_same_value(p2, c.scale_two, kScaleTwo + " " + c.text);
      continue;
    }
    EXPECT_TRUE(ls.error()) << c.text;
    EXPECT_TRUE(fs.error()) << c.text;
    EXPECT_NE(ls.message.find(list_message(c.outcome)), std::string::npos) << c.text << ": " << ls.message;
    EXPECT_NE(fs.message.find(formatted_message(c.outcome, false)), std::string::npos) << c.text << ": " << fs.message;
    EXPECT_EQ(listed, untouched) << c.text << ": a refused value must leave the item";
    EXPECT_EQ(plain, untouched) << c.text << ": a refused value must leave the item";
  }
}

// Single-precision items are rounded once, from the decimal text to the
// nearest float, and their own range bounds them.
TEST(RealInput, single_precision_items_are_rounded_once_and_bounded_by_their_range) {
  struct Case {
    const char* text;
    Outcome outcome;
    float value;
  };
  const std::vector<Case> cases = {
      {"0.1", Outcome::value, 0.1f},
      // Just below the midpoint of 1 + 2^-23 and 1 + 2^-22: the nearest
      // float is the lower one, while rounding through the double (which is
      // the midpoint itself) would give the upper.
      {"1.00000017881393432617187499", Outcome::value, 1.00000011920928955078125f},
      {"3.4028235e38", Outcome::value, FLT_MAX},
      {"1e-50", Outcome::value, 0.0f},
      {"3.5e38", Outcome::out_of_range, 0.0f},
      {"-1e39", Outcome::out_of_range, 0.0f},
  };
  for (const Case& c : cases) {
    float listed = -7.25f, plain = -7.25f;
    const IoStatus ls = fortio::read_list_text(c.text, "field", listed);
    const IoStatus fs = read_formatted(kPlain, c.text, plain);
    if (c.outcome == Outcome::value) {
      ASSERT_TRUE(ls.ok() && fs.ok()) << c.text << ": " << ls.message << fs.message;
      EXPECT_EQ(listed, c.value) << c.text;
      EXPECT_EQ(plain, c.value) << c.text;
      continue;
    }
    EXPECT_NE(ls.message.find(list_message(c.outcome)), std::string::npos) << c.text << ": " << ls.message;
    EXPECT_NE(fs.message.find(formatted_message(c.outcome, true)), std::string::npos) << c.text << ": " << fs.message;
    EXPECT_EQ(listed, -7.25f) << c.text;
    EXPECT_EQ(plain, -7.25f) << c.text;
  }
}

}  // namespace
