// \brief The Sobolev escape probability BETA of a line and its continuum
// term BETAC at one depth point, interpolated in the direction-averaged
// tables of the depth point: the plain form, and the form corrected for the
// overlap of the line with the local continuum; and the driver that gives
// them to every line of one ion slot (INTERPSC): the lines' places on the
// continuum or blocking grid, the continuum terms there, and the
// photospheric intensities at the lines.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "nlterun/blocking/field_parts.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/escape_tables.hpp"
#include "nlterun/input/structure.hpp"
#include "nlterun/rates/sweep_columns.hpp"

namespace nlte {

// Where a line's Sobolev optical depth sits on the table grids: node n of
// the positive (1..64) or negative (1..71) grid, 72 beyond them or for 0.
struct TauNode {
  int n = 72;
  double LGTAUS = 0.0;  // lg TAUS where TAUS > 0
};
TauNode tau_node(double TAUS);
// lg TAUS where TAUS > 0, 0 otherwise: the one logarithm a line takes.
double lg_tau(double TAUS);
// The same with LGTAUS = lg TAUS given where TAUS > 0.
TauNode tau_node(double TAUS, double LGTAUS);
// The node n of tau_node(TAUS), found without the logarithm.
int tau_node_index(double TAUS);

// The node of the continuum extinction over the line quantity b on the
// grid of the overlap table: the first node (1..76) at or above b, 77 above
// the grid.
int overlap_node(double b);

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

// The tables of one depth point as the overlap form reads them, copied out
// of the tables of every depth point, whose depth index runs fastest: the
// four direction averages ESCT1, ESCT2, ESCT3, ESCT5 side by side per node,
// and U over the tau and beta grids. A line reads the corners of its cell,
// which in the full tables lie a depth column (328 bytes) and a whole
// depth-by-tau plane (21 kB) apart, scattered over 1.6 MB; in the copy
// (41 kB) they are neighbours. Made anew when the tables' key or the depth
// point differ from those it was made for; tables without a key (0) are
// never copied.
class EscapeTableSlice {
 public:
  // The averages at node n (1..NTAUGRD), ESCT1, ESCT2, ESCT3, ESCT5 at
  // 0..3, and U at tau node n and beta node m (1..NBETA).
  struct View {
    const double* E;
    const double* U;
    const double* averages(int n) const { return E + 4 * (n - 1); }
    double self(int n, int m) const { return U[(n - 1) + NTAUGRD * (m - 1)]; }
  };
  // The copy for depth point L of `tab`, or nothing where the tables have
  // no key (then read in place).
  std::optional<View> at(const MUETAB& tab, int L);
  // How often a copy was made.
  long made() const { return made_; }

 private:
  std::vector<double> E_, U_;
  std::uint64_t key_ = 0;
  int L_ = 0;
  long made_ = 0;
};

// The ends (KS1, KS2) of the sampling windows of the lines of each ion slot
// at one depth point, kept between calls: a window depends on the line's
// wavelength, the Doppler shifts of the depth point and the next one
// inward, the element's Doppler width there and the sampling grid, which
// stay the same over many iterations, while finding its ends on the grid
// reads tables in the lines' random order. Made anew for a slot when one
// of these differs in a bit from the values they were found with.
class LineWindowCache {
 public:
  // What the ends of a slot's windows were found from.
  struct Key {
    std::array<std::uint64_t, 5> bits{};  // DOPMB(L), DOPMB(L-1), DOPKL(k, L), XMIN, DX
    int NSAMP = 0, L = 0, k = 0;
    bool OPTLOGS = false;
    bool operator==(const Key&) const = default;
  };
  // The ends of lines 1..NLIN of slot K (KS1 of line j at 2(j-1), KS2 at
  // 2(j-1)+1), found by `find(j, KS1, KS2)` where the key or the lines'
  // wavelengths differ from those they were found for.
  template <class Find>
  const int* ends(int K, const Key& key, core::ArrayView<const double, 1> LINPA, int NLIN, Find&& find) {
    Entry& e = slot_[static_cast<std::size_t>(K)];
    const std::size_t n = static_cast<std::size_t>(NLIN);
    // The wavelengths compared bit for bit, down their column.
    const bool same = e.key == key && e.LINPA.size() == n &&
                      (n == 0 || std::memcmp(e.LINPA.data(), &LINPA(1), n * sizeof(double)) == 0);
    if (!same) {
      e.key = key;
      e.LINPA.resize(n);
      e.KS.resize(2 * n);
      for (std::size_t j = 0; j < n; ++j) {
        e.LINPA[j] = LINPA(static_cast<int>(j) + 1);
        find(static_cast<int>(j) + 1, e.KS[2 * j], e.KS[2 * j + 1]);
      }
      ++made_;
    }
    return e.KS.data();
  }
  // How often a slot's ends were found.
  long made() const { return made_; }

