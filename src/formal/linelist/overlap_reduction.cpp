// \brief The overlap-interval reduction of the kept line list: a first sweep
// over fixed subintervals of half an overlap width, then the crowded
// overlap intervals one by one, the one needing the highest strength first.
#include "formal/linelist/overlap_reduction.hpp"

#include <algorithm>
#include <cmath>
#include <queue>
#include <string>
#include <utility>

#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "numerics/sorting.hpp"

namespace formal {

namespace {

constexpr const char* HYPHENS44 = "--------------------------------------------";
constexpr int NDIVMAX = NFLXMAX;

// Lines with wavelength at or below `w`: the list ascends, so this is the
// index of the first line above it.
int lines_up_to(std::span<const float> W, double w) {
  return static_cast<int>(std::partition_point(W.begin(), W.end(), [w](float x) { return x <= w; }) - W.begin());
}

// KEEP of the n lines whose strengths are slm[0..n): by rank r (1 = weakest)
// of the index heap sort, r + IRECL1 - n, so that the IRECL1 strongest keep
// a positive mark. `indx` is scratch of at least n entries.
template <class Mark>
void trim(int n, const double* slm, int IRECL1, std::vector<int>& indx, Mark&& mark) {
  indx.resize(static_cast<std::size_t>(n));
  numerics::INDEXX(n, slm, indx.data());
  for (int r = 1; r <= n; ++r) mark(indx[static_cast<std::size_t>(r - 1)] - 1, r + IRECL1 - n);
}

// The (nov - IRECL1)-th smallest strength of an interval: what a line of it
// must exceed to be among its IRECL1 strongest; 0 when it is not crowded.
double required_strength(std::vector<double>& slm, int IRECL1) {
  const int nov = static_cast<int>(slm.size());
  if (nov <= IRECL1) return 0.0;
  const auto kth = slm.begin() + (nov - IRECL1 - 1);
  std::nth_element(slm.begin(), kth, slm.end());
  return *kth;
}

void set_running_sums(std::vector<KeptLine>& L, double& FMSUM) {
  FMSUM = 0.0;
  for (KeptLine& l : L) {
    FMSUM += l.FM;
    l.FMC = FMSUM;
  }
}

std::vector<float> wavelengths(const std::vector<KeptLine>& L) {
  std::vector<float> W(L.size());
  for (std::size_t i = 0; i < L.size(); ++i) W[i] = L[i].WAV;
  return W;
}

// The boundaries of the subintervals: from the first line on, ratio
// (FAC + 1)/2, until one reaches the last line.
std::vector<double> subinterval_boundaries(const std::vector<KeptLine>& L, double FAC) {
  std::vector<double> DIV{static_cast<double>(L.front().WAV)};
  const double Q = (FAC + 1.0) / 2.0;
  const double wlast = L.back().WAV;
  do {
    if (static_cast<int>(DIV.size()) >= NDIVMAX) core::fatal("NI > IX1, RE-DIMENSION DIV IN L200");
    DIV.push_back(DIV.back() * Q);
  } while (DIV.back() < wlast);
  if (static_cast<int>(DIV.size()) >= NDIVMAX) core::fatal("NI > IX1, RE-DIMENSION DIV IN L200");
  return DIV;
}

// First reduction: every subinterval keeps its IRECL1 strongest lines. The
// subintervals are ranked side by side, each marking its own lines.
void reduce_subintervals(std::vector<KeptLine>& L, const std::vector<double>& DIV, int IRECL1,
                         core::OutputChannel& out) {
  const int n = static_cast<int>(L.size());
  const int nsub = static_cast<int>(DIV.size()) - 1;
  std::vector<int> KEEP(L.size(), 0);
  std::vector<int> start(static_cast<std::size_t>(nsub) + 1);  // first line of each subinterval, then the end
  int next = 0;
  for (int s = 0; s < nsub; ++s) {
    start[static_cast<std::size_t>(s)] = next;
    while (next < n && L[static_cast<std::size_t>(next)].WAV <= DIV[static_cast<std::size_t>(s + 1)]) ++next;
  }
  start[static_cast<std::size_t>(nsub)] = next;
  core::OutputChannel quiet;
  if (nsub > 0) core::parallel_for(0, nsub - 1, quiet, [&](int s, core::OutputChannel&) {
    const int first = start[static_cast<std::size_t>(s)], cnt = start[static_cast<std::size_t>(s) + 1] - first;
    if (cnt > IRECL1) {
      std::vector<double> slm(static_cast<std::size_t>(cnt));
      std::vector<int> indx;
      for (int m = 0; m < cnt; ++m) slm[static_cast<std::size_t>(m)] = L[static_cast<std::size_t>(first + m)].SLM;
      trim(cnt, slm.data(), IRECL1, indx, [&](int m, int keep) { KEEP[static_cast<std::size_t>(first + m)] = keep; });
    } else {
      for (int m = first; m < first + cnt; ++m) KEEP[static_cast<std::size_t>(m)] = 1;
    }
  });
  bool caution = false;
  for (int s = 0; s < nsub - 1; ++s) {
    const int cnt = start[static_cast<std::size_t>(s) + 1] - start[static_cast<std::size_t>(s)];
    if (cnt > IRECL1) continue;
    out.print("('  CAUTION, ONLY ',I3,' LINES IN INTERVAL ',F7.1,' A TO ',F7.1,' A')", cnt,
              DIV[static_cast<std::size_t>(s)], DIV[static_cast<std::size_t>(s + 1)]);
    caution = true;
  }
  if (caution) {
    out.line("");
    out.print_list("    -THE MINIMUM LINE STRENGTH COULD BE REDUCED-");
    out.line("");
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < L.size(); ++i)
    if (KEEP[i] > 0) L[kept++] = L[i];
  L.resize(kept);
}

// Second reduction. Lines stay at their positions and are marked removed,
// linked to their surviving neighbours; the crowded intervals wait in a heap
// ordered by required strength, the first line winning ties, and an entry
// whose line has since been removed or recomputed is passed over.
// Removing lines from an interval can only lower its required strength (the
// (IRECL1 + 1)-th largest of a subset is at most that of the whole), so an
// interval that a trim touched keeps its old key, now an upper bound, and is
// only marked: its strength is taken afresh when it comes to the top, and it
// goes back into the heap with the new key. An interval comes out to be
// trimmed only with its true key at the top, above every other interval's
// bound and so above every true key: the order of the trims is that of
// recomputing every touched interval at once, with far fewer recomputations.
// For the same reason, when which interval or when a marked interval is
// taken afresh does not matter: between two trims the marked intervals at
// the top are taken afresh in batches, side by side on the threads (a trim
// marks some hundred intervals, most of which come to the top before the
// next trim), the batches growing while no trim comes between.
class IntervalTrimmer {
 public:
  IntervalTrimmer(const std::vector<KeptLine>& L, double FAC, double ANGSTMA, int IRECL1)
      : n_(static_cast<int>(L.size())), FAC_(FAC), IRECL1_(IRECL1) {
    W_.resize(L.size());
    slm_.resize(L.size());
    for (std::size_t i = 0; i < L.size(); ++i) {
      W_[i] = L[i].WAV;
      slm_[i] = L[i].SLM;
    }
    P0_ = lines_up_to(W_, ANGSTMA);
    alive_.assign(L.size(), 1);
    next_.resize(L.size());
    prev_.resize(L.size());
    for (int i = 0; i < n_; ++i) {
      next_[static_cast<std::size_t>(i)] = i + 1;
      prev_[static_cast<std::size_t>(i)] = i - 1;
    }
    THR_.assign(static_cast<std::size_t>(P0_), 0.0);
    stale_.assign(static_cast<std::size_t>(P0_), 0);
    const std::vector<int> nov = overlap_counts(W_, FAC_, P0_);
    // The first strengths of all intervals are independent: worked out side
    // by side in blocks of intervals, then entered in the order of the lines.
    std::vector<double> first(static_cast<std::size_t>(P0_), 0.0);
    constexpr int BLOCK = 256;
    core::OutputChannel quiet;
    if (P0_ > 0) core::parallel_for(0, (P0_ - 1) / BLOCK, quiet, [&](int b, core::OutputChannel&) {
      std::vector<double> buf;
      for (int p = b * BLOCK; p < std::min(P0_, (b + 1) * BLOCK); ++p) {
        if (nov[static_cast<std::size_t>(p)] <= IRECL1_) continue;
        buf.assign(slm_.begin() + p, slm_.begin() + p + nov[static_cast<std::size_t>(p)]);
        first[static_cast<std::size_t>(p)] = required_strength(buf, IRECL1_);
      }
    });
    for (int p = 0; p < P0_; ++p)
      if (nov[static_cast<std::size_t>(p)] > IRECL1_) set_threshold(p, first[static_cast<std::size_t>(p)]);
  }

