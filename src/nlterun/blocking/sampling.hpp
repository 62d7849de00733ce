// \brief The opacity sampling of the line list (LINEB, INISAMP, BLTBLOCK):
// the lines of the treated ions, with lower levels from the NLTE solution,
// effective upper levels and Doppler or Voigt profiles, summed into the
// line opacity OPAS1 and emissivity OPAS2 at the sampling points of every
// depth point; and "OPASAMP", the file of a later restart.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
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

// The work arrays of the sampling: the lines taken, packed in list order
// with what each takes from the atomic data; and for a block of lines, per
// line and depth point, the window I1..I2 on the sampling grid, the net
// opacity and emissivity factors, and marks: the window misses the grid,
// the line adds nothing (too weak, two-level approximation switched off,
// inverted), and the counters the line raises.
struct SamplingWork {
  SamplingWork();
  ~SamplingWork();
  // What a line takes from the atomic data, the same at every depth: the
  // wavelength as a double and its cube, the energy gap less the photon
  // energy (kayser) when both levels are in the model atom, and the
  // positions of the populations it reads within one depth's plane of the
  // occupation numbers and departure coefficients. One cache line: every
  // depth point of a block reads all its lines again. Left unset when
  // made: packing a line sets every field.
  struct alignas(64) Line {
    double lam, lam3, gf, dE;
    std::int32_t occ_low, occ_up, dep_low, dep_top;
    int kel, stage;
    int up;  // the upper level, 0 when it lies outside the model atom
  };
  // What every line is read for at every depth point, its window and its
  // Sobolev depth (the wavelength and gf in the list's single precision,
  // exact; the lower level's place; the element): a quarter of a cache
  // line, so that the lines too weak at a depth point, most of a pass's,
  // cost a quarter of the memory traffic of their full constants.
  struct Strength {
    float lam, gf;
    std::int32_t occ_low, kel;
  };
  // Where a line's wavelength lies on a sampling grid even in
  // ln(wavelength), in grid steps v = (ln lam - SLSTART) / SLSTEP: the
  // fraction of its step, v - floor(v), in units of 2^-32, its step
  // floor(v) and its element (0 for a line farther than 30000 steps off the
  // grid, which is always searched). A line's window at a depth point spans
  // a fixed interval of v for its element, so the lines whose window lies
  // between two sampling points, most lines at most depths, are told apart
  // from these eight bytes alone, without a search over the grid's edges;
  // and so are the sampling points of most windows that meet one.
  struct Place {
    std::uint32_t frac;
    std::int16_t step, kel;
  };
  // The lines of the block in hand, or of every block of a pass, with room
  // for `lines_room` (constants, strengths and places alike); kept while
  // large enough, so that a pass (some hundred thousand lines, tens of
  // megabytes) faults its pages in once, on the threads that pack the lines.
  std::unique_ptr<Line[]> lines;
  std::unique_ptr<Strength[]> strengths;
  std::unique_ptr<Place[]> places;
  std::size_t lines_room = 0;
  // What the packed lines of a pass were made from (the taken lines' key,
  // the level offsets and tables, the strides of the population arrays):
  // a pass with the same key finds them packed. Empty: none kept.
  std::string packed;
  // What the places of the packed lines in hand were found for (the grid's
  // start, step, size and spacing, to the last bit); cleared wherever lines
  // are packed anew. Empty: none kept, or the grid is not even in
  // ln(wavelength) (every window is searched).
  std::string placed;
  // Per line and depth point, the lines of one depth point side by side:
  // line i (from 0) of depth point L at at(L)[i]. Made without setting its
  // values: a table of a full block at every depth point is tens of
  // megabytes, and clearing it would fault in every page on one thread.
  template <class T>
  class LineTable {
   public:
    LineTable(int lines, int depths) : table_(core::left_unset, lines, depths) {}
    T* at(int L) { return &table_(1, L); }
    const T* at(int L) const { return &table_(1, L); }

   private:
    core::Array2<T> table_;
  };
  // A line that adds its profile at a depth point: its place in the block,
  // its window I1..I2 on the sampling grid, its wavelength (the list's
  // single precision, exact), its element and its net opacity and
  // emissivity factors. Half a cache line: the summing loop streams these
  // and nothing of the lines that add nothing.
  struct Active {
    std::int32_t i;
    std::int16_t I1, I2;
    float lam;
    std::int16_t kel, unused;
    double chi, eta;
  };
  // What one block's lines give at every depth point, with room for
  // `lines` lines. A pass keeps two: the profiles of one block are summed
  // while the windows of the next are found. Per depth point L, item 2L-1
  // (the first half of the lines) lists its active lines from active.at(L)[0]
  // on, item 2L (the second half) from active.at(L)[lines / 2] on, in line
  // order, with their counts in half_active; every line leaves its marks.
  // Every value a block reads is one it wrote first (the marks of all its
  // lines, the listed entries of its active lines), so what an earlier
  // block left is never seen.
  struct Depths {
    explicit Depths(int lines);
    int lines;
    LineTable<Active> active;
    LineTable<std::uint8_t> marks;
    std::unique_ptr<int[]> inverted_at;  // first depth at which the line is inverted, NTZ+1: none
    std::vector<int> inverted;           // the lines inverted somewhere, in line order
    std::array<int, 2 * NDMAX + 1> half_active{};     // active lines of each half (item 2L-1, 2L)
    std::array<char, 2 * NDMAX + 1> half_inverted{};  // whether a line of the half is inverted
    std::array<long, 2 * NDMAX + 1> half_points{};    // profile evaluations of each half
    // The counters of each half from its lines' marks (lines off the grid,
    // both levels in NLTE, J-CN, TLA, H-CN), before lines inverted farther
    // in are taken out; the window I1min..I2max its active lines cover.
    std::array<std::array<int, 5>, 2 * NDMAX + 1> half_counts{};
    std::array<int, 2 * NDMAX + 1> half_first{}, half_last{};
    std::array<long, NDMAX + 1> profile_points{};     // profile evaluations of each depth point
  };
  std::array<std::unique_ptr<Depths>, 2> depths;  // made when first needed, made anew for a larger block
  // The lines a pass takes from the list, kept from pass to pass while the
  // list's stamp, the sampling range and the treated stages (the key) stay
  // the same: the reads of the pass in order, each with the range of its
  // taken lines (wavelength, gf, identifier) in the kept arrays.
  struct TakenLines {
    struct Read {
      int IR = 0, MREAD = 0;
      bool LAST = false, sampled = false;
      std::size_t begin = 0, end = 0;
    };
    std::string key;
    std::vector<Read> reads;
    std::vector<float> wav, gf;
    std::vector<std::int32_t> id;
  } taken;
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
