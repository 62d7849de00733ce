// \brief The wavelength grid of the formal solution and the index of the
// lines acting at each of its points.
#include "formal/linelist/frequency_grid.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace formal {

namespace {

// In cm/s, hence the factor 1e-5 wherever a velocity is printed in KM/S.
constexpr double CLIGHT = FCONST::CLIGHT;

// The boundary-table grid: the table points from the first at or above
// ANGSTMI to the first at or above ANGSTMA.
void boundary_points(const GridRequest& req, WavelengthGrid& g, core::OutputChannel& out) {
  const core::Array1<double>& WAVEKUR = req.boundary.WAVEKUR;
  const int NFLXIN = req.NFLXIN;
  // The request is in Angstrom and the table in cm; the points are turned back to Angstrom when
  // they are stored.
  const double AMI = req.ANGSTMI * 1e-8, AMA = req.ANGSTMA * 1e-8;
  auto first_at_or_above = [&](int from, double w) {
    for (int i = from; i <= NFLXIN; ++i)
      if (WAVEKUR(i) >= w) return i;
    // Table indices start at 1, so 0 is free to mean that no point reaches the wavelength.
    return 0;
  };
  const double wlast = NFLXIN >= 1 ? WAVEKUR(NFLXIN) : 0.0;
  const int I1 = first_at_or_above(1, AMI);
  if (I1 == 0)
    core::fatal({fortio::list_line("ANGSTMI NOT FOUND IN WAVEKUR"),
                 fortio::list_line("AMI =", AMI, "  WAVEKUR(", NFLXIN, ") =", wlast)},
                "ANGSTMI NOT FOUND IN WAVEKUR");
  // Starting at I1 keeps I2 from falling below it, so at least one point results. Indices 3 and 7
  // give 5 points.
  const int I2 = first_at_or_above(I1, AMA);
  if (I2 == 0)
    core::fatal({fortio::list_line("ANGSTMA NOT FOUND IN WAVEKUR"),
                 fortio::list_line("AMA =", AMA, "  WAVEKUR(", NFLXIN, ") =", wlast)},
                "ANGSTMA NOT FOUND IN WAVEKUR");
  out.print_list(" USED LAMBDA-MIN = ", WAVEKUR(I1) * 1e8, ", INDEX = ", I1, " USED LAMBDA-MAX = ",
                 WAVEKUR(I2) * 1e8, ", INDEX = ", I2);
  out.line("");
  g.NFACT = I2 - I1 + 1;
  // This must precede the copy, since WAVEL has room for NFLXMAX points only.
  if (g.NFACT > NFLXMAX) core::fatal(" NFACT > NUMWAVE");
  out.print_list(" TOTAL NUMBER OF FREQUENCY POINTS = ", g.NFACT);
  for (int j = 1; j <= g.NFACT; ++j) g.WAVEL(j) = WAVEKUR(I1 + j - 1) * 1e8;
}

// NP points over [W1, W2] after the o points already stored: subinterval
// boundaries equidistant in log wavelength, four points equidistant in
// frequency inside each.
void grid_over_range(double W1, double W2, int NP, int o, core::Array1<double>& WAVEL, core::OutputChannel& out) {
  // Five steps make one subinterval: NP = 101 gives 20 of them, while NP = 4375 gives 874 and
  // leaves 4 points over.
  const int NS = (NP - 1) / 5;
  // The negated comparisons also refuse a range that is not a number.
  if (NS < 1 || !(W2 > W1) || !(W1 > 0.0))
    core::fatal("OPAIND: WAVELENGTH RANGE " + fortio::number_text(W1) + " TO " + fortio::number_text(W2) +
                " HOLDS NOT ONE GRID STEP");
  // Q is the wavelength ratio of neighbouring boundaries. For 1000 to 1210 with NS = 2 it is 1.1,
  // and the boundaries are 1000, 1100 and 1210.
  const double Q = std::pow(W2 / W1, 1.0 / NS);
  const double DV = (Q - 1.0) * CLIGHT / 2.0;
  out.print_list(" USED DELTA-INTERVAL CORRESPONDING TO V = ", DV * 1e-5, " KM/S");
  out.print_list(" NUMBER OF EQUIDISTANT(IN FREQ) SUBINTERVALS = ", NS);
  WAVEL(o + 1) = W1;
  // All boundaries are set before the inner points, because the next loop reads both ends of each
  // subinterval.
  for (int k = 1; k <= NS; ++k) WAVEL(o + 1 + 5 * k) = W1 * std::pow(Q, k);
  double DVMAX = 0.0, nu_last = 0.0, d_last = 0.0;
  for (int k = 1; k <= NS; ++k) {
    const int a = o + 5 * (k - 1) + 1, b = a + 5;
    // The wavelengths are in Angstrom, so these are frequencies up to a constant factor, which
    // cancels when they are turned back into wavelengths.
    const double nu_a = CLIGHT / WAVEL(a), nu_b = CLIGHT / WAVEL(b);
    const double d = (nu_a - nu_b) / 5.0;
    for (int m = 1; m <= 4; ++m) WAVEL(a + m) = CLIGHT / (nu_a - m * d);
    // d * WAVEL(b) is c times the relative frequency step at the long-wavelength end, where the
    // frequency is lowest and the relative step of the subinterval therefore largest.
    DVMAX = std::max(DVMAX, d * WAVEL(b));
    nu_last = nu_a;
    d_last = d;
  }
  // Points beyond whole subintervals continue the last frequency step.
  for (int m = 1; m <= NP - 1 - 5 * NS; ++m) {
    // nu_last belongs to the start of the last subinterval, so five steps reach W2 and the m-th
    // extra point lies beyond it. Counts from points_for_step leave no such points.
    const double nu = nu_last - (5 + m) * d_last;
    if (!(nu > 0.0)) core::fatal("OPAIND: GRID END BEYOND ZERO FREQUENCY");
    WAVEL(o + 1 + 5 * NS + m) = CLIGHT / nu;
  }
  out.line("");
  out.print_list(" MAX. SEPARATION IN FREQUENCY GRID = ", DVMAX * 1e-5, " KM/S");
}

// One range with a given step (enlarged to fit 4375 points) or, with
// `fixed_points`, 4375 points.
void one_range(double W1, double W2, bool fixed_points, WavelengthGrid& g, core::OutputChannel& out) {
  g.NFACT = fixed_points ? NFLXMAX : points_for_step(W1, W2, g.RESOL);
  out.print_list(" USED LAMBDA-MIN = ", W1, "  USED LAMBDA-MAX = ", W2);
  out.line("");
  if (g.NFACT > NFLXMAX) {
    g.NFACT = NFLXMAX;
    // The mean step over the NFLXMAX - 1 intervals. The case with fixed points never gets here and
    // keeps its RESOL.
    g.RESOL = (W2 - W1) / (NFLXMAX - 1);
    out.print_list(" CHOOSEN RESOLUTION TO SMALL, USED VALUE = ", g.RESOL);
    out.line("");
  }
  out.print_list(" TOTAL NUMBER OF FREQUENCY POINTS = ", g.NFACT);
  out.line("");
  grid_over_range(W1, W2, g.NFACT, 0, g.WAVEL, out);
}

// The windows are stored one after another in table order. They must ascend without overlap for
// WAVEL to ascend as a whole, which the forward scan of line_index relies on.
void windows(const FORMCTL& ctl, WavelengthGrid& g, core::OutputChannel& out) {
  if (ctl.NWIN < 1) core::fatal("OPAIND: NO SPECTRAL WINDOW FOR THE GRID");
  int o = 0;
  for (int w = 1; w <= ctl.NWIN; ++w) {
    const double W1 = ctl.WINLO(w), W2 = ctl.WINHI(w);
    g.RESOL = ctl.WINRES(w);
    const int NP = points_for_step(W1, W2, g.RESOL);
    out.print("(' USED LAMBDA-MIN(',I3,')  = ',E9.2,' USED LAMBDA-MAX(',I3,')  = ',E9.2,' USED RESOL = ',F6.2)", w,
              W1, w, W2, g.RESOL);
    out.line("");
    // Tested before the window is written, as grid_over_range does not check the room left in
    // WAVEL.
    if (o + NP > NFLXMAX) core::fatal("TOO MANY FREQUENCY POINTS");
    grid_over_range(W1, W2, NP, o, g.WAVEL, out);
    o += NP;
  }
  g.NFACT = o;
  const std::string hyphens(50, '-');
  out.print_list(" ", hyphens);
  out.print_list(" TOTAL NUMBER OF FREQUENCY POINTS = ", g.NFACT, " (MAX ", NFLXMAX, ")");
  out.print_list(" ", hyphens);
}

}  // namespace

