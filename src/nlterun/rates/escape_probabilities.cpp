// \brief Sobolev escape probabilities of the lines from the tables of the
// depth point, and the driver over the lines of one ion slot.
#include "nlterun/rates/escape_probabilities.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

// The nodes 1..N of a table grid, copied once and read in place: every
// line of every slot is placed on the grids at every depth point.
template <int N>
class Nodes {
 public:
  explicit Nodes(double (*node)(int)) {
    for (int i = 1; i <= N; ++i) v_[static_cast<std::size_t>(i)] = node(i);
  }
  double operator()(int i) const { return v_[static_cast<std::size_t>(i)]; }

 private:
  std::array<double, N + 1> v_{};
};
const Nodes<NTAUGRD> LGTAU_NODES{TAUGRD};
const Nodes<NTAUGRD> TAU_NODES{TAUVAL};
const Nodes<NTAUNEG> NEGTAU_NODES{TAUNEG};
const Nodes<NBETA> BETA_NODES{TAUSEL};

// Linear weight between nodes n - 1 and n of the positive grid.
double positive_weight(double TAUS, int n) {
  return (TAUS - TAU_NODES(n - 1)) / (TAU_NODES(n) - TAU_NODES(n - 1));
}
double negative_weight(double TAUS, int n) {
  return (TAUS - NEGTAU_NODES(n - 1)) / (NEGTAU_NODES(n) - NEGTAU_NODES(n - 1));
}

// A table of positive depths at node n (n = 1 the node value; otherwise
// linear in tau between n - 1 and n).
double positive_value(const core::Array2<double>& T, int L, int n, double w) {
  if (n == 1) return T(L, 1);
  return w * T(L, n) + (1.0 - w) * T(L, n - 1);
}

// A table of negative depths: node 1 itself; beyond the grid (-0.001 <=
// tau < 0) linear from the nodes -0.006 and -0.001; otherwise geometric.
double negative_value(const core::Array2<double>& T, int L, int n, double TAUS, double w) {
  if (n == 1) return T(L, 1);
  if (n == 72) {
    const double x = (TAUS + 0.006) / 0.005;
    return T(L, 69) + (T(L, 71) - T(L, 69)) * x;
  }
  return std::pow(T(L, n - 1), 1.0 - w) * std::pow(T(L, n), w);
}

// The first node n of 1..N of an ascending grid with x <= grid(n) (or
// x < grid(n) when `strict`), none: `none`. Bisection: every line of every
// slot is placed on these grids at every depth point.
template <class Grid>
int first_node(int N, const Grid& grid, double x, bool strict, int none) {
  int lo = 1, hi = N + 1;  // the node lies in [lo, hi), hi = N + 1 for none
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const double g = grid(mid);
    if (strict ? x < g : x <= g)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo <= N ? lo : none;
}

// The first node n of 1..N of an ascending grid with x <= grid(n), none:
// `none`, found through buckets of a key that does not decrease with x:
// for x above the first node the bucket of x starts at the first node whose
// key is at least x's, below the node sought, and the nodes are stepped
// through from there. Each step compares x with the node as the bisection
// does, so the node found is the bisection's; the buckets are fine enough
// that a step or two reaches it instead of the bisection's six or seven
// dependent ones.
template <int N, int M, class Key>
class NodeIndex {
  static_assert(N <= M);

 public:
  NodeIndex(const Nodes<M>& grid, Key key) : grid_(grid), key_(key) {
    const int B = key_(grid_(N)) + 1;
    start_.resize(static_cast<std::size_t>(B));
    int n = 1;
    for (int b = 0; b < B; ++b) {
      while (key_(grid_(n)) < b) ++n;
      start_[static_cast<std::size_t>(b)] = n;
    }
  }
  int operator()(double x, int none) const {
    if (!(x <= grid_(N))) return none;  // above the grid, or NaN
    if (x <= grid_(1)) return 1;
    int n = start_[static_cast<std::size_t>(key_(x))];
    while (!(x <= grid_(n))) ++n;
    return n;
  }

 private:
  const Nodes<M>& grid_;
  Key key_;
  std::vector<int> start_;
};

// lg TAUS above the first node -10 in steps of 0.2, the finest spacing of
// the positive grid.
struct LgTauKey {
  int operator()(double x) const { return static_cast<int>((x - LGTAU_NODES(1)) * 5.0); }
};
// b above the first node 1e-10 by its binary exponent and two leading
// mantissa bits: the order of positive doubles is that of their bits, and
// the grid has at most two nodes to a quarter octave.
struct BetaKey {
  static std::uint64_t top(double x) { return std::bit_cast<std::uint64_t>(x) >> 50; }
  int operator()(double x) const { return static_cast<int>(top(x) - top(BETA_NODES(1))); }
};
// The positive grid searched up to its last but one node.
const NodeIndex<NTAUGRD - 1, NTAUGRD, LgTauKey> LGTAU_INDEX{LGTAU_NODES, LgTauKey{}};
const NodeIndex<NBETA, NBETA, BetaKey> BETA_INDEX{BETA_NODES, BetaKey{}};

// The node of a positive optical depth on the positive grid (the first of
// nodes 1..NTAUGRD-1 with lg TAUS <= its lg tau, 72 above them or for a
// NaN) found from TAUS itself, without the logarithm: the node is a
// non-decreasing step function of TAUS, so the least double whose lg lies
// above node n (its edge) is found once by bisection over the positive
// doubles, which are ordered as their bit patterns, with the same
// logarithm; TAUS lies below the edge of its node and at or above the one
// before. A bucket of TAUS's binary exponent and two leading mantissa bits
// names the first node whose edge the bucket may reach (the grid has at
// most one node to a quarter octave), and the edges are stepped through
// from there. A TAUS within a few thousand ulps of an edge, where a
// logarithm accurate to an ulp or two might fall either way, takes the
// logarithm itself.
class PositiveTauIndex {
  static constexpr int N = NTAUGRD - 1;  // the nodes searched

