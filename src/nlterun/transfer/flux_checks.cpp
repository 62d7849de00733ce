// \brief Flux conservation checks and mean opacities of a continuum sweep.
#include "nlterun/transfer/flux_checks.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "core/fatal.hpp"
#include "core/parallel.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

// The moment integral of step 5 at frequency IF: the mean intensity that the
// flux implies through the first moment equation of a spherical, core-
// illuminated atmosphere, over the transfer's own J.
// It reads and writes only the frequency's own row: the frequencies run
// as items of the parallel loop.
void moment_ratio(const FluxTestInput& in, int IF, SweepField& f, const std::vector<double>& A,
                  const std::vector<double>& Bg) {
  const int NTZ = in.NTZ;
  const auto& R = in.R;
  std::array<double, NDMAX + 1> y{}, chi{}, u{}, I{};
  // Point 1 is the innermost and NTZ the outermost. The radii must rise strictly with L, because
  // the interval terms below divide by the step in 1/r.
  for (int L = 1; L <= NTZ; ++L) {
    y[L] = R(L) * R(L) * f.XH(IF, L);
    chi[L] = f.CHI(L, IF);
    u[L] = 1.0 / R(L);
  }
  const double theta = 2.0 * in.MUSTAR(NTZ) / (R(NTZ) * in.RSTAR);
  double E = 0.0;
  // A thin outer edge is taken as streaming, J = H. Otherwise the tail of 3 CHI H dr beyond R(NTZ)
  // is integrated as a power law, with slopes a of CHI and b of r^2 H from the last two points.
  // This needs both to fall: a = -2 and b = -0.5 give the divisor 3.5. Failing that, the source
  // function stands in for J.
  if (chi[NTZ] <= theta) {
    E = f.XH(IF, NTZ);
  } else {
    const double D = std::log10(R(NTZ)) - std::log10(R(NTZ - 1));
    const double a = (std::log10(chi[NTZ]) - std::log10(chi[NTZ - 1])) / D;
    // The absolute value keeps the logarithm defined where the flux is negative.
    const double b = (std::log10(std::abs(y[NTZ])) - std::log10(std::abs(y[NTZ - 1]))) / D;
    E = (a < 0.0 && b < 0.0) ? y[NTZ] * chi[NTZ] * 3.0 * in.RSTAR / R(NTZ) / (1.0 - b - a) : f.S(NTZ, IF);
  }
  for (int L = NTZ - 1; L >= 1; --L) {
    const double d = (u[L] - u[L + 1]) / 6.0;
    // With d a sixth of the step in 1/r, P is 1.5 RSTAR times that step: the trapezoid rule for 3
    // CHI r^2 H over 1/r.
    const double P = 9.0 * in.RSTAR * d;
    const double Q = (A[L + 1] - A[L]) / d;
    const double s1 = (Bg[L + 1] - Bg[L]) * u[L] / d;
    const double s2 = (Bg[L + 1] - Bg[L]) * u[L + 1] / d;
    I[L] = P * (y[L] * chi[L] + y[L + 1] * chi[L + 1]) + Q * (y[L + 1] - y[L]) - s1 * y[L + 1] + s2 * y[L];
  }
  // C starts with the boundary term that each point subtracts again, so the ratio at NTZ is E over
  // J. The sum then runs inward, each point adding the interval just outside it.
  double C = E + 2.0 * in.MUSTAR(NTZ) * f.XH(IF, NTZ);
  f.XJ(IF, NTZ) = (C - 2.0 * in.MUSTAR(NTZ) * f.XH(IF, NTZ)) / f.XJ2(IF, NTZ);
  for (int L = NTZ - 1; L >= 1; --L) {
    C += I[L];
    f.XJ(IF, L) = (C - 2.0 * in.MUSTAR(L) * f.XH(IF, L)) / f.XJ2(IF, L);
  }
}

}  // namespace

