// \brief Integration factors of one frequency interval of a bound-free rate:
// power-law hat-function weights, Planck factor and stimulated-emission
// correction, and the interval's share of the rate integrals.
#include "numerics/bound_free_integrals.hpp"

#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/matrix_vector.hpp"

namespace numerics {

namespace {

// Integral of nu^-p from a to b = a e^L, L = ln(b/a) >= 0, written as
// a^(1-p) L (e^t - 1)/t with t = (1-p) L: the logarithm itself at p = 1, and
// no cancellation for p near 1, where (a^(1-p) - b^(1-p))/(p-1) loses digits.
double power_integral(double a, double L, double p) {
  const double t = (1.0 - p) * L;
  const double g = t == 0.0 ? 1.0 : std::expm1(t) / t;
  return std::pow(a, 1.0 - p) * L * g;
}

}  // namespace

void BFWEIGH(double FR1, double FR2, double S, double& W1, double& W2) {
  if (!(FR1 > 0.0 && FR2 >= FR1 && std::isfinite(FR2) && std::isfinite(S)))
    core::fatal({fortio::list_line(" BFWEIGH: FR1=", FR1, " FR2=", FR2, " S=", S)}, "BFWEIGH: WRONG INTERVAL");
  const double D = FR2 - FR1;
  if (D == 0.0) {
    W1 = 0.0;
    W2 = 0.0;
    return;
  }
  const double M = 0.5 * (FR1 + FR2);
  const double L = std::log1p(D / FR1);
  const double I = power_integral(FR1, L, S);
  // First moment about the mid-point: the hat functions of the two ends are
  // 1/2 -+ (nu - M)/D.
  const double K = (power_integral(FR1, L, S - 1.0) - M * I) / D;
  W1 = 0.5 * I - K;
  W2 = 0.5 * I + K;
  if (!(std::isfinite(W1) && std::isfinite(W2)))
    core::fatal({fortio::list_line(" BFWEIGH: FR1=", FR1, " FR2=", FR2, " S=", S)}, "BFWEIGH: WEIGHTS OVERFLOW");
}

void PlanckCorrection::INTCORM(double FR_, double X_) {
  if (!(FR_ >= 0.0 && std::isfinite(FR_)))
    core::fatal({fortio::list_line(" INTCORM: FR=", FR_, " X=", X_)}, "INTCORM: WRONG ARGUMENT");
  FR = FR_;
  PL3 = 3.9729677e-16 * FR * FR * FR;
  new_exponent(X_);
}

void PlanckCorrection::new_exponent(double X_) {
  if (!std::isfinite(X_)) core::fatal({fortio::list_line(" INTCORM: FR=", FR, " X=", X_)}, "INTCORM: WRONG ARGUMENT");
  X = X_;
  EXK = EXPTM(-X);
  // -expm1 keeps 1 - exp(-x) accurate for small x, where the Planck function
  // divides by it.
  COR = EXK == 0.0 ? 1.0 : -std::expm1(-X);
}

double PlanckCorrection::planck() const {
  const double B = PL3 * EXK / COR;
  if (COR == 0.0 || !std::isfinite(B))
    core::fatal({fortio::list_line(" INTCORM: FR=", FR, " X=", X)}, "INTCORM: NO PLANCK FUNCTION");
  return B;
}

void INTFAC(double FR1, double FR2, double FQKT, double SIG0, double BETA, double S, double HCKT,
            BoundFreeInterval& F) {
  const bool ok = FQKT > 0.0 && std::isfinite(FQKT) && FR1 >= FQKT && FR2 >= FR1 && std::isfinite(FR2) &&
                  SIG0 >= 0.0 && std::isfinite(SIG0) && std::isfinite(BETA) && std::isfinite(S) &&
                  HCKT > 0.0 && std::isfinite(HCKT);
  if (!ok)
    core::fatal({fortio::list_line(" INTFAC: FR1=", FR1, " FR2=", FR2, " FQKT=", FQKT),
                 fortio::list_line(" SIG0=", SIG0, " BETA=", BETA, " S=", S, " HCKT=", HCKT)},
                "INTFAC: WRONG ARGUMENT");
  F.DFR = FR2 - FR1;
  F.FRM = 0.5 * (FR1 + FR2);

  // In y = nu/FQKT: sigma/nu dnu = SIG0 [BETA y^-(S+1) + (1-BETA) y^-(S+2)] dy,
  // and a function linear in nu is linear in y.
  const double y1 = FR1 / FQKT;
  const double y2 = FR2 / FQKT;
  double A1 = 0.0, A2 = 0.0, B1 = 0.0, B2 = 0.0;
  BFWEIGH(y1, y2, S + 1.0, A1, A2);
  BFWEIGH(y1, y2, S + 2.0, B1, B2);

  PlanckCorrection pc;
  IntervalEnd* ends[2] = {&F.E1, &F.E2};
  const double W[2] = {SIG0 * (BETA * A1 + (1.0 - BETA) * B1), SIG0 * (BETA * A2 + (1.0 - BETA) * B2)};
  const double FR[2] = {FR1, FR2};
  for (int k = 1; k <= 2; ++k) {
    IntervalEnd& E = *ends[k - 1];
    pc.INTCORM(FR[k - 1], FR[k - 1] * HCKT);
    E.FR = FR[k - 1];
    E.PL3 = pc.planck_factor();
    E.EXK = pc.boltzmann();
    E.COR = pc.correction();
    E.BNU = pc.planck();
    E.W = W[k - 1];
  }
}

void INTSTEP(int IOPT, const BoundFreeInterval& F, double XJ1, double XJ2, double& SUMI, double& SUMR) {
  double J1 = 0.0, J2 = 0.0;
  switch (IOPT) {
    case 1:
      J1 = XJ1;
      J2 = XJ2;
      break;
    case 2:
      J1 = F.E1.BNU;
      J2 = F.E2.BNU;
      break;
    default:
      core::fatal({fortio::list_line(" INTSTEP: IOPT=", IOPT)}, "NO PATH IN THE PRESENT VERSION");
  }
  const double dI = F.E1.W * J1 + F.E2.W * J2;
  const double dR = F.E1.W * (F.E1.PL3 + J1) * F.E1.EXK + F.E2.W * (F.E2.PL3 + J2) * F.E2.EXK;
  if (!(std::isfinite(dI) && std::isfinite(dR)))
    core::fatal({fortio::list_line(" INTSTEP: FR1=", F.E1.FR, " FR2=", F.E2.FR, " J1=", J1, " J2=", J2)},
                "INTSTEP: INTEGRAND NOT A NUMBER");
  SUMI += dI;
  SUMR += dR;
}

}  // namespace numerics
