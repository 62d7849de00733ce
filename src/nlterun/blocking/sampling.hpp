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
  // The lines of the block in hand, or of every block of a pass, with room
  // for `lines_room`; kept while large enough, so that a pass (some
  // hundred thousand lines, tens of megabytes) faults its pages in once,
  // on the threads that pack the lines.
  std::unique_ptr<Line[]> lines;
  std::size_t lines_room = 0;
  // Per line and depth point, the lines of one depth point side by side:
  // line i (from 0) of depth point L at at(L)[i]. Made without setting its
  // values: a table of a full block at every depth point is tens of
  // megabytes, and clearing it would fault in every page on one thread.
  template <class T>
  class LineTable {
   public:
    LineTable(int lines, int depths)
        : lines_(lines), data_(new T[static_cast<std::size_t>(lines) * static_cast<std::size_t>(depths)]) {}
    T* at(int L) { return data_.get() + static_cast<std::ptrdiff_t>(L - 1) * lines_; }
    const T* at(int L) const { return data_.get() + static_cast<std::ptrdiff_t>(L - 1) * lines_; }

   private:
    int lines_;
    std::unique_ptr<T[]> data_;
  };
  // What one block's lines give at every depth point, with room for
  // `lines` lines. A pass keeps two: the profiles of one block are summed
  // while the windows of the next are found. Every value a block reads is
  // one it wrote first (the windows, marks and first inversions of all its
  // lines; the factors chi, eta of the lines its marks let through), so
  // what an earlier block left is never seen.
  struct Depths {
    explicit Depths(int lines);
    int lines;
    LineTable<int> I1, I2;
    LineTable<double> chi, eta;
    LineTable<std::uint8_t> marks;
    std::unique_ptr<int[]> inverted_at;  // first depth at which the line is inverted, NTZ+1: none
    std::array<char, 2 * NDMAX + 1> half_inverted{};  // per half of a depth point's lines (item 2L-1, 2L)
    std::array<long, 2 * NDMAX + 1> half_points{};    // profile evaluations of each half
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
