// \brief The opacity sampling of the line list: per-pass set-up, one block
// of lines, the pass with its reports and the restart file.
#include "nlterun/blocking/sampling.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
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

SamplingWork::SamplingWork() = default;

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

void BLTBLOCK(int KSTART, int MREAD, const LineBuffers& buf, const SamplingInputs& in, SamplingWork& w,
              LineCounters& counts, GridBlocks& grid, core::OutputChannel& out) {
  const NlteSolution& nlte = in.nlte;
  // Selection: the lines of the treated stages, packed in list order.
  int n = 0;
  for (int K = KSTART; K <= MREAD; ++K) {
    const atomic::LineId id = atomic::LineId::decode(buf.ID[K - 1]);
    if (!atomic::nlte_takes_line(id, buf.GF[K - 1], nlte.ILOW, nlte.IMAX)) continue;
    ++n;
    w.wav(n) = buf.WAV[K - 1];
    w.gf(n) = buf.GF[K - 1];
    w.kel(n) = id.KEL;
    w.stage(n) = id.ION;
    w.low(n) = id.LOW;
    w.up(n) = id.UP;
  }
  counts.NLBUSE += n;
  if (n == 0) return;

  const Options& opt = in.opt;
  const int NTZ = opt.depthctl.NTZ;
  const int NSAMP = opt.blksamp.NSAMP;
  const double X0 = grid.sampidx.SLSTART, DX = grid.sampidx.SLSTEP;
  const bool logs = grid.sampidx.OPTLOGS;
  const BLKPAR& bp = opt.blkpar;
  const MODOPT& mo = opt.modopt;
  const LBPREP& lb = in.lb;
  const auto& OCC = nlte.OCC;
  const auto& DEPCO = nlte.DEPCO;
  const auto& HCKT = in.setup.starcon.HCKT;
  const auto& SOBFAC = in.setup.depcon.SOBFAC;
  const auto& WDIL = in.setup.depthstr.WDIL;
  const auto& XLEVEL = in.atoms.levdat.XLEVEL;
  const auto& IONNO = in.atoms.ioncat.IONNO;
  const auto& IXSAMP = grid.sampidx.IXSAMP;

  // Windows, populations and factors of every line at every depth point;
  // whether a line inverted farther in is settled afterwards.
  grid.sampidx.windows.prepare(X0, DX, NSAMP, logs);
  const SamplingWindowIndex& windows = grid.sampidx.windows;
  core::parallel_for(1, NTZ, out, [&](int L, core::OutputChannel&) {
    // The lines come in wavelength order: each window end starts its search
    // from the previous line's.
    int hint_lo = -1, hint_hi = -1;
    for (int i = 1; i <= n; ++i) {
      w.marks(i, L) = 0;
      const double lam = w.wav(i);
      const int k = w.kel(i), j = w.stage(i);
      const double W = lam * lb.SHIFTF(L) * lb.DOPRNG(k, L);
      const double lo = lam * lb.SHIFTF(L) - W, hi = lam * lb.SHIFTF(L - 1) + W;
      const int I1 = std::max(1, windows.index(lo, hint_lo) + 2);
      const int I2 = std::min(NSAMP, windows.index(hi, hint_hi) + 1);
      w.I1(i, L) = I1;
      w.I2(i, L) = I2;
      if (I1 > I2) {
        w.marks(i, L) = OUT;
        continue;
      }
      const int m0 = in.LEVOFF(k, j);
      const double gf = w.gf(i);
      const double nl = OCC(m0 + w.low(i), k, L);
      const double X = nl * gf * lam;
      const double tauS = X * SOBFAC(L);
      const double kL = X * lb.TAUKFC(k, L);
      const int mu = w.up(i);
      double nu = 0.0;
      if (tauS < bp.TAU0B) {
        w.marks(i, L) |= NONE;
      } else if (mu != 0 && (kL < bp.TAUKB || L < lb.NJCH1 || (I1 <= lb.KJCT && L <= lb.NJCT))) {
        // Both levels in NLTE; the population ratio refers to the listed
        // wavelength.
        const int ion = IONNO(k, j);
        const double El = XLEVEL(w.low(i), ion), Eu = XLEVEL(mu, ion);
        nu = OCC(m0 + mu, k, L) * std::exp(HCKT(L) * (Eu - El - 1e8 / lam));
        w.marks(i, L) |= BNL;
        if (L >= lb.NJCH && kL >= bp.TAUKB && tauS >= bp.TAU0KB) w.marks(i, L) |= JCN;
      } else if (!mo.OPTUL) {
        w.marks(i, L) |= NONE;
      } else {
        const double EXPH = std::exp(-lb.HCKTA(L) / lam);
        if (tauS < bp.TAUUL) {
          const int top = m0 + nlte.NLEVST(k, j);
          const double bbar = (DEPCO(top, k, L) + DEPCO(top - 1, k, L) + DEPCO(top - 2, k, L)) / 3.0;
          nu = nl * EXPH * bbar / DEPCO(m0 + w.low(i), k, L);
        } else {
          // Two-level atom with the escape probability of the Sobolev line.
          w.marks(i, L) |= TLA;
          const int c1 = IXSAMP(I1);
          double J;
          if (kL < bp.TAUKB || tauS < bp.TAU0KB) {
            J = in.XJ2(c1, L);
          } else if (L > lb.NJCT || (I1 > lb.KJCT && L >= lb.NJCH)) {
            // Continued from the next inner point; at the innermost point
            // its own value.
            J = L > 1 ? in.XJ2(c1, L - 1) * WDIL(L) / WDIL(L - 1) : in.XJ2(c1, 1);
            w.marks(i, L) |= HCN;
          } else {
            J = in.XJ2(c1 + 1, L);
          }
          const double beta = tauS < 1.0 ? 1.0 : lb.SOBANG(L) / tauS;
          const double lam3 = lam * lam * lam;
          const double Q = (1.0 - EXPH) * lam3 * lb.COLFAC(L);
          const double eps = Q / (1.0 + Q);
          const double g = beta * (1.0 - eps);
          const double S = (eps * EXPH / (1.0 - EXPH) + g * 2.51699e-9 * lam3 * J) / (g + eps);
          nu = nl * S / (1.0 + S);
        }
      }
      if (nu >= nl) {
        w.marks(i, L) |= NONE | INV;
      } else {
        w.chi(i, L) = (nl - nu) * gf * lb.CHIFAC(L);
        w.eta(i, L) = nu * gf * lb.ETAFAC(L) / (lam * lam * lam);
      }
    }
  });
  // An inverted line keeps its mark at every depth farther out.
  for (int i = 1; i <= n; ++i) {
    w.inverted_at(i) = NTZ + 1;
    for (int L = 1; L <= NTZ; ++L)
      if (w.marks(i, L) & INV) {
        w.inverted_at(i) = L;
        break;
      }
  }

  // Counters and profiles, each depth point summing its lines in order.
  // OPAS1/OPAS2 hold the depth points of one sampling point side by side:
  // a depth point sums into a row of its own and stores it at the end, and
  // counts its lines apart, so that threads working on neighbouring depth
  // points do not write into the same cache lines line after line.
  core::parallel_for(1, NTZ, out, [&](int L, core::OutputChannel&) {
    auto& OPAS1 = grid.sampopa.sample.OPAS1;
    auto& OPAS2 = grid.sampopa.sample.OPAS2;
    const auto& XSAMP = grid.sampopa.sample.XSAMP;
    const double HYDN = in.setup.depthstr.HYDN(L);
    int first = NSAMP + 1, last = 0;
    for (int i = 1; i <= n; ++i)
      if (w.I1(i, L) <= w.I2(i, L)) {
        first = std::min(first, w.I1(i, L));
        last = std::max(last, w.I2(i, L));
      }
    thread_local std::vector<double> row1, row2;
    row1.clear();
    row2.clear();
    for (int I = first; I <= last; ++I) {
      row1.push_back(OPAS1(L, I));
      row2.push_back(OPAS2(L, I));
    }
    int out_of_grid = 0, bnl = 0, jcn = 0, tla = 0, hcn = 0;
    for (int i = 1; i <= n; ++i) {
      if (L > w.inverted_at(i)) {
        ++out_of_grid;
        continue;
      }
      const std::uint8_t m = w.marks(i, L);
      if (m & OUT) {
        ++out_of_grid;
        continue;
      }
      if (m & BNL) ++bnl;
      if (m & JCN) ++jcn;
      if (m & TLA) ++tla;
      if (m & HCN) ++hcn;
      if (m & NONE) continue;
      const int I1 = w.I1(i, L), I2 = w.I2(i, L);
      double* const s1 = row1.data() + (I1 - first);
      double* const s2 = row2.data() + (I1 - first);
      const int k = w.kel(i);
      const double lam = w.wav(i);
      const double DOPREL = lb.DOPREL(k, L);
      const double centre = lam * lb.SHIFTF(L);
      const double N = lam * 1e-8 / (SQRTPI * CLIGHT * DOPREL);
      const double chi = w.chi(i, L), eta = w.eta(i, L);
      if (!mo.OPTVOIGT && !mo.OPTSHIFT) {
        for (int I = I1; I <= I2; ++I) {
          const double x = (XSAMP(I) - centre) / (XSAMP(I) * DOPREL);
          const double phi = N * std::exp(-x * x);
          s1[I - I1] += chi * phi;
          s2[I - I1] += eta * phi;
        }
      } else if (!mo.OPTVOIGT) {
        const double DV = lb.DVDOP(k, L), norm = lam * lb.BOXNRM(L);
        for (int I = I1; I <= I2; ++I) {
          const double x = (XSAMP(I) - centre) / (XSAMP(I) * DOPREL);
          const double phi = (erf_as(x) - erf_as(x - DV)) * norm;
          s1[I - I1] += chi * phi;
          s2[I - I1] += eta * phi;
        }
      } else {
        // Damping by the quadratic Stark effect of the upper level, n^4/j^2;
        // an upper level outside the model atom takes the highest level of
        // the stage.
        const int j = w.stage(i);
        const int ion = in.atoms.ioncat.IONNO(k, j);
        const int mu = w.up(i) != 0 ? w.up(i) : nlte.NLEVST(k, j);
        const double nq = in.atoms.levdat.NQLEV(mu, ion);
        const double a = std::max(
            1e-5, 1.2 * 4.335e-7 * HYDN * nq * nq * nq * nq / (j * j) * lam * 1e-8 / (CLIGHT * DOPREL));
        const double DV = lb.DVDOP(k, L);
        for (int I = I1; I <= I2; ++I) {
          const double x = (XSAMP(I) - centre) / (XSAMP(I) * DOPREL);
          const double phi = N * (mo.OPTSHIFT ? VOST(x, DV, a) : VOIGT(x, a));
          s1[I - I1] += chi * phi;
          s2[I - I1] += eta * phi;
        }
      }
    }
    for (int I = first; I <= last; ++I) {
      OPAS1(L, I) = row1[static_cast<std::size_t>(I - first)];
      OPAS2(L, I) = row2[static_cast<std::size_t>(I - first)];
    }
    counts.LINOUT(L) += out_of_grid;
    counts.LINBNL(L) += bnl;
    counts.LINJCN(L) += jcn;
    counts.LINTLA(L) += tla;
    counts.LINHCN(L) += hcn;
  });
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
  list.NL3CLOS();
  bool LAST = false;
  list.NL3OPEN(LAST);
  LineCounters& c = blk.counts;
  for (auto* a : {&c.LINHCN, &c.LINJCN, &c.LINOUT, &c.LINTLA, &c.LINBNL}) a->fill(0);
  c.NLBUSE = 0;

  const SamplingInputs in{opt, setup, atoms, nlte, XJ2, blk.lbprep, LEVOFF};
  const double WAVB = grid.sampidx.SLFIRST, WAVR = grid.sampidx.SLLAST;
  const int NBLK = atoms.fluxtab.NBLK;
  bool started = false;
  int lines_read = 0;
  for (int IR = 1; IR <= NBLK + 1; ++IR) {
    int MREAD = 0;
    list.NL3READ(buf.WAV, buf.GF, buf.ID, MREAD, IR, LAST);
    lines_read += MREAD;
    if (MREAD != NLINBLK) out.print_list("LINEB: MREAD = ", MREAD, " IN RECORD ", IR);
    if (MREAD == 0) break;
    if (buf.WAV[0] > WAVR) break;
    int KSTART = 1;
    if (!started) {
      if (!(WAVB <= buf.WAV[MREAD - 1])) continue;
      while (!(buf.WAV[KSTART - 1] > WAVB)) ++KSTART;
      started = true;
    }
    BLTBLOCK(KSTART, MREAD, buf, in, work, c, grid, out);
    if (LAST) {
      out.print_list("**>LINEB: end of NL3 reached at IR=", IR);
      break;
    }
  }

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