 private:
  struct Entry {
    Key key;
    std::vector<double> LINPA;
    std::vector<int> KS;
  };
  std::vector<Entry> slot_ = std::vector<Entry>(atomic::NSLOT + 1);
  long made_ = 0;
};

// The plain Sobolev values: BETA from the all-direction table, BETAC from
// the core table (to be multiplied by the input intensity at the line).
// Optically thick lines beyond the grid take the closed forms capped at 1.
LineEscape plain_escape(double TAUS, const EscapeDepth& d);
// The same with LGTAUS = lg TAUS given where TAUS > 0.
LineEscape plain_escape(double TAUS, double LGTAUS, const EscapeDepth& d);

// The continuum terms at the line's frequency: c1..c4 the continuum
// intensity a + b mu seen in the core directions (c1 = a, c3 = b) and in
// the other directions (c2 = a, c4 = b), c5 the total source function, b
// the continuum extinction over the line quantity; `strong` marks a line
// given the strong-line treatment (no overlap correction).
struct LineContinuum {
  std::array<double, 5> c{};
  double b = 0.0;
  bool strong = false;
};

// The values corrected for the overlap with the continuum.
LineEscape overlap_escape(double TAUS, const LineContinuum& lc, const EscapeDepth& d);
// The same with LGTAUS = lg TAUS given where TAUS > 0.
LineEscape overlap_escape(double TAUS, double LGTAUS, const LineContinuum& lc, const EscapeDepth& d);

// The lines of one ion slot at one depth point (1..NLIN): Sobolev optical
// depth (negative for an inversion), the line opacity per cm that divides
// the continuum extinction, the line opacity relative to electron
// scattering, the comoving frequency, the limits of the interaction range
// (Kayser), and the wavelengths (Angstrom).
struct SlotLines {
  int NLIN = 0;
  core::ArrayView<const double, 1> TAUS, OPLIN, TAUL, FRQL, FRLO, FRHI, LINPA;
};

// What the lines receive: escape probability, continuum term, and, where
// LGTAUS is a view (not default-constructed), lg TAUS where TAUS > 0
// (other entries untouched).
struct SlotEscape {
  core::ArrayView<double, 1> BETA, BETAC, LGTAUS;
};

// The continuum of the last sweep (depth, frequency index): the four
// transfer tables XLF4..XLF7 (the sky and core parts of the intensity,
// linear in the direction cosine: b(sky), b(core), a(sky), a(core)), the
// total source function and the extinction per cm, and the frequency the
// transfer recorded for the overlap (99999: none). `key` names the tables'
// contents: new_sweep_key() taken by every step that may write them, 0
// where none is kept (the tables are then read in place).
struct SweepContinuum {
  const FREQGRID& fg;
  int NF = 0;
  int IFSELF = 99999;
  const std::array<core::Array2<double>, 4>& C;
  const core::Array2<double>& S;
  const core::Array2<double>& CHI;
  std::uint64_t key = 0;
};

// The frequency grid of the dynamic blocking (ascending, 1..NFBL) and the
// four tables of the blocked field on it (depth, blocking index), BFC1..BFC4
// = b(core), b(sky), a(core), a(sky). Blocking point b is sampling point
// NSAMP - b + 1.
struct BlockingContinuum {
  int NFBL = 0;
  const core::Array1<double>& FREQBL;
  std::array<const core::Array2<double>*, 4> CB{};
};

// The sampling grid of the line blocking, used after the first blocking
// pass to narrow each line's place to its sampling window: the grid index
// of each sampling point, the grid's start and step (in ln wavelength with
// OPTLOGS), the Doppler shifts DOPMB(0..NTZ) and widths DOPKL(k, L), and
// the index of the window ends on the grid, where one is prepared (used
// where it holds for XMIN, DX, NSAMP and OPTLOGS; the direct formula
// otherwise).
struct SamplingWindows {
  const core::Array1<int>& IXSAMP;
  int NSAMP = 0;
  double XMIN = 0.0, DX = 1.0;
  bool OPTLOGS = true;
  int KJCT1 = 1;
  const core::Array1<double>& DOPMB;
  const core::Array2<double>& DOPKL;
  const SamplingWindowIndex* index = nullptr;
};

// The settings of the escape probabilities and the strong-line treatment.
struct EscapeSettings {
  bool OPTSELF = true;
  bool OPTTHIN = false;
  bool BLKITER = false;  // line frequencies on the blocking grid
  double TAU0KB = 1.0, TAUKB = 1000.0;
  int KJCT = 0, NJCT = 0, NJCH = 0;
  int NTZ = 0;
};

// What identifies the grids that the lines are placed on: the continuum
// grid, the frequency the transfer recorded and, while lines go onto it
// (BLKITER), the blocking grid. Never 0, which marks a slot whose lines
// have no places yet.
std::uint64_t line_grid_key(const SweepContinuum& c, const EscapeSettings& set, const BlockingContinuum* blk);

// line_grid_key, worked out again only when the grids differ from those it
// was last worked out on. Depth point 1 sets up element after element on
// the same grids; comparing them with a copy is a small fraction of the
// hash, whose steps each wait for the one before.
class LineGridKey {
 public:
  std::uint64_t of(const SweepContinuum& c, const EscapeSettings& set, const BlockingContinuum* blk);

