// \brief GUESSWIND: the analytic estimate of terminal velocity and mass-loss
// rate of a line-driven wind from the basic stellar parameters and the
// force multipliers (critical point with finite-disk correction; Kudritzki
// et al. 1989, A&A 219, 205), and the wind-momentum-luminosity relation.
#pragma once

#include "driver/core/front_end.hpp"
#include "driver/core/settings.hpp"

namespace driver {

// Velocity-law exponent for the critical-point formula, by alpha and delta.
double BETATAB(double alpha, double delta);
// c(beta)^delta - 1: the finite-disk factor function.
double FBETA(double beta, double delta);
// The critical-point coordinate u_c for s = (a / v_esc)^2.
double UC(double alpha, double delta, double s);
// Velocity at the critical point (cm/s) from the sound speed a and the escape
// speed v_e (both cm/s).
double VCRIT(double a, double v_e, double alpha);

// The coefficients of the terminal-velocity integral.
struct VinfCoefficients {
  double W1, W2, W3, W4;
};
VinfCoefficients VINFCOEF(double alpha, double beta);
// The terminal-velocity integral Zv at u = u_c.
double VINFINT(double alpha, double beta, double delta, double u);
// The mass-loss factor of the point-source solution (L, M in solar units).
double MTFACT(double K, double alpha, double L, double M, double Y, double Teff, double I_He);
// The mass-loss rate (solar masses per year); v_e in cm/s.
double MDOTEST(double alpha, double beta, double delta, double V2, double u, double R, double v_e, double Y,
               double MT, double I_He);

// Prints the estimate to `window` and stores the guessed terminal velocity,
// mass-loss rate and their ratio to the escape speed in BASICPARS (with the
// guess flag). Teff = 0 prints only the title. Parameters outside the range
// where the formulas hold (alpha not in (0, 1), delta not below alpha, an
// Eddington factor of 1 or more, Z not positive) print a line saying which
// and store nothing.
void GUESSWIND(BASICPARS& basic, TextWindow& window);

}  // namespace driver