VelocityBins velocity_bin_edges() {
  VelocityBins VFRAC{};
  VFRAC[0] = -1.0;
  for (int i = 1; i < NVBIN; ++i) VFRAC[static_cast<std::size_t>(i)] = VFRAC[static_cast<std::size_t>(i - 1)] + 0.2;
  // The last edge is set directly, so the eleventh bin runs from about 1.0 to 1.01 and reaches
  // slightly past the terminal velocity.
  VFRAC[NVBIN] = 1.01;
  return VFRAC;
}

int points_for_step(double W1, double W2, double R) {
  if (!(R > 0.0)) core::fatal("OPAIND: GRID STEP NOT POSITIVE");
  const double steps = (W2 - W1) / R;
  // The size is tested before the conversion, because a value outside the range of int has no
  // defined result there.
  if (!(std::fabs(steps) < 1e9)) core::fatal("OPAIND: GRID STEP TOO SMALL FOR ITS RANGE");
  int n = static_cast<int>(steps);
  const int r = n - 5 * (n / 5);
  // From 1000 to 1012 with R = 1 there are 12 steps; the remainder 2 raises them to 15, so 16
  // points are returned. Ten steps stay as they are and give 11.
  if (r != 0) n = n - r + 5;
  return n + 1;
}

WavelengthGrid frequency_grid(const GridRequest& req, core::OutputChannel& out) {
  WavelengthGrid g;
  g.ANGSTMI = req.ANGSTMI;
  g.ANGSTMA = req.ANGSTMA;
  g.RESOL = req.RESOL;
  // The exact value -1 has to be tested before the general negative case, which would otherwise
  // send it to the windows.
  if (req.RESOL == -1.0) {
    boundary_points(req, g, out);
  } else if (req.RESOL < 0.0) {
    windows(req.ctl, g, out);
  } else if (req.RESOL == 0.0) {
    // The range becomes the smallest one covering both the force interval and the request, and the
    // caller reads it back from the grid.
    g.ANGSTMI = std::min(req.WL005, req.ANGSTMI);
    g.ANGSTMA = std::max(req.WL995, req.ANGSTMA);
    one_range(g.ANGSTMI, g.ANGSTMA, true, g, out);
  } else {
    one_range(g.ANGSTMI, g.ANGSTMA, false, g, out);
  }
  return g;
}

