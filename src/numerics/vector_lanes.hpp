// \brief The instruction set of the loops written for vector lanes, chosen
// at run time: AVX2 (four doubles a lane set) where the processor has it,
// else the two lanes of SSE2, which the build assumes.
//
// Both builds perform the same IEEE operations (add, multiply, divide,
// square root, each rounded) in the same order on every value, and neither
// contracts a product and a sum into a fused multiply-add (the AVX2 build
// leaves out the FMA instructions), so their results agree bit for bit:
// a model does not depend on the processor it ran on.
#pragma once

#include <cmath>

namespace numerics {

// True when vector_lanes runs its loops in the AVX2 build.
bool wide_vectors();
// Chooses the AVX2 build (where the processor has it) or the SSE2 build;
// returns the previous choice. For setting the two side by side in tests.
bool set_wide_vectors(bool wide);

namespace detail {
template <class F>
[[gnu::target("avx2")]] void run_avx2(F& f) {
  f();
}
template <class F>
void run_sse2(F& f) {
  f();
}
}  // namespace detail

// Runs the loops of f in the build chosen above. f must be a lambda marked
// CORVANE_LANES, so that its body is compiled into each build.
template <class F>
inline void vector_lanes(F&& f) {
  if (wide_vectors())
    detail::run_avx2(f);
  else
    detail::run_sse2(f);
}

// Tests of n contiguous doubles four at a time, for the loops run by
// vector_lanes (always inlined, so compiled into either build): whether one
// of them is zero (either sign), and whether one is infinite or NaN.
[[gnu::always_inline]] inline bool any_zero(const double* p, int n) {
  using v4 = double __attribute__((vector_size(32)));
  using m4 = long __attribute__((vector_size(32)));
  const v4 zero = {0.0, 0.0, 0.0, 0.0};
  m4 hit = {0, 0, 0, 0};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    v4 v;
    __builtin_memcpy(&v, p + i, sizeof v);
    hit |= v == zero;
  }
  bool any = (hit[0] | hit[1] | hit[2] | hit[3]) != 0;
  for (; i < n; ++i) any |= p[i] == 0.0;
  return any;
}
[[gnu::always_inline]] inline bool any_not_finite(const double* p, int n) {
  // 0 times a finite value is 0, times an infinity or a NaN it is NaN; the
  // sum of the products is NaN exactly when one of them is.
  using v4 = double __attribute__((vector_size(32)));
  v4 sum = {0.0, 0.0, 0.0, 0.0};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    v4 v;
    __builtin_memcpy(&v, p + i, sizeof v);
    sum += v * 0.0;
  }
  double s = (sum[0] + sum[1]) + (sum[2] + sum[3]);
  for (; i < n; ++i) s += p[i] * 0.0;
  return s != s;
}

// Whether one of n contiguous doubles lies outside lo <= |x| <= hi (a NaN
// always does), four at a time.
[[gnu::always_inline]] inline bool any_magnitude_outside(const double* p, int n, double lo, double hi) {
  using v4 = double __attribute__((vector_size(32)));
  using m4 = long __attribute__((vector_size(32)));
  const v4 vlo = {lo, lo, lo, lo}, vhi = {hi, hi, hi, hi};
  m4 out = {0, 0, 0, 0};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    v4 v;
    __builtin_memcpy(&v, p + i, sizeof v);
    const v4 m = v < 0.0 ? -v : v;
    out |= ~((m >= vlo) & (m <= vhi));
  }
  bool any = (out[0] | out[1] | out[2] | out[3]) != 0;
  for (; i < n; ++i) {
    const double m = std::abs(p[i]);
    any |= !(m >= lo && m <= hi);
  }
  return any;
}

}  // namespace numerics

// The mark of a lambda given to vector_lanes: `[&]() CORVANE_LANES { ... }`.
#define CORVANE_LANES __attribute__((always_inline))