 public:
  PositiveTauIndex() {
    for (int n = 1; n <= N; ++n) {
      const double G = LGTAU_NODES(n);
      // The least positive double x with lg x > G.
      std::uint64_t lo = 1, hi = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());
      while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (std::log10(std::bit_cast<double>(mid)) > G)
          hi = mid;
        else
          lo = mid + 1;
      }
      edge_[static_cast<std::size_t>(n)] = lo;
    }
    base_ = edge_[1] >> SHIFT;
    const std::uint64_t B = (edge_[N] >> SHIFT) - base_ + 1;
    start_.resize(static_cast<std::size_t>(B));
    int n = 1;
    for (std::uint64_t b = 0; b < B; ++b) {
      // The first node whose edge lies above the bucket's least double.
      const std::uint64_t least = (base_ + b) << SHIFT;
      while (n < N && edge_[static_cast<std::size_t>(n)] <= least) ++n;
      start_[static_cast<std::size_t>(b)] = n;
    }
  }
  // The node of TAUS > 0 (or NaN).
  int operator()(double TAUS) const {
    const std::uint64_t x = std::bit_cast<std::uint64_t>(TAUS);
    if (TAUS != TAUS) return 72;
    int n;
    if (x < edge_[1]) {
      n = 1;
    } else if (x >= edge_[N]) {
      n = 72;
    } else {
      n = start_[static_cast<std::size_t>((x >> SHIFT) - base_)];
      while (x >= edge_[static_cast<std::size_t>(n)]) ++n;
    }
    const bool near_above = n <= N && edge_[static_cast<std::size_t>(n)] - x <= GUARD;
    const bool near_below = n > 1 && x - edge_[static_cast<std::size_t>(n == 72 ? N : n - 1)] <= GUARD;
    if (near_above || near_below) [[unlikely]]
      return LGTAU_INDEX(std::log10(TAUS), 72);
    return n;
  }

 private:
  static constexpr int SHIFT = 50;             // exponent and two mantissa bits name a bucket
  static constexpr std::uint64_t GUARD = 4096;  // ulps around an edge that take the logarithm
  std::array<std::uint64_t, N + 1> edge_{};    // edge_[n]: the bits of the least double above node n
  std::uint64_t base_ = 0;                      // the bucket of edge_[1]
  std::vector<int> start_;
};
const PositiveTauIndex POSITIVE_TAU_INDEX;

// The node of TAUS on the grid of its sign, without a logarithm.
int node_of(double TAUS) {
  if (TAUS > 0.0) return POSITIVE_TAU_INDEX(TAUS);
  if (TAUS < 0.0) return first_node(NTAUNEG, NEGTAU_NODES, TAUS, true, 72);
  return 72;
}

}  // namespace

TauNode tau_node(double TAUS, double LGTAUS) {
  TauNode t;
  if (TAUS > 0.0) {
    t.LGTAUS = LGTAUS;
    t.n = LGTAU_INDEX(t.LGTAUS, 72);
  } else if (TAUS < 0.0) {
    t.n = first_node(NTAUNEG, NEGTAU_NODES, TAUS, true, 72);
  }
  return t;
}

int overlap_node(double b) { return BETA_INDEX(b, 77); }

double lg_tau(double TAUS) { return TAUS > 0.0 ? std::log10(TAUS) : 0.0; }

TauNode tau_node(double TAUS) { return tau_node(TAUS, lg_tau(TAUS)); }

int tau_node_index(double TAUS) { return node_of(TAUS); }

namespace {

// The plain values of a line at node n of the grid of its sign.
LineEscape plain_escape_at(double TAUS, int n, const EscapeDepth& d) {
  LineEscape e;
  if (TAUS == 0.0) return e;
  const int L = d.L;
  double E1, E2;
  if (TAUS > 0.0) {
    if (n == 72) {
      const double sig = d.depth.SIGSOB(L), mu = d.depth.MUSTAR(L);
      E1 = std::min(1.0, (1.0 + sig / 3.0) / TAUS);
      E2 = std::min(1.0, d.depth.WDIL(L) * (1.0 + sig * (1.0 + mu + mu * mu) / 3.0) / TAUS);
    } else {
      const double w = n == 1 ? 0.0 : positive_weight(TAUS, n);
      E1 = std::min(1.0, positive_value(d.tab.ESCT1, L, n, w));
      E2 = std::min(1.0, positive_value(d.tab.ESCT2, L, n, w));
    }
  } else {
    const double w = (n == 1 || n == 72) ? 0.0 : negative_weight(TAUS, n);
    E1 = negative_value(d.tab.ESCN1, L, n, TAUS, w);
    E2 = negative_value(d.tab.ESCN2, L, n, TAUS, w);
  }
  e.BETA = E1;
  e.BETAC = E2;
  return e;
}

}  // namespace

LineEscape plain_escape(double TAUS, const EscapeDepth& d) { return plain_escape(TAUS, lg_tau(TAUS), d); }

LineEscape plain_escape(double TAUS, double LGTAUS, const EscapeDepth& d) {
  return plain_escape_at(TAUS, tau_node(TAUS, LGTAUS).n, d);
}

LineEscape overlap_escape(double TAUS, const LineContinuum& lc, const EscapeDepth& d) {
  return overlap_escape(TAUS, lg_tau(TAUS), lc, d);
}

