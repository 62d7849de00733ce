// \brief The integration of one trial wind from its critical point outward
// and inward onto the hydrodynamic grid (at most 199 points, point 1
// outermost on return).
#pragma once

#include "core/output_channel.hpp"
#include "hydro/blocks.hpp"
#include "numerics/table_search.hpp"

namespace hydro {

// The trial of CAKES that an integration belongs to: the outer trial J and
// the inner counter MS (they choose step rules and messages), LSUB, which
// allows the switch to the single equation by velocity, and UIN, the u
// below which the inward pass takes the single equation.
struct TrialIntegration {
  int J = 1;
  int MS = 1;
  bool LSUB = false;
  double UIN = 0.0;
};

// The blocks an integration reads and those it writes.
struct IntegrationBlocks {
  const StarParams& star;
  const RunControl& run;
  const FmParams& fm;
  const ContinuumTables& cont;
  DerivedParams& der;       // CAKCON, CAKFAC of the interval-wise parameters
  CriticalPoint& crit;      // DELTACUR, INDC of the interval-wise parameters
  IntegrationState& integ;  // mass-loss rate, critical grid index, parameters in use
  IntervalGrid& grid;       // interval points moved off a grid point
  ModelPoints& model;       // t, n_e/W at the interval points
  HydroGrid& hyd;           // the solution
  FiniteConeTable& fmtab;   // straightened beyond the new solution in later passes
  numerics::IntervalSearch& search;
};

// DIFFEQS: integrates the wind equation from (UC, WC, WPC) outward (at most
// 100 points, ending on a negative w, no progress, a line force asked for
// inside 0.9965 RPHOT or 100 points) and inward to below the photosphere,
// switching to the hydrostatic single equation near the photosphere with
// the continuum force of the earlier model. Stores per point w', u, w, the
// line-force factor, t, n_e/W, n_e/n_H, temperature, log force multiplier,
// continuum force and Rosseland opacity; records the interval points it
// lands on. Returns the number of points. The critical point beyond the
// outermost interval point stops with "The critical point is outside the
// expected range - use the mean values".
int DIFFEQS(const TrialIntegration& trial, const IntegrationBlocks& b, core::OutputChannel& out);

}  // namespace hydro
