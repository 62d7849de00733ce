// \brief The trial loop of the critical point: start values, integration and
// photospheric point per trial, outward moves while the photospheric depth
// is not reached, Aitken prediction of the point that puts the photosphere
// at the stellar radius, and the photospheric iteration of the last trial.
#include "hydro/trials.hpp"

#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "hydro/critical_point.hpp"
#include "hydro/integration.hpp"
#include "hydro/photosphere.hpp"
#include "hydro/wind_equation.hpp"

namespace hydro {

namespace {

constexpr double F15EM6 = static_cast<double>(1.5e-6f);
constexpr double F115 = static_cast<double>(1.15f);
constexpr double F11 = static_cast<double>(1.1f);
constexpr double F12 = static_cast<double>(1.2f);
constexpr double F13 = static_cast<double>(1.3f);

// The state of the photospheric iteration of the last trial: the factor UKF
// of the correction, whether it has begun, and the last miss UKRIF of the
// photospheric radius at the critical radius UKRIC.
struct PhotosphericIteration {
  double UKF = 2.0;
  bool OPTPHIT = false;
  double UKRIF = 0.0, UKRIC = 0.0;
};

// The trial critical point SP(M) and its counters.
struct Trial {
  int M = 1;     // outer trial
  int MT = 6;    // outer trials at most
  int MSUM = 0;  // inner trials of M
};

double x_of(double RPHOT, double U) { return -1.0 / (U * RPHOT); }
double u_of(double RPHOT, double x) { return -1.0 / (RPHOT * x); }

// The start values at SP(M): by interval with the interval-wise parameters;
// otherwise SP(M) moves outward until the conditions have a solution.
void find_start_values(const Trial& t, const TrialBlocks& b, core::OutputChannel& out) {
  auto& SP = b.trials.SP;
  auto& c = b.crit;
  const double RPHOT = b.star.RPHOT;
  const int M = t.M;
  c.UC = SP(M);
  if (b.run.OPTFMI) {
    INITPC(b.run.OPTCFT, b.star, b.run, b.grid, b.cont, b.fmtab, b.model, b.fm, b.der, c, b.integ, b.search, out);
    return;
  }
  const WindInputs in{b.star, b.der, b.fm, b.run, b.grid, c, b.integ, b.cont, b.fmtab};
  for (int NFAIL = 0;;) {
    const StartValues sv = INITIAL(in, b.search, M, t.MSUM, out);
    if (sv.found) {
      c.WC = sv.WC;
      c.WPC = sv.WPC;
      b.der.CAKFAC = sv.CAKFAC;
      return;
    }
    const double x = x_of(RPHOT, SP(M));
    const double q = RPHOT * SP(M);
    if (x > F115)
      SP(M) /= 1.05;
    else if (x > F11)
      SP(M) /= 1.02;
    else
      SP(M) /= 1.0 + 0.075 * std::pow(q, 8);
    c.UC = SP(M);
    ++NFAIL;
    if (NFAIL >= 90) {
      out.print_list("1I-UKRIT STRANGE!");
      core::fatal({fortio::list_line(" UKRIT= ", x_of(RPHOT, SP(M)))}, "1I-UKRIT STRANGE!");
    }
  }
}

// The integration of the trial and its photospheric point (0 when the
// solution does not reach the target depth).
double integrate_trial(const Trial& t, double UIN, const PhotosphericIteration& it, const TrialBlocks& b,
                       TrialsResult& res, core::OutputChannel& out) {
  const IntegrationBlocks ib{b.star,  b.run,  b.fm,    b.cont, b.der,   b.crit,
                             b.integ, b.grid, b.model, b.hyd,  b.fmtab, b.search};
  res.NP = DIFFEQS({t.M, t.MSUM, it.OPTPHIT, UIN}, ib, out);
  const PhotosphereSearch ps = photosphere_search(b.star, b.phot, b.grid, b.run, b.crit, t.M, t.MSUM);
  return PHOTPT(ps, b.run, b.der, b.integ, b.hyd.UH, b.hyd.WH, res.NP, b.wind.RHOH, b.hyd.NEH, out);
}

// A solution that misses the photospheric depth: SP(M) moves outward, the
// more the closer it lies to the star.
void move_outward(const Trial& t, PhotosphericIteration& it, const TrialBlocks& b) {
  auto& SP = b.trials.SP;
  const double RPHOT = b.star.RPHOT;
  const int M = t.M, MT = t.MT, MSUM = t.MSUM;
  const double q = RPHOT * SP(M);
  if (b.grid.OPTPN) {
    const double f = M <= 2 ? 0.1 : 0.025;
    SP(M) /= 1.0 - f * SP(M) * RPHOT;
  } else if (MSUM > 10 && M < MT) {
    it.UKRIC = x_of(RPHOT, SP(M));
    const int n = it.UKRIC > F13 ? 2 : it.UKRIC > F12 ? 4 : it.UKRIC > F11 ? 6 : 8;
    SP(M) /= 1.0 + 0.05 * std::pow(q, n);
  } else {
    const double cm = M == 1                           ? 0.03
                      : M == 2                         ? 0.035
                      : (MSUM > 7 && M < MT) || M == 3 ? 0.03
                      : MSUM > 5 || M == 4             ? 0.01
                      : MSUM > 3 || M == 5             ? 0.005
                                                       : 0.001;
    SP(M) /= 1.0 + cm * std::pow(q, 8);
  }
}

// The photospheric iteration gives up: its state and the critical radius.
void print_strange_iteration(const Trial& t, const PhotosphericIteration& it, const TrialBlocks& b,
                             core::OutputChannel& out) {
  out.print_list("2-UKRIT OR TDEPTH-STRANGE!");
  out.print("(A,I2,A,I2,A,E10.4,A,E10.4,A,E10.4,A,E10.4)", "  2- M= ", t.M, " MSUM= ", t.MSUM, " UKF= ", it.UKF,
            " UKRIF= ", it.UKRIF, " UKRIC= ", it.UKRIC, " UKRIT= ", x_of(b.star.RPHOT, b.trials.SP(t.M)));
}

// The inner trials of outer trial M; returns its photospheric point.
double outer_trial(Trial& t, double UIN, PhotosphericIteration& it, const TrialBlocks& b, TrialsResult& res,
                   core::OutputChannel& out) {
  auto& SP = b.trials.SP;
  const double RPHOT = b.star.RPHOT;
  const bool OPTCFT = b.run.OPTCFT;
  const bool FIRSTIT = b.run.FIRSTIT;
  const int M = t.M, MT = t.MT;
  for (;;) {
    ++t.MSUM;
    find_start_values(t, b, out);
    double UPHOT = integrate_trial(t, UIN, it, b, res, out);

    if (UPHOT == 0.0 && !it.OPTPHIT) {
      // The integration did not reach the photospheric depth.
      move_outward(t, it, b);
      if (t.MSUM < 20) continue;
      if (M == MT) {
        out.print_list("1-UKRIT OR TDEPTH-STRANGE!");
        return u_of(RPHOT, 1.0);
      }
      out.print_list("1S-UKRIT OR TDEPTH-STRANGE!");
      core::fatal("1S-UKRIT OR TDEPTH-STRANGE!");
    }
    if (!OPTCFT || M < MT) return UPHOT;

    // The photospheric iteration of the last trial.
    if (UPHOT == 0.0) {
      it.UKF *= 2.0;
      SP(M) = u_of(RPHOT, it.UKRIC - it.UKRIF / it.UKF);
      if (t.MSUM < 30) continue;
      if (!FIRSTIT) print_strange_iteration(t, it, b, out);
      return u_of(RPHOT, 1.0);
    }
    const double xp = x_of(RPHOT, UPHOT);
    if (std::abs(1.0 - xp) <= F15EM6) {
      if (it.OPTPHIT && !FIRSTIT)
        out.print("(A,I2,A,I2,A,E10.4,A,E10.4,A,E10.4)", "  3- M= ", M, " MSUM= ", t.MSUM, " UKF= ", it.UKF,
                  " UKRIF= ", it.UKRIF, " UKRIC= ", it.UKRIC);
      return UPHOT;
    }
    const double NEW = xp - 1.0;
    const double OLD = it.OPTPHIT ? it.UKRIF : NEW;
    it.UKRIF = NEW;
    if (NEW / OLD < 0.0 || std::abs(NEW) > std::abs(OLD)) it.UKF *= 3.0;
    it.UKRIC = x_of(RPHOT, SP(M));
    SP(M) = u_of(RPHOT, it.UKRIC - it.UKRIF / it.UKF);
    it.OPTPHIT = true;
    if (t.MSUM < 20) continue;
    if (!FIRSTIT) print_strange_iteration(t, it, b, out);
    return u_of(RPHOT, 1.0);
  }
}

}  // namespace

TrialsResult CAKES(double UIN, const TrialBlocks& b, core::OutputChannel& out) {
  const double RPHOT = b.star.RPHOT;
  const bool OPTCFT = b.run.OPTCFT;
  const bool OPTFMI = b.run.OPTFMI;
  auto& SP = b.trials.SP;
  auto& PP = b.trials.PP;
  TrialsResult res;
  PhotosphericIteration it;
  const int MT = OPTCFT ? 3 : 6;
  for (int M = 1; M <= MT; ++M) {
    res.NTRIAL = M;
    Trial t{M, MT, 0};
    const double UPHOT = outer_trial(t, UIN, it, b, res, out);
    PP(M) = UPHOT;
    if (OPTFMI) b.trials.INDEXUC(M) = b.crit.INDC;
    if (M == 1) continue;
    if (((OPTFMI && M > 3) || (!OPTFMI && M >= 3)) && std::abs(RPHOT + 1.0 / UPHOT) <= F15EM6 * RPHOT) return res;
    if (M == MT) return res;
    // The point that puts the photosphere at the stellar radius.
    SP(M + 1) = AITKEN(&PP(1), &SP(1), M, u_of(RPHOT, 1.0));
    if (OPTCFT) {
      const double x = x_of(RPHOT, SP(M + 1));
      if (x > F115)
        SP(M + 1) /= 1.17;
      else if (x > F11)
        SP(M + 1) /= 1.15;
      else
        SP(M + 1) /= 1.0 + 0.125 * std::pow(RPHOT * SP(M + 1), 8);
    }
  }
  return res;
}

}  // namespace hydro