  void run() {
    constexpr std::size_t FIRST_BATCH = 8, LARGEST_BATCH = 512;
    std::size_t batch = FIRST_BATCH;
    while (!heap_.empty()) {
      const auto [thr, negp] = heap_.top();
      const int IT = -negp;
      const std::size_t it = static_cast<std::size_t>(IT);
      if (!alive_[it] || THR_[it] != thr) {
        heap_.pop();
        continue;
      }
      if (stale_[it]) {
        refresh_marked(batch);
        batch = std::min(2 * batch, LARGEST_BATCH);
        continue;
      }
      heap_.pop();
      trim_interval(IT);
      batch = FIRST_BATCH;
    }
  }

  std::vector<KeptLine> survivors(const std::vector<KeptLine>& L) const {
    std::vector<KeptLine> out;
    out.reserve(L.size());
    for (std::size_t i = 0; i < L.size(); ++i)
      if (alive_[i]) out.push_back(L[i]);
    return out;
  }

 private:
  void set_threshold(int p, double thr) {
    THR_[static_cast<std::size_t>(p)] = thr;
    if (thr > 0.0) heap_.emplace(thr, -p);
  }

  // Takes up to `count` marked intervals off the top of the heap (passing
  // over entries no longer current, stopping at an unmarked one) and puts
  // them back with their strengths taken afresh, worked out side by side,
  // each item in a scratch of its own, and entered in the order taken.
  void refresh_marked(std::size_t count) {
    batch_.clear();
    while (!heap_.empty() && batch_.size() < count) {
      const auto [thr, negp] = heap_.top();
      const int IT = -negp;
      const std::size_t it = static_cast<std::size_t>(IT);
      if (alive_[it] && THR_[it] == thr && !stale_[it]) break;
      heap_.pop();
      if (!alive_[it] || THR_[it] != thr) continue;
      stale_[it] = 0;
      batch_.push_back(IT);
    }
    const int n = static_cast<int>(batch_.size());
    if (scratch_.size() < batch_.size()) scratch_.resize(batch_.size());
    fresh_.resize(batch_.size());
    auto refresh = [&](int b) {
      const std::size_t k = static_cast<std::size_t>(b);
      Scratch& s = scratch_[k];
      interval_members(batch_[k], s.members);
      s.slm.resize(s.members.size());
      for (std::size_t m = 0; m < s.members.size(); ++m) s.slm[m] = slm_[static_cast<std::size_t>(s.members[m])];
      fresh_[k] = required_strength(s.slm, IRECL1_);
    };
    // A few intervals are not worth waking the threads for.
    if (n < 4) {
      for (int b = 0; b < n; ++b) refresh(b);
    } else {
      core::OutputChannel quiet;
      core::parallel_for(0, n - 1, quiet, [&](int b, core::OutputChannel&) { refresh(b); });
    }
    for (std::size_t k = 0; k < batch_.size(); ++k) set_threshold(batch_[k], fresh_[k]);
  }