 private:
  std::uint64_t key_ = 0;  // 0: none worked out yet (line_grid_key is never 0)
  int NF_ = 0, IFSELF_ = 0, NFBL_ = 0;
  bool blocking_ = false;
  std::vector<double> freq_, freqbl_;  // the continuum grid and, while lines go onto it, the blocking grid
};

// What the driver reads at depth point L besides the lines. `cont` null or
// IFSELF = 99999 selects the plain variant; `blk` is needed with BLKITER,
// `samp` after the first blocking pass (null before). `grid_key` is
// line_grid_key of `cont` and `blk` (0: worked out in the call).
// `intensity` is the photospheric intensity at a wavelength in cm.
struct EscapeContext {
  EscapeDepth depth;
  const HYDGRID& hyd;
  EscapeSettings set;
  const SweepContinuum* cont = nullptr;
  const BlockingContinuum* blk = nullptr;
  const SamplingWindows* samp = nullptr;
  std::function<double(double)> intensity;
  std::uint64_t grid_key = 0;
};

// What the driver keeps per ion slot between calls: the frequency indices
// of the lines' lower and upper limits (continuum index, or blocking index
// + 4375 for a lower limit on the blocking grid), the key of the grids they
// were found on (PLACED(K), 0 for none), the photospheric intensity at each
// line (XMULTIJ(1, K) = 0: to be computed), and whether the indices are to
// be computed anew (raised by a reset, cleared at depth point 2).
struct SlotLineState {
  core::Array2<int>& LINIF1;
  core::Array2<int>& LINIF2;
  core::Array1<std::uint64_t>& PLACED;
  core::Array2<double>& XMULTIJ;
  bool& RECOMP;
};

// The same tables as depth points beyond the first read them: depth
// point 1 alone stores them.
struct SlotLineTables {
  const core::Array2<int>& LINIF1;
  const core::Array2<int>& LINIF2;
  const core::Array1<std::uint64_t>& PLACED;
  const core::Array2<double>& XMULTIJ;
};

// Whether the lines take the escape probabilities corrected for their
// overlap with the continuum of the last sweep.
bool overlap_applies(const EscapeContext& ctx);

// INTERPSC for the lines of ion slot K of element k at depth point L:
// BETA, BETAC and LGTAUS of every line. Nothing is done unless `enable`;
// `reset` asks for the frequency indices anew. Returns the number of lines
// given the strong-line treatment. A line inside the blocking grid that
// cannot be bracketed there stops the run.
//
// The lines' places are found at depth point 1, after a reset or when the
// grids have changed since the slot's places were found, and stored for
// the depth points beyond it, which only read them: those run side by side
// once depth point 1 is done. A depth point beyond the first that meets
// places of other grids (the grids were rebuilt with no call at depth
// point 1 since) finds its lines' places for its own call.
//
// `columns`, where given, keeps the sweep's columns at the depth point in
// frequency order between calls, `slice` the escape tables of the depth
// point and `windows` the ends of the lines' sampling windows (all the
// depth point's own); the results are the same with them or without.
int INTERPSC(int k, int L, int K, const SlotLines& lines, const SlotEscape& res, bool reset, bool enable,
             const EscapeContext& ctx, SlotLineState& st, SweepColumns* columns = nullptr,
             EscapeTableSlice* slice = nullptr, LineWindowCache* windows = nullptr);

// INTERPSC at a depth point beyond the first, reading the places and the
// photospheric intensities that depth point 1 stored and writing nothing
// shared: places of other grids are found for the call alone, and a slot
// without its intensities takes them into `own` (at least NLIN entries,
// the depth point's own).
int INTERPSC(int k, int L, int K, const SlotLines& lines, const SlotEscape& res, bool enable,
             const EscapeContext& ctx, const SlotLineTables& st, core::Array1<double>& own,
             SweepColumns* columns = nullptr, EscapeTableSlice* slice = nullptr, LineWindowCache* windows = nullptr);

}  // namespace nlte
