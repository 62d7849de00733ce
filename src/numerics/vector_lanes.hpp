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

}  // namespace numerics

// The mark of a lambda given to vector_lanes: `[&]() CORVANE_LANES { ... }`.
#define CORVANE_LANES __attribute__((always_inline))