void FLUXTEST(const FluxTestInput& in, SweepField& f, FluxTestState& st, core::OutputChannel& out) {
  const int NTZ = in.NTZ, NF = in.fg.NF;
  const auto& R = in.R;
  if (!(in.HSTAR > 0.0)) core::fatal({fortio::list_line(" FLUXTEST: HSTAR=", in.HSTAR)}, "FLUXTEST: NO NOMINAL FLUX");
  // Band sums: below the sampling range, inside it up to the sampling point
  // after KJCT, and above.
  const int band_end = in.NITB == 0 ? NF : in.IXSAMP(in.KJCT1);
  std::vector<double> LLW(NTZ + 1, 0.0), LBW(NTZ + 1, 0.0), LUP(NTZ + 1, 0.0);
  for (int L = 1; L <= NTZ; ++L) {
    // Without sampling (NITB = 0) the whole flux goes into LLW. With NSFIRST = 4 and band_end = 7,
    // frequencies 1 to 3 go to LLW, 4 to 7 to LBW and the rest to LUP.
    for (int IF = 1; IF <= NF; ++IF) {
      const double t = in.WFREQ(IF) * f.XH(IF, L);
      if (in.NITB == 0 || IF < in.NSFIRST)
        LLW[L] += t;
      else if (IF <= band_end)
        LBW[L] += t;
      else
        LUP[L] += t;
    }
    // This turns the summed flux into luminosity over the nominal one, so LLCORE = 1 at a depth
    // means that flux is conserved there.
    const double norm = R(L) * R(L) / in.HSTAR;
    LLW[L] *= norm;
    LBW[L] *= norm;
    LUP[L] *= norm;
    st.LLCORE(L) = LLW[L] + LBW[L] + LUP[L];
  }
  const bool final_iteration = in.NIT > in.LASTIT;
  if (in.NITB > 0 && final_iteration) {
    out.print("(/, '  FLUXRATIOS:  NITB, NITC, NIT=', 3(I3,1X), ' LF=', I4, '  HFLUX=', E15.8, /, /, "
              "4X,'NT',8X,'R',9X,'L-S/Lc',6X,'L-BW/Lc',5X,'L-lw/Lc',5X,'L-up/Lc', /)",
              in.NITB, in.NITC, in.NIT, NF, in.HSTAR);
    for (int L = 1; L <= NTZ; ++L)
      out.print("(3X, I3, 5(1X, F11.5))", L, R(L), st.LLCORE(L), LBW[L], LLW[L], LUP[L]);
  }

  // The geometric factors depend on depth alone, so they are formed once and only read by the
  // parallel items. The arcsine needs R(L) >= 1.
  std::vector<double> A(NTZ + 1), Bg(NTZ + 1);
  for (int L = 1; L <= NTZ; ++L) {
    const double mu = in.MUSTAR(L);
    A[L] = (std::asin(1.0 / R(L)) + mu / R(L)) / 8.0 - mu * mu * mu / (4.0 * R(L));
    Bg[L] = -mu * mu * mu / 3.0;
  }
  // This runs before XH is rescaled or made positive below, so the ratios in XJ describe the flux
  // as the transfer left it.
  core::OutputChannel unused;
  core::parallel_for(1, NF, unused, [&](int IF, core::OutputChannel&) { moment_ratio(in, IF, f, A, Bg); });

  const bool last_pass = in.NITB == in.ITBLOCK || in.LASTBP;
  if (final_iteration && in.NITC == 2 && last_pass) {
    // The fractions are cut to whole indices: NTZ = 50 gives points 50, 37, 25, 12 and 1. NTZ must
    // be at least 4, or the fourth index becomes 0.
    const int D[5] = {NTZ, static_cast<int>(0.75 * NTZ), static_cast<int>(0.5 * NTZ), static_cast<int>(0.25 * NTZ), 1};
    out.print("(/, /, '  EMERGENT FLUX AND MEAN INTENSITY:', '   NITB,NITC,NIT=', 2I2, I3, /, /, 2X, 'IF', 11X, "
              "'WAV', 3X, 7X, 'H_em', 3X, 5(6X, 'J(', I2, ')'))",
              in.NITB, in.NITC, in.NIT, D[0], D[1], D[2], D[3], D[4]);
    // Long grids are thinned: NF = 95 gives a step of 3 and prints frequencies 1, 4, up to 94.
    const int k = NF >= 30 ? NF / 30 : 1;
    for (int IF = 1; IF <= NF; IF += k)
      out.print("(I4, 1X, F13.3, 3X, E11.4, 3X, 5E11.4)", IF, 1e8 / in.fg.FREQ(IF), f.XH(IF, NTZ),
                f.XJ2(IF, D[0]), f.XJ2(IF, D[1]), f.XJ2(IF, D[2]), f.XJ2(IF, D[3]), f.XJ2(IF, D[4]));
  }
  // Nothing here lowers ICOUNT again, so later calls with the same state also renormalise and
  // leave LLSAVE alone.
  if (in.NITB > 0 && final_iteration && last_pass) st.ICOUNT = true;
  if (st.ICOUNT && !in.OPTNEGH) {
    for (int L = 1; L <= NTZ; ++L)
      if (!(st.LLCORE(L) != 0.0))
        core::fatal({fortio::list_line(" FLUXTEST: L=", L, " LLCORE=", st.LLCORE(L))}, "FLUXTEST: NO FLUX TO RENORMALISE");
    // One factor per depth serves all frequencies, which keeps the shape of the spectrum: at
    // LLCORE = 0.98 each flux is divided by 0.98.
    for (int L = 1; L <= NTZ; ++L)
      for (int IF = 1; IF <= NF; ++IF) f.XH(IF, L) /= st.LLCORE(L);
    for (int IF = 1; IF <= NF; ++IF) f.XHOUT(IF) /= st.LLCORE(NTZ);
    // LLCORE is summed afresh from the scaled flux and should return 1 to rounding. It precedes
    // the sign change below, which can raise the integrated flux again.
    for (int L = 1; L <= NTZ; ++L) {
      double sum = 0.0;
      for (int IF = 1; IF <= NF; ++IF) sum += f.XH(IF, L) * in.WFREQ(IF);
      st.LLCORE(L) = R(L) * R(L) * sum / in.HSTAR;
    }
  }
  if (final_iteration && last_pass) {
    int negative = 0;
    for (int L = 1; L <= NTZ; ++L)
      for (int IF = 1; IF <= NF; ++IF)
        if (f.XH(IF, L) < 0.0) {
          // Negative values are counted even when OPTNEGH lets them keep their sign.
          ++negative;
          if (!in.OPTNEGH) f.XH(IF, L) = -f.XH(IF, L);
        }
    if (!in.OPTNEGH)
      for (int IF = 1; IF <= NF; ++IF) f.XHOUT(IF) = std::abs(f.XHOUT(IF));
    out.print("(' FLUXTEST: ', F8.5, ' PERCENT OF THE XHC IS NEGATIVE')", 100.0 * negative / (NF * NTZ));
    if (!in.OPTNEGH) out.print("('            ABSOLUTE VALUE IS TAKEN FOR LINEF')");
  }
  if (!in.OPTBLOCK && !st.ICOUNT)
    for (int L = 1; L <= NDMAX; ++L) st.LLSAVE(L) = st.LLCORE(L);
  // The saved ratios replace the inner NT23 points. This changes something only under OPTBLOCK,
  // since otherwise LLSAVE was copied from LLCORE just above.
  if (in.NT23 != 0 && !st.ICOUNT)
    for (int L = 1; L <= in.NT23; ++L) st.LLCORE(L) = st.LLSAVE(L);
}