namespace {

// The overlap form of an optically thick line (TAUS > 0) at tau node n and
// beta node m (weight wb), with E(i, n) the direction averages ESCT1,
// ESCT2, ESCT3, ESCT5 (i = 0..3) at node n and Y(n, m) the table of U, both
// at the line's depth point.
template <class Averages, class Self>
LineEscape overlap_positive(double TAUS, int n, int m, double wb, const LineContinuum& lc, const EscapeDepth& d,
                            Averages E, Self Y) {
  LineEscape e;
  const int L = d.L;
  const auto& c = lc.c;
  const double sig = d.depth.SIGSOB(L), mu = d.depth.MUSTAR(L), W = d.depth.WDIL(L);
  double E1, E2, E3, E5, w = 0.0;
  if (n == 72) {
    E1 = (1.0 + sig / 3.0) / TAUS;
    E3 = (mu + sig * mu * mu * mu / 3.0) / (2.0 * TAUS);
    E2 = W * (1.0 + sig * (1.0 + mu + mu * mu) / 3.0) / TAUS;
    E5 = W * ((1.0 + mu) + sig * (1.0 + mu + mu * mu + mu * mu * mu) / 2.0) / (2.0 * TAUS);
  } else {
    w = n == 1 ? 0.0 : positive_weight(TAUS, n);
    // Node 1 itself; otherwise linear in tau between n - 1 and n.
    auto value = [&](int i) { return n == 1 ? E(i, 1) : w * E(i, n) + (1.0 - w) * E(i, n - 1); };
    E1 = value(0);
    E2 = value(1);
    E3 = value(2);
    E5 = value(3);
  }
  double DU = 0.0;
  if (m == 1 || lc.strong) {
    DU = 0.0;
  } else if (n == 1) {
    if (m == 77) {
      DU = Y(1, 76);
    } else {
      const double s = (1e-9 - TAUS) / 9e-10;
      DU = (1.0 - wb) * (Y(1, m - 1) - (Y(3, m - 1) - Y(1, m - 1)) * s) + wb * (Y(1, m) - (Y(3, m) - Y(1, m)) * s);
    }
  } else if (n == 72) {
    DU = m == 77 ? 1.0 : (1.0 - wb) * Y(65, m - 1) + wb * Y(65, m);
  } else if (m == 77) {
    DU = (1.0 - w) * Y(n - 1, 76) + w * Y(n, 76);
  } else {
    DU = (1.0 - w) * ((1.0 - wb) * Y(n - 1, m - 1) + wb * Y(n - 1, m)) + w * ((1.0 - wb) * Y(n, m - 1) + wb * Y(n, m));
  }
  e.BETA = std::clamp(E1 + DU, 0.0, 1.0);
  e.BETAC = std::max(0.0, (c[0] + c[1]) * E2 + 2.0 * c[1] * E3 + (c[2] - c[3]) * E5 + c[4] * DU);
  return e;
}

// The overlap form at node n of the grid of TAUS's sign, with the tables
// of the depth point read in `slice` where given, in place otherwise.
// Inline: it runs for every line of every slot at every depth point.
[[gnu::always_inline]] inline LineEscape overlap_escape_at(double TAUS, int n, const LineContinuum& lc,
                                                           const EscapeDepth& d, const EscapeTableSlice::View* slice) {
  if (TAUS == 0.0) return LineEscape{};
  const int L = d.L;
  const double b = lc.b;
  const int m = overlap_node(b);
  const double wb = (m > 1 && m < 77) ? (b - BETA_NODES(m - 1)) / (BETA_NODES(m) - BETA_NODES(m - 1)) : 0.0;
  if (TAUS > 0.0) {
    if (slice) {
      const EscapeTableSlice::View v = *slice;
      return overlap_positive(
          TAUS, n, m, wb, lc, d, [v](int i, int node) { return v.averages(node)[i]; },
          [v](int i, int j) { return v.self(i, j); });
    }
    const std::array<const core::Array2<double>*, 4> T{&d.tab.ESCT1, &d.tab.ESCT2, &d.tab.ESCT3, &d.tab.ESCT5};
    return overlap_positive(
        TAUS, n, m, wb, lc, d, [&](int i, int node) { return (*T[static_cast<std::size_t>(i)])(L, node); },
        [&](int i, int j) { return d.tab.ESCSELF(L, i, j); });
  }
  LineEscape e;
  const auto& c = lc.c;
  double w = 0.0;
  if (n != 1 && n != 72) {
    w = negative_weight(TAUS, n);
    if (w == 0.0) w = 0.001;
    if (w == 1.0) w = 0.999;
  }
  const double E1 = negative_value(d.tab.ESCN1, L, n, TAUS, w);
  const double E2 = negative_value(d.tab.ESCN2, L, n, TAUS, w);
  const double E3 = negative_value(d.tab.ESCN3, L, n, TAUS, w);
  const double E5 = negative_value(d.tab.ESCN5, L, n, TAUS, w);
  auto Z = [&](int i, int j) { return d.tab.ESCNSELF(L, i, j); };
  double V;
  if (m == 1 || lc.strong) {
    V = E1;
  } else if (m == 77) {
    V = 1.0 + 0.39894 / b;
  } else if (n == 1) {
    V = 1.0 + std::pow(Z(1, m - 1), 1.0 - wb) * std::pow(Z(1, m), wb);
  } else if (n == 72) {
    V = 1.0 + (1.0 - wb) * Z(71, m - 1) + wb * Z(71, m);
  } else if (b < 1.0) {
    V = 1.0 + std::pow(wb * Z(n, m) + (1.0 - wb) * Z(n, m - 1), w) *
                  std::pow(wb * Z(n - 1, m) + (1.0 - wb) * Z(n - 1, m - 1), 1.0 - w);
  } else {
    V = 1.0 + w * std::pow(Z(n, m), wb) * std::pow(Z(n, m - 1), 1.0 - wb) +
        (1.0 - w) * std::pow(Z(n - 1, m), wb) * std::pow(Z(n - 1, m - 1), 1.0 - wb);
  }
  e.BETA = V;
  e.BETAC = (c[0] + c[1] - 2.0 * c[4]) * E2 + (2.0 * c[1] - 2.0 * c[4]) * E3 + (c[2] - c[3]) * E5 + c[4] * V;
  return e;
}

}  // namespace

LineEscape overlap_escape(double TAUS, double LGTAUS, const LineContinuum& lc, const EscapeDepth& d) {
  return overlap_escape_at(TAUS, tau_node(TAUS, LGTAUS).n, lc, d, nullptr);
}

