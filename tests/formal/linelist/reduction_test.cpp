// \brief Tests of the overlap-interval reduction, the statistics of the
// reduced list and the 99 % interval of the line force: crowded intervals
// keep their strongest lines in wavelength order, the force sums follow the
// kept lines, and the counts agree with counts made line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "core/parallel.hpp"
#include "formal/linelist/force_interval.hpp"
#include "formal/linelist/list_statistics.hpp"
#include "formal/linelist/overlap_reduction.hpp"
#include "numerics/sorting.hpp"
#include "support/stops.hpp"

namespace {

using namespace formal;

constexpr double FAC = 1.01;  // overlap factor; subintervals of ratio 1.005

// A cluster of n lines starting at w0 over the relative width `span`
// (fraction of w0), strengths a shuffled set of distinct values, force
// contributions distinct integers (so every sum is exact).
void add_cluster(std::vector<KeptLine>& L, double w0, double span, int n, unsigned seed) {
  std::vector<int> rank(static_cast<std::size_t>(n));
  std::iota(rank.begin(), rank.end(), 1);
  std::mt19937 rng(seed);
  std::shuffle(rank.begin(), rank.end(), rng);
  for (int i = 0; i < n; ++i) {
    KeptLine l;
    l.WAV = static_cast<float>(w0 * (1.0 + span * i / n));
    l.GF = 0.5f;
    l.ID = 26 * 1000000 + 2 * 100000 + (i % 50 + 1) * 100;
    l.SLM = 10.0 + rank[static_cast<std::size_t>(i)];
    l.FM = static_cast<double>(L.size() + 1);
    L.push_back(l);
  }
}

void set_sums(std::vector<KeptLine>& L) {
  double s = 0.0;
  for (KeptLine& l : L) l.FMC = (s += l.FM);
}

// The strengths of the `keep` strongest lines of L[first, first+n).
std::multiset<double> strongest(const std::vector<KeptLine>& L, std::size_t first, std::size_t n, std::size_t keep) {
  std::vector<double> s;
  for (std::size_t i = first; i < first + n; ++i) s.push_back(L[i].SLM);
  std::sort(s.rbegin(), s.rend());
  s.resize(std::min(keep, s.size()));
  return {s.begin(), s.end()};
}

// Lines of the overlap interval of line i, counted one by one.
int count_in_interval(const std::vector<KeptLine>& L, std::size_t i) {
  int n = 0;
  for (std::size_t k = i; k < L.size(); ++k)
    if (static_cast<double>(L[k].WAV) <= static_cast<double>(L[i].WAV) * FAC) ++n;
  return n;
}

}  // namespace

