// \brief The stationary wind equation in the form the integration takes it:
// du/dw' and dw/dw' with w' = dw/du as the independent variable, the
// L'Hospital slope at the critical point, and d(ln w)/du in the hydrostatic
// limit near the photosphere.
#pragma once

#include "hydro/blocks.hpp"
#include "hydro/continuum_force.hpp"
#include "hydro/line_force.hpp"

namespace hydro {

// A system dY/dX = F(X, Y) of 1 to 10 equations, as the Bulirsch-Stoer step
// advances it. FCN may clear the flag FCNOK when it cannot form the
// right-hand side at a point; the step sets it before each evaluation.
class OdeSystem {
 public:
  virtual ~OdeSystem() = default;
  virtual void FCN(int N, double X, const double* Y, double* YPRIME) = 0;
  virtual bool& FCNOK() = 0;
};

// The ingredients of the wind equation at one u, to the derivative order
// asked for: sound speed squared S0 and its u-derivatives, n_e/n_H and its
// derivatives (1 where no model gives it), the non-line terms PHI (gravity
// with the continuum force, gas pressure, rotation; times r^2) and their
// derivatives, and the position factor f of the line force with its
// derivatives.
struct WindTerms {
  double S0 = 0.0, S1 = 0.0, S2 = 0.0;
  double NE = 1.0, NE1 = 0.0, NE2 = 0.0;
  double PHI = 0.0, PHI1 = 0.0, PHI2 = 0.0;
  double f = 0.0, f1 = 0.0, f2 = 0.0;
};

// The three terms of F(u, w, w') = (1 - S0/(2w)) w' - PHI(u) - CAKFAC f(u)
// w^(-delta/2) w'^alpha; on a wind solution their sum vanishes.
struct WindResidual {
  double inertia = 0.0;  // (1 - S0/(2w)) w'
  double PHI = 0.0;
  double line = 0.0;     // CAKFAC f w^(-delta/2) w'^alpha
  double F() const { return inertia - PHI - line; }
};

// FCN of the wind. Two-equation mode (OPTSUB false): X = w', Y = (u, w),
// YPRIME = (du/dw', dw/dw'). Single-equation mode (OPTSUB true): X = u,
// Y(1) = ln w, YPRIME(1) = d(ln w)/du. The first call of a direction
// (LHOSP) takes the slope at the critical point by L'Hospital's rule. A
// derivative that cannot be formed on this branch is replaced by the last
// good one (YPMEM) and FCNOK is cleared. Stops: "FCN: SECOND SONIC POINT"
// (single-equation mode, S0 < 0), a negative L'Hospital slope, an inward
// point where the line force exceeds the inertia term ("NO STABLE WIND"),
// and a vanishing denominator or velocity ("FCN: ZERO ...").
class WindEquation : public OdeSystem {
 public:
  WindEquation(IntegrationState& integ, CriticalPoint& crit, const DerivedParams& der, const StarParams& star,
               const RunControl& run, ContinuumForce& cforce, LineForceFactor& lforce)
      : integ_(integ), crit_(crit), der_(der), star_(star), run_(run), cforce_(cforce), lforce_(lforce) {}

  void FCN(int N, double X, const double* Y, double* YPRIME) override;
  bool& FCNOK() override { return integ_.FCNOK; }

  // The ingredients at u to derivative order 0, 1 or 2, calling the
  // continuum and line-force families in their order; sets S0 and S1 of the
  // critical-point block. MODE is the search mode of the tabulated line
  // force (0 full, 1 outward, 2 inward).
  WindTerms terms(double u, int order, int MODE);

  // The terms of the wind equation at (u, w, w') with the eigenvalue CAKFAC
  // and the exponents in use.
  WindResidual residual(double u, double w, double wp, int MODE = 0);

  double YPMEM = 0.0;  // du/dw' of the last two-equation call

 private:
  void lhospital(double u, double w, double wp, double* YPRIME);
  [[noreturn]] void stop_at(const char* what, double u, double w) const;

  IntegrationState& integ_;
  CriticalPoint& crit_;
  const DerivedParams& der_;
  const StarParams& star_;
  const RunControl& run_;
  ContinuumForce& cforce_;
  LineForceFactor& lforce_;
};

}  // namespace hydro