  // The surviving lines of the overlap interval of line p, in order.
  void interval_members(int p, std::vector<int>& members) const {
    members.clear();
    const double wend = static_cast<double>(W_[static_cast<std::size_t>(p)]) * FAC_;
    for (int q = p; q < n_ && W_[static_cast<std::size_t>(q)] <= wend; q = next_[static_cast<std::size_t>(q)])
      members.push_back(q);
  }

  void remove(int q) {
    alive_[static_cast<std::size_t>(q)] = 0;
    const int a = prev_[static_cast<std::size_t>(q)], b = next_[static_cast<std::size_t>(q)];
    if (a >= 0) next_[static_cast<std::size_t>(a)] = b;
    if (b < n_) prev_[static_cast<std::size_t>(b)] = a;
  }

  void trim_interval(int IT) {
    const double W = W_[static_cast<std::size_t>(IT)];
    interval_members(IT, members_);
    const int n = static_cast<int>(members_.size());
    buf_.resize(members_.size());
    for (std::size_t m = 0; m < members_.size(); ++m) buf_[m] = slm_[static_cast<std::size_t>(members_[m])];
    trim(n, buf_.data(), IRECL1_, indx_, [&](int m, int keep) {
      if (keep <= 0) remove(members_[static_cast<std::size_t>(m)]);
    });
    // Only intervals that overlap the trimmed one can have changed.
    const double wlo = W / FAC_, whi = W * FAC_;
    int p = static_cast<int>(std::partition_point(W_.begin(), W_.begin() + P0_, [wlo](float x) { return x < wlo; }) -
                             W_.begin());
    for (; p < P0_ && W_[static_cast<std::size_t>(p)] <= whi; ++p)
      if (alive_[static_cast<std::size_t>(p)] && THR_[static_cast<std::size_t>(p)] > 0.0)
        stale_[static_cast<std::size_t>(p)] = 1;
  }