TEST(OverlapReduction, crowded_clusters_keep_their_strongest_lines_in_wavelength_order) {
  // Cluster positions: the first starts the list (subinterval boundaries
  // 1000 * 1.005^n); a compact cluster sits in the middle of the subinterval
  // [1000*1.005^m, 1000*1.005^(m+1)]; a spread one fills an overlap width.
  const double spread = 0.0099, compact = 0.0005;
  const double mid = 1000.0 * std::pow(1.005, 40.5);  // middle of a later subinterval
  struct Case {
    const char* name;
    double span1;       // first cluster (below the upper wavelength)
    double span2;       // second cluster near `mid` (0: none)
    double ANGSTMA;
    std::size_t keep1, keep2;
    bool reduced;
  };
  const Case cases[] = {
      {"spread below", spread, 0.0, 1100.0, 200, 0, true},
      {"compact below", compact, 0.0, 1100.0, 200, 0, true},
      {"spread below, spread beyond", spread, spread * 0.999, 1100.0, 200, 300, true},
      {"compact below, compact beyond", compact, compact * 0.1, 1100.0, 200, 200, true},
      {"spread only beyond", spread, 0.0, 999.0, 300, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KeptLine> L;
    add_cluster(L, 1000.0, c.span1, 300, 7);
    if (c.span2 > 0.0) add_cluster(L, mid * (1.0 - c.span2 / 2.0), c.span2, 300, 11);
    set_sums(L);
    ScratchLists lists;
    lists.full = L;
    core::OutputChannel out;
    const double fmsum_in = L.back().FMC;
    const double FMSUM = L200(lists, FAC, fmsum_in, c.ANGSTMA, 310.0, out);
    const std::vector<KeptLine>& R = lists.reduced;

    ASSERT_EQ(R.size(), c.keep1 + c.keep2);
    EXPECT_EQ(out.text().find("NO FURTHER LINE REDUCTION REQUIRED") == std::string::npos, c.reduced);
    // Wavelength order, the strongest of each cluster, sums over the kept lines.
    for (std::size_t i = 1; i < R.size(); ++i) EXPECT_LT(R[i - 1].WAV, R[i].WAV);
    std::multiset<double> got1, got2;
    double sum = 0.0;
    for (const KeptLine& l : R) {
      (l.WAV < 1100.0 ? got1 : got2).insert(l.SLM);
      sum += l.FM;
      EXPECT_EQ(l.FMC, sum);
    }
    EXPECT_EQ(got1, strongest(L, 0, 300, c.keep1));
    if (c.span2 > 0.0) {
      EXPECT_EQ(got2, strongest(L, 300, 300, c.keep2));
    }
    EXPECT_EQ(FMSUM, c.reduced ? sum : fmsum_in);
    // No tested interval is crowded any more.
    for (std::size_t i = 0; i < R.size() && R[i].WAV <= c.ANGSTMA; ++i) EXPECT_LE(count_in_interval(R, i), 200);
  }
}

TEST(OverlapReduction, a_random_dense_list_leaves_no_crowded_interval_and_keeps_lines_of_the_list_in_order) {
  // 5000 lines over 1000..1100 A: about 500 per overlap width.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<KeptLine> L(5000);
  std::vector<double> w(L.size());
  for (double& x : w) x = 1000.0 + 100.0 * u(rng);
  std::sort(w.begin(), w.end());
  for (std::size_t i = 0; i < L.size(); ++i) {
    L[i].WAV = static_cast<float>(w[i]);
    L[i].SLM = std::exp(10.0 * u(rng));
    L[i].FM = 1.0;
  }
  set_sums(L);
  ScratchLists lists;
  lists.full = L;
  core::OutputChannel out;
  L200(lists, FAC, L.back().FMC, 1050.0, 1e5, out);
  const std::vector<KeptLine>& R = lists.reduced;
  for (std::size_t i = 0; i < R.size() && R[i].WAV <= 1050.0; ++i) ASSERT_LE(count_in_interval(R, i), 200) << i;
  // The kept lines are a subsequence of the list.
  std::size_t k = 0;
  for (const KeptLine& l : L)
    if (k < R.size() && R[k].WAV == l.WAV && R[k].SLM == l.SLM) ++k;
  EXPECT_EQ(k, R.size());
  EXPECT_LT(R.size(), L.size());
  EXPECT_NE(out.text().find("   FINAL NLTOT="), std::string::npos);
}

TEST(OverlapReduction, refuses_an_overlap_factor_that_makes_too_many_subintervals) {
  std::vector<KeptLine> L;
  add_cluster(L, 1000.0, 0.00009, 300, 1);
  KeptLine far = L.back();
  far.WAV = 9000.0f;  // log(9)/log(1.00005) boundaries, far beyond 4375
  L.push_back(far);
  set_sums(L);
  ScratchLists lists;
  lists.full = L;
  core::OutputChannel out;
  EXPECT_EQ(testsupport::stop_text([&] { L200(lists, 1.0001, 1.0, 9000.0, 400.0, out); }),
            "NI > IX1, RE-DIMENSION DIV IN L200");
}

TEST(ListStatistics, counts_agree_with_a_line_by_line_count) {
  // Lines at 1000, 1001, ..., 1299 A (300 lines), one per Angstrom: an
  // overlap interval of line w holds the lines up to 1.01 w.
  std::vector<float> W;
  for (int i = 0; i < 300; ++i) W.push_back(static_cast<float>(1000 + i));
  struct Case {
    double ALMIN, ANGSTMI, ANGSTMA, ASWITCH;
  };
  const Case cases[] = {{1000.0, 1050.0, 1200.0, 1100.0}, {999.0, 1000.0, 1299.0, 1500.0},
                        {1010.5, 1020.0, 1250.0, 1260.0}, {1000.0, 1010.0, 1200.0, 990.0}};
  for (const Case& c : cases) {
    core::OutputChannel out;
    const ListStatistics st = CHECK(W, 200, c.ALMIN, FAC, c.ANGSTMA, c.ANGSTMI, c.ASWITCH, out);
    int I1 = 0, I5 = 0, below_mi = 0, below_sw = 0, nmax = 0, ncount = 0;
    long long sum = 0;
    for (int i = 1; i <= 300; ++i) {
      const double w = W[static_cast<std::size_t>(i - 1)];
      if (w <= c.ALMIN || w > c.ANGSTMA) continue;
      if (I1 == 0) I1 = i;
      I5 = i;
      if (w <= c.ANGSTMI) ++below_mi;
      if (w <= c.ASWITCH) ++below_sw;
      int n = 0;
      for (int k = i; k <= 300; ++k) n += W[static_cast<std::size_t>(k - 1)] <= w * FAC;
      sum += n;
      if (n > nmax) nmax = n, ncount = 0;
      if (n == nmax) ++ncount;
    }
    SCOPED_TRACE(c.ALMIN);
    EXPECT_EQ(st.I1, I1);
    EXPECT_EQ(st.I5, I5);
    EXPECT_EQ(st.I6 - st.I1, below_mi);
    if (c.ASWITCH <= c.ANGSTMA) {
      EXPECT_EQ(st.IA - st.I1 + 1, below_sw);
    }
    if (c.ASWITCH >= 1299.0) {
      EXPECT_EQ(st.IA, 300);
    }
    EXPECT_EQ(st.NMAX, nmax);
    EXPECT_EQ(st.NCOUNT, ncount);
    EXPECT_EQ(st.AVG, static_cast<int>(sum / (I5 - I1 + 1)));
    EXPECT_EQ(out.text().find("***FEWER THAN 200 LINES"), std::string::npos);
  }
}

TEST(ListStatistics, warns_on_a_short_list_and_stops_on_a_crowded_interval_or_no_line_in_range) {
  std::vector<float> W;
  for (int i = 0; i < 150; ++i) W.push_back(static_cast<float>(1000 + i));
  core::OutputChannel out;
  CHECK(W, 200, 999.0, FAC, 1200.0, 1000.0, 1100.0, out);
  EXPECT_NE(out.text().find("  ***FEWER THAN 200 LINES IN REDUCED LIST***"), std::string::npos);
  EXPECT_NE(out.text().find("  YOU SHOULD RESET THE MINIMUM LINE STRENGTHS"), std::string::npos);
  EXPECT_EQ(testsupport::stop_text([&] { CHECK(W, 200, 1149.0, FAC, 1200.0, 1000.0, 1100.0, out); }),
            "ALMIN NOT FOUND IN ANGST");
  // 150 lines within one overlap width, 100 allowed.
  const core::Stop s = testsupport::stop_of([&] { CHECK(W, 100, 999.0, 1.2, 1200.0, 1000.0, 1100.0, out); });
  EXPECT_EQ(s.stop_text(), "  DEFINITELY A PROBLEM WITH L200 SUBROUTINE!!");
  ASSERT_EQ(s.reason_lines().size(), 1u);
  EXPECT_NE(s.reason_lines()[0].find("NUMBER OF LINES AT"), std::string::npos);
}

TEST(ForceInterval, brackets_ninety_nine_percent_of_the_force_as_computed_by_hand) {
  // 1000 lines at 1001..2000 A in records of 200.
  struct Case {
    const char* name;
    int heavy;             // line (from 1) carrying extra force, 0: none
    double extra;          // its extra force
    double wl005, wl995;   // by hand
  };
  // Unit forces: total 1000, 0.5 % = 5 (the 6th line exceeds it), 99.5 % =
  // 995 (line 995, in the last record). With 90000 more on line 500: total
  // 91000, 0.5 % = 455, 99.5 % = 90545; the running sums are i up to line
  // 499 and 90000 + i from line 500 on, so record 4 (line 601, 90601) is the
  // first to start above 90545 and both ends lie in record 3: lines 455
  // and 545.
  const Case cases[] = {{"uniform", 0, 0.0, 1005.0, 1995.0}, {"one heavy line", 500, 90000.0, 1455.0, 1545.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KeptLine> L(1000);
    double s = 0.0;
    for (int i = 1; i <= 1000; ++i) {
      KeptLine& l = L[static_cast<std::size_t>(i - 1)];
      l.WAV = static_cast<float>(1000 + i);
      l.FM = 1.0 + (i == c.heavy ? c.extra : 0.0);
      l.FMC = (s += l.FM);
    }
    core::OutputChannel out;
    const ForceInterval fi = force_interval(L, 200, s, out);
    EXPECT_EQ(fi.WL005, c.wl005);
    EXPECT_EQ(fi.WL995, c.wl995);
    EXPECT_NE(out.text().find("APPROX. LINE-FORCE"), std::string::npos);
  }
}

namespace {

// The overlap reduction written out the plain way: every compaction moves
// the lines, and every step of the second reduction recounts every tested
// interval from scratch.
std::vector<KeptLine> plain_reduction(std::vector<KeptLine> L, double fac, double ANGSTMA, int IRECL1) {
  auto tested = [&] {
    std::size_t i0 = 0;
    while (i0 < L.size() && L[i0].WAV <= ANGSTMA) ++i0;
    return i0;
  };
  auto members = [&](std::size_t i) {
    std::size_t e = i;
    while (e < L.size() && static_cast<double>(L[e].WAV) <= static_cast<double>(L[i].WAV) * fac) ++e;
    return e;  // one past the interval
  };
  auto keep_marks = [&](std::size_t first, std::size_t n, std::vector<int>& KEEP) {
    std::vector<double> s(n);
    std::vector<int> indx(n);
    for (std::size_t m = 0; m < n; ++m) s[m] = L[first + m].SLM;
    numerics::INDEXX(static_cast<int>(n), s.data(), indx.data());
    for (std::size_t r = 1; r <= n; ++r)
      KEEP[first + static_cast<std::size_t>(indx[r - 1] - 1)] = static_cast<int>(r) + IRECL1 - static_cast<int>(n);
  };
  auto compact = [&](const std::vector<int>& KEEP) {
    std::vector<KeptLine> out;
    for (std::size_t i = 0; i < L.size(); ++i)
      if (KEEP[i] > 0) out.push_back(L[i]);
    L = out;
  };
  std::size_t nmax = 0;
  for (std::size_t i = 0; i < tested(); ++i) nmax = std::max(nmax, members(i) - i);
  if (nmax <= 200) return L;
  std::vector<double> DIV{L.front().WAV};
  do DIV.push_back(DIV.back() * (fac + 1.0) / 2.0);
  while (DIV.back() < L.back().WAV);
  std::vector<int> KEEP(L.size(), 1);
  std::size_t next = 0;
  for (std::size_t s = 0; s + 1 < DIV.size(); ++s) {
    const std::size_t first = next;
    while (next < L.size() && L[next].WAV <= DIV[s + 1]) ++next;
    if (next - first > static_cast<std::size_t>(IRECL1)) keep_marks(first, next - first, KEEP);
  }
  compact(KEEP);
  for (;;) {
    double best = 0.0;
    std::size_t IT = 0;
    for (std::size_t i = 0; i < tested(); ++i) {
      const std::size_t n = members(i) - i;
      if (n <= static_cast<std::size_t>(IRECL1)) continue;
      std::vector<double> s;
      for (std::size_t k = i; k < i + n; ++k) s.push_back(L[k].SLM);
      std::sort(s.begin(), s.end());
      const double thr = s[n - static_cast<std::size_t>(IRECL1) - 1];
      if (thr > best) best = thr, IT = i;
    }
    if (best <= 0.0) break;
    KEEP.assign(L.size(), 1);
    keep_marks(IT, members(IT) - IT, KEEP);
    compact(KEEP);
  }
  return L;
}

}  // namespace

TEST(OverlapReduction, agrees_with_the_plain_procedure_on_random_lists) {
  struct Case {
    int n;
    double span;      // relative width of the list
    double ANGSTMA;   // fraction of the list's range tested
    int levels;       // distinct strengths (few: many ties)
  };
  const Case cases[] = {{1500, 0.03, 1.0, 1000000}, {1500, 0.03, 0.5, 1000000}, {3000, 0.1, 0.8, 1000000},
                        {1500, 0.03, 1.0, 7},       {1500, 0.02, 0.3, 20}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n * 10 + c.levels);
    std::mt19937 rng(seed++);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> w(static_cast<std::size_t>(c.n));
    for (double& x : w) x = 1000.0 * (1.0 + c.span * u(rng));
    std::sort(w.begin(), w.end());
    std::vector<KeptLine> L(w.size());
    for (std::size_t i = 0; i < L.size(); ++i) {
      L[i].WAV = static_cast<float>(w[i]);
      L[i].SLM = 1.0 + std::floor(c.levels * u(rng));
      L[i].FM = 1.0;
      L[i].ID = static_cast<std::int32_t>(i);
    }
    set_sums(L);
    const double ANGSTMA = 1000.0 * (1.0 + c.span * c.ANGSTMA);
    const std::vector<KeptLine> expected = plain_reduction(L, FAC, ANGSTMA, 200);
    // On one thread and on four: the intervals taken afresh side by side
    // must not change which lines go.
    for (int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      ScratchLists lists;
      lists.full = L;
      core::OutputChannel out;
      const int before = core::set_parallel_threads(threads);
      L200(lists, FAC, L.back().FMC, ANGSTMA, 2e6, out);
      core::set_parallel_threads(before);
      ASSERT_EQ(lists.reduced.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(lists.reduced[i].ID, expected[i].ID) << i;
    }
  }
}
