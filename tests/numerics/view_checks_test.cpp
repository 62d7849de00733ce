// \brief The toolkit's routines check, in the checked builds, that the views
// they hand to BLAS or index themselves reach the order of the system: a
// work vector or a block one short aborts instead of running past it.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "numerics/matrix_inverse.hpp"
#include "numerics/rate_solver.hpp"
#include "numerics/singular_value.hpp"
#include "numerics/tridiagonal.hpp"

namespace {

#ifdef CORVANE_BOUNDS_CHECK
TEST(ViewChecksDeathTest, a_view_short_of_the_system_aborts_in_checked_builds) {
  constexpr int N = 5, LDA = 8;
  // Storage larger than the systems: every short view still lies inside it,
  // so only the view's own extents can catch the fault.
  std::vector<double> store(LDA * LDA, 1.0), x(LDA, 1.0), y(LDA, 1.0), z(LDA, 4.0);
  std::vector<int> ipiv(LDA, 1);
  const auto square = core::matrix_view(store.data(), N, N, LDA);
  const auto narrow = core::matrix_view(store.data(), N, N - 1, LDA);
  const numerics::Vector full(x.data(), N), short_x(x.data(), N - 1), short_y(y.data(), N - 1);
  const numerics::Vector work(z.data(), N);
  const numerics::IndexVector pivots(ipiv.data(), N), short_pivots(ipiv.data(), N - 1);
  core::OutputChannel out;
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"FNLUD on N x N-1", [&] { numerics::FNLUD(narrow, pivots, false); }, "dimension 2 outside 1:4"},
      {"FNLUD with short pivots", [&] { numerics::FNLUD(square, short_pivots, true); }, "index 5 of dimension 1"},
      {"FNLUDS with short right-hand side", [&] { numerics::FNLUDS(square, pivots, short_x, work, false); },
       "index 5 of dimension 1 outside 1:4"},
      {"MVV with short B", [&] { numerics::MVV(full, square, short_y); }, "index 5 of dimension 1 outside 1:4"},
      {"MVV with short X", [&] { numerics::MVV(short_x, square, full); }, "index 5 of dimension 1 outside 1:4"},
      {"LUDFIT with short R",
       [&] {
         int IPCON = 1;
         numerics::LUDFIT(square, square, full, full, short_y, IPCON, 1, work, pivots, 1, 1, 1, false, out);
       },
       "index 5 of dimension 1 outside 1:4"},
      {"SVBKSB with short X", [&] { numerics::SVBKSB(square, full, square, full, short_x, work); },
       "index 5 of dimension 1 outside 1:4"},
      {"SGTSV1 with short right-hand side", [&] { numerics::SGTSV1(full, work, full, short_x); },
       "index 5 of dimension 1 outside 1:4"},
  };
  for (const Case& c : cases) EXPECT_DEATH(c.call(), c.message) << c.what;
}
#endif

}  // namespace