void FLUXMEAN(double w, int IF, int NTZ, const core::Array2<double>& XH, const core::Array1<double>& KAPC,
              const core::Array1<double>& OPAES, const core::Array1<double>& DBDT, MeanOpacitySums& sums) {
  // The sums are only added to, so they must be zero before the first frequency. DBDT already
  // carries its weight, hence no w in the last two.
  for (int L = 1; L <= NTZ; ++L) {
    sums.SUMHK(L) += w * XH(IF, L) * KAPC(L);
    sums.SUMH(L) += w * XH(IF, L);
    sums.SUMDR(L) += DBDT(L) / (KAPC(L) + OPAES(L));
    sums.SUMD(L) += DBDT(L);
  }
}

void OPAFLUX(int NTZ, const core::Array1<double>& OPAES, const MeanOpacitySums& sums, SAMPOPA& sampopa) {
  for (int L = 1; L <= NTZ; ++L) {
    // Both sums serve as divisors below, and the flux sum can cancel to zero when H changes sign.
    if (!(sums.SUMH(L) != 0.0) || !(sums.SUMDR(L) != 0.0))
      core::fatal({fortio::list_line(" OPAFLUX: L=", L, " SUMH=", sums.SUMH(L), " SUMDR=", sums.SUMDR(L))},
                  "OPAFLUX: EMPTY MEAN-OPACITY SUM");
    sampopa.OPAFLUX3(L) = sums.SUMHK(L) / sums.SUMH(L);
    // OPAES enters as one value per depth, so it adds directly to the flux mean without a sum of
    // its own.
    sampopa.OPAFLUX2(L) = sampopa.OPAFLUX3(L) + OPAES(L);
    // This is a harmonic mean: DBDT of 1 and 3 with extinctions 2 and 4 give 4 / 1.25 = 3.2.
    sampopa.OPAROSH(L) = sums.SUMD(L) / sums.SUMDR(L);
  }
}

}  // namespace nlte
