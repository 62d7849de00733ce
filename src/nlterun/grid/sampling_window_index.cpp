// \brief The edges of the sampling grid's window index and the buckets of
// the walk to them.
#include "nlterun/grid/sampling_window_index.hpp"

#include <limits>

namespace nlte {

bool SamplingWindowIndex::prepare(double X0, double DX, int NSAMP, bool logs) {
  if (holds(X0, DX, NSAMP, logs)) return false;
  X0_ = X0;
  DX_ = DX;
  NSAMP_ = NSAMP;
  logs_ = logs;
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (!(std::isfinite(X0) && std::isfinite(DX) && DX > 0.0 && NSAMP >= 1)) {
    // Every end takes the direct formula.
    top_ = -1;
    edges_.assign(1, inf);
    return true;
  }
  top_ = NSAMP;
  edges_.resize(static_cast<std::size_t>(NSAMP) + 2);
  // int(q) >= m for the truncation towards zero: q >= m for m >= 1, and
  // q > m - 1 for m <= 0. A NaN quotient reaches no index.
  auto reaches = [&](std::uint64_t bits, int m) {
    const double x = std::bit_cast<double>(bits);
    const double q = ((logs ? std::log(x) : x) - X0) / DX;
    return m >= 1 ? q >= m : q > m - 1;
  };
  // Positive doubles are ordered as their bit patterns.
  const std::uint64_t first = 1, last = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max());
  for (int m = -1; m <= NSAMP; ++m) {
    double& e = edges_[static_cast<std::size_t>(m + 1)];
    if (!reaches(last, m)) {
      e = inf;
    } else if (reaches(first, m)) {
      e = std::bit_cast<double>(first);
    } else {
      std::uint64_t lo = first, hi = last;  // reaches(hi) and not reaches(lo)
      while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        (reaches(mid, m) ? hi : lo) = mid;
      }
      e = std::bit_cast<double>(hi);
    }
  }
  // Two to four buckets to an interval of the edges on average, over the
  // bits from edge(-1) to the highest finite edge; each starts at the index
  // of its least x, never above NSAMP - 1 (every x of the table below
  // edge(NSAMP) has an index up to NSAMP - 1).
  auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  base_ = bits(edge(-1));
  int finite = -1;
  while (finite < top_ && std::isfinite(edge(finite + 1))) ++finite;
  const std::uint64_t span = bits(edge(finite)) - base_;
  const std::uint64_t buckets = 4 * (static_cast<std::uint64_t>(NSAMP) + 2);
  shift_ = 0;
  while ((span >> shift_) >= buckets) ++shift_;
  start_.resize(static_cast<std::size_t>(span >> shift_) + 1);
  int m = -1;
  for (std::size_t b = 0; b < start_.size(); ++b) {
    const std::uint64_t least = base_ + (static_cast<std::uint64_t>(b) << shift_);
    while (m + 1 < top_ && bits(edge(m + 1)) <= least) ++m;
    start_[b] = m;
  }
  return true;
}

}  // namespace nlte
