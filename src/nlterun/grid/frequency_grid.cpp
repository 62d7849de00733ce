// \brief The continuum frequency grid: working grid, merges, limits and
// weights.
#include "nlterun/grid/frequency_grid.hpp"

#include <cmath>
#include <cstdlib>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nlterun/grid/sampling_points.hpp"
#include "numerics/integration_weights.hpp"

namespace nlte {

namespace {

// Wavenumber distances below 3 Angstrom count as one point: the reciprocal
// of the wavelength distance (cm^-1) against 1/(3e-8 cm).
constexpr double SEPMIN = 33333333.333333332;

// Working point NW receives x with label K.
void put_working_point(int& NW, double x, int K, FGRIDOUT& g) {
  // NW is the next free position, so NW - 1 points are stored. The capacity is tested before the
  // write.
  if (NW > NFWMAX)
    core::fatal({fortio::list_line(" FREGRID: WORKING GRID FULL AT", NW - 1, " POINTS, NEXT POINT", x)},
                "FREGRID: MORE THAN 2833 WORKING FREQUENCIES");
  g.FREQW(NW) = x;
  g.LABW(NW) = K;
  ++NW;
}

// Output point p of a merge receives x with label K.
void put_grid_point(int p, double x, int K, FREQGRID& fg, GRIDLAB& lab, const char* routine) {
  // Unlike NW, p is already advanced by the caller and is itself the position to fill.
  if (p > NFMAX)
    core::fatal({fortio::list_line(" ", routine, ": MORE THAN", NFMAX, "FREQUENCIES, NEXT POINT", x)},
                std::string(routine) + ": TOO MANY FREQUENCIES");
  fg.FREQ(p) = x;
  lab.NEFREQ(p) = K;
}

// Pads or cuts to two characters, so that "H" and "H " compare equal.
std::string two_characters(std::string s) {
  s.resize(2, ' ');
  return s;
}

// The working grid of phase NITC: fixed points below the lowest edge, two
// points per edge, the gap points, the tail and (phase 2) the X-ray range.
// Returns the number of working points.
int working_grid(const GridIteration& it, const EdgeList& edges, const GridOptions& opt, FGRIDOUT& g) {
  for (int i = 1; i <= NFWMAX; ++i) g.LABW(i) = 0;
  const int N = edges.NLEVT;
  int NW = 1;
  for (const double x : FIXED_POINTS)
    if (N == 0 || x < edges.EDFRQ(1)) put_working_point(NW, x, 0, g);
  // At least one fixed point must precede the edges, since the code below and FRESTEP read
  // FREQW(NW-1).
  if (N > 0 && NW == 1)
    core::fatal({fortio::list_line(" FREGRID: LOWEST EDGE", edges.EDFRQ(1), " IS NOT ABOVE", FIXED_POINTS[0])},
                "FREGRID: LOWEST EDGE BELOW THE GRID");
  for (int i = NW; i <= NFWMAX; ++i) g.FREQW(i) = 0.0;

  // Without a gap the tail takes half the spacing of the last two fixed
  // points as its step.
  double q = FIXED_POINTS[12] - FIXED_POINTS[11];
  for (int k = 1; k <= N; ++k) {
    const double nu = edges.EDFRQ(k);
    // d is 5 units of the sixth significant digit: nu = 109737 gives d = 5, nu = 50000 gives d =
    // 0.5. The point just below the edge still carries the label k - 1, and is left out unless it
    // lies more than 5 d above the last point.
    const double d = 5.0 * std::pow(10.0, std::trunc(std::log10(nu)) - 5.0);
    if (nu - d - g.FREQW(NW - 1) > 5.0 * d) put_working_point(NW, nu - d, k - 1, g);
    // With STEP 0 this is the edge itself, the first working point labelled k.
    FRESTEP(1, 1, 1, k, nu, 0.0, NW, g);
    if (k == N) break;
    const double gap = edges.EDFRQ(k + 1) - nu;
    // For nu = 100000 a gap below 1000 gets no points and one below 5000 its midpoint; wider gaps
    // get a graded set, dense near the edge. The last gap handled leaves its q for the tail.
    if (gap < nu / 100.0) {
      q = gap;
    } else if (gap < nu / 20.0) {
      FRESTEP(1, 1, 1, k, nu, gap / 2.0, NW, g);
      q = gap;
    } else if (it.NITC == 1 && opt.TEFF < 40000.0) {
      q = gap / 50.0;
      // Offsets of 1 to 10 fiftieths of the gap, then 12, 18, and so on to 42 fiftieths.
      FRESTEP(1, 10, 1, k, nu, q, NW, g);
      FRESTEP(2, 7, 6, k, nu, q, NW, g);
    } else {
      q = gap / 8.0;
      // Offsets of 1, 2, 4 and 6 eighths of the gap.
      FRESTEP(1, 2, 1, k, nu, q, NW, g);
      FRESTEP(2, 3, 2, k, nu, q, NW, g);
    }
  }

  const double top = N > 0 ? edges.EDFRQ(N) : FIXED_POINTS[12];
  const double s = q / 2.0;
  // Tail offsets above the highest edge are 1, 2, 4 and 6 s, and in phase 1 also 12, 18 and 24 s.
  FRESTEP(1, 2, 1, N, top, s, NW, g);
  FRESTEP(2, 3, 2, N, top, s, NW, g);
  if (it.NITC == 1) FRESTEP(2, 4, 6, N, top, s, NW, g);

  if (it.NITC == 2) {
    const double x0 = g.FREQW(NW - 1);
    // Three equal steps lead from the last point up to 2e6; a tail already beyond that makes s3
    // negative and adds nothing.
    const double s3 = (2e6 - x0) / 3.0;
    if (s3 >= 0.0) FRESTEP(1, 3, 1, N, x0, s3, NW, g);
    if (opt.shockpar.OSHOCK && !opt.shockpar.OSHOCK2) {
      for (const double x : {4e6, 6e6, 8e6, 1.2e7}) FRESTEP(1, 1, 1, N, x, 0.0, NW, g);
    }
  }
  return NW - 1;
}

}  // namespace

void FRESTEP(int I1, int I2, int INC, int K, double START, double STEP, int& NW, FGRIDOUT& g) {
  for (int i = I1; i <= I2; ++i) {
    // The comparison is with the last point accepted, which moves up inside the loop, so FREQW
    // stays strictly ascending whatever the order of the calls.
    const double x = START + i * INC * STEP;
    if (x > g.FREQW(NW - 1)) put_working_point(NW, x, K, g);
  }
}

void FREPNO(int NIT, double WLIM, double& FLIM, const FREQGRID& fg, core::OutputChannel& out) {
  // FREQ ascends, so wavelengths fall with j: for WLIM = 2000 the search stops at the first point
  // above 50000 cm^-1, and FLIM is the point before it.
  int j = 1;
  while (j <= fg.NF && !(1e8 / fg.FREQ(j) < WLIM)) ++j;
  if (j <= fg.NF) FLIM = fg.FREQ(j == 1 ? 1 : j - 1);
  if (NIT != 1) return;
  if (FLIM <= 0.0)
    core::fatal({fortio::list_line(" FREPNO: NO GRID POINT SHORTWARD OF", WLIM, "ANGSTROM")},
                "FREPNO: BAND LIMIT UNDEFINED");
  out.print("(' WFR =',F10.2,' FR(',I3,') = ',F10.2)", WLIM, j - 1, 1e8 / FLIM);
}

void FREBIG(const core::Array1<double>& WAVEKUR, int M, FREQGRID& fg, GRIDLAB& lab, const FGRIDOUT& g) {
  const int NWK = fg.NF;
  std::vector<double> WORKF(M + 1);
  for (int i = 1; i <= M; ++i) {
    // Reading the ascending wavelengths from the end makes WORKF ascend in wavenumber, as the
    // merge requires. WORKF[0] is not used.
    const double w = WAVEKUR(M + 1 - i);
    if (!(w > 0.0) || (i > 1 && !(1.0 / w > WORKF[i - 1])))
      core::fatal({fortio::list_line(" FREBIG: INPUT-FLUX WAVELENGTH", M + 1 - i, " IS", w, "CM")},
                  "FREBIG: INPUT-FLUX WAVELENGTHS NOT POSITIVE AND ASCENDING");
    WORKF[i] = 1.0 / w;
  }
  int i1 = 1, i2 = 1, p = 0;
  // Every step advances i1 or i2, so NWK + M steps are enough to use up both lists.
  for (int step = 1; step <= NWK + M && (i1 <= NWK || i2 <= M); ++step) {
    if (i2 > M) {
      put_grid_point(++p, g.FREQW(i1), g.LABW(i1), fg, lab, "FREBIG");
      ++i1;
      continue;
    }
    if (i1 > NWK) {
      put_grid_point(++p, WORKF[i2], g.LABW(NWK), fg, lab, "FREBIG");
      ++i2;
      continue;
    }
    const double f1 = g.FREQW(i1);
    double f2 = WORKF[i2];
    // A flux point equal to a working point, or to the last point written, moves down by 1e-8,
    // which keeps the differences used as divisors below from being zero.
    if (f2 == f1) f2 -= 1e-8;
    if (p > 0 && f2 == fg.FREQ(p)) f2 -= 1e-8;
    if (f2 >= f1) {
      put_grid_point(++p, f1, g.LABW(i1), fg, lab, "FREBIG");
      ++i1;
      continue;
    }
    // SEP is the reciprocal of the wavelength distance, so a large SEP means close points: 50000
    // and 49950 cm^-1 lie 2.002 Angstrom apart and give 4.995e7, above SEPMIN.
    const double SEP = f1 * f2 / std::abs(f2 - f1);
    if (SEP >= SEPMIN) {
      put_grid_point(++p, f1, g.LABW(i1), fg, lab, "FREBIG");
      ++i1;
      // The flux list resumes at a point not below f1; if none is found, M + 1 ends it and only
      // working points follow.
      int next = M + 1;
      for (int j = i2; j <= M - 1; ++j)
        if (WORKF[j + 1] >= f1 && 1e8 / WORKF[j] <= 50000.0) {
          next = j + 1;
          break;
        }
      i2 = next;
      continue;
    }
    // Before the first working point is written there may be no output point to compare with, so
    // the distance test is skipped. Afterwards p is at least 1.
    const bool apart = i1 == 1 || [&] {
      const double f3 = fg.FREQ(p);
      return f2 * f3 / std::abs(f2 - f3) < SEPMIN;
    }();
    // Flux points ahead of the first working point get label 0, below every edge.
    if (apart && 1e8 / f2 <= 50000.0) put_grid_point(++p, f2, i1 == 1 ? 0 : g.LABW(i1), fg, lab, "FREBIG");
    ++i2;
  }
  fg.NF = p;
}

void FREGRID(const GridIteration& it, const EdgeList& edges, const GridOptions& opt, const BLKSAMP& blksamp,
             const atomic::FLUXTAB& fluxtab, const XrayServices* xray, GridBlocks& grid, core::OutputChannel& out) {
  FREQGRID& fg = grid.freqgrid;
  FGRIDOUT& g = grid.fgridout;
  GRIDLAB& lab = grid.gridlab;
  COMLB4& lb = grid.comlb4;
  lb.FSTAB.fill(0.0);
  lb.ETALB.fill(0.0);
  lb.CHILB.fill(0.0);
  grid.sampidx.KSAMP.fill(0);

  fg.NF = working_grid(it, edges, opt, g);
  if (opt.optsel.OPTFBIG) {
    FREBIG(fluxtab.WAVEKUR, fluxtab.WAVEKUR.extent(1), fg, lab, g);
  } else {
    for (int i = 1; i <= fg.NF; ++i) {
      fg.FREQ(i) = g.FREQW(i);
      lab.NEFREQ(i) = g.LABW(i);
    }
  }
  // Stands when no sampling points are merged; FRESAMP replaces it with the end of the sampling
  // range.
  lb.NSLAST = fg.NF;

  if (it.NITC == 2 && opt.shockpar.OSHOCK2) {
    if (xray == nullptr)
      core::fatal({" FREGRID: THE SHOCK EMISSION (OSHOCK2) NEEDS THE SHOCK FREQUENCY POINTS OF THE X-RAY DATA,",
                   " AND NO X-RAY DATA ARE AVAILABLE"},
                  "FREGRID: SHOCK FREQUENCY POINTS MISSING");
    xray->FRESH(fg.FREQ, lab.NEFREQ, fg.NF, grid.sampidx.KSAMP);
    if (fg.NF > NFMAX)
      core::fatal({fortio::list_line(" FRESH: MERGED GRID OF", fg.NF, "FREQUENCIES")}, "FRESH: TOO MANY FREQUENCIES");
  }

  const int NITB = opt.flags.NITB;
  if (opt.flags.BLKON || (it.NITC == 2 && opt.modopt.ITBLOCK > 0 && NITB == 0)) {
    FRESAMP(opt.NTZ, blksamp, grid.sampopa, fg, lab, grid.sampidx, lb);
    out.print_list(" FRESAMP WAS CALLED NITB=", NITB, " NITC=", it.NITC, " NIT=", it.NIT);
  }

  // The limits, BNU3, the convergence index and the weights depend on the final FREQ and NEFREQ,
  // so they come after all the merges.
  FREPNO(it.NIT, 10000.0, fg.FRQLIM(1), fg, out);
  FREPNO(it.NIT, 2000.0, fg.FRQLIM(2), fg, out);

  for (int i = 1; i <= fg.NF; ++i) g.BNU3(i) = 3.9729677e-16 * fg.FREQ(i) * fg.FREQ(i) * fg.FREQ(i);

  const int ph = it.NITC - 1;
  // Looks for the first point at which the label rises to the ground-level edge of the phase's
  // convergence ion. IFCONV keeps its former value when no point matches.
  for (int i = 2; i <= fg.NF; ++i) {
    const int k = lab.NEFREQ(i);
    if (k > lab.NEFREQ(i - 1) && k >= 1 && two_characters(edges.EDSYM(k)) == two_characters(it.CONVEL[ph]) &&
        edges.EDLEV(k) == 1 && edges.EDION(k) == it.IONCONV[ph]) {
      lab.IFCONV = i;
      break;
    }
  }

  if (fg.NF < 2) core::fatal({fortio::list_line(" FREGRID: NF=", fg.NF)}, "FREGRID: GRID OF FEWER THAN TWO POINTS");
  numerics::FREINT(g.BNU3.data(), g.WFREQ.data(), 1, fg.NF, fg.NF, fg.FREQ.data(), 4, "NOI");
}

}  // namespace nlte