LineIndex line_index(const WavelengthGrid& grid, std::span<const float> WLINE, const VelocityBins& VFRAC,
                     double VMAX, double A, core::OutputChannel& out) {
  LineIndex li;
  const int NLINES = static_cast<int>(WLINE.size());
  auto W = [&](int i) { return static_cast<double>(WLINE[static_cast<std::size_t>(i - 1)]); };
  int MINNL = NLINES;
  double wmin = 0.0, wmax = 0.0;
  int ILO = 1, IHI = 1;
  for (int j = 1; j <= grid.NFACT; ++j) {
    for (int k = 1; k <= NVBIN; ++k) {
      // With VMAX at one hundredth of c and A = 0, the first bin at 5000 Angstrom starts at 4950.
      const double lo = grid.WAVEL(j) * (1.0 + VMAX * VFRAC[static_cast<std::size_t>(k - 1)] / CLIGHT - A);
      const double hi = grid.WAVEL(j) * (1.0 + VMAX * VFRAC[static_cast<std::size_t>(k)] / CLIGHT + A);
      int i = std::max(ILO, 1);
      while (i <= NLINES && W(i) < lo) ++i;
      // The scan resumes from the previous bin because the edges ascend with k. If no line reaches
      // `lo`, the last line is taken so that the index stays within the list.
      ILO = i <= NLINES ? i : NLINES;
      li.IVECTOR(j, k, 1) = ILO;
      i = std::max(IHI, 1);
      while (i <= NLINES && !(W(i) > hi)) ++i;
      IHI = i <= NLINES ? std::max(i - 1, 1) : NLINES;
      li.IVECTOR(j, k, 2) = IHI;
    }
    // The next grid point begins again with its lowest bin, which can lie below the highest bin
    // just done. Resuming from bin 1 of this point keeps those lines in reach.
    ILO = li.IVECTOR(j, 1, 1);
    IHI = li.IVECTOR(j, 1, 2);
    const int N = li.IVECTOR(j, NVBIN, 2) - li.IVECTOR(j, 1, 1) + 1;
    if (N < 0) core::fatal("ERROR IN ILMAX");
    // Equality counts here and in the minimum below, so among equal spans the longest wavelength
    // is reported.
    if (N >= li.MAXNL) {
      li.MAXNL = N;
      wmax = grid.WAVEL(j);
    }
    if (N <= MINNL) {
      MINNL = N;
      wmin = grid.WAVEL(j);
    }
  }
  out.print_list(" WITH REGARD TO ACTUAL FREQUENCY GRID : ");
  out.print_list(" MIN. NUMBER OF LINES = ", MINNL, " AT ", wmin, " A");
  out.print_list(" MAX. NUMBER OF LINES = ", li.MAXNL, " AT ", wmax, " A");
  out.line("");
  out.print_list(" INDEX ARRAY IVECTOR CORRECTLY WRITTEN");
  out.line("");
  return li;
}

}  // namespace formal
