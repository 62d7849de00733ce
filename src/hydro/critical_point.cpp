// \brief Critical point of the CAK wind: the empirical and analytic first
// estimates with their refinement by a cubic in u, and the start values at a
// trial point from F = 0, dF/dw' = 0 and the regularity condition
// F_u + w' F_w = 0.
#include "hydro/critical_point.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "hydro/continuum_force.hpp"
#include "hydro/line_force.hpp"

namespace hydro {

// The substitution y = t - s removes the quadratic term, and the signs of p and Delta then select
// the sinh, cosh or cosine form of the root. The one-root forms return without looking at XLOW and
// XHIGH, so a caller has to test the result itself; DETERUC does so by checking for a positive u.
double CUBIC(double A, double B, double C, double D, double XLOW, double XHIGH, double PI) {
  if (A == 0.0)
    core::fatal({fortio::list_line(" CUBIC: LEADING COEFFICIENT 0, B=", B, " C=", C, " D=", D)}, "CUBIC: NO CUBIC");
  const double s = B / (3.0 * A);
  const double q = (D / A + 2.0 * B * B * B / (27.0 * A * A * A) - B * C / (3.0 * A * A)) / 2.0;
  const double p = (3.0 * A * C - B * B) / (9.0 * A * A);
  const double Delta = q * q + p * p * p;
  // The depressed cubic t^3 + 3 p t + 2 q = 0, y = t - s.
  if (p == 0.0) return -std::cbrt(2.0 * q) - s;
  // Giving rho the sign of q makes z = q/rho^3 non-negative, so acosh and acos work on the
  // principal branch and the sign of the root comes back through the factor -2 rho.
  const double rho = q > 0.0 ? std::sqrt(std::abs(p)) : -std::sqrt(std::abs(p));
  const double z = q / (rho * rho * rho);
  if (p >= 0.0) return -2.0 * rho * std::sinh(std::asinh(z) / 3.0) - s;
  // Here z is at least 1 in exact arithmetic; the max keeps rounding near Delta = 0 from handing
  // acosh an argument below its domain.
  if (Delta > 0.0) return -2.0 * rho * std::cosh(std::acosh(std::max(z, 1.0)) / 3.0) - s;
  const double phi = std::acos(std::clamp(z, -1.0, 1.0)) / 3.0;
  // Roots come in the order of k, not of size. For y^3 - 7y + 6 = 0, q = 3, p = -7/3 and rho =
  // 1.5275 give phi = 0.190 and the roots -3, 2, 1; the interval (0, 3) therefore returns 2,
  // although 1 lies inside it too.
  for (int k = 1; k <= 3; ++k) {
    const double y = -(2.0 * rho * std::cos(phi + (k - 1) * 2.0 * PI / 3.0) + s);
    if (XLOW < y && y < XHIGH) return y;
  }
  core::fatal("NO UC IN THE CHOSEN INTERVAL");
}

void DETERUC(const StarParams& star, const DerivedParams& der, const FmParams& fm, const RunControl& run,
             const IntervalGrid& grid, CriticalPoint& crit, TrialHistory& trials) {
  const double RPHOT = star.RPHOT;
  const double PI_ = PI;
  auto& SP = trials.SP;

  double alpha, delta;
  if (run.OPTFMI) {
    // With IFMINT = 1 the largest DELTAI of the first three intervals decides; the strict
    // comparison keeps the lower index on a tie.
    if (fm.IFMINT == 1) {
      int k = 1;
      for (int i = 2; i <= 3; ++i)
        if (fm.DELTAI(i) > fm.DELTAI(k)) k = i;
      alpha = fm.ALPHAI(k);
      delta = fm.DELTAI(k);
    } else {
      alpha = fm.ALPHAI(fm.IFMINT);
      delta = fm.DELTAI(fm.IFMINT);
    }
  } else {
    alpha = fm.ALPHA;
    delta = fm.DELTA;
  }
  crit.DELTACUR = delta;
  const double GMEFF = (run.OPTCFT || run.OPTNE) ? (1.0 - der.GAMMA) * der.GM : der.GM;

  if (!run.FIRSTIT) {
    // SP(3) is read as a radius in stellar radii and turned into u. With SP(3) = 1.05 the two
    // trials lie at 1.05 and 1.0605 stellar radii.
    SP(1) = -1.0 / (RPHOT * SP(3));
    SP(2) = SP(1) / 1.01;
    return;
  }

  const double a2 = der.ASOUND2;
  // The search interval for the cubic runs from 1.001 to 4 stellar radii.
  const double UMIN = -1.0 / (1.001 * RPHOT);
  const double UMAX = -1.0 / (4.0 * RPHOT);
  const double K2 = delta * GMEFF / (2.0 * a2 * (1.0 - alpha));
  const double K3 = 2.0 * GMEFF / (a2 * (1.0 - alpha));
  // d ln f/du of the closed-form line-force factor.
  auto log_slope = [&](double U) {
    const LineFactor F = FMPLS(star, fm, grid, delta, U, 1);
    return F.f1 / F.f;
  };

  double UEMP = 0.0, UOLD = 0.0;
  bool empirical = false;
  bool need_6a = false;
  {
    const double ve = der.VESC * 1e5;
    const double X = std::sqrt(a2) / ve;
    const double L = std::log10(X);
    const double F1 = 4.65 * std::pow(X, 0.47 * (L + 1.0));
    const double F2 = 6.32 * std::pow(X, 0.7 * (L + 1.2));
    double VT = std::sqrt(a2 * F2 / (1.0 - alpha)) / (1.0 - std::pow(1.0 - alpha, 2.0 / alpha));
    const double B3 = alpha * alpha * (1.0 - alpha) / (F1 * F1 * X * X);
    const double QA = (X > 0.12 ? 2.0 : 1.46) * std::pow(alpha, 0.6) * (1.0 + alpha);
    double Dd;
    if (delta > 0.0 && delta <= 0.03)
      Dd = std::pow(22.5, delta);
    else if (delta >= 0.085 && alpha < 0.7)
      Dd = std::pow(2.5, delta);
    else if (delta >= 0.055 && alpha < 0.7)
      Dd = std::pow(4.0, delta);
    else
      Dd = std::pow(7.5, std::abs(delta));
    const double E = 2.0 * (Dd - 1.0) / (3.0 * B3);
    const double x2 = std::cbrt(QA / B3);
    const double x1 = x2 - E;
    double x = 0.0;
    // The shift E accounts for delta and vanishes at delta = 0, where Dd = 1 and x1 = x2. The
    // shifted radius is preferred, the unshifted x2 is the fallback, and if neither exceeds 1 the
    // analytic branch below takes over.
    if (x1 > 1.0 && !(alpha < 0.7 && delta > 0.095)) {
      x = x1;
      empirical = true;
    } else if (x2 > 1.0) {
      x = x2;
      empirical = true;
    }
    if (empirical) {
      UEMP = -1.0 / (x * RPHOT);
      UOLD = UEMP;
      // A negative delta makes K2 negative, and A3 stays positive only while VT^2/a2 < 1 + 2
      // alpha/|delta|. The cap keeps VT below that limit, so the cubic neither loses its leading
      // term nor changes the sign of it.
      if (delta < 0.0 && VT * VT / a2 >= 1.0 + 2.0 * alpha / std::abs(delta))
        VT = 0.95 * std::sqrt(a2 * (1.0 + 2.0 * alpha / std::abs(delta)));

      // Refinement by the cubic A3 y^3 + A1 y + A0 = 0 in u.
      const double W = (VT * VT - a2) / 2.0;
      const double K1 = alpha * GMEFF / (1.0 - alpha);
      const double A3 = K1 * (K1 + 2.0 * K2 * W);
      const double A2 = 0.0;
      const double A1 = -4.0 * W * W;
      bool finished = false;
      for (int k = 1; k <= 3 && !finished; ++k) {
        if (k == 2) {
          SP(2) = SP(1);
          // In radii this is r_emp + (r_emp - r1)/2, a step to the other side of the estimate from
          // the first result r1. For r_emp = 1.10 and r1 = 1.20 the slope is next taken at 1.05;
          // the following line holds the point at 1.015 or more.
          UOLD = UEMP / (1.0 + 0.5 * (1.0 - UEMP / SP(1)));
          if (-1.0 / UOLD < 1.015 * RPHOT) UOLD = -1.0 / (1.015 * RPHOT);
        }
        if (k == 3) {
          // A third round runs only if the first result lies at or outside the estimate and the
          // second at least one percent inside it, so that the two enclose UEMP. Otherwise the
          // second result stands.
          if (SP(2) < UEMP || SP(1) > UEMP || (1.0 / UEMP - 1.0 / SP(1)) * UEMP < 0.01) {
            finished = true;
            break;
          }
          // The radius becomes the midpoint of the previous one and the estimate, 1.05 and 1.10
          // giving 1.075.
          UOLD = UOLD / (1.0 - 0.5 * (1.0 - UOLD / UEMP));
          SP(2) = SP(1);
        }
        const double A0 = -log_slope(UOLD) * W * W * K3 * UOLD * UOLD * UOLD;
        SP(1) = CUBIC(A3, A2, A1, A0, UMIN, UMAX, PI_);
        // A positive u is no radius. Ending here leaves it in SP(1), and the last check before the
        // shift puts UEMP in its place.
        if (SP(1) > 0.0) {
          finished = true;
          break;
        }
        if (k == 3) SP(1) = (SP(2) + SP(1)) / 2.0;
        if (std::abs(SP(1) - UOLD) / std::abs(SP(1)) < 1e-4) finished = true;
      }
      need_6a = !finished;
    }
  }
  if (!empirical) {
    const double ve = der.VESC * 1e5;
    const double Q4 = std::pow(4.0, delta) - 1.0;
    const double Z = ve * ve * alpha / (a2 * (1.0 - alpha)) - 67.0 - (855.0 * Q4 + 164.0) * Q4 / alpha;
    // Written as a negated comparison so that a NaN stops here as well as Z <= 0.
    if (!(Z > 0.0))
      core::fatal({fortio::list_line(" DETERUC: NO ANALYTIC ESTIMATE OF THE CRITICAL POINT, Z=", Z, " ALPHA=", alpha,
                                     " DELTA=", delta)},
                  "DETERUC: NO CRITICAL-POINT ESTIMATE");
    // x - 1 is the positive root of Z s^2 - 28 s - 4 = 0, so x always exceeds 1 and nears it as Z
    // grows. Z = 147 gives x = 1 + 14 * 3/147 = 1.286.
    const double x = 1.0 + 14.0 * (1.0 + std::sqrt(1.0 + Z / 49.0)) / Z;
    UEMP = -1.0 / (x * RPHOT);
    UOLD = UEMP;
    const double K4 = 2.0 * (1.0 - alpha) * a2 / (alpha * GMEFF);
    const double U1 = -1.0 / RPHOT;
    const double P = log_slope(UOLD) * UEMP * K3;
    const double KU = K4 + U1;
    const double A = P / 16.0 - K2 / 2.0;
    const double B = -0.75 - P * K4 / 8.0 + K4 * K2 / 2.0 + 2.0 * U1 * (K2 / 4.0 - P / 16.0);
    const double C = (P * KU * KU - 8.0 * KU) / 16.0;
    const double D = KU * KU / 4.0;
    SP(1) = CUBIC(A, B, C, D, UMIN, UMAX, PI_);
    need_6a = !(std::abs(SP(1) - UOLD) / std::abs(SP(1)) < 1e-4);
  }
  // An unconverged refinement is kept only within 25 percent of the starting point UOLD; beyond
  // that the unrefined estimate is used.
  if (need_6a && (SP(1) > 0.0 || std::abs(SP(1) - UOLD) / std::abs(SP(1)) > 0.25)) SP(1) = UEMP;
  if (SP(1) > 0.0 || -1.0 / (RPHOT * SP(1)) < 1.0) SP(1) = UEMP;

  // Outward shift by how far out the point lies.
  SP(2) = SP(1);
  // The two trials must differ for the search that follows. A point at x = 1.5 gives 1.68 and
  // 1.7136, while one at x = 1.1 gives 1.1055 and leaves SP(2) at 1.1.
  const double x = -1.0 / (RPHOT * SP(1));
  if (x > 1.7) {
    SP(1) /= 1.2;
  } else if (x > 1.2) {
    SP(1) /= 1.12;
    SP(2) = SP(1) / 1.02;
  } else if (x >= 1.02) {
    SP(1) /= 1.005;
  } else {
    SP(1) /= 1.015;
    SP(2) /= 1.01;
  }
}

namespace {

// The conditions at UC: non-line terms H = PHI(UC), their u-derivative H1,
// sound speed S0 with derivative, electron factor NE with derivative, and
// the continuum force G with derivative for the messages.
struct CriticalTerms {
  double H = 0.0, H1 = 0.0, S0 = 0.0, S1 = 0.0, NE = 1.0, NE1 = 0.0, G0 = 0.0, G1 = 0.0;
};

// Mode A (continuum force of the earlier model) when `cft`, mode B
// (electron density of the seven points) when `ne`, else mode C.
CriticalTerms critical_terms(const WindInputs& in, bool cft, bool ne) {
  // The defaults matter: the modes without a temperature table keep S1 = 0, and mode C also keeps
  // NE = 1 and NE1 = 0, so the electron factor drops out.
  CriticalTerms t;
  const double UC = in.crit.UC;
  const double GM = in.der.GM;
  const double VROT = in.star.VROT;
  if (cft) {
    const SoundSpeed S = SFCFT(in.cont, in.star, UC, 1);
    t.S0 = S.S0;
    t.S1 = S.S1;
    const ContinuumG G = GFCFT(in.cont, in.star, in.der, S, UC, 1);
    t.G0 = G.G;
    t.NE = G.NE;
    t.G1 = G.G1;
    t.NE1 = G.NE1;
    t.H = GM * t.G0 - VROT * UC;
    t.H1 = GM * t.G1 - VROT;
  } else if (ne) {
    const ElectronDensity E = EDEN(in.cont, in.star, UC, 1);
    t.NE = E.NE;
    t.NE1 = E.NE1;
    t.S0 = in.der.ASOUND2;
    const double Gam = in.der.GAMMA0 * t.NE / 1.2;
    const double Gam1 = in.der.GAMMA0 * t.NE1 / 1.2;
    t.H = -(VROT * UC + (1.0 - Gam) * GM + 2.0 * t.S0 / UC);
    t.H1 = 2.0 * t.S0 / (UC * UC) + GM * Gam1 - VROT;
  } else {
    const double a2 = in.der.ASOUND2;
    t.S0 = a2;
    t.H = -(2.0 * a2 / UC + GM + VROT * UC);
    t.H1 = 2.0 * a2 / (UC * UC) - VROT;
  }
  return t;
}

// The conditions solved for WC, WPC and CAKFAC with the line-force factor C
// (times the electron term) and its derivative C1; P and Q for the
// diagnostics.
struct Conditions {
  StartValues start;
  double P = 0.0, Q = 0.0;
};

// With F = (1 - S0/(2w)) w' - H - L and L the line force, F = 0 and dF/dw' = 0 give L = -H/(1 -
// alpha). Regularity leaves z^2 - 2Yz - 2Q/S0 = 0 for z = w'/w, whose larger root is Y + sqrt(D).
// For alpha = 0.5, delta = 0, S0 = 1, S1 = 0, H = -1, Q = 2 and C = 1: z = 2, WC = 1, WPC = 2,
// CAKFAC = 1.414.
Conditions solve_conditions(const CriticalTerms& t, double C, double C1, double alpha, double delta) {
  Conditions r;
  const double H = t.H;
  const double P = t.S1 - delta * H / (alpha - 1.0);
  const double Q = H * C1 / ((alpha - 1.0) * C) + t.H1;
  r.P = P;
  r.Q = Q;
  const double Y = P / (2.0 * t.S0);
  const double D = Y * Y + 2.0 * Q / t.S0;
  // No real w'/w exists here; P and Q are already stored, so the caller can still print them.
  if (D < 0.0) return r;
  StartValues& sv = r.start;
  sv.found = true;
  sv.WC = t.S0 / 2.0 - alpha * H / ((1.0 - alpha) * (std::sqrt(D) + Y));
  // Equals WC (sqrt(D) + Y) multiplied out, so WC and WPC must be changed together.
  sv.WPC = std::sqrt((P / 4.0) * (P / 4.0) + t.S0 * Q / 2.0) + P / 4.0 - alpha * H / (1.0 - alpha);
  sv.CAKFAC = -(std::pow(sv.WC, delta / 2.0) * H) / ((1.0 - alpha) * C * std::pow(sv.WPC, alpha));
  return r;
}

}  // namespace

StartValues INITIAL(const WindInputs& in, numerics::IntervalSearch& search, int M, int MSUM, core::OutputChannel& out) {
  const bool cft = in.run.OPTCFT;
  const bool ne = !cft && in.run.OPTNE;
  const CriticalTerms t = critical_terms(in, cft, ne);
  const LineFactor l = line_force_factor(in, search, in.crit.DELTACUR, 0, false, in.crit.UC, 1, out);
  const double delta = in.fm.DELTA;
  const double alpha = in.fm.ALPHA;
  double C = l.f, C1 = l.f1;
  if (cft || ne) {
    const double nd = std::pow(t.NE, delta);
    C = l.f * nd;
    // Product rule for f NE^delta, since the electron density varies with u as well.
    C1 = l.f1 * nd + delta * l.f * std::pow(t.NE, delta - 1.0) * t.NE1;
  }
  const Conditions c = solve_conditions(t, C, C1, alpha, delta);
  if (c.start.found) return c.start;
  const double RPHOT = in.star.RPHOT;
  out.print_list(" NO INIT.P. UC=", -1.0 / (in.crit.UC * RPHOT), " B=", c.P, " C=", c.Q);
  out.print_list(" M=", M, " MS=", MSUM);
  out.print_list(" FM=", l.f, " FMD=", l.f1);
  out.print_list(" G0=", t.G0, " G1=", t.G1, " S0=", t.S0, " S1=", t.S1);
  return c.start;
}

ExplicitStart INITC(const WindInputs& in, numerics::IntervalSearch& search, const ForceMultipliers& x, bool OPTT,
                    core::OutputChannel& out) {
  const double ALPHAX = x.ALPHA, DELTAX = x.DELTA, CKX = x.CK;
  // Passing !OPTT as the second flag means mode C never occurs here, whatever the run options say.
  const CriticalTerms t = critical_terms(in, OPTT, !OPTT);
  const LineFactor l = line_force_factor(in, search, DELTAX, 0, false, in.crit.UC, 1, out);
  const double nd = std::pow(t.NE, DELTAX);
  const double C = CKX * l.f * nd;
  const double C1 = CKX * (l.f1 * nd + DELTAX * l.f * std::pow(t.NE, DELTAX - 1.0) * t.NE1);
  const Conditions c = solve_conditions(t, C, C1, ALPHAX, DELTAX);
  if (!c.start.found)
    core::fatal({fortio::list_line(" INITC: UC=", -1.0 / (in.crit.UC * in.star.RPHOT), " B=", c.P, " C=", c.Q,
                                   " ALPHA=", ALPHAX, " DELTA=", DELTAX)},
                "NO INITIAL POINT");
  const auto& der = in.der;
  ExplicitStart r;
  r.start = c.start;
  const double sv = der.SIGEREF * der.VTHERM;
  const double Z = std::pow(sv / (4.0 * PI), ALPHAX) * std::pow(2.0 * PI / der.DENFAC, DELTAX);
  // Inverts the relation in which CAKFAC varies as Mdot^(delta - alpha), so alpha and delta must
  // differ. With alpha = 0.6 and delta = 0.1 the exponent is -2, and doubling CAKFAC quarters the
  // rate.
  r.MDOTX = std::pow(Z * c.start.CAKFAC / (std::pow(2.0, -DELTAX / 2.0) * der.GLFAC), 1.0 / (DELTAX - ALPHAX));
  r.TCX = sv * r.MDOTX / (4.0 * PI * c.start.WPC);
  return r;
}

void INITPC(bool OPTT, const StarParams& star, const RunControl& run, const IntervalGrid& grid,
            const ContinuumTables& cont, const FiniteConeTable& fmtab, const ModelPoints& model, FmParams& fm,
            DerivedParams& der, CriticalPoint& c, IntegrationState& integ, numerics::IntervalSearch& search,
            core::OutputChannel& out) {
  const WindInputs in{star, der, fm, run, grid, c, integ, cont, fmtab};
  const auto& TD7 = model.TD7;
  double TC = 0.0;
  const int IFMINT = fm.IFMINT;
  // The start values of one parameter set become those of the trial.
  auto start_with = [&](const ForceMultipliers& x) {
    // Each call overwrites the start values, DELTACUR, CAKFAC and XMDOT, so the interval accepted
    // has to be the last one run.
    const ExplicitStart r = INITC(in, search, x, OPTT, out);
    c.DELTACUR = x.DELTA;
    c.WC = r.start.WC;
    c.WPC = r.start.WPC;
    der.CAKFAC = r.start.CAKFAC;
    integ.XMDOT = r.MDOTX;
    TC = r.TCX;
  };
  auto run_interval = [&](int k) { start_with({fm.ALPHAI(k), fm.DELTAI(k), fm.CKI(k)}); };

  if (c.FIRSTPC) {
    start_with({fm.ALPHA, fm.DELTA, fm.CK});
    // TD7 falls with the index, and interval k covers t between TD7(k+1) and TD7(k). The mean
    // parameters' t picks the starting interval K0, the highest whose upper limit lies above it.
    int K0 = IFMINT;
    for (int k = 6; k >= IFMINT; --k) {
      if (TC < TD7(k)) {
        K0 = k;
        break;
      }
    }
    for (int k = K0; k <= 6; ++k) {
      run_interval(k);
      if ((k < 6 && TD7(k) > TC && TC > TD7(k + 1)) || (k == 6 && TC < TD7(6))) {
        c.INDC = k;
        c.FIRSTPC = false;
        return;
      }
    }
    // Nothing from K0 upward was consistent, so the scan goes down. It tests the upper limit alone
    // and takes IFMINT unconditionally, which guarantees a choice.
    for (int k = K0; k >= IFMINT; --k) {
      run_interval(k);
      if (TC < TD7(k) || k == IFMINT) {
        c.INDC = k;
        c.FIRSTPC = false;
        return;
      }
    }
    return;
  }

  // Moves away from the first and the last interval are counted with the
  // others, so that a search that goes back and forth ends.
  int NK = 0, NL = 0;
  auto stop_k = [&] {
    if (NK > 3) core::fatal("2K NO INITIAL INTERVAL FOR ALPHA ...");
  };
  auto stop_l = [&] {
    if (NL > 3) core::fatal("2L NO INITIAL INTERVAL FOR ALPHA ...");
  };
  for (;;) {
    int& INDC = c.INDC;
    run_interval(INDC);
    // The end intervals are open: IFMINT has no upper limit on t, and interval 6 no lower one.
    if (INDC == IFMINT) {
      if (TC > TD7(INDC + 1)) return;
      ++INDC;
      ++NK;
      stop_k();
    } else if (INDC == 6) {
      if (TC < TD7(6)) return;
      --INDC;
      ++NL;
      stop_l();
    } else if (TD7(INDC) > TC && TC > TD7(INDC + 1)) {
      return;
    } else if (TC >= TD7(INDC)) {
      if (NK > 0) {
        // After an earlier move up, this interval takes the parameters of the one below before the
        // move there. Both then yield the same t, which stops the two from sending the search back
        // and forth. The change stays in fm after the return.
        fm.ALPHAI(INDC) = fm.ALPHAI(INDC - 1);
        fm.DELTAI(INDC) = fm.DELTAI(INDC - 1);
        fm.CKI(INDC) = fm.CKI(INDC - 1);
        out.print_list(" L INTERVAL DEPENDENCE WAS CHANGED INDC=", INDC);
        stop_l();
      }
      --INDC;
      ++NL;
    } else {
      const int old = INDC;
      // INDC already names the new interval when the copy is made, so the parameters flow from old
      // to new and the message gives the new index.
      ++INDC;
      if (NL > 0) {
        fm.ALPHAI(INDC) = fm.ALPHAI(old);
        fm.DELTAI(INDC) = fm.DELTAI(old);
        fm.CKI(INDC) = fm.CKI(old);
        out.print_list(" K INTERVAL DEPENDENCE WAS CHANGED INDC=", INDC);
        stop_k();
      }
      ++NK;
    }
  }
}

}  // namespace hydro
