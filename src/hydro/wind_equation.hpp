// \brief The stationary wind equation in the form the integration takes it:
// du/dw' and dw/dw' with w' = dw/du as the independent variable, the
// L'Hospital slope at the critical point, and d(ln w)/du in the hydrostatic
// limit near the photosphere.
#pragma once

#include "core/output_channel.hpp"
#include "hydro/blocks.hpp"
#include "hydro/line_force.hpp"
#include "numerics/table_search.hpp"

namespace hydro {

// The blocks that the wind equation reads: the star, the derived constants
// (GM, the sound speed, CAKFAC), the force multipliers, the run options, the
// object-type flags, the delta and the k and alpha in use, the tables of an
// earlier model and the finite-cone table of the previous pass.
struct WindInputs {
  const StarParams& star;
  const DerivedParams& der;
  const FmParams& fm;
  const RunControl& run;
  const IntervalGrid& grid;
  const CriticalPoint& crit;
  const IntegrationState& integ;
  const ContinuumTables& cont;
  const FiniteConeTable& fmtab;
};

// The ingredients of the wind equation at one u, to the derivative order
// asked for: sound speed squared S0 and its u-derivatives, n_e/n_H and its
// derivatives (1 where no model gives it), the non-line terms PHI (gravity
// with the continuum force, gas pressure, rotation; times r^2) and their
// derivatives, and the position factor f of the line force with its
// derivatives; deep_inside as the line force reports it.
struct WindTerms {
  double S0 = 0.0, S1 = 0.0, S2 = 0.0;
  double NE = 1.0, NE1 = 0.0, NE2 = 0.0;
  double PHI = 0.0, PHI1 = 0.0, PHI2 = 0.0;
  double f = 0.0, f1 = 0.0, f2 = 0.0;
  bool deep_inside = false;
};

// The three terms of F(u, w, w') = (1 - S0/(2w)) w' - PHI(u) - CAKFAC f(u)
// w^(-delta/2) w'^alpha; on a wind solution their sum vanishes.
struct WindResidual {
  double inertia = 0.0;  // (1 - S0/(2w)) w'
  double PHI = 0.0;
  double line = 0.0;  // CAKFAC f w^(-delta/2) w'^alpha
  double F() const { return inertia - PHI - line; }
};

// The position factor of the line force that a pass uses, with the delta
// DELTA: the closed form in the first pass, the finite-cone table of the
// previous pass after it (MODE and ISNEW as FMPL takes them).
LineFactor line_force_factor(const WindInputs& in, numerics::IntervalSearch& search, double DELTA, int MODE, bool ISNEW,
                             double u, int order, core::OutputChannel& out);

// The ingredients at u to derivative order 0, 1 or 2 with the delta in use.
// MODE is the search mode of the tabulated line force (0 full, 1 outward,
// 2 inward).
WindTerms wind_terms(const WindInputs& in, numerics::IntervalSearch& search, double u, int order, int MODE,
                     core::OutputChannel& out);

// The terms of the wind equation at (u, w, w') with the eigenvalue CAKFAC
// and the exponents in use.
WindResidual wind_residual(const WindInputs& in, numerics::IntervalSearch& search, double u, double w, double wp,
                           core::OutputChannel& out, int MODE = 0);

// What one integration keeps for the wind equation: the direction IDIR (1
// outward, 2 inward, also the search mode of the tabulated line force), the
// equation set OPTSUB, the trial number JTRIAL of the messages, LHOSP for
// the first call of a direction, the last good du/dw' YPMEM, and IFMWARN,
// set once a line force has been asked for deep inside the star.
struct WindIntegration {
  int IDIR = 1;
  bool OPTSUB = false;
  int JTRIAL = 0;
  bool LHOSP = true;
  double YPMEM = 0.0;
  bool IFMWARN = false;
};

// FCN of the wind. Two-equation mode (OPTSUB false): X = w', Y = (u, w),
// YPRIME = (du/dw', dw/dw'). Single-equation mode (OPTSUB true): X = u,
// Y(1) = ln w, YPRIME(1) = d(ln w)/du. The first call of a direction
// (LHOSP) takes the slope at the critical point by L'Hospital's rule. A
// derivative that cannot be formed on this branch is replaced by the last
// good one (YPMEM) and FCN returns false; otherwise true. Stops: "FCN:
// SECOND SONIC POINT" (single-equation mode, S0 < 0), a negative L'Hospital
// slope, an inward point where the line force exceeds the inertia term ("NO
// STABLE WIND"), and a vanishing denominator or velocity ("FCN: ZERO ...").
bool FCN(const WindInputs& in, numerics::IntervalSearch& search, WindIntegration& wi, double X, const double* Y,
         double* YPRIME, core::OutputChannel& out);

// The wind equation outward with u as the abscissa: Y = (w', w), YPRIME =
// (dw'/du, dw/du = w'). Far out, where w' approaches its limit and du/dw'
// grows without bound, this form stays regular. False where the right-hand
// side cannot be formed on the supersonic branch (w or w' not positive, u
// not negative, the critical-point factor not negative, or not finite).
bool FCN_RADIUS(const WindInputs& in, numerics::IntervalSearch& search, WindIntegration& wi, double u, const double* Y,
                double* YPRIME, core::OutputChannel& out);

}  // namespace hydro
