// \brief The index of a line window's end on the sampling grid of the line
// blocking, found without a logarithm or a division.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/same_bits.hpp"

namespace nlte {

// The index of a line window's end on the sampling grid,
// int((f(x) - X0) / DX) with f = ln (points even in ln wavelength) or the
// identity, found without the logarithm and the division: the index is a
// non-decreasing step function of x, so the least x of every index m
// (m = -1 .. NSAMP) is found once per grid by bisection over the doubles,
// with the same expression, and an end is placed among these edges by a
// walk from the previous end's index, or from the start of its bucket: the
// positive doubles are ordered as their bit patterns, and a table over the
// top bits of x gives the index of each bucket's least x, a step or two
// below the end's. The result equals the direct formula clamped to
// -2 .. NSAMP, which leaves a window max(1, index(lo) + a) ..
// min(NSAMP, index(hi) + b) with a >= 2, b >= 1 as it is (an end beyond the
// clamp lies off the grid); ends at or below zero on a grid even in
// wavelength, and grids without a table, take the direct formula.
class SamplingWindowIndex {
 public:
  // The direct formula (FORTRAN's INT: truncation towards zero).
  static int direct(double x, double X0, double DX, bool logs) {
    return static_cast<int>(((logs ? std::log(x) : x) - X0) / DX);
  }
  // Renews the edges when the grid (X0, DX, NSAMP, logs) differs from the
  // one they were found for; returns whether it did.
  bool prepare(double X0, double DX, int NSAMP, bool logs);
  // Whether the edges are those of this grid, to the last bit.
  bool holds(double X0, double DX, int NSAMP, bool logs) const {
    return !edges_.empty() && core::same_bits(X0, X0_) && core::same_bits(DX, DX_) && NSAMP == NSAMP_ &&
           logs == logs_;
  }
  // What a search reads, copied out by value: a loop that stores through
  // byte pointers (which may alias the index's members) keeps these in
  // registers instead of reloading them after every store.
  class View {
   public:
    // The index of x clamped to -2 .. NSAMP; `hint` is the index of a
    // nearby x (-1 .. NSAMP-1) and becomes this one's when x lies inside
    // the table.
    int index(double x, int& hint) const {
      int m = hint;
      if (!inside(x, m)) return m;
      while (x < edge(m)) --m;
      while (x >= edge(m + 1)) ++m;
      hint = m;
      return m;
    }
    // Whether x lies in cell m of the table, edge(m) <= x < edge(m+1) with
    // -1 <= m < top: then m is x's index. Two comparisons, no walk: a line
    // window on a fine grid mostly ends in the cell it starts in.
    bool within(double x, int m) const {
      return m >= -1 && m < top_ && edge(m) <= x && x < edge(m + 1);
    }
    // The same without a nearby x: the walk starts at x's bucket.
    int index(double x) const {
      int m = 0;
      if (!inside(x, m)) return m;
      const std::uint64_t b = (std::bit_cast<std::uint64_t>(x) - base_) >> shift_;
      m = start_[b < nstart_ ? static_cast<std::size_t>(b) : nstart_ - 1];
      while (x >= edge(m + 1)) ++m;
      return m;
    }

   private:
    friend class SamplingWindowIndex;
    // Whether x lies inside the table (edge(-1) <= x < edge(top)); if not,
    // its index in m.
    bool inside(double x, int& m) const {
      // The logarithm of an end at or below zero, or a NaN end, has no
      // index (the direct formula's int is undefined there): off the grid.
      if (!(x > 0.0) && (logs_ || x != x)) {
        m = -2;
      } else if (!(x > 0.0) || top_ < 0) {
        m = direct(x, X0_, DX_, logs_);
      } else if (x < edge(-1)) {
        m = -2;
      } else if (x >= edge(top_)) {
        m = top_;
      } else {
        return true;
      }
      return false;
    }
    double edge(int m) const { return edges_[m + 1]; }
    const double* edges_ = nullptr;
    const int* start_ = nullptr;
    std::size_t nstart_ = 0;
    std::uint64_t base_ = 0;
    int shift_ = 0;
    double X0_ = 0.0, DX_ = 0.0;
    int top_ = -1;
    bool logs_ = false;
  };
  View view() const {
    View v;
    v.edges_ = edges_.data();
    v.start_ = start_.data();
    v.nstart_ = start_.size();
    v.base_ = base_;
    v.shift_ = shift_;
    v.X0_ = X0_;
    v.DX_ = DX_;
    v.top_ = top_;
    v.logs_ = logs_;
    return v;
  }
  int index(double x, int& hint) const { return view().index(x, hint); }
  int index(double x) const { return view().index(x); }
  int top() const { return top_; }  // the highest tabulated index, -1 without a table

 private:
  double edge(int m) const { return edges_[static_cast<std::size_t>(m + 1)]; }
  std::vector<double> edges_;  // edges_[m+1]: the least positive x of index >= m; +inf: none
  std::vector<int> start_;     // the index of the least x of each bucket
  std::uint64_t base_ = 0;     // the bits of edge(-1), where bucket 0 starts
  int shift_ = 0;              // bucket b holds the bits base_ + (b << shift_) on
  double X0_ = 0.0, DX_ = 0.0;
  int NSAMP_ = 0;  // the grid's point count, the key
  int top_ = 0;    // the highest tabulated index: NSAMP, or -1 for a grid without a table
  bool logs_ = false;
};

}  // namespace nlte
