// \brief 1-based column-major arrays: layout, lower bounds, copies, views.
#include "core/array.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Array, first_index_varies_fastest_in_storage) {
  core::Array3<double> occ(3, 4, 5);
  // Element (i,k,l) sits at (i-1) + 3*(k-1) + 12*(l-1), as in Fortran.
  occ(2, 3, 4) = 7.0;
  EXPECT_EQ(occ.data()[1 + 3 * 2 + 12 * 3], 7.0);
  EXPECT_EQ(occ.size(), 60u);
  EXPECT_EQ(occ.stride(2), 3);
  EXPECT_EQ(occ.stride(3), 12);
}

TEST(Array, starts_zeroed_including_logicals) {
  core::Array2<double> a(4, 4);
  for (double v : a) EXPECT_EQ(v, 0.0);
  core::Array1<bool> flags(10);
  for (bool f : flags) EXPECT_FALSE(f);
  flags(10) = true;
  EXPECT_TRUE(flags.data()[9]);
}

TEST(Array, other_lower_bounds_index_like_fortran) {
  // A(0:4, -1:1)
  core::Array2<int> a({core::Bounds{0, 4}, core::Bounds{-1, 1}});
  EXPECT_EQ(a.size(), 15u);
  a(0, -1) = 1;
  a(4, 1) = 2;
  EXPECT_EQ(a.data()[0], 1);
  EXPECT_EQ(a.data()[14], 2);
  EXPECT_EQ(a.lbound(2), -1);
  EXPECT_EQ(a.ubound(1), 4);
}

TEST(Array, copies_are_deep_and_views_share) {
  core::Array2<double> a(2, 2);
  a(1, 2) = 3.0;
  core::Array2<double> b = a;
  b(1, 2) = 4.0;
  EXPECT_EQ(a(1, 2), 3.0);
  auto v = a.view();
  v(1, 2) = 5.0;
  EXPECT_EQ(a(1, 2), 5.0);
  // A view onto a column of a matrix with a leading dimension, as a
  // routine receives A(1,J).
  core::ArrayView<double, 1> col(&a(1, 2), 2);
  EXPECT_EQ(col(1), 5.0);
}

#ifdef CORVANE_BOUNDS_CHECK
TEST(ArrayDeathTest, index_outside_bounds_aborts_in_checked_builds) {
  core::Array1<double> a(3);
  EXPECT_DEATH(a(4) = 1.0, "index 4 of dimension 1 outside 1:3");
}
#endif

}  // namespace
