// \brief The wavelength grid of the formal solution (the boundary-table
// points, one range with a given step, the range of the line force, or the
// spectral windows) and the line index IVECTOR: for every grid point and
// velocity bin, the span of reduced-list lines that can act there.
#pragma once

#include <array>
#include <span>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "formal/linelist/line_tables.hpp"
#include "formal/model/blocks.hpp"

namespace formal {

// Edges of the 11 velocity bins in units of the terminal velocity: -1.0 and
// then 0.2 added ten times (so the middle edge is a rounding residue, not
// 0), and 1.01 as the twelfth.
using VelocityBins = std::array<double, NVBIN + 1>;  // entry i-1 is VFRAC(i)
VelocityBins velocity_bin_edges();

// Points of a grid over [W1, W2] with step R: the number of steps, (W2 -
// W1)/R truncated, raised to the next multiple of 5, plus one.
int points_for_step(double W1, double W2, double R);

// The grid of the formal solution, with the range and the step as the mode
// leaves them.
struct WavelengthGrid {
  core::Array1<double> WAVEL{NFLXMAX};  // Angstrom, ascending
  int NFACT = 0;
  double ANGSTMI = 0.0, ANGSTMA = 0.0;  // range (widened in the line-force mode)
  double RESOL = 0.0;                   // step (enlarged, or the last window's)
};

// What the grid is built from: the mode RESOL (-1 boundary-table points,
// other negative values the windows, 0 the line-force range, positive the
// step in Angstrom), the range, the 99 % interval of the line force, the
// boundary table (WAVEKUR in cm, ascending, NFLXIN points) and the windows.
struct GridRequest {
  double RESOL = -1.0;
  double ANGSTMI = 0.0, ANGSTMA = 0.0;
  double WL005 = 0.0, WL995 = 0.0;
  const BoundaryTable& boundary;
  int NFLXIN = 0;
  const FORMCTL& ctl;  // NWIN, WINLO, WINHI, WINRES
};

// The grid of the requested mode. Stops: "ANGSTMI NOT FOUND IN WAVEKUR",
// "ANGSTMA NOT FOUND IN WAVEKUR", " NFACT > NUMWAVE", "TOO MANY FREQUENCY
// POINTS"; a window table without windows and a range narrower than one
// step are refused. Where 4375 points do not make whole subintervals of
// five steps, the last subinterval's frequency step continues to the end.
WavelengthGrid frequency_grid(const GridRequest& req, core::OutputChannel& out);

// The line index: IVECTOR(j, k, 1..2) the first and last line of WLINE
// (Angstrom, ascending) that can act at grid point j through velocity bin k,
// the bins shifted by VMAX*VFRAC and widened by the core half-width A (a
// fraction of c); MAXNL the largest span over the grid. Stops with "ERROR
// IN ILMAX" on a negative span.
struct LineIndex {
  core::Array3<int> IVECTOR{NFLXMAX, NVBIN, 2};
  int MAXNL = 0;
};
LineIndex line_index(const WavelengthGrid& grid, std::span<const float> WLINE, const VelocityBins& VFRAC,
                     double VMAX, double A, core::OutputChannel& out);

}  // namespace formal