  int n_;
  double FAC_;
  int IRECL1_;
  int P0_ = 0;  // lines up to ANGSTMA: the intervals tested
  std::vector<float> W_;
  std::vector<double> slm_, THR_, buf_;
  std::vector<char> alive_, stale_;  // stale: lines removed since its strength was taken
  std::vector<int> next_, prev_, members_, indx_;
  struct Scratch {
    std::vector<int> members;
    std::vector<double> slm;
  };
  std::vector<int> batch_;         // marked intervals being taken afresh
  std::vector<double> fresh_;      // and their strengths
  std::vector<Scratch> scratch_;   // one per interval of a batch
  std::priority_queue<std::pair<double, int>> heap_;  // (THR, -position): largest first, then first line
};

// The table of the final list per subinterval: number of lines and the
// logarithms of their smallest and largest strengths.
void print_table(const std::vector<KeptLine>& L, std::vector<double> DIV, double SMAX, core::OutputChannel& out) {
  DIV.front() = std::max(DIV.front(), static_cast<double>(L.front().WAV));
  DIV.back() = std::min(DIV.back(), static_cast<double>(L.back().WAV));
  const int n = static_cast<int>(L.size());
  int next = 0;
  for (std::size_t s = 0; s + 1 < DIV.size(); ++s) {
    const int first = next;
    double smin = SMAX, smax = 0.0;
    while (next < n && L[static_cast<std::size_t>(next)].WAV <= DIV[s + 1]) {
      smin = std::min(smin, L[static_cast<std::size_t>(next)].SLM);
      smax = std::max(smax, L[static_cast<std::size_t>(next)].SLM);
      ++next;
    }
    const int cnt = next - first;
    double lmin = -9999.0, lmax = -9999.0;
    if (cnt > 0) {
      if (!(smin > 0.0) || !(smax > 0.0)) core::fatal("L200: LINE STRENGTH NOT POSITIVE IN THE TABLE");
      lmin = std::log10(smin);
      lmax = std::log10(smax);
    }
    out.print("(F10.3,3X,F10.3,7X,I6,4X,F10.3,3X,F10.3)", DIV[s], DIV[s + 1], cnt, lmin, lmax);
  }
}

}  // namespace

std::vector<int> overlap_counts(std::span<const float> W, double FAC, int count) {
  const int n = static_cast<int>(W.size());
  std::vector<int> nov(static_cast<std::size_t>(std::max(count, 0)));
  int e = 0;
  for (int i = 0; i < count; ++i) {
    const double wend = static_cast<double>(W[static_cast<std::size_t>(i)]) * FAC;
    e = std::max(e, i + 1);
    while (e < n && W[static_cast<std::size_t>(e)] <= wend) ++e;
    nov[static_cast<std::size_t>(i)] = e - i;
  }
  return nov;
}

double L200(ScratchLists& lists, double FAC, double FMSUM, double ANGSTMA, double SMAX, core::OutputChannel& out) {
  const int IRECL1 = lists.IRECL1;
  out.print_list("        MESSAGE FROM L200: ");
  out.print_list(HYPHENS44);
  out.line("");
  std::vector<KeptLine> L = lists.full;
  out.print_list("ORIGINAL NLTOT=", static_cast<int>(L.size()));
  out.line("");
  if (!(FAC > 1.0)) core::fatal("L200: OVERLAP FACTOR NOT ABOVE 1");

  std::vector<float> W = wavelengths(L);
  const std::vector<int> nov = overlap_counts(W, FAC, lines_up_to(W, ANGSTMA));
  const int NMAX = nov.empty() ? 0 : *std::max_element(nov.begin(), nov.end());
  if (NMAX <= NOVMAX) {
    out.print_list("200 LINES OR LESS IN EVERY OVERLAP");
    out.line("");
    out.print_list("NO FURTHER LINE REDUCTION REQUIRED");
    out.line("");
    out.print_list(HYPHENS44);
    out.line("");
    lists.reduced = std::move(L);
    return FMSUM;
  }

  const std::vector<double> DIV = subinterval_boundaries(L, FAC);
  reduce_subintervals(L, DIV, IRECL1, out);
  set_running_sums(L, FMSUM);
  out.print_list(" REDUCED NLTOT=", static_cast<int>(L.size()), " IN ", static_cast<int>(DIV.size()) - 1,
                 " DIVISIONS");
  out.line("");

  IntervalTrimmer second(L, FAC, ANGSTMA, IRECL1);
  second.run();
  L = second.survivors(L);
  set_running_sums(L, FMSUM);

  out.line("");
  out.print_list("   FINAL NLTOT=", static_cast<int>(L.size()));
  out.line("");
  out.line("SUBINTERVAL IN ANGSTROMS      NUMBER      LOG(LINE STRENGTH)");
  out.line("   FROM          TO          OF LINES    MINIMUM      MAXIMUM");
  out.line("");
  print_table(L, DIV, SMAX, out);
  out.line("");
  out.print_list(HYPHENS44);
  out.line("");
  lists.reduced = std::move(L);
  return FMSUM;
}

}  // namespace formal
