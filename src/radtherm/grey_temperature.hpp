// \brief The grey temperature of an extended spherical atmosphere: the
// monotone cubic fits (MONPCF) and their interval integrals, the grey
// temperature law (TLUCY), the correction of the optical-depth scale of a
// pass (TEMPR) and the largest relative change (DIFF).
#pragma once

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "radtherm/blocks.hpp"

namespace radtherm {

// Coefficients of y(x) = Y(i) + B(i) d + C(i) d^2 + D(i) d^3, d = x - X(i),
// on each interval [X(i), X(i+1)]; X may decrease.
struct CubicFit {
  core::Array1<double> B{NDMAX};
  core::Array1<double> C{NDMAX};
  core::Array1<double> D{NDMAX};
};

// Monotone piecewise-cubic fit of Y over X(1..41): no overshoot where the
// data are monotone, slope 0 where neighbouring secants change sign.
CubicFit MONPCF(const core::Array1<double>& X, const core::Array1<double>& Y);

// The integral of the fit from X(L-1) to X(L), L = 2..41.
double interval_integral(const core::Array1<double>& X, const core::Array1<double>& Y, const CubicFit& fit, int L);

// The grey temperature T^4 = TEFF^4 [W(r) + TAUOUT + 3/4 q tau RS] over the
// modified optical depth of CHI (already times (R*/r)^2) from the outer
// boundary; points 1..40 not below TMINF TEFF, point 41 not below point 40.
// Returns TMIN = TMINF TEFF.
double TLUCY(const core::Array1<double>& R, const core::Array1<double>& CHI, const CubicFit& fit,
             const core::Array1<double>& Q, core::Array1<double>& T, double TEFF, double RS, double TAUOUT,
             double TMINF);

// The shift of the optical-depth scale before its clamping to [0, 0.52].
double TAUF_estimate(double TEFF, double LOGG, double STMLR);

// The new temperature of a pass from the Rosseland opacity per stellar
// radius ROSSR (divided in place by R^2). Returns TMIN.
double TEMPR(const core::Array1<double>& R, core::Array1<double>& ROSSR, core::Array1<double>& TNEW,
             const STARPAR& star, double RS, double TAUOUT, double TMINF, int ISTAGE, core::OutputChannel& out);

// The largest relative change |T - TNEW| / T, printed on `out`.
double DIFF(const core::Array1<double>& T, const core::Array1<double>& TNEW, core::OutputChannel& out);

}  // namespace radtherm
