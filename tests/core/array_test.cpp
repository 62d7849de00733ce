// \brief 1-based column-major arrays: layout, lower bounds, copies, views and
// sections with their own extents and strides, and the bounds checks.
#include "core/array.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

// Storage that held other values is taken again for new arrays of the same
// size: they still start at zero, small and large, numbers and enumerations;
// elements of a class type start as its default.
TEST(Array, starts_zeroed_on_storage_freed_by_other_arrays) {
  enum class Mark { none, some };
  struct Pair {
    double x = 2.5;
    int n = 7;
  };
  for (int n : {0, 1, 1000, 1 << 20}) {
    for (int round = 0; round < 3; ++round) {
      {
        core::Array1<double> used(n);
        used.fill(-3.0);
        core::Array1<int> used_int(n);
        used_int.fill(-1);
      }
      const core::Array1<double> a(n);
      const core::Array1<int> b(n);
      const core::Array1<Mark> m(n);
      EXPECT_EQ(a.size(), static_cast<std::size_t>(n));
      for (double v : a) ASSERT_EQ(v, 0.0) << n;
      for (int v : b) ASSERT_EQ(v, 0) << n;
      for (Mark v : m) ASSERT_EQ(v, Mark::none) << n;
    }
  }
  const core::Array1<Pair> p(3);
  EXPECT_EQ(p(3).x, 2.5);
  EXPECT_EQ(p(3).n, 7);
  // An array made unset holds what is written into it.
  core::Array2<double> u(core::left_unset, 3, 4);
  EXPECT_EQ(u.size(), 12u);
  u.fill(1.5);
  EXPECT_EQ(u(3, 4), 1.5);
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
  // A view onto a column of a matrix, as a routine receives A(1,J).
  core::ArrayView<double, 1> col(&a(1, 2), 2);
  EXPECT_EQ(col(1), 5.0);
  // Moved-from arrays are empty, the target owns the storage.
  core::Array2<double> c = std::move(b);
  EXPECT_EQ(c(1, 2), 4.0);
  EXPECT_EQ(b.size(), 0u);
}

// Every element of OCC(0:3, 2:5, 1:6) holds its own indices, so that a view
// reading an element shows where in the parent it landed.
core::Array3<double> numbered() {
  core::Array3<double> occ({core::Bounds{0, 3}, core::Bounds{2, 5}, core::Bounds{1, 6}});
  for (int l = 1; l <= 6; ++l)
    for (int k = 2; k <= 5; ++k)
      for (int i = 0; i <= 3; ++i) occ(i, k, l) = 100 * i + 10 * k + l;
  return occ;
}

TEST(ArraySection, column_slab_and_block_keep_the_parents_indices) {
  core::Array3<double> occ = numbered();
  // The column OCC(:,K,L).
  const core::ArrayView<double, 1> col = occ.section(core::all, 4, 6);
  EXPECT_EQ(col.lbound(1), 0);
  EXPECT_EQ(col.ubound(1), 3);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(col(i), occ(i, 4, 6));
  EXPECT_EQ(col.data(), &occ(0, 4, 6));
  EXPECT_TRUE(col.contiguous());

  // The slab OCC(:,:,L) is contiguous; its leading dimension is OCC's.
  const core::ArrayView<double, 2> slab = occ.section(core::all, core::all, 5);
  EXPECT_EQ(slab.stride(2), 4);
  EXPECT_TRUE(slab.contiguous());
  EXPECT_EQ(slab.size(), 16u);
  for (int k = 2; k <= 5; ++k)
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(slab(i, k), occ(i, k, 5));

  // The block OCC(1:2, 3:5, 2:4) has gaps between its columns.
  const core::ArrayView<double, 3> block = occ.section(core::Range{1, 2}, core::Range{3, 5}, core::Range{2, 4});
  EXPECT_EQ(block.extent(1), 2);
  EXPECT_EQ(block.extent(2), 3);
  EXPECT_EQ(block.extent(3), 3);
  EXPECT_EQ(block.stride(2), 4);
  EXPECT_EQ(block.stride(3), 16);
  EXPECT_FALSE(block.contiguous());
  EXPECT_EQ(block.data(), &occ(1, 3, 2));
  for (int l = 2; l <= 4; ++l)
    for (int k = 3; k <= 5; ++k)
      for (int i = 1; i <= 2; ++i) EXPECT_EQ(block(i, k, l), occ(i, k, l));

  // A section of a section: column 4 of the slab is OCC(:,4,5).
  const core::ArrayView<double, 1> sub = slab.section(core::all, 4);
  EXPECT_EQ(sub.data(), &occ(0, 4, 5));
  // An empty range is a view of no elements.
  EXPECT_EQ(occ.section(core::Range{2, 1}, 3, 3).size(), 0u);
}

