// \brief The Sobolev escape probability BETA of a line and its continuum
// term BETAC at one depth point, interpolated in the direction-averaged
// tables of the depth point: the plain form, and the form corrected for the
// overlap of the line with the local continuum (the steps of INTERPSC that
// work per line once its optical depth and continuum terms are known).
#pragma once

#include <array>

#include "nlterun/input/escape_tables.hpp"
#include "nlterun/input/structure.hpp"

namespace nlte {

// Where a line's Sobolev optical depth sits on the table grids: node n of
// the positive (1..64) or negative (1..71) grid, 72 beyond them or for 0.
struct TauNode {
  int n = 72;
  double LGTAUS = 0.0;  // lg TAUS where TAUS > 0
};
TauNode tau_node(double TAUS);

// The escape probability and the continuum term of one line.
struct LineEscape {
  double BETA = 1.0;
  double BETAC = 0.0;
};

// The tables and the depth structure at depth point L.
struct EscapeDepth {
  int L = 1;
  const MUETAB& tab;
  const DEPTHSTR& depth;
};

// The plain Sobolev values: BETA from the all-direction table, BETAC from
// the core table (to be multiplied by the input intensity at the line).
// Optically thick lines beyond the grid take the closed forms capped at 1.
LineEscape plain_escape(double TAUS, const EscapeDepth& d);

// The continuum terms at the line's frequency: c1..c4 of the transfer's
// tables, c5 the total source function, b the continuum extinction over
// the line quantity; `strong` marks a line given the strong-line treatment
// (no overlap correction).
struct LineContinuum {
  std::array<double, 5> c{};
  double b = 0.0;
  bool strong = false;
};

// The values corrected for the overlap with the continuum.
LineEscape overlap_escape(double TAUS, const LineContinuum& lc, const EscapeDepth& d);

}  // namespace nlte
