// \brief The line force: the force grid, one record of lines with its flux
// weights, the pass over the line list with its reports, and the model
// file's line-force table.
#include "nlterun/blocking/line_force.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "atomic/line_id.hpp"
#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "nlterun/blocking/field_parts.hpp"
#include "nlterun/blocking/sampling.hpp"

namespace nlte {

namespace {

// The continuum interval of a wavenumber: k with FREQ(k) <= x < FREQ(k+1);
// outside the grid the run stops.
int frequency_interval(const FREQGRID& fg, double x) {
  const double* f = &fg.FREQ(1);
  if (!(x >= f[0] && x <= f[fg.NF - 1])) core::fatal({" CJNUE: " + std::to_string(x)}, "XJC IS WRONG");
  const int k = static_cast<int>(std::upper_bound(f, f + fg.NF, x) - f);
  return std::min(k, fg.NF - 1);
}

// The largest continuum index i in [lo, hi] with FREQ(i) < x, else 1.
int highest_below(const FREQGRID& fg, int lo, int hi, double x) {
  const double* f = &fg.FREQ(1);
  const int n = static_cast<int>(std::lower_bound(f, f + fg.NF, x) - f);  // FREQ(1..n) < x
  if (n < lo) return 1;
  return std::min(n, hi);
}

}  // namespace

ForceGrid force_grid(const Options& opt, const SetupBlocks& setup, const atomic::ELEMABU& abu, int NSONIC) {
  const int NTZ = opt.depthctl.NTZ;
  ForceGrid g;
  g.NSONIC = NSONIC;
  if (NTZ > 7) {
    const double TEFF = setup.starcon.TEFF;
    const double q = TEFF < 12650.0 ? 0.0 : (TEFF <= 26000.0 ? 1.0 : 2.0);
    const double Y = abu.ABUNR(2, 1);
    const double mu = (1.0 + 4.0 * Y) / (2.0 + (1.0 + q) * Y);
    const double a = setup.starcon.VTH / std::sqrt(2.0 * mu);
    if (opt.modopt.OPTABU) core::fatal("LINEF AND OPTABU NOT COMPATIBLE YET");
    for (int l = 1; l <= NTZ; ++l)
      if (setup.depthstr.VG(l) >= a) {
        g.NSONIC = NTZ - l + 1;
        break;
      }
  }
  g.IFMBEG = NTZ - g.NSONIC + 1;
  g.NX = g.IFMBEG <= 1 ? 3 * g.NSONIC - 2 : 3 * g.NSONIC - 1;
  if (g.NX > NXFMAX) core::fatal("FEHLER IN LINEF");
  return g;
}

FluxTables blocking_grid_tables(const std::array<const core::Array2<double>*, 4>& BFC) {
  return {*BFC[1], *BFC[0], *BFC[3], *BFC[2]};
}

void flux_from_tables(const FluxTables& x, const core::Array1<double>& RCRSQ, const HYDGRID& hg, int IFMBEG,
                      int NTZ, int from, int to, core::Array2<double>& H) {
  // The two laws of every depth point at column i as an intensity (c1..c4
  // = X7, X6, X5, X4), taken before H (which may be X6) is written: split
  // errors of the thin outer wind never reach the flux.
  std::vector<std::array<double, 4>> laws(static_cast<std::size_t>(NTZ) + 1);
  const int lo = std::max(1, IFMBEG - 1);
  for (int i = from; i <= to; ++i) {
    for (int l = lo; l <= NTZ; ++l)
      laws[l] = physical_parts({x.X7(l, i), x.X6(l, i), x.X5(l, i), x.X4(l, i)}, hg, l);
    for (int l = IFMBEG; l <= NTZ - 1; ++l) {
      const auto& in = laws[std::max(1, l - 1)];
      const auto& out = laws[l + 1];
      H(l, i) = 0.25 * RCRSQ(l) * (hg.dilm(0, l + 1) * out[3] + hg.dilm(1, std::max(1, l - 1)) * in[2] + in[0] - out[1]);
    }
    const auto& in = laws[NTZ - 1];
    H(NTZ, i) = 0.25 * RCRSQ(NTZ) * (hg.dilm(1, NTZ - 1) * in[2] + in[0]);
  }
}

void BLTFMBL(int ISTART, int& MREAD, const core::Array1<double>& TD, int IFMBEG, bool OPTHCOR, bool& LEND,
             const LineBuffers& buf, const ForceInputs& in, ForceWork& w, ForceSums& sums, LineCounters& counts,
             int& NRECFM, int& NLINFM, core::OutputChannel& out) {
  if (buf.WAV[ISTART - 1] > 30000.0f) {
    LEND = true;
    MREAD = 0;
    return;
  }
  const Options& opt = in.opt;
  const DEPCON& dc = in.setup.depcon;
  const FREQGRID& fg = in.grid.freqgrid;
  const NlteSolution& nlte = in.nlte;
  const int NTZ = opt.depthctl.NTZ;
  const int IFR1 = frequency_interval(fg, 1e8 / buf.WAV[ISTART - 1] * dc.FMAXH);
  const int IFR2 = frequency_interval(fg, 1e8 / buf.WAV[MREAD - 1] * dc.FMINH);

  int NSEL = 0;
  for (int k = ISTART; k <= MREAD; ++k) {
    const atomic::LineId id = atomic::LineId::decode(buf.ID[k - 1]);
    if (!atomic::nlte_takes_line(id, buf.GF[k - 1], nlte.ILOW, nlte.IMAX)) continue;
    ++NSEL;
    const double gf = buf.GF[k - 1];
    w.XN(NSEL) = 1e8 / buf.WAV[k - 1];
    w.ASTR(NSEL) = dc.SOBH * gf / w.XN(NSEL);
    w.GLAM(NSEL) = gf * 1e8 / w.XN(NSEL) / 1.2;
    w.KEL(NSEL) = id.KEL;
    w.J(NSEL) = id.ION;
    w.LOW(NSEL) = id.LOW;
    w.LUP(NSEL) = id.UP;
  }
  if (NSEL == 0) {
    ++NRECFM;
    return;
  }

  // S lines take the flux of the continuum transfer, W lines that of the
  // sampling.
  int LOWS = 1, LUPS = NSEL, LOWW = NSEL + 1, LUPW = NSEL;
  if (opt.modopt.OPTLB2) {
    const double VR = 1e8 / in.grid.sampidx.SLLAST, VB = 1e8 / in.grid.sampidx.SLFIRST;
    const double XN1 = w.XN(1), XNN = w.XN(NSEL), FM = dc.FMINH;
    auto first_below = [&](double v) {
      int j = 1;
      while (j <= NSEL && !(w.XN(j) < v)) ++j;
      return j;
    };
    if (XN1 <= VR || XNN >= VB) {
    } else if (XN1 < VB * FM && XNN > VR / FM) {
      LOWS = NSEL + 1, LUPS = NSEL, LOWW = 1, LUPW = NSEL;
    } else if (XN1 > VB * FM && XNN > VR / FM) {
      const int i0 = first_below(VB * FM);
      LOWS = 1, LUPS = i0 - 1, LOWW = i0, LUPW = NSEL;
    } else if (XN1 < VB * FM && XNN < VR / FM) {
      const int i1 = first_below(VR / FM);
      LOWW = 1, LUPW = i1 - 1, LOWS = i1, LUPS = NSEL;
    } else {
      out.print_list(" BLTFMBL: WAVS1=", VB, " WAVS2=", VR, " ANGST(1)=", XN1, " ANGST(III3)=", XNN,
                     "BLTFMBL: RECORD LARGER THAN WINDOW");
      core::fatal("BLTFMBL: RECORD LARGER THAN WINDOW");
    }
  }
  out.print("(1X,I5,' LOWS=',I7,' LUPS=',I7,' LOWW=',I7,' LUPW=',I7)", NRECFM + 1, LOWS, LUPS, LOWW, LUPW);
  if (!OPTHCOR && LOWW <= LUPW) {
    out.print_list(" BLTFMBL: LOWS=", LOWS, " LUPS=", LUPS, " LOWW=", LOWW, " LUPW=", LUPW, " OPTHCOR=", OPTHCOR);
    core::fatal("BLTFMBL: OPTHCOR SHOULD BE TRUE!");
  }
  // Doppler brackets of the S lines: the highest continuum points below the
  // red and the blue Doppler limit.
  for (int j = LOWS; j <= LUPS; ++j) {
    w.KX1(j) = highest_below(fg, IFR2, IFR1, dc.FMINH * w.XN(j));
    w.KX2(j) = highest_below(fg, IFR2, IFR1, dc.FMAXH * w.XN(j));
  }

  // Line strengths at every occupation depth. The upper level outside the
  // model atom takes the mean departure coefficient of the three highest
  // levels, unless the highest level is nearly empty at the test depth: the
  // outermost depth of the first force point's group, or the depth itself
  // farther out.
  const int pfirst = std::max(1, IFMBEG - 1);
  const int qgroup = std::min(IFMBEG + 1, NTZ);
  const auto& OCC = nlte.OCC;
  const auto& DEPCO = nlte.DEPCO;
  const auto& HCKT = in.setup.starcon.HCKT;
  const LBPREP& lb = in.blk.lbprep;
  core::parallel_for(pfirst, NTZ, out, [&](int p, core::OutputChannel&) {
    const int q = p <= qgroup ? qgroup : p;
    for (int j = 1; j <= NSEL; ++j) {
      const int K = w.KEL(j), J = w.J(j), m0 = in.LEVOFF(K, J);
      const double nl = 1.2 * OCC(m0 + w.LOW(j), K, p);
      double nu;
      if (w.LUP(j) != 0) {
        nu = 1.2 * OCC(m0 + w.LUP(j), K, p);
      } else {
        const int mt = m0 + nlte.NLEVST(K, J);
        const double nlq = 1.2 * OCC(m0 + w.LOW(j), K, q);
        if (1.2 * OCC(mt, K, q) <= 0.001 * nlq) {
          nu = 0.0;
        } else {
          const double bbar = (DEPCO(mt, K, p) + DEPCO(mt - 1, K, p) + DEPCO(mt - 2, K, p)) / 3.0;
          nu = nl * bbar / DEPCO(m0 + w.LOW(j), K, p) * std::exp(-w.XN(j) * HCKT(p));
        }
      }
      if (nu >= nl) nu = nl * std::exp(-w.XN(j) * HCKT(p));
      w.eta(j, p) = (nl - nu) * w.ASTR(j);
      w.taus(j, p) = dc.SOBFAC(p) * (nl - nu) * w.GLAM(j);
      w.klt(j, p) = lb.TAUKFC(K, p) * (nl - nu) * w.GLAM(j);
    }
  });

  // The force, per depth point of the grid; point l owns the grid points of
  // its occupation depths.
  const auto& XH = in.field.XH;
  const auto& XJ2 = in.field.XJ2;
  const auto& XLF6 = *in.field.XLF[2];
  const auto& XLF4 = *in.field.XLF[0];
  const auto& FREQ = fg.FREQ;
  const auto& RCRSQ = in.setup.depthstr.RCRSQ;
  const double VTH = in.setup.starcon.VTH, HSTAR = in.setup.starcon.HSTAR;
  const BLKPAR& bp = opt.blkpar;
  const BLKSAMP& bs = opt.blksamp;
  const SAMPIDX& sg = in.grid.sampidx;
  const auto& IXSAMP = sg.IXSAMP;
  const bool OPTBLACT = in.blk.dynamic.OPTBLACT;
  // The index of a band end, int((ln x - SLSTART) / SLSTEP) (x itself on a
  // grid even in wavelength): from the sampling's table where it holds for
  // this grid and the end lies on it, from the formula elsewhere.
  const SamplingWindowIndex* table =
      sg.windows.holds(sg.SLSTART, sg.SLSTEP, bs.NSAMP, sg.OPTLOGS) ? &sg.windows : nullptr;
  auto end_index = [&](double x) {
    if (table) {
      const int m = table->index(x);
      if (m > -2 && m < table->top()) return m;
    }
    return SamplingWindowIndex::direct(x, sg.SLSTART, sg.SLSTEP, sg.OPTLOGS);
  };
  core::parallel_for(IFMBEG, NTZ, out, [&](int l, core::OutputChannel&) {
    const int ix0 = 3 * (l - IFMBEG) + (IFMBEG > 1 ? 1 : (l == 1 ? 1 : 0));  // grid point of (l, l-1) or (1, 1)
    auto ix_of = [&](int p) { return ix0 + (p - std::max(1, l - 1)); };
    const double t = TD(l);
    for (int j = 1; j <= NSEL; ++j) {
      double H;
      if (j >= LOWS && j <= LUPS) {
        const int k1 = w.KX1(j), k2 = w.KX2(j) + 1;
        const double nup = w.XN(j) * dc.DOPP(l);
        const int Lf = OPTHCOR ? l : NTZ;
        const auto& F = OPTHCOR ? XH : XJ2;
        H = F(k1, Lf) + (nup - FREQ(k1)) * (F(k2, Lf) - F(k1, Lf)) / (FREQ(k2) - FREQ(k1));
        H = H * VTH / HSTAR * w.XN(j) / RCRSQ(Lf);
      } else {
        // The sampling band of the line, from the shifted blue edge to the
        // unshifted red edge.
        const int K = w.KEL(j);
        const double lam = 1e8 / w.XN(j), lamp = lam * lb.SHIFTF(l), wd = lamp * lb.DOPRNG(K, l);
        const double xb = lamp - wd, xr = lam + wd;
        const int i1 = std::max(1, end_index(xb) + 1);
        const int i2 = std::min(bs.NSAMP, end_index(xr) + 2);
        const bool on_blocking_grid = OPTBLACT && in.field.ISB0 < i1 && i2 < bs.NSAMP;
        const int c1 = IXSAMP(i1), c2 = IXSAMP(i2);
        if (l < lb.NJCH) {
          const double nupp = w.XN(j) / lb.SHIFTF(l);
          H = XH(c1, l) + (nupp - FREQ(c1)) * (XH(c2, l) - XH(c1, l)) / (FREQ(c2) - FREQ(c1));
        } else {
          double H0 = 0.5 * (XH(c2, l) + XH(c1, l));
          if (c1 - c2 > 1) {
            double Hmax = XH(c2, l);
            for (int c = c2; c <= c1; ++c) Hmax = std::max(Hmax, XH(c, l));
            H0 = (2.0 * Hmax + H0) / 3.0;
          }
          H = H0;
          if (w.klt(j, l) >= bp.TAUKB && w.taus(j, l) >= bp.TAU0KB) {
            double H1;
            if (!on_blocking_grid) {
              H1 = 0.5 * (XLF6(l, c2) + XLF6(l, c1));
              if (c1 - c2 > 1) {
                double Hmax = XLF6(l, c2);
                for (int c = c2; c <= c1; ++c) Hmax = std::max(Hmax, XLF6(l, c));
                H1 = (2.0 * Hmax + H1) / 3.0;
              }
              ++counts.LINJCN(l);
            } else {
              const int kb2 = bs.NSAMP - i2 + 1, kb1 = bs.NSAMP - i1 + 1;
              H1 = 0.5 * (XLF4(l, kb2) + XLF4(l, kb1));
              if (c1 - c2 > 1) {
                double Hmax = XLF4(l, kb2);
                for (int k = kb2; k <= kb1; ++k) Hmax = std::max(Hmax, XLF4(l, k));
                H1 = (2.0 * Hmax + H1) / 3.0;
              }
              ++counts.LINHCN(l);
            }
            H = std::max(H0, H1);
          }
        }
        H = H * VTH / HSTAR * w.XN(j) / RCRSQ(l);
      }
      const int K = w.KEL(j), J = w.J(j);
      // A line without strength at an occupation depth (its lower level
      // empty there, or as full as the upper) adds a force of exactly zero
      // at a finite flux and t: the sum keeps its bits without the term and
      // its exponential. Most lines of a list are such somewhere.
      const bool zero_without_strength = std::isfinite(H) && t > 0.0 && std::isfinite(t);
      for (int p = std::max(1, l - 1); p <= std::min(NTZ, l + 1); ++p) {
        if (w.eta(j, p) == 0.0 && zero_without_strength) continue;
        const double FM = (1.0 - std::exp(-t * w.eta(j, p))) * H / t;
        sums.FMION(K, J, ix_of(p)) += FM;
        if (p == l && w.eta(j, l) > 1.0 / t) sums.FMTHK(K, J, ix_of(l)) += FM;
      }
    }
  });
  ++NRECFM;
  NLINFM += NSEL;
}

void LINEF(bool OPTNL, const core::Array1<double>& TD, const core::Array1<double>& WNE, core::Array1<double>& FMLOG,
           int& NX, int& IFMBEG, double SR, bool OPTHCOR, atomic::LineList& list, const Options& opt,
           SetupBlocks& setup, const AtomicData& atoms, const GridBlocks& grid, const NlteSolution& nlte,
           const ForceField& field, LineBlocking& blk, core::OutputChannel& out) {
  const int NTZ = opt.depthctl.NTZ;
  const ForceGrid g = force_grid(opt, setup, atoms.elemabu, blk.NSONIC);
  blk.NSONIC = g.NSONIC;
  IFMBEG = g.IFMBEG;
  NX = g.NX;
  out.print("(/,1X,I3,1X,'POINTS ABOVE THE SONIC POINT ARE CONSIDERED ','FOR THE LINE FORCE-CAL.!',/,"
            "1X,'NUMBER OF INTERPOLATION ','POINTS IS ',I2,/,"
            "1X,'STARTING POINT OF INTERPOLATION IN ','THE RADIUS GRID IS POINT NO. ',I2,/,"
            "1X,'BEGIN OF LINE CALCUL.(ANGST.)=',F7.1,/)",
            g.NSONIC, NX, IFMBEG, 100.0);
  auto sums = std::make_unique<ForceSums>();
  const LevelOffsets LEVOFF = level_offsets(nlte, NTZ, out);
  LineCounters& c = blk.counts;
  c.LINHCN.fill(0);
  c.LINJCN.fill(0);

  // The flux at the sampled continuum frequencies (into XLF6) from the
  // transfer's tables, and on the blocking grid (into XLF4, columns
  // 1..NFBL) from the formal solution's. Without opacity sampling the grid
  // holds no sampling points and every line takes the flux of the
  // continuum transfer at its own frequency, so there is nothing to rebuild.
  auto& X4 = *field.XLF[0];
  const auto& X5 = *field.XLF[1];
  auto& X6 = *field.XLF[2];
  const auto& X7 = *field.XLF[3];
  const int NSAMP = opt.blksamp.NSAMP;
  const int ilo = grid.sampidx.IXSAMP(NSAMP), ihi = grid.sampidx.IXSAMP(1);
  if (opt.modopt.OPTLB2 && ilo >= 1)
    flux_from_tables({X4, X5, X6, X7}, setup.depthstr.RCRSQ, setup.hydgrid, IFMBEG, NTZ, ilo, ihi, X6);
  if (blk.dynamic.NFBL > 0)
    flux_from_tables(blocking_grid_tables(field.FORMAL), setup.depthstr.RCRSQ, setup.hydgrid, IFMBEG, NTZ, 1,
                     blk.dynamic.NFBL, X4);

  const ForceInputs in{opt, setup, atoms, grid, nlte, field, blk, LEVOFF};
  LineBuffers buf;
  auto work = std::make_unique<ForceWork>();
  bool LEND = false;
  list.NL3OPEN(LEND);
  bool started = false;
  const int NBLK = atoms.fluxtab.NBLK;
  int IR = 1, MREAD = 0;
  for (IR = 1; IR <= NBLK + 1; ++IR) {
    list.NL3READ(buf.WAV, buf.GF, buf.ID, MREAD, IR, LEND);
    if (MREAD != NLINBLK) out.print_list("MREAD = ", MREAD, " IN RECORD ", IR);
    int start = 1;
    if (!started) {
      if (MREAD == 0 || !(buf.WAV[MREAD - 1] > 100.0f)) {
        if (LEND) break;
        continue;
      }
      while (!(buf.WAV[start - 1] > 100.0f)) ++start;
      started = true;
    }
    BLTFMBL(start, MREAD, TD, IFMBEG, OPTHCOR, LEND, buf, in, *work, *sums, c, blk.NRECFM, blk.NLINFM, out);
    if (LEND) break;
  }
  const int last = std::min(IR, NBLK + 1);
  const int LINTOT = (last - 1) * NLINBLK + MREAD;
  out.print_list(LINTOT, " LINES  IN ", NBLK, "+ 1 RECORDS READ OF FILE ", "nl3file; NTNL3-LINTOT = ",
                 atoms.fluxtab.NLINES - LINTOT);
  static constexpr int at[6] = {25, 28, 31, 34, 37, 40};
  auto row = [&](const core::Array1<int>& v, const char* text) {
    int x[6];
    for (int i = 0; i < 6; ++i) x[i] = at[i] <= NTZ ? v(at[i]) : 0;
    out.print(std::string("(' NT=',I2,':',I7,' 25:',I7,' 28:',I7,' 31:',I7,' 34:',I7,' 37:',I7,' 41:',I7,'") +
                  text + "')",
              IFMBEG, v(IFMBEG), x[0], x[1], x[2], x[3], x[4], x[5]);
  };
  row(c.LINJCN, " H-CN. SAMPLING FOR STRONG LINES ");
  row(c.LINHCN, " H-CN. CORRECT FOR STRONG LINES ");
  list.NL3CLOS();

  // Totals, shares and the logarithm per grid point.
  const auto& NSTMAX = atoms.iontab.NSTMAX;
  auto has_levels = [&](int K) { return NSTMAX(K) >= 1 && nlte.NLEVST(K, NSTMAX(K)) != 0; };
  core::Array1<double> FMTHKP(NXFMAX);
  auto& FMION = sums->FMION;
  auto& FMTHK = sums->FMTHK;
  for (int ix = 1; ix <= NX; ++ix) {
    FMLOG(ix) = 0.0;
    for (int K = 1; K <= NELEM; ++K) {
      if (!has_levels(K)) continue;
      for (int J = 1; J <= NSTMAX(K); ++J) {
        FMLOG(ix) += FMION(K, J, ix);
        FMTHKP(ix) += FMTHK(K, J, ix);
        FMTHK(K, J, ix) = FMION(K, J, ix) != 0.0 ? 100.0 * FMTHK(K, J, ix) / FMION(K, J, ix) : 0.0;
      }
    }
    for (int K = 1; K <= NELEM; ++K) {
      if (!has_levels(K)) continue;
      for (int J = 1; J <= NSTMAX(K); ++J)
        FMION(K, J, ix) = FMLOG(ix) != 0.0 ? 100.0 * FMION(K, J, ix) / FMLOG(ix) : 0.0;
    }
    FMTHKP(ix) = FMLOG(ix) != 0.0 ? 100.0 * FMTHKP(ix) / FMLOG(ix) : 0.0;
    FMLOG(ix) = FMLOG(ix) > 0.0 ? std::log10(FMLOG(ix)) : NO_FORCE;
  }

  // Tables of the printed depth points.
  int p = 1;
  while (p <= NTZ && field.IPRDEP(p) < IFMBEG) ++p;
  int ix = 0;
  for (int l = IFMBEG; l <= NTZ; ++l)
    for (int j = std::max(1, l - 1); j <= std::min(NTZ, l + 1); ++j) {
      ++ix;
      if (j != l || p > NTZ || l != field.IPRDEP(p)) continue;
      ++p;
      out.line("1");
      out.print("(1X,I2,' TD=',E8.3,5X,I2,' N(E)/W=',E8.3)", l, TD(l), j, WNE(j));
      out.print("(/,1X,'F.M.(K,I) (IN PER CENT DUE TO THE TOTAL F.M.)',5X,"
                "'F.M.(K,I) ONLY OPT. THICK LINES (IN PER CENT DUE TO THE',' F.M.(K,I))',/)");
      for (int K = 1; K <= NELEM; ++K) {
        if (!has_levels(K)) continue;
        std::vector<double> pairs;
        for (int J = 1; J <= NSTMAX(K); ++J) {
          pairs.push_back(FMION(K, J, ix));
          pairs.push_back(FMTHK(K, J, ix));
        }
        out.line("");
        out.print("(I3,3X,8(F5.1,1X,F5.1,4X))", K, pairs);
      }
      out.print("(///,3X,'FORCE MULTIPLIER(LOG)=',F8.4,15X,'F.M. ONLY OPT.','THICK LINES (IN PER CENT)=',F8.4)",
                FMLOG(ix), FMTHKP(ix));
    }
  out.print("(//,14X,'RECORD NO.=',I4,31X,'NO. OF CALCULATED LINES=',I7)", blk.NRECFM, blk.NLINFM);
  if (OPTNL)
    for (int l = 1; l <= NTZ; ++l) setup.depthstr.RG(l) /= SR;
}

core::tmodel::LineForceTable line_force_table(int NTZ, const core::Array1<double>& TD,
                                              const core::Array1<double>& WNE, const core::Array1<double>& RG,
                                              const core::Array1<double>& VG, const core::Array1<double>& RHO,
                                              const core::Array1<double>& T, const core::Array1<double>& EDENH,
                                              const core::Array1<double>& FMLOG, int NX, int IFMBEG) {
  core::tmodel::LineForceTable rec(NTZ, NX);
  rec.IXFM = IFMBEG;
  core::tmodel::copy_structure(core::tmodel::ConstStructureColumns{TD, WNE, RG, VG, RHO, T}, rec, NTZ);
  for (int L = 1; L <= NTZ; ++L) rec.EDENH(L) = EDENH(L);
  for (int ix = 1; ix <= NX; ++ix) rec.XFM(ix) = FMLOG(ix);
  return rec;
}

}  // namespace nlte