std::optional<EscapeTableSlice::View> EscapeTableSlice::at(const MUETAB& tab, int L) {
  if (tab.key == 0) return std::nullopt;
  if (tab.key != key_ || L != L_) {
    E_.resize(4 * static_cast<std::size_t>(NTAUGRD));
    U_.resize(static_cast<std::size_t>(NTAUGRD) * NBETA);
    for (int n = 1; n <= NTAUGRD; ++n) {
      double* e = E_.data() + 4 * (n - 1);
      e[0] = tab.ESCT1(L, n);
      e[1] = tab.ESCT2(L, n);
      e[2] = tab.ESCT3(L, n);
      e[3] = tab.ESCT5(L, n);
    }
    for (int m = 1; m <= NBETA; ++m)
      for (int n = 1; n <= NTAUGRD; ++n)
        U_[static_cast<std::size_t>((n - 1) + NTAUGRD * (m - 1))] = tab.ESCSELF(L, n, m);
    key_ = tab.key;
    L_ = L;
    ++made_;
  }
  return View{E_.data(), U_.data()};
}

namespace {

// Index offset that marks a blocking-grid index among continuum indices.
constexpr int BLKMARK = 4375;

// The continuum term c_n (n = 0..3) of a line is the intensity of the
// continuum seen from the resonance zone, written as a + b mu in the
// directions of the stellar core (mu > mu*) and of the rest of the sky:
// c1 = a(core), c2 = a(sky), c3 = b(core), c4 = b(sky). The transfer keeps
// them as XLF4..XLF7 = b(sky), b(core), a(sky), a(core); the blocking grid
// as BFC1..BFC4 = b(core), b(sky), a(core), a(sky). Which table holds c_n:
constexpr std::array<int, 4> SWEEP_TABLE{3, 2, 1, 0};
constexpr std::array<int, 4> BLOCKING_TABLE{2, 3, 0, 1};

// Where a line sits on the grids: the working indices of its limits and its
// sampling window.
struct LinePlace {
  int IF1, IF2;
  int KS1, KS2;
};

// The places of lines 1..NLIN of one call, on the stack: INTERPSC runs for
// every slot at every depth point, and a slot has at most LINM lines.
using LinePlaces = std::array<LinePlace, atomic::LINM + 1>;

// The frequency indices of the limits FL < FU of one line on the
// continuum grid (bisection to a bracket of at most 30 points, then a
// scan) or inside the blocking grid: there the point above FU, found from
// the top, and the last point below FL from it down; on a blocking grid in
// ascending order (`blocking_ascending`) the same points found by
// bisection.
LinePlace locate_line(double FL, double FU, const SweepContinuum& c, const EscapeSettings& set,
                      const BlockingContinuum* blk, bool blocking_ascending) {
  LinePlace p{0, 0, 0, 0};
  const auto& FREQ = c.fg.FREQ;
  const int NF = c.NF;
  if (FL < FREQ(c.IFSELF)) {
    p.IF1 = p.IF2 = c.IFSELF;
    return p;
  }
  if (FU >= FREQ(NF)) {
    p.IF1 = p.IF2 = NF;
    return p;
  }
  if (set.BLKITER && blk && blk->FREQBL(1) < FL && FU < blk->FREQBL(blk->NFBL)) {
    const auto& F = blk->FREQBL;
    int q = 0, r = 0;
    if (blocking_ascending) {
      // FL and FU lie inside the grid, both finite: the first point above
      // FU (q >= 2 unless FU lies below the first point), and the points
      // up to q below FL.
      const double* const f = &F(1);
      q = 1 + static_cast<int>(std::upper_bound(f, f + blk->NFBL, FU) - f);
      if (q < 2) q = 0;
      if (q != 0) r = static_cast<int>(std::lower_bound(f, f + q, FL) - f);
    } else {
      for (int i = blk->NFBL; i >= 2; --i)
        if (F(i - 1) <= FU && FU < F(i)) {
          q = i;
          break;
        }
      if (q != 0)
        for (int i = q; i >= 1; --i)
          if (F(i) < FL) {
            r = i;
            break;
          }
    }
    if (q == 0) core::fatal("  FREQBL2 NOT FOUND ");
    p.IF2 = q;
    // With FREQBL(1) < FL the search ends at index 1 at the latest; the stop
    // guards a grid or a line that breaks that order.
    if (r == 0) core::fatal("  FREQBL1 NOT FOUND ");
    p.IF1 = r + BLKMARK;
    return p;
  }
  int lo = 0, hi = NF, mid = NF / 2;
  for (int n = 0; hi - lo > 30 && n < 100; ++n) {
    if (FREQ(mid) < FL) {
      lo = mid;
      mid = mid + (hi - mid) / 2;
    } else {
      hi = mid;
      mid = lo + (mid - lo) / 2;
    }
  }
  if (lo == 0) lo = 2;
  const int top = std::min(hi + 30, NF - 1);
  p.IF1 = lo - 1;
  for (int i = lo; i <= top && FREQ(i) <= FL; ++i) p.IF1 = i;
  p.IF2 = p.IF1 + 1;
  for (int i = p.IF1 + 1; i <= top && FREQ(i) <= FU; ++i) p.IF2 = i;
  return p;
}

// Narrows a line's place to its sampling window (the window of its Doppler
// core between this depth point and the next one inward).
// `ends` is the index of the window ends where it holds for the grid.
void window_ends(double lambda, int k, int L, const SamplingWindows& w, const SamplingWindowIndex* ends, int& KS1,
                 int& KS2) {
  const double A = w.DOPMB(L), Ap = w.DOPMB(L - 1), D = w.DOPKL(k, L);
  const double x1 = lambda * A - lambda * A * D;
  const double x2 = lambda * Ap + lambda * A * D;
  if (ends) {
    KS1 = std::max(1, ends->index(x1) + 2);
    KS2 = std::min(w.NSAMP, ends->index(x2) + 1);
  } else {
    KS1 = std::max(1, SamplingWindowIndex::direct(x1, w.XMIN, w.DX, w.OPTLOGS) + 2);
    KS2 = std::min(w.NSAMP, SamplingWindowIndex::direct(x2, w.XMIN, w.DX, w.OPTLOGS) + 1);
  }
}

// The sampling grid as the narrowing reads it, taken out of the windows
// once per slot: every line of the slot is narrowed at every depth point.
struct WindowGrid {
  const core::Array1<int>& IXSAMP;  // the grid index of each sampling point
  int NSAMP, KJCT1;
  bool BLKITER;
  WindowGrid(const SamplingWindows& w, bool blkiter)
      : IXSAMP(w.IXSAMP), NSAMP(w.NSAMP), KJCT1(w.KJCT1), BLKITER(blkiter) {}
};

// The rest of the narrowing, from the window's ends KS1, KS2.
[[gnu::always_inline]] inline void narrow_to_window(LinePlace& p, int KS1, int KS2, const WindowGrid& w) {
  p.KS1 = KS1;
  p.KS2 = KS2;
  if (w.BLKITER && KS1 > w.KJCT1 && KS2 < w.NSAMP) {
    if (KS2 < KS1) {
      p.IF1 = w.NSAMP - KS1 + BLKMARK + 1;
      p.IF2 = w.NSAMP - KS2 + 1;
    } else {
      p.IF2 = w.NSAMP - KS1 + 1;
      p.IF1 = w.NSAMP - KS1 + BLKMARK + 1;
    }
    return;
  }
  if (KS1 == 1 || KS2 == w.NSAMP) return;
  p.IF1 = w.IXSAMP(KS1);
  p.IF2 = KS1 <= KS2 ? w.IXSAMP(KS1) : w.IXSAMP(KS2);
}

// The continuum terms of one line (ABCOGRID).
class ContinuumAtLine {
 public:
  // X: the photospheric intensities at the slot's lines (X[j - 1] at line j);
  // row: the sweep's columns at depth point L in frequency order, or null
  // to read them from the (depth, frequency) tables.
  ContinuumAtLine(const EscapeContext& ctx, int L, const SlotLines& lines, const double* X, const SweepColumn* row)
      : ctx_(ctx),
        c_(*ctx.cont),
        L_(L),
        NF_(c_.NF),
        lines_(lines),
        OPLIN_(lines.NLIN > 0 ? &lines.OPLIN(1) : nullptr),
        FRQL_(lines.NLIN > 0 ? &lines.FRQL(1) : nullptr),
        X_(X),
        row_(row) {}

