// \brief The strength of a line of the list from the NLTE occupation numbers
// and its approximate force-multiplier contribution.
#include "formal/linelist/line_strength.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/fatal.hpp"

namespace formal {

namespace {

// Turns a line's gf and NLTE populations into an opacity at each depth, then into a strength
// relative to electron scattering. An upper population not in the model comes from a two-level
// estimate fed by a mean intensity, or from departure coefficients, else it is zero. The point of
// largest velocity gradient is tested first against the minimum and also supplies the force
// contribution.
constexpr double SIGEINV = 1.0 / (FCONST::SIGEH * FCONST::AMHYD);  // inverse Thomson cross-section

}  // namespace

double line_mean_intensity(double lambda, double nu, int IFRLO, int IFRHI, int L, const StrengthField& f) {
  if (f.OPTBLOCK) {
    // Sampling grid: the point below the shifted wavelength by direct index,
    // linear between it and the next, the end values beyond the grid.
    const double s = lambda * f.SAMPSHIFT(L);
    // For example x = 3.4 gives i = 4, so points 4 and 5 are mixed. The clamp comes before the int
    // cast so that far-off values stay representable. The weight is linear in wavelength even when
    // OPTLOGS places the index in its logarithm.
    const double x = f.OPTLOGS ? (std::log(s) - f.SAMPX0) / f.SAMPDX : (s - f.SAMPX0) / f.SAMPDX;
    const double xi = std::clamp(std::trunc(x) + 1.0, 1.0, static_cast<double>(f.NSAMP));
    const int i = static_cast<int>(xi);
    if (i == 1 || i == f.NSAMP) return f.XJ2(f.IXSAMP(i), L);
    const double w = (s - f.XSAMP(i)) / (f.XSAMP(i + 1) - f.XSAMP(i));
    return (1.0 - w) * f.XJ2(f.IXSAMP(i), L) + w * f.XJ2(f.IXSAMP(i + 1), L);
  }
  // Continuum grid: linear in frequency at the Doppler-shifted line
  // frequency between the line's indices.
  const int a = IFRLO, b = IFRHI + 1;
  const double dnu = f.freq.FREQ(b) - f.freq.FREQ(a);
  // dnu is a divisor, so equal or descending end points stop the run; a shifted frequency outside
  // the pair is extrapolated.
  if (!(dnu > 0.0)) core::fatal("LREDUC: CONTINUUM FREQUENCIES OF A LINE NOT ASCENDING");
  return f.XJ2(a, L) + (nu * f.DOPSHIFT(L) - f.freq.FREQ(a)) * (f.XJ2(b, L) - f.XJ2(a, L)) / dnu;
}

// The ratio R2 mixes excitation by Jbar, weighted by escape, with thermal excitation, weighted by
// the collision share Xp. As Xp nears 1 the result tends to nl * E, the Boltzmann limit.
double two_level_upper(double nl, double lambda, double gf, double T, double Jbar, int L, const StrengthField& f) {
  const double x = 1.4388e8 / (T * lambda);
  const double E = std::exp(-x);
  const double tau = nl * gf * lambda * f.TAUFAC(L);
  const double beta = tau < 1.0 ? 1.0 : f.ESCANG(L) / tau;
  const double lam3 = lambda * lambda * lambda;
  const double X = (1.0 - E) * lam3 * f.COLFAC(L);
  const double Xp = X / (1.0 + X);
  const double a = (1.0 - Xp) * beta;
  const double R2 = (a * 2.51699e-9 * lam3 * Jbar + Xp * E / (1.0 - E)) / (a + Xp);
  return nl * R2 / (R2 + 1.0);
}

namespace {

void check_level(int level, const core::Array3<double>& OCC) {
  if (level < 1 || level > OCC.bounds()[0].hi)
    core::fatal("LREDUC: LEVEL " + std::to_string(level) + " OUTSIDE THE OCCUPATION TABLE");
}

}  // namespace

LineStrength line_strength(const SelectedLine& line, double SMIN, double TSOB, const StrengthModel& m,
                           const ElementFlags& flags, const StrengthField& f, const BoundaryIntensity& XIPHOT) {
  LineStrength res;
  const int ND = m.ND, KEL = line.KEL, ION = line.ION;
  const int LG = m.par.LGRADMAX;
  const double lambda = 1e8 / static_cast<double>(line.WLINE);
  const double lambda_cm = lambda * 1e-8;
  const double C1 = 0.02654 * line.GF * lambda_cm * 1.2;
  const double VDOP = m.par.VDOP(KEL);
  if (!(VDOP > 0.0)) core::fatal("LREDUC: DOPPLER VELOCITY OF ELEMENT " + std::to_string(KEL) + " NOT POSITIVE");
  const double R = SIGEINV / VDOP;
  const bool constant_stages = flags.LCONST(KEL) != 0;

  if (constant_stages) {
    // The stages are the same at every depth, so testing them at LG is enough.
    if ((line.UP == 0 && f.IULFOR == 0) || ION < m.ILOW(LG, KEL) || ION > m.IMAX(LG, KEL)) {
      res.dropped = true;
      return res;
    }
  } else if (ION < flags.IMINK(KEL) || ION > flags.IMAXK(KEL)) {
    res.dropped = true;
    return res;
  }

  std::array<double, NDMAX + 1> ETAL{};
  for (int k = 1; k <= ND; ++k) {
    // The two depth orders run opposite ways: with ND = 50, k = 1 reads L = 50.
    const int L = ND + 1 - k;
    int LOFF = 0;
    if (constant_stages) {
      LOFF = m.flines.LEVOFF(KEL, ION);
    } else {
      if (ION < m.ILOW(k, KEL) || ION > m.IMAX(k, KEL)) {
        ETAL[static_cast<std::size_t>(k)] = 1e-99;
        continue;
      }
      // ILOW can change with depth, so the offset is summed afresh: with ILOW = 2 and stages 2 and
      // 3 holding 10 and 15 levels, level 3 of stage 4 becomes 28.
      for (int i = m.ILOW(k, KEL); i <= ION - 1; ++i) LOFF += m.flines.NLEVF(KEL, i);
    }
    const int LL = line.LOW + LOFF;
    check_level(LL, f.OCC);
    const double nl = f.OCC(LL, KEL, L);
    double nu = 0.0;
    if (line.UP > 0) {
      check_level(line.UP + LOFF, f.OCC);
      nu = f.OCC(line.UP + LOFF, KEL, L);
    } else if (m.ctl.OPTTWOLV) {
      const double Jbar = line_mean_intensity(lambda, static_cast<double>(line.WLINE), line.IFRLO, line.IFRHI, L, f);
      nu = two_level_upper(nl, lambda, static_cast<double>(line.GF), m.ctl.TEMPEXT(k), Jbar, L, f);
    } else if (m.ctl.OPTEXDEP) {
      const double x = FCONST::HK * FCONST::CLIGHT / (m.ctl.TEMPEXT(k) * lambda_cm);
      // M is the stage's last level; the mean of the coefficients at M-2 to M stands in for the
      // missing upper level's.
      const int M = LOFF + m.flines.NLEVF(KEL, ION);
      check_level(M - 2, f.DEPCO);
      check_level(M, f.DEPCO);
      const double bl = f.DEPCO(LL, KEL, L);
      if (!(bl > 0.0)) core::fatal("LREDUC: DEPARTURE COEFFICIENT OF A LOWER LEVEL NOT POSITIVE");
      const double bmean = (f.DEPCO(M - 2, KEL, L) + f.DEPCO(M - 1, KEL, L) + f.DEPCO(M, KEL, L)) / 3.0;
      nu = bmean / bl * nl * std::exp(-x);
    }
    // An inverted population would make the opacity zero or negative, so the upper level is then
    // ignored.
    if (nu >= nl) nu = 0.0;
    ETAL[static_cast<std::size_t>(k)] = (nl - nu) * C1 * m.HYDN(k);
  }

  auto strength = [&](int k) { return R * ETAL[static_cast<std::size_t>(k)] / m.XNEF(k); };
  const double S0 = strength(LG);
  if (S0 > SMIN) {
    res.SKEEP = S0;
  } else {
    // The search runs from the innermost point outwards and stops at the first strength above
    // SMIN, so SKEEP need not be the largest.
    for (int k = ND; k >= 1; --k) {
      if (k == LG) continue;
      if (strength(k) > SMIN) {
        res.SKEEP = strength(k);
        break;
      }
    }
  }
  // An opacity of zero at the steepest point makes the Sobolev-thin limit 0/0:
  // its contribution is then S0 = 0.
  const double thin = ETAL[static_cast<std::size_t>(LG)] * TSOB;
  // The contribution saturates once thin exceeds 1: S0 = 6 gives 2 at thin = 3 but stays 6 at thin
  // = 0.5.
  const double FMFAC = thin > 0.0 ? std::min(S0, S0 / thin) : S0;
  res.FMLINE = XIPHOT(lambda) * VDOP / lambda_cm * FMFAC;
  res.SLMAX = res.SKEEP;
  for (int k = 1; k <= ND; ++k) res.SLMAX = std::max(res.SLMAX, strength(k));
  return res;
}

}  // namespace formal
