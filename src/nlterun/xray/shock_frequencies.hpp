// \brief The shock frequency points (SETSHFR): a coarse logarithmic base grid
// from 2e-5 to 4000 eV with a group of three points around every line that
// is strong somewhere in the shock zone; and their insertion into the
// continuum frequency grid (FRESH).
#pragma once

#include <vector>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/xray/blocks.hpp"
#include "nlterun/xray/plasma_spectrum.hpp"

namespace nlte::xray {

inline constexpr int NBASE = 65;     // base points of the shock frequencies
inline constexpr int NFCONT = 4375;  // points of the continuum grid

// The depth structure the shock emission reads, depth 1 innermost: shock
// temperature [K], hydrogen density [cm^-3], electrons per hydrogen atom
// (not used), radius [stellar radii]; the shock zone begins at RMIN.
struct ShockZone {
  double RMIN = 1.0;
  const core::Array1<double>& TSH;
  const core::Array1<double>& HYDN;
  const core::Array1<double>& EDENH;
  const core::Array1<double>& RR;
  int NTZ = 0;
  // A depth point is in the zone when the next point outward lies beyond
  // RMIN (the outermost point is tested with its own radius).
  bool contains(int L) const { return RR(L + 1 <= NTZ ? L + 1 : NTZ) > RMIN; }
  // A point of the zone holds hot gas only where the shock law gives it a
  // temperature: the slow, subsonic base of the wind (and the stellar core)
  // has none, and gas without a shock temperature emits no shock spectrum.
  bool emits(int L) const { return contains(L) && TSH(L) > 0.0; }
};

// A group of three shock frequency points [eV] around one or more lines.
struct LineGroup {
  double lo, centre, hi;
};

// Groups the lines of energies E [eV] (ascending) and marks -1 in IDSH
// (1..NBASE) the base points FSH(1..NBASE) that the groups cover.
std::vector<LineGroup> group_lines(const std::vector<double>& E, const core::Array1<double>& FSH,
                                   core::Array1<int>& IDSH);

// Builds FSH(1..NFSH), ascending in eV, from the lines of a lines-only
// spectrum at every depth point of the zone; sets NBIN, EBIN0, DLEBIN to 0;
// prints the number of points and of eliminated base points.
void SETSHFR(const ShockZone& zone, const ShockAbundances& ab, XRAYDAT& xr, SpectrumWork& w,
             core::OutputChannel& out);

// The continuum frequency grid [Kayser, ascending] with its companion value
// per point, and the marks of inserted points (-1) and old ones (0).
struct ContinuumGrid {
  core::Array1<double>& FREQ;
  core::Array1<int>& IFRQ;
  int& NF;
  core::Array1<int>& IFINS;
};

// Merges FSH(1..NFSH) [Kayser] into the grid. Above the old grid the shock
// points stop once the Planck function at the innermost temperature T1 [K]
// (C2 = hc/k in cm K) has fallen to 1e-125 at the last point written. Stops
// when the merged grid would exceed its capacity.
void FRESH(const ContinuumGrid& grid, const XRAYDAT& xr, double T1, double C2);

}  // namespace nlte::xray