  // The terms of line j at place p, written into `lc` field by field: a
  // term built whole and copied would be read back in wide loads that span
  // the narrow stores just made, which the store buffer cannot forward.
  // What a path leaves unwritten is that of a fresh term.
  void operator()(int j, const LinePlace& p, LineContinuum& lc) const {
    lc = LineContinuum{};
    const bool on_blocking = p.IF1 > BLKMARK;
    if (!on_blocking) {
      if (p.IF1 == c_.IFSELF) {
        if (ctx_.set.OPTTHIN) {
          const double X = X_[j - 1];
          for (int n = 0; n < 4; ++n) lc.c[n] = X * ctx_.hyd.dilm(21 - n, L_);
          return;
        }
        return at_column(j, c_.IFSELF, lc);
      }
      if (p.IF1 == c_.NF) return at_column(j, c_.NF, lc);
      if (p.IF1 != p.IF2) return between_columns(j, p.IF1, p.IF2, lc);
      if (strong(j, p)) return strong_line(j, sweep_tables(), SWEEP_TABLE, p.IF2, lc);
      return at_column(j, p.IF2, lc);
    }
    const int b1 = p.IF1 - BLKMARK;
    const int NFBL = ctx_.blk->NFBL;
    if (b1 < 1 || b1 > NFBL || p.IF2 < 1 || p.IF2 > NFBL)
      core::fatal("INTERPSC: BLOCKING INDEX OUTSIDE THE BLOCKING GRID");
    if (b1 != p.IF2) return between_blocking(j, b1, p.IF2, lc);
    if (strong(j, p)) return strong_line(j, ctx_.blk->CB, BLOCKING_TABLE, p.IF2, lc);
    return at_blocking(j, p.IF2, lc);
  }

  // Asks for the continuum columns a line at place p reads on the sweep
  // grid: its columns are scattered over tables of every frequency, and
  // the lines ahead are fetched while this one is worked on.
  void prefetch(const LinePlace& p) const {
    if (p.IF1 > BLKMARK) return;
    for (const int i : {p.IF1, p.IF2}) {
      if (i < 1 || i > NF_) continue;
      if (row_) {
        const SweepColumn* col = &row_[i - 1];
        __builtin_prefetch(col);
        __builtin_prefetch(reinterpret_cast<const char*>(col) + sizeof(SweepColumn) - 1);
        continue;
      }
      for (const auto& T : c_.C) __builtin_prefetch(&T(L_, i));
      __builtin_prefetch(&c_.S(L_, i));
      __builtin_prefetch(&c_.CHI(L_, i));
    }
  }

 private:
  double overlap(int j, double chi) const {
    const double op = OPLIN_[j - 1];
    return op == 0.0 ? 0.0 : std::abs(chi / op);
  }
  // The continuum intensity at depth point l and column i of the tables T
  // (taken in the order `which`) as c1..c4 (core a, sky a, core b, sky b),
  // made an intensity where the transfer's split of the field is not one
  // (physical_parts).
  std::array<double, 4> field_parts(const std::array<const core::Array2<double>*, 4>& T,
                                    const std::array<int, 4>& which, int l, int i) const {
    std::array<double, 4> c;
    for (int n = 0; n < 4; ++n) c[n] = (*T[which[n]])(l, i);
    return physical_parts(c, ctx_.hyd, l);
  }
  // The sweep's column i at the line's depth point from the row, where
  // there is one.
  const SweepColumn* column(int i) const { return row_ && i >= 1 && i <= NF_ ? &row_[i - 1] : nullptr; }
  // The whole of the sweep's column i: from the row, or worked out from the
  // tables.
  SweepColumn sweep_column(int i) const {
    if (const SweepColumn* col = column(i)) return *col;
    return {field_parts(sweep_tables(), SWEEP_TABLE, L_, i), c_.S(L_, i), c_.CHI(L_, i)};
  }
  double S(int i) const {
    const SweepColumn* col = column(i);
    return col ? col->S : c_.S(L_, i);
  }
  double CHI(int i) const {
    const SweepColumn* col = column(i);
    return col ? col->CHI : c_.CHI(L_, i);
  }
  std::array<double, 4> blocking_parts(int l, int b) const { return field_parts(ctx_.blk->CB, BLOCKING_TABLE, l, b); }