TEST(ArraySection, views_alias_the_storage_they_view) {
  core::Array3<double> occ = numbered();
  const auto slab = occ.section(core::all, core::all, 2);
  const auto block = slab.section(core::Range{1, 2}, core::Range{4, 5});
  block(2, 5) = -1.0;
  EXPECT_EQ(occ(2, 5, 2), -1.0);
  EXPECT_EQ(slab(2, 5), -1.0);
  occ(1, 4, 2) = -2.0;
  EXPECT_EQ(block(1, 4), -2.0);
  // A const view reads the same storage.
  const core::ArrayView<const double, 2> read = block;
  EXPECT_EQ(read(1, 4), -2.0);
  // Vectors and arrays become views without a copy.
  std::vector<double> v{1.0, 2.0, 3.0};
  core::ArrayView<double, 1> vv = v;
  vv(3) = 30.0;
  EXPECT_EQ(v[2], 30.0);
  const core::ArrayView<const double, 3> whole = occ;
  EXPECT_EQ(&whole(0, 2, 1), occ.data());
}

TEST(ArraySection, matrix_view_of_a_block_with_a_larger_leading_dimension) {
  // A 3 x 2 matrix stored with leading dimension 5, as BLAS sees it.
  std::vector<double> store(5 * 2, 0.0);
  const auto a = core::matrix_view(store.data(), 3, 2, 5);
  a(3, 2) = 7.0;
  EXPECT_EQ(store[2 + 5], 7.0);
  EXPECT_EQ(a.stride(2), 5);
  EXPECT_EQ(a.extent(1), 3);
  EXPECT_FALSE(a.contiguous());
  // With the leading dimension equal to the rows, the matrix has no gaps.
  EXPECT_TRUE(core::matrix_view(store.data(), 5, 2, 5).contiguous());
}

TEST(ArrayDeathTest, views_with_gaps_or_a_short_leading_dimension_abort_in_every_build) {
  std::vector<double> store(20, 0.0);
  EXPECT_DEATH(core::matrix_view(store.data(), 4, 2, 3), "leading dimension");
  const auto a = core::matrix_view(store.data(), 3, 2, 5);
  EXPECT_DEATH(a.span(), "gaps between its columns");
}

#ifdef CORVANE_BOUNDS_CHECK
TEST(ArrayDeathTest, index_outside_bounds_aborts_in_checked_builds) {
  core::Array1<double> a(3);
  EXPECT_DEATH(a(4) = 1.0, "index 4 of dimension 1 outside 1:3");
}

TEST(ArrayDeathTest, views_check_their_own_extents_not_the_storage_behind_them) {
  core::Array3<double> occ(6, 4, 5);
  std::vector<double> store(10 * 4, 0.0);
  // A 7 x 4 matrix in storage of leading dimension 10: row 8 lies inside the
  // storage but outside the matrix.
  const auto matrix = core::matrix_view(store.data(), 7, 4, 10);
  const auto block = occ.section(core::Range{1, 3}, core::Range{2, 4}, 5);
  const auto column = occ.section(core::all, 2, 3);
  const auto slab = occ.section(core::all, core::all, 5);
  struct Case {
    const char* what;
    std::function<void()> access;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"row of a matrix beyond M, inside LDA", [&] { matrix(8, 1) = 1.0; }, "index 8 of dimension 1 outside 1:7"},
      {"column of a matrix beyond N", [&] { matrix(1, 5) = 1.0; }, "index 5 of dimension 2 outside 1:4"},
      {"row of a block below its range", [&] { block(4, 2) = 1.0; }, "index 4 of dimension 1 outside 1:3"},
      {"column of a block before its range", [&] { block(1, 1) = 1.0; }, "index 1 of dimension 2 outside 2:4"},
      {"column view past its end", [&] { column(7) = 1.0; }, "index 7 of dimension 1 outside 1:6"},
      {"column view at zero", [&] { column(0) = 1.0; }, "index 0 of dimension 1 outside 1:6"},
      {"slab beyond its second extent", [&] { slab(1, 5) = 1.0; }, "index 5 of dimension 2 outside 1:4"},
      {"slab beyond its first extent", [&] { slab(7, 1) = 1.0; }, "index 7 of dimension 1 outside 1:6"},
      {"section at a fixed index outside", [&] { (void)occ.section(core::all, 2, 6); },
       "index 6 of dimension 3 outside 1:5"},
      {"section range past the parent", [&] { (void)occ.section(core::Range{2, 7}, 1, 1); },
       "section 2:7 of dimension 1 outside 1:6"},
      {"block of a block past the block", [&] { (void)block.section(core::all, core::Range{3, 5}); },
       "section 3:5 of dimension 2 outside 2:4"},
  };
  for (const Case& c : cases) EXPECT_DEATH(c.access(), c.message) << c.what;
}
#endif

}  // namespace
