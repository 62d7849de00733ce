// \brief The integration of one trial wind from its critical point outward
// and inward onto the hydrodynamic grid (at most 199 points, point 1
// outermost on return).
#pragma once

#include "hydro/state.hpp"

namespace hydro {

// DIFFEQS: integrates the wind equation from (UC, WC, WPC) outward (at most
// 100 points, ending on a negative w, no progress, a line force asked for
// inside 0.9965 RPHOT or 100 points) and inward to below the photosphere,
// switching to the hydrostatic single equation near the photosphere with
// the continuum force of the earlier model. Stores per point w', u, w, the
// line-force factor, t, n_e/W, n_e/n_H, temperature, log force multiplier,
// continuum force and Rosseland opacity; records the interval points it
// lands on. NPT returns the number of points. J is the trial number, MS the
// caller's inner counter, LSUB allows the subsonic switch by velocity, LYPM
// is kept as OPTYPM, UIN is the u below which the inward pass takes the
// single equation; KCUT is not used. The critical point beyond the
// outermost interval point stops with "The critical point is outside the
// expected range - use the mean values".
void DIFFEQS(State& s, int& NPT, int J, int MS, bool LSUB, bool LYPM, int KCUT, double UIN);

}  // namespace hydro