  void at_column(int j, int i, LineContinuum& lc) const {
    const SweepColumn col = sweep_column(i);
    for (int n = 0; n < 4; ++n) lc.c[n] = col.c[n];
    lc.c[4] = col.S;
    lc.b = overlap(j, col.CHI);
  }
  void between_columns(int j, int i1, int i2, LineContinuum& lc) const {
    const auto& F = c_.fg.FREQ;
    const double u = (FRQL_[j - 1] - F(i1)) / (F(i2) - F(i1));
    const SweepColumn col1 = sweep_column(i1), col2 = sweep_column(i2);
    for (int n = 0; n < 4; ++n) lc.c[n] = (1.0 - u) * col1.c[n] + u * col2.c[n];
    lc.c[4] = (1.0 - u) * col1.S + u * col2.S;
    lc.b = overlap(j, (1.0 - u) * col1.CHI + u * col2.CHI);
  }
  std::array<const core::Array2<double>*, 4> sweep_tables() const {
    return {&c_.C[0], &c_.C[1], &c_.C[2], &c_.C[3]};
  }
  // The continuum index of blocking point b (its sampling point's).
  int continuum_index(int b) const { return ctx_.samp->IXSAMP(ctx_.samp->NSAMP - b + 1); }
  void at_blocking(int j, int b, LineContinuum& lc) const {
    const auto c = blocking_parts(L_, b);
    for (int n = 0; n < 4; ++n) lc.c[n] = c[n];
    const int i = continuum_index(b);
    lc.c[4] = S(i);
    lc.b = overlap(j, CHI(i));
  }
  void between_blocking(int j, int b1, int b2, LineContinuum& lc) const {
    const auto& F = ctx_.blk->FREQBL;
    const double u = (FRQL_[j - 1] - F(b1)) / (F(b2) - F(b1));
    const int i1 = continuum_index(b1), i2 = continuum_index(b2);
    const auto c1 = blocking_parts(L_, b1), c2 = blocking_parts(L_, b2);
    for (int n = 0; n < 4; ++n) lc.c[n] = (1.0 - u) * c1[n] + u * c2[n];
    lc.c[4] = (1.0 - u) * S(i1) + u * S(i2);
    lc.b = overlap(j, (1.0 - u) * CHI(i1) + u * CHI(i2));
  }
  // A line optically thick against the continuum whose whole interaction
  // range lies in one grid interval takes its radiation field from the
  // neighbouring depth points instead of the local continuum.
  bool strong(int j, const LinePlace& p) const {
    const auto& set = ctx_.set;
    return lines_.TAUL(j) >= set.TAUKB && lines_.TAUS(j) >= set.TAU0KB &&
           (L_ > set.NJCT || (p.KS1 > set.KJCT && L_ >= set.NJCH));
  }
  // The strong-line terms at index i of the tables T; at the innermost
  // point the point itself stands in for the one below it.
  void strong_line(int j, const std::array<const core::Array2<double>*, 4>& tables, const std::array<int, 4>& which,
                   int i, LineContinuum& lc) const {
    const int L = L_, NTZ = ctx_.set.NTZ;
    const int Lm = std::max(L - 1, 1);
    const auto below = field_parts(tables, which, Lm, i), here = field_parts(tables, which, L, i);
    const auto above = L < NTZ ? field_parts(tables, which, L + 1, i) : std::array<double, 4>{};
    auto D16 = [&](int l) { return ctx_.hyd.dilm(16, l); };
    auto D17 = [&](int l) { return ctx_.hyd.dilm(17, l); };
    const double tau = lines_.TAUS(j);
    lc.strong = true;
    lc.c[0] = below[0];
    lc.c[2] = below[2] * D16(Lm);
    if (tau >= 50.0) {
      lc.c[1] = L < NTZ ? above[1] / D17(L) : 0.0;
      lc.c[3] = L < NTZ ? above[3] / D16(L) : 0.0;
    } else if (L < NTZ) {
      lc.c[1] = (below[1] * D17(Lm) + here[1] + above[1] / D17(L)) / 3.0;
      lc.c[3] = (below[3] * D16(Lm) + here[3] + above[3] / D16(L)) / 3.0;
    } else {
      lc.c[1] = (below[1] * D17(Lm) + here[1]) / 2.0;
      lc.c[3] = (below[3] * D16(Lm) + here[3]) / 2.0;
    }
  }

  const EscapeContext& ctx_;
  const SweepContinuum& c_;
  int L_, NF_;
  const SlotLines& lines_;
  const double* OPLIN_;  // the slot's lines read down their columns (OPLIN_[j - 1] at line j)
  const double* FRQL_;
  const double* X_;
  const SweepColumn* row_;
};

// A running hash of 64-bit words, each step the splitmix64 finaliser.
struct KeyHash {
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  void add(std::uint64_t w) {
    std::uint64_t z = h ^ w;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    h = z ^ (z >> 31);
  }
  void add(double x) { add(std::bit_cast<std::uint64_t>(x)); }
  void add(int n) { add(static_cast<std::uint64_t>(static_cast<std::int64_t>(n))); }
};

}  // namespace

std::uint64_t line_grid_key(const SweepContinuum& c, const EscapeSettings& set, const BlockingContinuum* blk) {
  KeyHash k;
  k.add(c.NF);
  for (int i = 1; i <= c.NF; ++i) k.add(c.fg.FREQ(i));
  k.add(c.IFSELF);
  if (set.BLKITER && blk) {
    k.add(blk->NFBL);
    for (int i = 1; i <= blk->NFBL; ++i) k.add(blk->FREQBL(i));
  }
  return k.h == 0 ? 1 : k.h;
}

namespace {
// The hash takes the bits of the frequencies: they are compared bit for bit.
bool same_bits(const std::vector<double>& kept, const double* now) {
  return kept.empty() || std::memcmp(kept.data(), now, kept.size() * sizeof(double)) == 0;
}
}  // namespace

