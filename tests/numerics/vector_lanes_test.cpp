// \brief The lane tests for zero and for non-finite values, in both vector
// builds, against a plain element-by-element answer.
#include "numerics/vector_lanes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Answer {
  bool zero, not_finite;
};

Answer in_lanes(const std::vector<double>& v) {
  Answer a{};
  numerics::vector_lanes([&]() CORVANE_LANES {
    a.zero = numerics::any_zero(v.data(), static_cast<int>(v.size()));
    a.not_finite = numerics::any_not_finite(v.data(), static_cast<int>(v.size()));
  });
  return a;
}

// Every length from 0 to 11 (empty, tail only, whole vectors, vectors and
// tail) with one special value at every position, beside ordinary values
// that include a subnormal (not zero) and the largest double (finite).
TEST(VectorLanes, zero_and_non_finite_tests_find_every_position_in_both_builds) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Special {
    double value;
    Answer expected;
  };
  const Special specials[] = {{0.0, {true, false}},        {-0.0, {true, false}},
                              {std::nan(""), {false, true}}, {-std::nan(""), {false, true}},
                              {inf, {false, true}},          {-inf, {false, true}}};
  const bool before = numerics::wide_vectors();
  for (bool wide : {false, true}) {
    numerics::set_wide_vectors(wide);
    for (int n = 0; n <= 11; ++n) {
      std::vector<double> v(n);
      for (int i = 0; i < n; ++i)
        v[i] = i % 3 == 0 ? 4.9e-324 : (i % 3 == 1 ? -std::numeric_limits<double>::max() : 1.5 + i);
      const Answer plain = in_lanes(v);
      EXPECT_FALSE(plain.zero) << n;
      EXPECT_FALSE(plain.not_finite) << n;
      for (int at = 0; at < n; ++at)
        for (const Special& s : specials) {
          std::vector<double> w = v;
          w[at] = s.value;
          const Answer got = in_lanes(w);
          EXPECT_EQ(got.zero, s.expected.zero) << "wide " << wide << " n " << n << " at " << at << " " << s.value;
          EXPECT_EQ(got.not_finite, s.expected.not_finite)
              << "wide " << wide << " n " << n << " at " << at << " " << s.value;
        }
    }
  }
  numerics::set_wide_vectors(before);
}

// The magnitude window of the elimination's underflow tests: values just
// inside and just outside either bound, of either sign, NaN and infinities,
// at every position of every length up to 11.
TEST(VectorLanes, magnitude_window_test_finds_every_position_in_both_builds) {
  const double inf = std::numeric_limits<double>::infinity(), big = std::numeric_limits<double>::max();
  struct Case {
    double value, lo, hi;
    bool outside;
  };
  const Case cases[] = {{1e-300, 1e-300, big, false},  {-1e-300, 1e-300, big, false},
                        {9.99e-301, 1e-300, big, true}, {-9.99e-301, 1e-300, big, true},
                        {0.0, 1e-300, big, true},       {big, 1e-300, big, false},
                        {-inf, 1e-300, big, true},      {inf, 1e-300, inf, false},
                        {std::nan(""), 1e-300, inf, true}};
  const bool before = numerics::wide_vectors();
  for (bool wide : {false, true}) {
    numerics::set_wide_vectors(wide);
    for (const Case& c : cases)
      for (int n = 1; n <= 11; ++n)
        for (int at = 0; at < n; ++at) {
          std::vector<double> v(n);
          for (int i = 0; i < n; ++i) v[i] = (i % 2 ? -1.0 : 1.0) * (1.0 + i);
          v[at] = c.value;
          bool got = !c.outside;
          numerics::vector_lanes(
              [&]() CORVANE_LANES { got = numerics::any_magnitude_outside(v.data(), n, c.lo, c.hi); });
          EXPECT_EQ(got, c.outside) << "wide " << wide << " n " << n << " at " << at << " value " << c.value;
        }
  }
  numerics::set_wide_vectors(before);
}

}  // namespace
