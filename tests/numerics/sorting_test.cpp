// \brief Heap sorts with companions, the index sort and the swaps: order,
// attached companions, ties, reversed and equal input.
#include "numerics/sorting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

// The keys are distinct, so only one order is correct, and each companion is ten times its key, so
// a lost pairing shows in b.
TEST(Sorth2, descending_sort_carries_the_companions) {
  std::vector<double> a{3.0, 1.0, 2.0}, b{30.0, 10.0, 20.0};
  numerics::SORTH2(3, a.data(), b.data(), false);
  EXPECT_EQ(a, (std::vector<double>{3.0, 2.0, 1.0}));
  EXPECT_EQ(b, (std::vector<double>{30.0, 20.0, 10.0}));
}

// Keys with ties, reversed, all equal and random input: the keys end sorted
// and every companion stays with the key it came with.
TEST(Sorth3, keys_end_sorted_and_companions_stay_attached_whatever_the_input) {
  // The fixed seed makes the random keys the same on every run, so a failure can be reproduced.
  std::mt19937 gen(4);
  std::vector<std::vector<double>> inputs = {
      {5, 4, 3, 2, 1, 0}, {1, 1, 1, 1, 1}, {2, 1, 2, 1, 2, 1, 2}, {7, 7}, {1, 2}, {1}};
  std::vector<double> random(200);
  for (auto& v : random) v = static_cast<double>(gen() % 40);  // many ties
  inputs.push_back(random);
  for (const auto& keys : inputs) {
    for (bool asc : {true, false}) {
      const int N = static_cast<int>(keys.size());
      std::vector<double> a(keys), b(N);
      std::vector<int> ib(N), jb(N);
      for (int i = 0; i < N; ++i) {
        // Keys stay below 40 and i below 200, so the value is unique and exact in a double: key 2
        // at index 3 gives 2003. That permits the exact comparison below.
        b[i] = 1000.0 * keys[i] + i;  // identifies the original element
        ib[i] = i;
        jb[i] = i;
      }
      std::vector<double> a2(keys);
      numerics::SORTH3(N, a.data(), b.data(), ib.data(), asc);
      numerics::SORTH2I(N, a2.data(), jb.data(), asc);
      // Descending order is checked by walking backwards, which accepts equal neighbours.
      EXPECT_TRUE(asc ? std::is_sorted(a.begin(), a.end()) : std::is_sorted(a.rbegin(), a.rend()));
      EXPECT_EQ(a, a2);
      // Sorted, the indices must read 0 to N-1. This shows that no companion was dropped or
      // repeated, which matching keys alone would miss when there are ties.
      std::vector<int> seen(ib);
      std::sort(seen.begin(), seen.end());
      for (int i = 0; i < N; ++i) {
        EXPECT_EQ(seen[i], i);
        EXPECT_EQ(keys[ib[i]], a[i]);
        EXPECT_EQ(b[i], 1000.0 * keys[ib[i]] + ib[i]);
      }
      // Same heap, same moves: both sorts leave equal keys in the same order.
      EXPECT_EQ(ib, jb);
    }
  }
}

TEST(Sorth2, descending_order_is_the_ascending_order_reversed_tie_for_tie) {
  const std::vector<double> keys{2, 1, 2, 1, 2, 1, 2, 3};
  std::vector<double> up(keys), down(keys), bu(8), bd(8);
  for (int i = 0; i < 8; ++i) bu[i] = bd[i] = i;
  numerics::SORTH2(8, up.data(), bu.data(), true);
  numerics::SORTH2(8, down.data(), bd.data(), false);
  // The keys 2 and 1 repeat, so comparing companions rather than keys also pins the order within
  // each group of ties.
  std::reverse(bu.begin(), bu.end());
  EXPECT_EQ(bd, bu);
}

TEST(Indexx, lists_the_keys_in_ascending_order_and_leaves_them) {
  std::vector<double> a{0.5, 0.1, 0.3};
  std::vector<int> indx(3);
  numerics::INDEXX(3, a.data(), indx.data());
  // Positions count from 1: the smallest key, 0.1, is second, then 0.3 third and 0.5 first.
  EXPECT_EQ(indx, (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(a, (std::vector<double>{0.5, 0.1, 0.3}));

  for (const std::vector<double>& keys : {std::vector<double>{9, 8, 7, 6, 5}, std::vector<double>{4, 4, 4, 4},
                                           std::vector<double>{3, 1, 3, 1, 2, 2}}) {
    const int N = static_cast<int>(keys.size());
    std::vector<int> ix(N);
    numerics::INDEXX(N, keys.data(), ix.data());
    std::vector<int> perm(ix);
    std::sort(perm.begin(), perm.end());
    for (int i = 0; i < N; ++i) EXPECT_EQ(perm[i], i + 1);
    // The inner subtraction steps through ix, the outer turns its 1-based entry into a C++ index.
    // Equal keys may come in either order here.
    for (int i = 1; i < N; ++i) EXPECT_LE(keys[ix[i - 1] - 1], keys[ix[i] - 1]);
  }
}

TEST(Ord, exchange_reals_integers_and_two_characters) {
  double a = 1.5, b = -2.0;
  numerics::ORD(a, b);
  EXPECT_EQ(a, -2.0);
  EXPECT_EQ(b, 1.5);
  // The smaller value is already first, so this passes only if the exchange is unconditional.
  int i = 3, j = 7;
  numerics::ORDI(i, j);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(j, 3);
  std::string c1 = "He", c2 = " H";
  numerics::ORDC(c1, c2);
  EXPECT_EQ(c1, " H");
  EXPECT_EQ(c2, "He");
  // Two characters plus the terminator, which must stay in place for the string conversions below.
  char t1[3] = "Fe", t2[3] = "Ni";
  numerics::ORDC(t1, t2);
  EXPECT_EQ(std::string(t1), "Ni");
  EXPECT_EQ(std::string(t2), "Fe");
}

}  // namespace
