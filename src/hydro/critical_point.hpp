// \brief The critical point of the wind: its first estimate for a pass, and
// the start values there (w, w' and the line-force eigenvalue) from the
// singularity and regularity conditions of the wind equation.
#pragma once

#include "hydro/state.hpp"

namespace hydro {

// A real root of A y^3 + B y^2 + C y + D = 0: the single real root when
// there is one, otherwise the first of the three strictly between XLOW and
// XHIGH; none stops with "NO UC IN THE CHOSEN INTERVAL". A = 0 stops
// ("CUBIC: NO CUBIC").
double CUBIC(double A, double B, double C, double D, double XLOW, double XHIGH, double PI);

// First two trial critical points SP(1), SP(2) of a pass (u = -1/r) and
// DELTACUR: in the first pass from empirical fits refined by a cubic in u and
// shifted outward; in later passes from the third trial of the previous pass.
void DETERUC(State& s);

// Start values at the trial critical point UC for the mean parameters:
// WC, WPC and CAKFAC. OKINIT is set to 0 (with four lines of diagnostics)
// when the conditions have no solution at UC.
void INITIAL(State& s, int M, int MSUM, double& OKINIT);

// Start values for an explicit parameter set; returns the mass-loss rate
// MDOTX [g/s] and t at the critical point TCX. OPTT: the continuum force of
// the earlier model. No solution stops with "NO INITIAL POINT".
void INITC(State& s, double ALPHAX, double DELTAX, double CKX, double& MDOTX, double& TCX, bool OPTT);

// Interval-wise parameters: chooses the interval INDC whose t range holds the
// critical t its own parameters give, and leaves the start values of that
// choice (through INITC, with XMDOT).
void INITPC(State& s, bool OPTT);

}  // namespace hydro
