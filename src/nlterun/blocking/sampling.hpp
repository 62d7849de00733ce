// \brief The opacity sampling of the line list (LINEB, INISAMP, BLTBLOCK):
// the lines of the treated ions, with lower levels from the NLTE solution,
// effective upper levels and Doppler or Voigt profiles, summed into the
// line opacity OPAS1 and emissivity OPAS2 at the sampling points of every
// depth point; and "OPASAMP", the file of a later restart.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "atomic/line_list.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/blocking/blocks.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/maininp.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

// The index of a line window's end on the sampling grid,
// int((f(x) - X0) / DX) with f = ln (points even in ln wavelength) or the
// identity, found without the logarithm and the division: the index is a
// non-decreasing step function of x, so the least x of every index m
// (m = -1 .. NSAMP) is found once per grid by bisection over the doubles,
// with the same expression, and an end is placed among these edges by a
// walk from the previous end's index. The result equals the direct
// formula clamped to -2 .. NSAMP, which leaves the window
// max(1, index(lo) + 2) .. min(NSAMP, index(hi) + 1) as it is (an end
// beyond the clamp lies off the grid); ends at or below zero on a grid
// even in wavelength, and grids without a table, take the direct formula.
class SamplingWindowIndex {
 public:
  // The direct formula (FORTRAN's INT: truncation towards zero).
  static int direct(double x, double X0, double DX, bool logs) {
    return static_cast<int>(((logs ? std::log(x) : x) - X0) / DX);
  }
  // Renews the edges when the grid (X0, DX, NSAMP, logs) differs from the
  // one they were found for; returns whether it did.
  bool prepare(double X0, double DX, int NSAMP, bool logs);
  // The index of x clamped to -2 .. NSAMP; `hint` is the index of a nearby
  // x (-1 .. NSAMP-1) and becomes this one's when x lies inside the table.
  int index(double x, int& hint) const {
    // The logarithm of an end at or below zero, or a NaN end, has no index
    // (the direct formula's int is undefined there): off the grid.
    if (!(x > 0.0) && (logs_ || x != x)) return -2;
    if (!(x > 0.0) || top_ < 0) return direct(x, X0_, DX_, logs_);
    if (x < edge(-1)) return -2;
    if (x >= edge(top_)) return top_;
    int m = hint;
    while (x < edge(m)) --m;
    while (x >= edge(m + 1)) ++m;
    hint = m;
    return m;
  }

 private:
  double edge(int m) const { return edges_[static_cast<std::size_t>(m + 1)]; }
  std::vector<double> edges_;  // edges_[m+1]: the least positive x of index >= m; +inf: none
  double X0_ = 0.0, DX_ = 0.0;
  int NSAMP_ = 0;  // the grid's point count, the key
  int top_ = 0;    // the highest tabulated index: NSAMP, or -1 for a grid without a table
  bool logs_ = false;
};

// The work arrays of BLTBLOCK for one block of lines, obtained once per
// pass: the lines taken, packed in list order, and per line and depth point
// the window I1..I2 on the sampling grid, the net opacity and emissivity
// factors, and marks: the window misses the grid, the line adds nothing
// (too weak, two-level approximation switched off, inverted), and the
// counters the line raises.
struct SamplingWork {
  SamplingWork();
  core::Array1<float> wav{NLINBLK}, gf{NLINBLK};
  core::Array1<int> kel{NLINBLK}, stage{NLINBLK}, low{NLINBLK}, up{NLINBLK};
  core::Array2<int> I1{NLINBLK, NDMAX}, I2{NLINBLK, NDMAX};
  core::Array2<double> chi{NLINBLK, NDMAX}, eta{NLINBLK, NDMAX};
  core::Array2<std::uint8_t> marks{NLINBLK, NDMAX};
  core::Array1<int> inverted_at{NLINBLK};  // first depth at which the line is inverted, NTZ+1: none
  SamplingWindowIndex windows;              // the window ends' indices on the sampling grid
};

// The stage ranges must not change with depth for an element in NLTE: the
// integer mean of ILOW over the depth points equals ILOW at the innermost
// point, else the table is printed and the run stops with "ISUM HAS TO
// INCLUDE THE DEPTH-POINTS!". Returns the level offsets of the stages.
LevelOffsets level_offsets(const NlteSolution& nlte, int NTZ, core::OutputChannel& out);

// The per-pass set-up: the depth limits NJCH, NJCH1, KJCT, NJCT from the
// continuum optical depths at the temperatures T (NJCH also becomes the scattering limit
// NJSCAT of the rates), the factors of LBPREP and zero sampled tables.
void INISAMP(const Options& opt, const core::Array1<double>& T, SetupBlocks& setup, const atomic::BASICDAT& basic,
             GridBlocks& grid, LBPREP& lb, core::OutputChannel& out);

// What BLTBLOCK reads: the run, the atomic level tables, the grid and the
// radiation field XJ2 (frequency, depth), the NLTE solution and the pass
// set-up.
struct SamplingInputs {
  const Options& opt;
  const SetupBlocks& setup;
  const AtomicData& atoms;
  const NlteSolution& nlte;
  const core::Array2<double>& XJ2;
  const LBPREP& lb;
  const LevelOffsets& LEVOFF;
};

// Lines KSTART..MREAD of a block: the lines of the treated stages with
// gf >= 1e-7 are taken (NUSE counts them) and added to OPAS1 and OPAS2 of
// every depth point; the per-depth counters are raised. The depth points
// run in parallel, each adding its lines in list order.
void BLTBLOCK(int KSTART, int MREAD, const LineBuffers& buf, const SamplingInputs& in, SamplingWork& work,
              LineCounters& counts, GridBlocks& grid, core::OutputChannel& out);

// One sampling pass (blocking pass NITB) over the whole line list: set-up, the blocks of the
// sampling window, the summary and the table of the sampled opacities, and
// "OPASAMP" in `folder` when OPTSOUT asks for it in the pass NITB = ITBLOCK
// or the last pass. `work` is scratch (each block writes what it reads), so
// a caller keeps one from pass to pass.
void LINEB(bool FINPASS, int NITB, const core::Array1<double>& T, atomic::LineList& list, const Options& opt,
           SetupBlocks& setup, const AtomicData& atoms, const NlteSolution& nlte, const core::Array2<double>& XJ2,
           GridBlocks& grid, LineBlocking& blk, SamplingWork& work, const std::filesystem::path& folder,
           core::OutputChannel& out);

}  // namespace nlte
