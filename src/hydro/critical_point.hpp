// \brief The critical point of the wind: its first estimate for a pass, and
// the start values there (w, w' and the line-force eigenvalue) from the
// singularity and regularity conditions of the wind equation.
#pragma once

#include "core/output_channel.hpp"
#include "hydro/blocks.hpp"
#include "hydro/wind_equation.hpp"
#include "numerics/table_search.hpp"

namespace hydro {

// A real root of A y^3 + B y^2 + C y + D = 0: the single real root when
// there is one, otherwise the first of the three strictly between XLOW and
// XHIGH; none stops with "NO UC IN THE CHOSEN INTERVAL". A = 0 stops
// ("CUBIC: NO CUBIC").
double CUBIC(double A, double B, double C, double D, double XLOW, double XHIGH, double PI);

// First two trial critical points SP(1), SP(2) of a pass (u = -1/r) and
// DELTACUR: in the first pass from empirical fits refined by a cubic in u and
// shifted outward; in later passes from the third trial of the previous pass.
void DETERUC(const StarParams& star, const DerivedParams& der, const FmParams& fm, const RunControl& run,
             const IntervalGrid& grid, CriticalPoint& crit, TrialHistory& trials);

// The start values at a trial critical point: w, w' and the eigenvalue
// CAKFAC; `found` is false when the conditions have no solution there.
struct StartValues {
  bool found = false;
  double WC = 0.0, WPC = 0.0, CAKFAC = 0.0;
};

// INITIAL: the start values at the trial critical point crit.UC for the mean
// parameters. No solution prints four lines of diagnostics (M and MSUM are
// the trial counters they name).
StartValues INITIAL(const WindInputs& in, numerics::IntervalSearch& search, int M, int MSUM, core::OutputChannel& out);

// A set of force-multiplier parameters.
struct ForceMultipliers {
  double ALPHA = 0.0, DELTA = 0.0, CK = 0.0;
};

// INITC's start values for an explicit parameter set, with the mass-loss rate
// MDOTX [g/s] and t at the critical point TCX.
struct ExplicitStart {
  StartValues start;
  double MDOTX = 0.0, TCX = 0.0;
};

// INITC: the start values at crit.UC for the parameters x; OPTT takes the
// continuum force of the earlier model, otherwise the seven-point electron
// density. No solution stops with "NO INITIAL POINT".
ExplicitStart INITC(const WindInputs& in, numerics::IntervalSearch& search, const ForceMultipliers& x, bool OPTT,
                    core::OutputChannel& out);

// INITPC, interval-wise parameters: chooses the interval INDC whose t range
// holds the critical t its own parameters give, and leaves the start values
// of that choice (WC, WPC, CAKFAC, DELTACUR, XMDOT). A search that moves
// back and forth copies the parameters of the neighbouring interval (with a
// message) and stops after more than three moves each way.
void INITPC(bool OPTT, const StarParams& star, const RunControl& run, const IntervalGrid& grid,
            const ContinuumTables& cont, const FiniteConeTable& fmtab, const ModelPoints& model, FmParams& fm,
            DerivedParams& der, CriticalPoint& crit, IntegrationState& integ, numerics::IntervalSearch& search,
            core::OutputChannel& out);

}  // namespace hydro