std::uint64_t LineGridKey::of(const SweepContinuum& c, const EscapeSettings& set, const BlockingContinuum* blk) {
  const bool blocking = set.BLKITER && blk;
  const int NF = c.NF, NFBL = blocking ? blk->NFBL : 0;
  const double* freq = NF > 0 ? &c.fg.FREQ(1) : nullptr;
  const double* freqbl = NFBL > 0 ? &blk->FREQBL(1) : nullptr;
  if (key_ != 0 && NF_ == NF && IFSELF_ == c.IFSELF && blocking_ == blocking && NFBL_ == NFBL &&
      same_bits(freq_, freq) && same_bits(freqbl_, freqbl))
    return key_;
  key_ = line_grid_key(c, set, blk);
  NF_ = NF;
  IFSELF_ = c.IFSELF;
  blocking_ = blocking;
  NFBL_ = NFBL;
  freq_.assign(freq, freq + std::max(NF, 0));
  freqbl_.assign(freqbl, freqbl + std::max(NFBL, 0));
  return key_;
}

namespace {

// The lines' places narrowed to their sampling windows, then BETA, BETAC
// and LGTAUS of every line from the places and the photospheric
// intensities X (X[j - 1] at line j).
int slot_escape(int k, int L, int K, const SlotLines& lines, const SlotEscape& res, bool overlap, LinePlaces& place,
                const EscapeContext& ctx, const double* X, SweepColumns* columns, EscapeTableSlice* slice,
                LineWindowCache* windows) {
  const int NLIN = lines.NLIN;
  if (overlap && ctx.samp) {
    const SamplingWindows& w = *ctx.samp;
    const SamplingWindowIndex* ends = w.index && w.index->holds(w.XMIN, w.DX, w.NSAMP, w.OPTLOGS) ? w.index : nullptr;
    auto find = [&](int j, int& KS1, int& KS2) { window_ends(lines.LINPA(j), k, L, w, ends, KS1, KS2); };
    if (windows && NLIN > 0) {
      auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
      LineWindowCache::Key key;
      key.bits = {bits(w.DOPMB(L)), bits(w.DOPMB(L - 1)), bits(w.DOPKL(k, L)), bits(w.XMIN), bits(w.DX)};
      key.NSAMP = w.NSAMP;
      key.L = L;
      key.k = k;
      key.OPTLOGS = w.OPTLOGS;
      const int* KS = windows->ends(K, key, lines.LINPA, NLIN, find);
      const WindowGrid grid(w, ctx.set.BLKITER);
      for (int j = 1; j <= NLIN; ++j)
        narrow_to_window(place[static_cast<std::size_t>(j)], KS[2 * (j - 1)], KS[2 * (j - 1) + 1], grid);
    } else {
      const WindowGrid grid(w, ctx.set.BLKITER);
      for (int j = 1; j <= NLIN; ++j) {
        int KS1 = 0, KS2 = 0;
        find(j, KS1, KS2);
        narrow_to_window(place[static_cast<std::size_t>(j)], KS1, KS2, grid);
      }
    }
  }

  // lg TAUS where asked for; the lines are placed on the table grids
  // without it.
  if (res.LGTAUS.data() != nullptr)
    for (int j = 1; j <= NLIN; ++j)
      if (lines.TAUS(j) > 0.0) res.LGTAUS(j) = std::log10(lines.TAUS(j));

  int strong = 0;
  if (!overlap) {
    for (int j = 1; j <= NLIN; ++j) {
      const LineEscape e = plain_escape_at(lines.TAUS(j), node_of(lines.TAUS(j)), ctx.depth);
      res.BETA(j) = e.BETA;
      res.BETAC(j) = e.BETAC * X[j - 1];
    }
    return strong;
  }
  const SweepColumn* row = columns && NLIN > 0 ? columns->row(*ctx.cont, ctx.hyd, L) : nullptr;
  ContinuumAtLine abco(ctx, L, lines, X, row);
  const std::optional<EscapeTableSlice::View> tables =
      slice && NLIN > 0 ? slice->at(ctx.depth.tab, L) : std::optional<EscapeTableSlice::View>{};
  const EscapeTableSlice::View* own = tables ? &*tables : nullptr;
  // Two passes over each batch of lines: the continuum terms of all of
  // them, whose reads of the columns scattered over the grid overlap one
  // another when nothing else waits on them, then the table
  // interpolations, each a long chain of dependent steps, which overlap one
  // another in the same way.
  constexpr int AHEAD = 4;   // lines whose columns are asked for in advance
  constexpr int BATCH = 64;  // lines of one batch
  for (int j = 1; j <= std::min(AHEAD, NLIN); ++j) abco.prefetch(place[static_cast<std::size_t>(j)]);
  std::array<LineContinuum, BATCH> lc;
  // The lines' optical depths and results down their columns.
  const double* const TAUS = NLIN > 0 ? &lines.TAUS(1) : nullptr;
  double* const BETA = NLIN > 0 ? &res.BETA(1) : nullptr;
  double* const BETAC = NLIN > 0 ? &res.BETAC(1) : nullptr;
  for (int j0 = 1; j0 <= NLIN; j0 += BATCH) {
    const int j1 = std::min(j0 + BATCH - 1, NLIN);
    for (int j = j0; j <= j1; ++j) {
      if (j + AHEAD <= NLIN) abco.prefetch(place[static_cast<std::size_t>(j + AHEAD)]);
      LineContinuum& t = lc[static_cast<std::size_t>(j - j0)];
      abco(j, place[static_cast<std::size_t>(j)], t);
      if (t.strong) ++strong;
    }
    for (int j = j0; j <= j1; ++j) {
      const double tau = TAUS[j - 1];
      const LineEscape e = overlap_escape_at(tau, node_of(tau), lc[static_cast<std::size_t>(j - j0)], ctx.depth, own);
      BETA[j - 1] = e.BETA;
      BETAC[j - 1] = e.BETAC;
    }
  }
  return strong;
}

// Whether the slot's lines take the photospheric intensities.
bool lines_take_intensities(bool overlap, const EscapeContext& ctx, int NLIN) {
  return (!overlap || ctx.set.OPTTHIN) && NLIN > 0;
}

// The places of lines 1..NLIN fit the call's table; lines on the blocking
// grid need its tables and sampling points.
void check_lines(int K, int NLIN, bool overlap, const EscapeContext& ctx) {
  if (NLIN > atomic::LINM)
    core::fatal({fortio::list_line(" INTERPSC: SLOT", K, " LINES", NLIN, " MORE THAN", atomic::LINM)},
                "INTERPSC: MORE LINES THAN A SLOT HOLDS");
  if (overlap && ctx.set.BLKITER && !(ctx.blk && ctx.samp))
    core::fatal("INTERPSC: BLOCKING GRID WITHOUT ITS TABLES OR SAMPLING POINTS");
}

// The key of the grids the lines of this call are placed on.
std::uint64_t slot_grid_key(const EscapeContext& ctx) {
  return ctx.grid_key != 0 ? ctx.grid_key : line_grid_key(*ctx.cont, ctx.set, ctx.blk);
}

// The lines' frequency indices on the grids of this call: found anew
// (`fresh`) or taken from the places depth point 1 stored for slot K.
void place_lines(const SlotLines& lines, const EscapeContext& ctx, const core::Array2<int>& LINIF1,
                 const core::Array2<int>& LINIF2, int K, bool fresh, LinePlaces& place) {
  const int NLIN = lines.NLIN;
  if (fresh) {
    const BlockingContinuum* blk = ctx.blk;
    // The blocking grid in ascending order, every point a number: the
    // searches bisect it (a NaN fails a <= b).
    const double* const f = blk && blk->NFBL >= 1 ? &blk->FREQBL(1) : nullptr;
    const bool ascending =
        f && std::adjacent_find(f, f + blk->NFBL, [](double a, double b) { return !(a <= b); }) == f + blk->NFBL &&
        f[0] == f[0];
    for (int j = 1; j <= NLIN; ++j)
      place[static_cast<std::size_t>(j)] =
          locate_line(lines.FRLO(j), lines.FRHI(j), *ctx.cont, ctx.set, blk, ascending);
    return;
  }
  if (NLIN < 1) return;
  // The slot's stored places, read down their columns.
  const int* const IF1 = &LINIF1(1, K);
  const int* const IF2 = &LINIF2(1, K);
  for (int j = 1; j <= NLIN; ++j) place[static_cast<std::size_t>(j)] = {IF1[j - 1], IF2[j - 1], 0, 0};
}

}  // namespace

