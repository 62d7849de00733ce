// \brief The continuum of the last sweep at one depth point in frequency
// order, as the lines' overlap with the continuum reads it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace nlte {

struct SweepContinuum;
struct HYDGRID;

// The key of one renewal of the continuum tables: a step that may write
// them (the sweep, the line force's rebuild of the flux) takes a new one.
// Unique for the process, never 0.
std::uint64_t new_sweep_key();

// Column i of the sweep at one depth point: the intensity laws of the
// transfer made an intensity (c1..c4 = a(core), a(sky), b(core), b(sky),
// physical_parts), the total source function and the extinction per cm.
struct SweepColumn {
  std::array<double, 4> c;
  double S, CHI;
};

// The columns 1..NF of the continuum of the last sweep at one depth point,
// copied out of the (depth, frequency) tables in frequency order: the lines
// of every ion slot read them, once per rate iteration, and the fixed-field
// pass iterates the rates up to eleven times on one sweep. The copy is made
// anew when the continuum's key, its frequency count, the depth point or
// the depth point's dilution factors differ from those it was made for; a
// continuum without a key (0) is never copied.
class SweepColumns {
 public:
  // The row of depth point L (column i at i - 1), or null where the
  // continuum has no key.
  const SweepColumn* row(const SweepContinuum& c, const HYDGRID& hyd, int L);
  // How often a row was made.
  long made() const { return made_; }

 private:
  std::vector<SweepColumn> v_;
  std::uint64_t key_ = 0;
  int NF_ = 0, L_ = 0;
  std::array<std::uint64_t, 4> dil_{};
  long made_ = 0;
};

}  // namespace nlte
