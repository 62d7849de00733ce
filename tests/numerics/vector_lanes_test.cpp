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

}  // namespace
