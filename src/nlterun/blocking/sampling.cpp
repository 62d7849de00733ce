// \brief The opacity sampling of the line list: per-pass set-up, one block
// of lines, the pass with its reports and the restart file.
#include "nlterun/blocking/sampling.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cputime.hpp"
#include "atomic/line_id.hpp"
#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "core/paths.hpp"
#include "core/same_bits.hpp"
#include "fortio/binary.hpp"
#include "fortio/record_file.hpp"
#include "nlterun/blocking/voigt.hpp"

namespace nlte {

namespace {

constexpr double CLIGHT = 2.99792500e10;
constexpr double SQRTPI = 1.7724539;

// Counters a line raises at one depth point, kept as bits until the depth
// is summed.
// OUT: the window misses the sampling grid; NONE: the line adds nothing at
// the depth (too weak, two-level approximation switched off, or inverted);
// INV: inverted.
enum Mark : std::uint8_t { BNL = 1, JCN = 2, TLA = 4, HCN = 8, OUT = 16, NONE = 32, INV = 64 };

// Index of a window end on the sampling grid (FORTRAN's INT: truncation
// towards zero).
int grid_index(double x, double X0, double DX) { return static_cast<int>((x - X0) / DX); }

}  // namespace

static_assert(sizeof(SamplingWork::Line) == 64, "a line's constants fill one cache line");
static_assert(sizeof(SamplingWork::Strength) == 16, "a line's strength fills a quarter of a cache line");
static_assert(sizeof(SamplingWork::Place) == 8, "a line's place fills an eighth of a cache line");
static_assert(sizeof(SamplingWork::Active) == 32, "an active line fills half a cache line");
static_assert(NSAMPMAX <= 32767 && NELEM <= 32767, "windows and elements fit the active line's short fields");

SamplingWork::SamplingWork() = default;
SamplingWork::Depths::Depths(int n)
    : lines(n), active(n, NDMAX), marks(n, NDMAX), inverted_at(new int[static_cast<std::size_t>(n)]) {}
SamplingWork::~SamplingWork() = default;

LevelOffsets level_offsets(const NlteSolution& nlte, int NTZ, core::OutputChannel& out) {
  for (int k = 1; k <= NELEM; ++k) {
    if (nlte.IMAX(1, k) == 0) continue;
    int sum = 0;
    for (int L = 1; L <= NTZ; ++L) sum += nlte.ILOW(L, k);
    if (sum / NTZ != nlte.ILOW(1, k)) {
      std::vector<int> table;
      for (int kk = 1; kk <= NELEM; ++kk)
        for (int L = 1; L <= NDMAX; ++L) table.push_back(nlte.ILOW(L, kk));
      out.print_list(" K=", k, " ILOW=", table);
      core::fatal("ISUM HAS TO INCLUDE THE DEPTH-POINTS!");
    }
  }
  LevelOffsets off(NELEM, atomic::KISN);
  for (int k = 1; k <= NELEM; ++k) {
    const int lo = nlte.ILOW(1, k);
    if (lo < 1 || lo > atomic::KISN) continue;
    off(k, lo) = 0;
    for (int j = lo; j <= nlte.IMAX(1, k) - 1; ++j) off(k, j + 1) = off(k, j) + nlte.NLEVST(k, j);
  }
  return off;
}

void INISAMP(const Options& opt, const core::Array1<double>& T, SetupBlocks& setup, const atomic::BASICDAT& basic,
             GridBlocks& grid, LBPREP& lb, core::OutputChannel& out) {
  const BLKPAR& bp = opt.blkpar;
  const BLKSAMP& bs = opt.blksamp;
  const int NTZ = opt.depthctl.NTZ;
  const FREQGRID& fg = grid.freqgrid;
  const auto& TAU = fg.TAUCONT;
  const int NF = fg.NF;

  int K1 = 0;
  for (int K = 1; K <= NF && K1 == 0; ++K)
    if (1e8 / fg.FREQ(K) < bs.WAVRED) K1 = K;
  if (K1 == 0) core::fatal({" INISAMP: NO CONTINUUM FREQUENCY SHORTWARD OF WAVRED"}, "INISAMP");
  auto first_depth_below = [&](int K, double limit) {
    for (int L = 1; L <= NTZ; ++L)
      if (TAU(K, L) < limit) return L;
    return NTZ;
  };
  lb.NJCH = first_depth_below(K1, bp.TJCH);
  const int L01 = first_depth_below(K1, 0.01);
  lb.NJCH1 = bp.OULTLA ? lb.NJCH : NTZ + 1;
  setup.hydpar.NJSCAT = lb.NJCH;
  out.print("(/,' SCATTERING DOMINATES ABOVE  : NJCH/NJSCAT = ',I5)", lb.NJCH);
  out.print("(' TLA FOR LINES WITH U-L LEVELS ABOVE: NJCH1= ',I5)", lb.NJCH1);

  int K2 = NF;
  for (int K = K1; K <= NF - 1; ++K)
    if (TAU(K, L01) > 10.0 && (TAU(K, NTZ) > 0.05 || TAU(K, NTZ) > 50.0 * TAU(K - 1, NTZ))) {
      K2 = K;
      break;
    }
  lb.NJCT = first_depth_below(K2, bp.TJCH);
  const double AJCT = 1e8 / fg.FREQ(K2);
  out.print("('          SHORTWARD OF - ANGSTROEM - AJCT  = ',F8.2)", AJCT);
  const double x = grid.sampidx.OPTLOGS ? std::log(AJCT) : AJCT;
  lb.KJCT = std::max(1, grid_index(x, grid.sampidx.SLSTART, grid.sampidx.SLSTEP) + 1);
  out.print("('                                   : KJCT  = ',I5)", lb.KJCT);
  out.print("(' SCATTERING IS AGAIN RELEVANT ABOVE: NJCT  = ',I5)", lb.NJCT);

  const DEPTHSTR& ds = setup.depthstr;
  for (int L = 1; L <= NTZ; ++L) {
    lb.HCKTA(L) = setup.starcon.HCKT(L) * 1e8;
    lb.SOBANG(L) = 1.0 + ds.SIGSOB(L) / 3.0;
    lb.COLFAC(L) = ds.HYDN(L) * ds.EDENH(L) * 1.034e-23 / std::sqrt(T(L));
    lb.CHIFAC(L) = ds.HYDN(L) * 0.03186;
    lb.ETAFAC(L) = ds.HYDN(L) * 12657960.0;
  }
  for (int I = 1; I <= bs.NSAMP; ++I)
    for (int L = 1; L <= NTZ; ++L) {
      grid.sampopa.sample.OPAS1(L, I) = 0.0;
      grid.sampopa.sample.OPAS2(L, I) = 0.0;
    }
  const MODOPT& mo = opt.modopt;
  const double RANGEV = mo.OPTVOIGT ? 25.0 * bp.RANGE : bp.RANGE;
  const DEPCON& dc = setup.depcon;
  for (int L = 1; L <= NTZ; ++L) {
    const double DOPW = std::max(mo.ATURB * ds.VG(L), mo.VMICRO * 1e5) / CLIGHT;
    for (int k = 1; k <= NELEM; ++k) {
      lb.DOPREL(k, L) = std::sqrt(DOPW * DOPW + 1.836943084956925e-13 * T(L) / basic.AWEIGHT(k));
      lb.DOPRNG(k, L) = RANGEV * lb.DOPREL(k, L);
      // Sobolev depth times the velocity gradient over the thermal speed,
      // per electron-scattering opacity.
      lb.TAUKFC(k, L) = dc.SOBFAC(L) * dc.VGTH(L, k) / (dc.ESCN(L) * ds.EDENH(L));
    }
  }
  lb.SHIFTF(0) = 1.0;
  if (!mo.OPTSHIFT) {
    for (int L = 1; L <= NDMAX; ++L) lb.SHIFTF(L) = 1.0;
    return;
  }
  for (int L = 1; L <= NTZ; ++L) {
    lb.DVSTEP(L) = L == 1 ? ds.VG(1) : (dc.DOPM(L - 1) - dc.DOPM(L)) * CLIGHT;
    lb.SHIFTF(L) = dc.DOPM(L);
    lb.BOXNRM(L) = 5e-9 / lb.DVSTEP(L);
    for (int k = 1; k <= NELEM; ++k) lb.DVDOP(k, L) = lb.DVSTEP(L) / (lb.DOPREL(k, L) * CLIGHT);
  }
}

namespace {

// Packs lines [0, n) taken from a block (wavelength, gf, identifier) into
// `lines`, with what each takes from the atomic data, in chunks of lines on
// the threads. The populations of one depth point form a plane (level,
// element) of the occupation numbers; a line reads them at fixed offsets
// within it.
void pack_lines(const float* wav, const float* gf, const std::int32_t* id, int n, const SamplingInputs& in,
                SamplingWork::Line* lines, SamplingWork::Strength* strengths, core::OutputChannel& out) {
  const NlteSolution& nlte = in.nlte;
  const auto& OCC = nlte.OCC;
  const auto& DEPCO = nlte.DEPCO;
  const auto& XLEVEL = in.atoms.levdat.XLEVEL;
  const auto& IONNO = in.atoms.ioncat.IONNO;
  const auto& NLEVST = nlte.NLEVST;
  const std::ptrdiff_t occ_k = OCC.stride(2), dep_k = DEPCO.stride(2);
  constexpr int CHUNK = 4096;
  core::parallel_for(1, (n + CHUNK - 1) / CHUNK, out, [&](int chunk, core::OutputChannel&) {
    for (int i = (chunk - 1) * CHUNK; i < std::min(n, chunk * CHUNK); ++i) {
      const atomic::LineId lid = atomic::LineId::decode(id[i]);
      SamplingWork::Line& c = lines[i];
      const int k = lid.KEL, j = lid.ION, m0 = in.LEVOFF(k, j);
      c.lam = wav[i];
      c.lam3 = c.lam * c.lam * c.lam;
      c.gf = gf[i];
      c.kel = k;
      c.stage = j;
      c.up = lid.UP;
      c.occ_low = static_cast<std::int32_t>((m0 + lid.LOW - 1) + (k - 1) * occ_k);
      c.dep_low = static_cast<std::int32_t>((m0 + lid.LOW - 1) + (k - 1) * dep_k);
      c.dep_top = static_cast<std::int32_t>((m0 + NLEVST(k, j) - 1) + (k - 1) * dep_k);
      strengths[i] = {wav[i], gf[i], c.occ_low, k};
      c.occ_up = 0;
      c.dE = 0.0;
      if (lid.UP != 0) {
        const int ion = IONNO(k, j);
        c.occ_up = static_cast<std::int32_t>((m0 + lid.UP - 1) + (k - 1) * occ_k);
        c.dE = XLEVEL(lid.UP, ion) - XLEVEL(lid.LOW, ion) - 1e8 / static_cast<double>(wav[i]);
      }
    }
  });
}

// Room for n packed lines in the work's line arrays.
void room_for_lines(SamplingWork& w, std::size_t n) {
  if (w.lines_room < n) {
    w.lines.reset();
    w.strengths.reset();
    w.places.reset();
    w.lines.reset(new SamplingWork::Line[n]);
    w.strengths.reset(new SamplingWork::Strength[n]);
    w.places.reset(new SamplingWork::Place[n]);
    w.lines_room = n;
  }
}

// The margin, in grid steps, by which a window must miss every edge of the
// sampling grid to be taken as off the grid without its search: far above
// the rounding of the logarithms, of the window ends and of the fractions
// in units of 2^-32 (below 1e-9 steps on grids of at least 1e-4 in
// ln(wavelength) a step), far below a window's width. Lines farther off
// the grid than PLACE_LIMIT steps are always searched.
constexpr double PLACE_MARGIN = 1e-5;
constexpr double PLACE_LIMIT = 30000.0;

// Whether the places of the lines may stand in for the window search on
// this grid: points even in ln(wavelength), steps not finer than 1e-4.
bool places_hold(const SAMPIDX& sg, int NSAMP) {
  return sg.OPTLOGS && std::isfinite(sg.SLSTART) && std::isfinite(sg.SLSTEP) && sg.SLSTEP >= 1e-4 && NSAMP >= 1;
}

// The key of the places: the grid's start, step, size and spacing.
std::string places_key(const SAMPIDX& sg, int NSAMP) {
  std::string key;
  auto put = [&](const void* p, std::size_t size) { key.append(static_cast<const char*>(p), size); };
  put(&sg.SLSTART, sizeof sg.SLSTART);
  put(&sg.SLSTEP, sizeof sg.SLSTEP);
  put(&NSAMP, sizeof NSAMP);
  put(&sg.OPTLOGS, sizeof sg.OPTLOGS);
  return key;
}

// A fraction in [0, 1] in units of 2^-32, rounded down (1 and above: the
// largest).
std::uint32_t to_fraction_units(double f) {
  const double u = std::floor(f * 0x1p32);
  return u >= 0x1p32 - 1.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(std::max(0.0, u));
}

// The places of packed lines [0, n) on a grid even in ln(wavelength) that
// starts at X0 with steps DX, in chunks of lines on the threads.
void find_places(const SamplingWork::Strength* strengths, int n, double X0, double DX, SamplingWork::Place* places,
                 core::OutputChannel& out) {
  constexpr int CHUNK = 16384;
  core::parallel_for(1, (n + CHUNK - 1) / CHUNK, out, [&](int chunk, core::OutputChannel&) {
    for (int i = (chunk - 1) * CHUNK; i < std::min(n, chunk * CHUNK); ++i) {
      const double v = (std::log(static_cast<double>(strengths[i].lam)) - X0) / DX;
      SamplingWork::Place& p = places[i];
      p = {0, 0, 0};  // far off the grid, or no logarithm: searched
      if (v >= -PLACE_LIMIT && v <= PLACE_LIMIT)
        p = {to_fraction_units(v - std::floor(v)), static_cast<std::int16_t>(std::floor(v)),
             static_cast<std::int16_t>(strengths[i].kel)};
    }
  });
}

// The places of the n packed lines on the sampling grid, kept while the
// grid stays the same (lines packed anew clear them); none on a grid where
// they do not hold.
void place_lines_on_grid(int n, const SAMPIDX& sg, int NSAMP, SamplingWork& w, core::OutputChannel& out) {
  if (!places_hold(sg, NSAMP)) {
    w.placed.clear();
    return;
  }
  const std::string key = places_key(sg, NSAMP);
  if (w.placed == key) return;
  w.placed.clear();
  find_places(w.strengths.get(), n, sg.SLSTART, sg.SLSTEP, w.places.get(), out);
  w.placed = key;
}

// For the lines of one element at one depth point, whose windows span the
// steps v+A .. v+B about their places v (A, B the logarithms of the
// window's factors over the step): a window meets an edge of the grid only
// if an integer lies in v+A-margin .. v+B+margin, that is, with the width
// w = B - A + 2 margin below one step, if frac(v + A - margin + w) < w. In
// units of 2^-32 the fractions add modulo 2^32: a line is searched when
// t = frac(v) + shift <= width, shift = frac(A - margin + w) and width = w
// (each rounded to the safe side, by far less than the margin). A line that
// is not has both window ends in one cell, between two sampling points:
// off the grid. An element whose window is half a step or wider, or no
// window at all, takes the widest width: all its lines are searched.
//
// A searched line's edge is N = floor(v + A - margin + w), the step of its
// place plus `step` (floor(A - margin + w)) plus the carry of the sum t;
// it lies t - margin below the window's upper end and w - t - margin above
// its lower end. Where both exceed a margin (t in `inner_lo` .. `inner_hi`)
// the window's ends lie in the cells N-1 and N, so that for N >= 1 (the
// index truncates towards zero, below one the cells are not floor(v)) its
// ends' indices are N-1 and N with no search; an element without such a
// range has inner_lo above inner_hi. The two parts apart: the test of every
// line reads eight bytes of its element.
struct EdgeTest {
  std::uint32_t shift, width;
};
struct InnerEdge {
  std::uint32_t inner_lo = 1, inner_hi = 0;
  int step = 0;
};
struct EdgeTests {
  EdgeTest test;
  InnerEdge inner;
};

EdgeTests edge_test(double shift, double shift_out, double d, double DX) {
  constexpr EdgeTests all{{0, 0xFFFFFFFFu}, {}};
  const double a = shift * (1.0 - d), b = shift_out + shift * d;
  if (!(d >= 0.0 && d < 0.5 && a > 0.0 && b >= a && std::isfinite(b))) return all;
  const double w = std::log(b / a) / DX + 2.0 * PLACE_MARGIN;
  const double A = std::log(a) / DX - PLACE_MARGIN + w;
  if (!(w < 0.5 && std::isfinite(A))) return all;
  EdgeTests e{{to_fraction_units(A - std::floor(A)), to_fraction_units(w) + 2}, {}};
  if (std::fabs(A) < 1e6 && w > 4.0 * PLACE_MARGIN) {
    e.inner.inner_lo = to_fraction_units(2.0 * PLACE_MARGIN);
    e.inner.inner_hi = to_fraction_units(w - 2.0 * PLACE_MARGIN);
    e.inner.step = static_cast<int>(std::floor(A));
  }
  return e;
}

// The n lines of a block, packed, and the depth arrays they fill; with
// their places on the grid, or none (every window searched).
struct Block {
  const SamplingWork::Line* lines = nullptr;
  const SamplingWork::Strength* strengths = nullptr;
  int n = 0;
  SamplingWork::Depths* d = nullptr;
  const SamplingWork::Place* places = nullptr;
};

// Windows, populations and factors of every line of the block at one
// depth point, for half of its lines: item 2L-1 the first half, 2L the
// second, so that the threads finish together (a window end's index does
// not depend on where its search starts). Each item works through raw rows
// of its own, with its mark kept in a register until the line is done; it
// lists the lines that add a profile (most lines of a pass are too weak at
// most depths) and counts its lines' marks, so that the summing reads the
// active lines alone.
void find_windows(int item, const Block& b, const SamplingInputs& in, const GridBlocks& grid) {
  const NlteSolution& nlte = in.nlte;
  const Options& opt = in.opt;
  const int NSAMP = opt.blksamp.NSAMP;
  const BLKPAR& bp = opt.blkpar;
  const MODOPT& mo = opt.modopt;
  const LBPREP& lb = in.lb;
  const auto& OCC = nlte.OCC;
  const auto& DEPCO = nlte.DEPCO;
  const auto& HCKT = in.setup.starcon.HCKT;
  const auto& SOBFAC = in.setup.depcon.SOBFAC;
  const auto& WDIL = in.setup.depthstr.WDIL;
  const auto& IXSAMP = grid.sampidx.IXSAMP;
  const SamplingWindowIndex::View windows = grid.sampidx.windows.view();
  SamplingWork::Depths& w = *b.d;
  const int n = b.n;
  const SamplingWork::Line* const lines = b.lines;
  const SamplingWork::Strength* const strengths = b.strengths;
  const int L = (item + 1) / 2;
  const int i_first = item % 2 == 1 ? 0 : n / 2, i_end = item % 2 == 1 ? n / 2 : n;
  const double* const occ = &OCC(1, 1, L);
  const double* const dep = &DEPCO(1, 1, L);
  const double* const doprng = &lb.DOPRNG(1, L);
  const double* const taukfc = &lb.TAUKFC(1, L);
  SamplingWork::Active* const active = w.active.at(L) + i_first;
  std::uint8_t* const marks = w.marks.at(L);
  const double shift = lb.SHIFTF(L), shift_out = lb.SHIFTF(L - 1);
  const double sob = SOBFAC(L), hckt = HCKT(L), hckta = lb.HCKTA(L), chifac = lb.CHIFAC(L), etafac = lb.ETAFAC(L),
               sobang = lb.SOBANG(L), colfac = lb.COLFAC(L);
  const double TAU0B = bp.TAU0B, TAUKB = bp.TAUKB, TAU0KB = bp.TAU0KB, TAUUL = bp.TAUUL;
  const int NJCH1 = lb.NJCH1, NJCH = lb.NJCH, NJCT = lb.NJCT, KJCT = lb.KJCT;
  const bool OPTUL = mo.OPTUL;
  bool inverted = false;
  long points = 0;
  int n_active = 0, first = NSAMP + 1, last = 0;
  int out_of_grid = 0, bnl = 0, jcn = 0, tla = 0, hcn = 0;
  // The lines whose window may meet an edge of the grid, in line order:
  // with places, those that the edge test of their element does not put
  // between two sampling points (these are marked off the grid here), else
  // all.
  thread_local std::vector<int> searched;
  searched.resize(static_cast<std::size_t>(std::max(0, i_end - i_first)));
  int n_searched = 0;
  std::array<EdgeTest, NELEM + 1> tests;
  std::array<InnerEdge, NELEM + 1> inner;
  if (b.places) {
    // Element 0: the lines off the grid, always searched.
    tests[0] = {0, 0xFFFFFFFFu};
    inner[0] = {};
    for (int k = 1; k <= NELEM; ++k) {
      const EdgeTests e = edge_test(shift, shift_out, doprng[k - 1], grid.sampidx.SLSTEP);
      tests[static_cast<std::size_t>(k)] = e.test;
      inner[static_cast<std::size_t>(k)] = e.inner;
    }
    const SamplingWork::Place* const places = b.places;
    int* const list = searched.data();
    std::fill(marks + i_first, marks + i_end, std::uint8_t{OUT});
    for (int i = i_first; i < i_end; ++i) {
      const SamplingWork::Place p = places[i];
      const EdgeTest e = tests[static_cast<std::size_t>(p.kel)];
      list[n_searched] = i;
      n_searched += static_cast<std::uint32_t>(p.frac + e.shift) <= e.width;
    }
    out_of_grid = i_end - i_first - n_searched;
  } else {
    for (int i = i_first; i < i_end; ++i) searched[static_cast<std::size_t>(n_searched++)] = i;
  }
  // The lines come in wavelength order: each window end starts its search
  // from the previous line's.
  int hint_lo = -1, hint_hi = -1;
  for (int q = 0; q < n_searched; ++q) {
    const int i = searched[static_cast<std::size_t>(q)];
    const SamplingWork::Strength& s = strengths[i];
    const double lam = s.lam;
    const double W = lam * shift * doprng[s.kel - 1];
    const double lo = lam * shift - W, hi = lam * shift_out + W;
    int m_lo, m_hi;
    // A window that holds its edge well inside ends in the cells on either
    // side of it (see EdgeTest).
    int edge = 0;
    if (b.places) {
      const SamplingWork::Place p = b.places[i];
      const auto k = static_cast<std::size_t>(p.kel);
      const std::uint32_t t = p.frac + tests[k].shift;
      const InnerEdge& e = inner[k];
      if (t >= e.inner_lo && t <= e.inner_hi) edge = p.step + e.step + (t < p.frac ? 1 : 0);
    }
    if (edge >= 1 && edge < NSAMP) {
      m_lo = edge - 1;
      m_hi = edge;
      hint_lo = m_lo;
      hint_hi = m_hi;
    } else {
      m_lo = windows.index(lo, hint_lo);
      // Most windows end in the cell they start in, between two sampling
      // points: off the grid, found without a second walk.
      if (windows.within(hi, m_lo)) {
        m_hi = m_lo;
        hint_hi = m_lo;
      } else {
        m_hi = windows.index(hi, hint_hi);
      }
    }
    const int I1 = std::max(1, m_lo + 2);
    const int I2 = std::min(NSAMP, m_hi + 1);
    if (I1 > I2) {
      marks[i] = OUT;
      ++out_of_grid;
      continue;
    }
    std::uint8_t m = 0;
    const double nl = occ[s.occ_low];
    const double X = nl * static_cast<double>(s.gf) * lam;
    const double tauS = X * sob;
    const double kL = X * taukfc[s.kel - 1];
    double nu = 0.0;
    // The full constants of the line only where it may add its profile.
    const SamplingWork::Line& c = lines[i];
    if (tauS < TAU0B) {
      m |= NONE;
    } else if (c.up != 0 && (kL < TAUKB || L < NJCH1 || (I1 <= KJCT && L <= NJCT))) {
      // Both levels in NLTE; the population ratio refers to the listed
      // wavelength.
      nu = occ[c.occ_up] * std::exp(hckt * c.dE);
      m |= BNL;
      if (L >= NJCH && kL >= TAUKB && tauS >= TAU0KB) m |= JCN;
    } else if (!OPTUL) {
      m |= NONE;
    } else {
      const double EXPH = std::exp(-hckta / lam);
      if (tauS < TAUUL) {
        const double bbar = (dep[c.dep_top] + dep[c.dep_top - 1] + dep[c.dep_top - 2]) / 3.0;
        nu = nl * EXPH * bbar / dep[c.dep_low];
      } else {
        // Two-level atom with the escape probability of the Sobolev line.
        m |= TLA;
        const int c1 = IXSAMP(I1);
        double J;
        if (kL < TAUKB || tauS < TAU0KB) {
          J = in.XJ2(c1, L);
        } else if (L > NJCT || (I1 > KJCT && L >= NJCH)) {
          // Continued from the next inner point; at the innermost point
          // its own value.
          J = L > 1 ? in.XJ2(c1, L - 1) * WDIL(L) / WDIL(L - 1) : in.XJ2(c1, 1);
          m |= HCN;
        } else {
          J = in.XJ2(c1 + 1, L);
        }
        const double beta = tauS < 1.0 ? 1.0 : sobang / tauS;
        const double lam3 = c.lam3;
        const double Q = (1.0 - EXPH) * lam3 * colfac;
        const double eps = Q / (1.0 + Q);
        const double g = beta * (1.0 - eps);
        const double S = (eps * EXPH / (1.0 - EXPH) + g * 2.51699e-9 * lam3 * J) / (g + eps);
        nu = nl * S / (1.0 + S);
      }
    }
    if (nu >= nl) {
      m |= NONE | INV;
      inverted = true;
    } else if (!(m & NONE)) {
      SamplingWork::Active& a = active[n_active++];
      a.i = i;
      a.I1 = static_cast<std::int16_t>(I1);
      a.I2 = static_cast<std::int16_t>(I2);
      a.lam = static_cast<float>(lam);  // lam came from the list's float: exact
      a.kel = static_cast<std::int16_t>(c.kel);
      a.chi = (nl - nu) * c.gf * chifac;
      a.eta = nu * c.gf * etafac / c.lam3;
      points += I2 - I1 + 1;
      first = std::min(first, I1);
      last = std::max(last, I2);
    }
    bnl += (m & BNL) != 0;
    jcn += (m & JCN) != 0;
    tla += (m & TLA) != 0;
    hcn += (m & HCN) != 0;
    marks[i] = m;
  }
  const auto h = static_cast<std::size_t>(item);
  w.half_inverted[h] = inverted ? 1 : 0;
  w.half_points[h] = points;
  w.half_active[h] = n_active;
  w.half_counts[h] = {out_of_grid, bnl, jcn, tla, hcn};
  w.half_first[h] = first;
  w.half_last[h] = last;
}

// Once the windows of every depth point are found: the profile points of
// each depth point, and where each line is first inverted. An inverted
// line keeps its mark at every depth farther out: the first depth of each
// line's inversion, found row by row over the depths that have one, and
// the list of the lines inverted somewhere.
void mark_inversions(const Block& b, int NTZ) {
  SamplingWork::Depths& w = *b.d;
  std::array<char, NDMAX + 1> any_inverted{};
  for (int L = 1; L <= NTZ; ++L) {
    const auto a = static_cast<std::size_t>(2 * L - 1), c = static_cast<std::size_t>(2 * L);
    any_inverted[static_cast<std::size_t>(L)] = w.half_inverted[a] || w.half_inverted[c];
    w.profile_points[static_cast<std::size_t>(L)] = w.half_points[a] + w.half_points[c];
  }
  int* const inverted_at = w.inverted_at.get();
  std::fill(inverted_at, inverted_at + b.n, NTZ + 1);
  for (int L = 1; L <= NTZ; ++L) {
    if (!any_inverted[static_cast<std::size_t>(L)]) continue;
    const std::uint8_t* const marks = w.marks.at(L);
    for (int i = 0; i < b.n; ++i)
      if ((marks[i] & INV) && inverted_at[i] > L) inverted_at[i] = L;
  }
  w.inverted.clear();
  if (std::any_of(any_inverted.begin(), any_inverted.end(), [](char c) { return c != 0; }))
    for (int i = 0; i < b.n; ++i)
      if (inverted_at[i] <= NTZ) w.inverted.push_back(i);
}

// The depth points of a block, those with the most profile points first,
// so that the threads finish together.
std::vector<int> costliest_depths(const Block& b, int NTZ) {
  return core::costliest_first(
      1, NTZ, [&](int L) { return b.d->profile_points[static_cast<std::size_t>(L)]; });
}

// Counters and profiles of the block's lines at depth point L, summed in
// line order over the lines its two halves listed as active. A line
// inverted farther in counts as off the grid here, whatever its marks, and
// adds nothing: its counts are moved and its entry passed over. OPAS1/OPAS2
// hold the depth points of one sampling point side by side: a depth point
// sums into a row of its own and stores it at the end, and counts its lines
// apart, so that threads working on neighbouring depth points do not write
// into the same cache lines line after line.
void sum_profiles(int L, const Block& b, const SamplingInputs& in, GridBlocks& grid, LineCounters& counts) {
  const NlteSolution& nlte = in.nlte;
  const MODOPT& mo = in.opt.modopt;
  const LBPREP& lb = in.lb;
  const SamplingWork::Depths& w = *b.d;
  const int n = b.n;
  const SamplingWork::Line* const lines = b.lines;
  const int* const inverted_at = w.inverted_at.get();
  auto& OPAS1 = grid.sampopa.sample.OPAS1;
  auto& OPAS2 = grid.sampopa.sample.OPAS2;
  const double* const XSAMP = &grid.sampopa.sample.XSAMP(1);  // XSAMP[I - 1], I = 1..NSAMP
  const double HYDN = in.setup.depthstr.HYDN(L);
  const auto h1 = static_cast<std::size_t>(2 * L - 1), h2 = static_cast<std::size_t>(2 * L);
  std::array<int, 5> c{};
  for (std::size_t k = 0; k < c.size(); ++k) c[k] = w.half_counts[h1][k] + w.half_counts[h2][k];
  // Lines inverted farther in: off the grid here.
  bool any_cut = false;
  const std::uint8_t* const marks = w.marks.at(L);
  for (const int i : w.inverted) {
    if (L <= inverted_at[i]) continue;
    any_cut = true;
    const std::uint8_t m = marks[i];
    if (m & OUT) continue;
    ++c[0];
    c[1] -= (m & BNL) != 0;
    c[2] -= (m & JCN) != 0;
    c[3] -= (m & TLA) != 0;
    c[4] -= (m & HCN) != 0;
  }
  const int first = std::min(w.half_first[h1], w.half_first[h2]);
  const int last = std::max(w.half_last[h1], w.half_last[h2]);
  thread_local std::vector<double> row1, row2;
  row1.clear();
  row2.clear();
  for (int I = first; I <= last; ++I) {
    row1.push_back(OPAS1(L, I));
    row2.push_back(OPAS2(L, I));
  }
  const double* const doprel = &lb.DOPREL(1, L);
  const double shift = lb.SHIFTF(L);
  auto add = [&](const SamplingWork::Active& e) {
    const int I1 = e.I1, I2 = e.I2;
    double* const s1 = row1.data() + (I1 - first);
    double* const s2 = row2.data() + (I1 - first);
    const int k = e.kel;
    const double lam = e.lam;
    const double DOPREL = doprel[k - 1];
    const double centre = lam * shift;
    const double N = lam * 1e-8 / (SQRTPI * CLIGHT * DOPREL);
    const double chi = e.chi, eta = e.eta;
    if (!mo.OPTVOIGT && !mo.OPTSHIFT) {
      for (int I = I1; I <= I2; ++I) {
        const double x = (XSAMP[I - 1] - centre) / (XSAMP[I - 1] * DOPREL);
        const double phi = N * std::exp(-x * x);
        s1[I - I1] += chi * phi;
        s2[I - I1] += eta * phi;
      }
    } else if (!mo.OPTVOIGT) {
      const double DV = lb.DVDOP(k, L), norm = lam * lb.BOXNRM(L);
      for (int I = I1; I <= I2; ++I) {
        const double x = (XSAMP[I - 1] - centre) / (XSAMP[I - 1] * DOPREL);
        const double phi = (erf_as(x) - erf_as(x - DV)) * norm;
        s1[I - I1] += chi * phi;
        s2[I - I1] += eta * phi;
      }
    } else {
      // Damping by the quadratic Stark effect of the upper level, n^4/j^2;
      // an upper level outside the model atom takes the highest level of
      // the stage.
      const SamplingWork::Line& line = lines[e.i];
      const int j = line.stage;
      const int ion = in.atoms.ioncat.IONNO(k, j);
      const int mu = line.up != 0 ? line.up : nlte.NLEVST(k, j);
      const double nq = in.atoms.levdat.NQLEV(mu, ion);
      const double a =
          std::max(1e-5, 1.2 * 4.335e-7 * HYDN * nq * nq * nq * nq / (j * j) * lam * 1e-8 / (CLIGHT * DOPREL));
      const double DV = lb.DVDOP(k, L);
      for (int I = I1; I <= I2; ++I) {
        const double x = (XSAMP[I - 1] - centre) / (XSAMP[I - 1] * DOPREL);
        const double phi = N * (mo.OPTSHIFT ? VOST(x, DV, a) : VOIGT(x, a));
        s1[I - I1] += chi * phi;
        s2[I - I1] += eta * phi;
      }
    }
  };
  for (const auto& [begin, count] : {std::pair{0, w.half_active[h1]}, std::pair{n / 2, w.half_active[h2]}}) {
    const SamplingWork::Active* const e = w.active.at(L) + begin;
    for (int a = 0; a < count; ++a)
      if (!any_cut || L <= inverted_at[e[a].i]) add(e[a]);
  }
  for (int I = first; I <= last; ++I) {
    OPAS1(L, I) = row1[static_cast<std::size_t>(I - first)];
    OPAS2(L, I) = row2[static_cast<std::size_t>(I - first)];
  }
  counts.LINOUT(L) += c[0];
  counts.LINBNL(L) += c[1];
  counts.LINJCN(L) += c[2];
  counts.LINTLA(L) += c[3];
  counts.LINHCN(L) += c[4];
}

// The depth arrays of one slot with room for `lines` lines, kept from block
// to block and pass to pass while they are large enough.
SamplingWork::Depths& depths(SamplingWork& w, int slot, int lines) {
  auto& d = w.depths[static_cast<std::size_t>(slot)];
  if (!d || d->lines < lines) {
    d.reset();
    d = std::make_unique<SamplingWork::Depths>(lines);
  }
  return *d;
}

// Samples the blocks' lines, blocks[k] = (first line, line count) in
// w.lines, block after block: at every depth point the profiles are summed
// in line order, block after block. The windows of every line at every
// depth point must be known before any profile of its block is summed
// (whether a line inverted farther in is settled from all of them); so the
// windows of block k are found in the loop that sums the profiles of block
// k-1, in the other set of depth arrays, and each block costs one loop of
// the threads, not two.
void sample_blocks(const std::vector<std::pair<int, int>>& blocks, const SamplingInputs& in, SamplingWork& w,
                   LineCounters& counts, GridBlocks& grid, core::OutputChannel& out) {
  for (const auto& [begin, n] : blocks) counts.NLBUSE += n;
  if (blocks.empty()) return;
  const int NTZ = in.opt.depthctl.NTZ;
  grid.sampidx.windows.prepare(grid.sampidx.SLSTART, grid.sampidx.SLSTEP, in.opt.blksamp.NSAMP,
                               grid.sampidx.OPTLOGS);
  // Both slots sized for the largest block, so that a pass allocates at
  // most once, and the passes after it (the same lines) not at all.
  int largest = 0;
  for (const auto& [begin, n] : blocks) largest = std::max(largest, n);
  auto block = [&](std::size_t k) {
    const auto [begin, n] = blocks[k];
    return Block{w.lines.get() + begin, w.strengths.get() + begin, n,
                 &depths(w, static_cast<int>(k % 2), largest), w.placed.empty() ? nullptr : w.places.get() + begin};
  };
  Block current = block(0);
  core::parallel_for(1, 2 * NTZ, out,
                     [&](int item, core::OutputChannel&) { find_windows(item, current, in, grid); });
  mark_inversions(current, NTZ);
  for (std::size_t k = 1; k <= blocks.size(); ++k) {
    // Items 1..NTZ: the profiles of block k-1 at depth L, costliest first;
    // then items NTZ+1..3 NTZ: the windows of block k, if there is one.
    const bool next = k < blocks.size();
    const Block following = next ? block(k) : Block{};
    const std::vector<int> order = costliest_depths(current, NTZ);
    core::parallel_for(1, next ? 3 * NTZ : NTZ, order, out, [&](int item, core::OutputChannel&) {
      if (item <= NTZ)
        sum_profiles(item, current, in, grid, counts);
      else
        find_windows(item - NTZ, following, in, grid);
    });
    if (next) mark_inversions(following, NTZ);
    current = following;
  }
}

}  // namespace

void BLTBLOCK(int KSTART, int MREAD, const LineBuffers& buf, const SamplingInputs& in, SamplingWork& w,
              LineCounters& counts, GridBlocks& grid, core::OutputChannel& out) {
  // Selection: the lines of the treated stages, packed in list order.
  std::vector<float> wav, gf;
  std::vector<std::int32_t> ids;
  for (int K = KSTART; K <= MREAD; ++K) {
    const atomic::LineId id = atomic::LineId::decode(buf.ID[K - 1]);
    if (!atomic::nlte_takes_line(id, buf.GF[K - 1], in.nlte.ILOW, in.nlte.IMAX)) continue;
    wav.push_back(buf.WAV[K - 1]);
    gf.push_back(buf.GF[K - 1]);
    ids.push_back(buf.ID[K - 1]);
  }
  const int n = static_cast<int>(wav.size());
  std::vector<std::pair<int, int>> blocks;
  if (n > 0) {
    w.packed.clear();
    w.placed.clear();
    room_for_lines(w, static_cast<std::size_t>(n));
    pack_lines(wav.data(), gf.data(), ids.data(), n, in, w.lines.get(), w.strengths.get(), out);
    place_lines_on_grid(n, grid.sampidx, in.opt.blksamp.NSAMP, w, out);
    blocks.emplace_back(0, n);
  }
  sample_blocks(blocks, in, w, counts, grid, out);
}

void LINEB(bool FINPASS, int NITB, const core::Array1<double>& T, atomic::LineList& list, const Options& opt,
           SetupBlocks& setup, const AtomicData& atoms, const NlteSolution& nlte, const core::Array2<double>& XJ2,
           GridBlocks& grid, LineBlocking& blk, SamplingWork& work, const std::filesystem::path& folder,
           core::OutputChannel& out) {
  LineBuffers buf;
  const int NTZ = opt.depthctl.NTZ;
  const BLKSAMP& bs = opt.blksamp;
  out.print("(/,' LAST STEP IN NITB= ',I5,/)", NITB);
  const LevelOffsets LEVOFF = level_offsets(nlte, NTZ, out);
  INISAMP(opt, T, setup, atoms.basicdat, grid, blk.lbprep, out);
  LineCounters& c = blk.counts;
  for (auto* a : {&c.LINHCN, &c.LINJCN, &c.LINOUT, &c.LINTLA, &c.LINBNL}) a->fill(0);
  c.NLBUSE = 0;

  const SamplingInputs in{opt, setup, atoms, nlte, XJ2, blk.lbprep, LEVOFF};
  const double WAVB = grid.sampidx.SLFIRST, WAVR = grid.sampidx.SLLAST;
  const int NBLK = atoms.fluxtab.NBLK;

  // The lines the pass takes depend on the list, the sampling range and
  // the stages treated at the outermost depth point alone: read and
  // selected once, they are kept while these stay the same.
  SamplingWork::TakenLines& taken = work.taken;
  std::string key = list.stamp();
  auto put = [&](const void* p, std::size_t size) { key.append(static_cast<const char*>(p), size); };
  put(&WAVB, sizeof WAVB);
  put(&WAVR, sizeof WAVR);
  for (int k = 1; k <= NELEM; ++k) {
    const int range[2] = {nlte.ILOW(1, k), nlte.IMAX(1, k)};
    put(range, sizeof range);
  }
  if (taken.key.empty() || taken.key != key) {
    taken.key.clear();
    taken.reads.clear();
    taken.wav.clear();
    taken.gf.clear();
    taken.id.clear();
    list.NL3CLOS();
    bool LAST = false;
    list.NL3OPEN(LAST);
    bool started = false;
    for (int IR = 1; IR <= NBLK + 1; ++IR) {
      SamplingWork::TakenLines::Read r;
      r.IR = IR;
      list.NL3READ(buf.WAV, buf.GF, buf.ID, r.MREAD, IR, LAST);
      r.LAST = LAST;
      r.begin = r.end = taken.wav.size();
      taken.reads.push_back(r);
      const int MREAD = r.MREAD;
      if (MREAD == 0) break;
      if (buf.WAV[0] > WAVR) break;
      int KSTART = 1;
      if (!started) {
        if (!(WAVB <= buf.WAV[MREAD - 1])) continue;
        while (!(buf.WAV[KSTART - 1] > WAVB)) ++KSTART;
        started = true;
      }
      for (int K = KSTART; K <= MREAD; ++K) {
        const atomic::LineId id = atomic::LineId::decode(buf.ID[K - 1]);
        if (!atomic::nlte_takes_line(id, buf.GF[K - 1], nlte.ILOW, nlte.IMAX)) continue;
        taken.wav.push_back(buf.WAV[K - 1]);
        taken.gf.push_back(buf.GF[K - 1]);
        taken.id.push_back(buf.ID[K - 1]);
      }
      taken.reads.back().sampled = true;
      taken.reads.back().end = taken.wav.size();
      if (LAST) break;
    }
    taken.key = key;
  }

  // The pass: the reads in order with their reports, then every block's
  // lines sampled, block after block.
  int lines_read = 0;
  std::vector<std::pair<int, int>> blocks;
  for (const SamplingWork::TakenLines::Read& r : taken.reads) {
    lines_read += r.MREAD;
    if (r.MREAD != NLINBLK) out.print_list("LINEB: MREAD = ", r.MREAD, " IN RECORD ", r.IR);
    if (!r.sampled) continue;
    if (r.end > r.begin) blocks.emplace_back(static_cast<int>(r.begin), static_cast<int>(r.end - r.begin));
    if (r.LAST) out.print_list("**>LINEB: end of NL3 reached at IR=", r.IR);
  }
  // The packed lines depend on the taken lines and on where their levels
  // lie in the populations and the level tables alone: packed once, they
  // are kept while these stay the same to the last bit.
  const int taken_lines = static_cast<int>(taken.wav.size());
  std::string packed = taken.key;
  auto put_all = [&](const auto& a) {
    packed.append(reinterpret_cast<const char*>(a.data()), a.size() * sizeof(*a.data()));
  };
  put_all(LEVOFF);
  put_all(nlte.NLEVST);
  put_all(atoms.ioncat.IONNO);
  put_all(atoms.levdat.XLEVEL);
  const std::ptrdiff_t strides[2] = {nlte.OCC.stride(2), nlte.DEPCO.stride(2)};
  packed.append(reinterpret_cast<const char*>(strides), sizeof strides);
  if (taken_lines > 0 && work.packed != packed) {
    work.packed.clear();
    work.placed.clear();
    room_for_lines(work, taken.wav.size());
    pack_lines(taken.wav.data(), taken.gf.data(), taken.id.data(), taken_lines, in, work.lines.get(),
               work.strengths.get(), out);
    work.packed = packed;
  }
  if (taken_lines > 0) place_lines_on_grid(taken_lines, grid.sampidx, bs.NSAMP, work, out);
  sample_blocks(blocks, in, work, c, grid, out);

  out.print("(' LINEB:  ',I8,' LINES  IN ',I5,' + 1 RECORDS READ OF FILE NL3 NTNL3-LINTOT = ',I8)", lines_read,
            NBLK, atoms.fluxtab.NLINES - lines_read);
  out.print("('          ',I8,' LINES COULD BE USED FOR LB')", c.NLBUSE);
  static constexpr int at[7] = {2, 25, 28, 31, 34, 37, 41};
  auto row = [&](auto value, const char* suffix) {
    int v[7];
    for (int i = 0; i < 7; ++i) v[i] = at[i] <= NTZ ? value(at[i]) : 0;
    out.print(std::string("(' NT= 2:',I7,' 25:',I7,' 28:',I7,' 31:',I7,' 34:',I7,' 37:',I7,' 41:',I7,'") + suffix +
                  "')",
              v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
  };
  row([&](int L) { return c.NLBUSE - c.LINOUT(L); }, " USED FOR LB ");
  row([&](int L) { return c.LINTLA(L); }, " THE TLA-APPR. ");
  row([&](int L) { return c.LINHCN(L); }, " J-CH. FOR STRONG LINES ");
  row([&](int L) { return c.LINBNL(L); }, " BOTH LEVELS IN NLTE ");
  row([&](int L) { return c.LINJCN(L); }, " J-CN. FOR STRONG LINES ");
  list.NL3CLOS();
  for (int NT = 1; NT <= NTZ; ++NT) {
    if (c.LINHCN(NT) > bs.NSAMP)
      out.print_list(" ******WARNING****** NT= ", NT, "LINHCN(NT)= ", c.LINHCN(NT), " ******INCREASE Kl-min******");
    if (c.LINJCN(NT) > bs.NSAMP)
      out.print_list(" ******WARNING****** NT= ", NT, "LINJCN(NT)= ", c.LINJCN(NT), " ******INCREASE Kl-min******");
  }
  out.line(" LINEB>>  NSAMP  NTZ  NUMNT  WAVBLUE    WAVRED");
  out.print("(10X,3I5,2X,2(2X,F8.2))", bs.NSAMP, NTZ, NDMAX, bs.WAVBLUE, bs.WAVRED);
  out.line("");
  out.line("  I I-GRID   WAVS(I)   CHIS(2,I)  ETAS(2,I)  CHIS(28,I) ETAS(28,I)  CHIS(37,I) ETAS(37,I)");
  const auto& S = grid.sampopa;
  for (int I = 1; I <= bs.NSAMP; I += 25)
    out.print("(2(I5),F11.2,3(1X,2E11.4))", I, grid.sampidx.IXSAMP(I), S.sample.XSAMP(I), S.sample.OPAS1(2, I), S.sample.OPAS2(2, I),
              S.sample.OPAS1(28, I), S.sample.OPAS2(28, I), S.sample.OPAS1(37, I), S.sample.OPAS2(37, I));
  core::CPUTIME(out);
  out.line(" <<LINEB");
  if (opt.modopt.OPTSOUT && (FINPASS || NITB == opt.modopt.ITBLOCK))
    files::write_opacity_sample(folder / "OPASAMP", NTZ, {bs.NSAMP, bs.WAVBLUE, bs.WAVRED}, setup.depthstr.HYDN,
                                grid.sampopa.sample);
}

}  // namespace nlte
