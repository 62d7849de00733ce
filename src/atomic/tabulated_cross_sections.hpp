// \brief Tabulated photoionisation cross sections of one ion (SUB17): a flat
// real table of level codes and 20-point tables, converted into the integer
// and real tables that the bound-free set-up reads.
#pragma once

#include <span>

#include "core/array.hpp"

namespace atomic {

// Up to NXSMAX tables of one ion, each NXSPTS frequencies (Rydberg units)
// with their cross sections (cm^2).
struct TabulatedCrossSections {
  static constexpr int NXSPTS = 20;  // points per table
  static constexpr int NXSMAX = 50;  // tables per ion; also the levels counted
  int NXS = 0;                       // tables held
  core::Array1<int> XSLEV{NXSMAX};   // level code of table j
  core::Array1<int> XSUP{NXSMAX};    // second code of table j: the level of the next ion reached
  core::Array2<double> XSFREQ{NXSPTS, NXSMAX};
  core::Array2<double> XSSIG{NXSPTS, NXSMAX};
  core::Array1<int> NXSL{NXSMAX};    // tables per level 1..50, at least 1
};

// SUB17: catalogue ion `ion` (1..149) with n tables (0..50); `table` holds
// the n level codes, then n records of 41 values: the second code, 20
// points, 20 values. Codes are truncated toward zero. The level codes must
// be non-decreasing and at most 100 ("SUB11" otherwise); codes 51..100 are
// kept with their tables but have no count, since levels are counted up to
// 50. A code below 1, a count or ion outside its range, or a table shorter
// than n(1 + 41) values stops naming the routine and the condition.
TabulatedCrossSections SUB17(int ion, int n, std::span<const double> table);

}  // namespace atomic