bool overlap_applies(const EscapeContext& ctx) {
  return ctx.set.OPTSELF && ctx.cont && ctx.cont->IFSELF != 99999;
}

int INTERPSC(int k, int L, int K, const SlotLines& lines, const SlotEscape& res, bool reset, bool enable,
             const EscapeContext& ctx, SlotLineState& st, SweepColumns* columns, EscapeTableSlice* slice,
             LineWindowCache* windows) {
  if (reset) st.RECOMP = true;
  if (!enable) return 0;
  const int NLIN = lines.NLIN;
  const bool overlap = overlap_applies(ctx);

  check_lines(K, NLIN, overlap, ctx);
  LinePlaces place;  // filled for lines 1..NLIN where the overlap reads them
  if (overlap) {
    // Only depth point 1 reads RECOMP and stores places; the depth points
    // beyond it may run side by side.
    if (L == 2) st.RECOMP = false;
    const std::uint64_t key = slot_grid_key(ctx);
    const bool current = st.PLACED(K) == key;
    const bool store = L == 1 && (st.RECOMP || !current);
    place_lines(lines, ctx, st.LINIF1, st.LINIF2, K, store || !current, place);
    if (store) {
      for (int j = 1; j <= NLIN; ++j) {
        st.LINIF1(j, K) = place[static_cast<std::size_t>(j)].IF1;
        st.LINIF2(j, K) = place[static_cast<std::size_t>(j)].IF2;
      }
      st.PLACED(K) = key;
    }
  }

  // Photospheric intensities at the lines, once per slot after its lines
  // were read.
  if (lines_take_intensities(overlap, ctx, NLIN) && st.XMULTIJ(1, K) == 0.0)
    for (int j = 1; j <= NLIN; ++j) st.XMULTIJ(j, K) = ctx.intensity(lines.LINPA(j) * 1e-8);

  return slot_escape(k, L, K, lines, res, overlap, place, ctx, &st.XMULTIJ(1, K), columns, slice, windows);
}

int INTERPSC(int k, int L, int K, const SlotLines& lines, const SlotEscape& res, bool enable,
             const EscapeContext& ctx, const SlotLineTables& st, core::Array1<double>& own, SweepColumns* columns,
             EscapeTableSlice* slice, LineWindowCache* windows) {
  if (!enable) return 0;
  const int NLIN = lines.NLIN;
  const bool overlap = overlap_applies(ctx);

  check_lines(K, NLIN, overlap, ctx);
  LinePlaces place;  // filled for lines 1..NLIN where the overlap reads them
  if (overlap) {
    // The places depth point 1 stored for the grids of this call, or, on
    // other grids, the places found for this call alone.
    place_lines(lines, ctx, st.LINIF1, st.LINIF2, K, st.PLACED(K) != slot_grid_key(ctx), place);
  }

  // The photospheric intensities depth point 1 stored; a slot it left
  // without them (an intensity of exactly 0 at the first line marks none)
  // takes them computed into the depth point's own table, as they would
  // have been stored.
  const double* X = &st.XMULTIJ(1, K);
  if (lines_take_intensities(overlap, ctx, NLIN) && st.XMULTIJ(1, K) == 0.0) {
    for (int j = 1; j <= NLIN; ++j) own(j) = ctx.intensity(lines.LINPA(j) * 1e-8);
    X = &own(1);
  }
  return slot_escape(k, L, K, lines, res, overlap, place, ctx, X, columns, slice, windows);
}

}  // namespace nlte
