// \brief Position factor of the line force: finite-cone factor times the
// density term (n_e/W)^delta, in closed form and from the finite-cone table
// of the previous pass, with two u-derivatives; and the table itself.
#pragma once

#include "core/output_channel.hpp"
#include "hydro/blocks.hpp"
#include "numerics/table_search.hpp"

namespace hydro {

// The position factor f(u) and its u-derivatives up to the order asked for
// (the higher ones stay 0). deep_inside marks a u inside L RPHOT (L = 0.9965,
// 0.965 for the nebula nuclei), where the integration must not go on.
struct LineFactor {
  double f = 0.0, f1 = 0.0, f2 = 0.0;
  bool deep_inside = false;
};

// FMPLS: the closed form (finite-cone factor in its limit for a steep
// velocity gradient) with the delta DELTA. Without cone_factor the
// finite-cone factor drops out (factor 1, derivatives 0), as the table
// family takes it. Beyond 1e4 stellar radii the point-source limit of the
// density term, with derivatives 0. Order 2 inside the star stops ("UKRIT IS
// MUCH TOO LESS"); a radius without density term stops.
LineFactor FMPLS(const StarParams& star, const FmParams& fm, const IntervalGrid& grid, double DELTA, double U,
                 int order, bool cone_factor = true);

// FMPL: the finite-cone factor of the table times the closed-form density
// term. The interval search runs in MODE 0 (full), 1 (outward) or 2 (inward)
// from the start knots in `search`; a full search, and a directional one for
// a new grid point (ISNEW), moves them. Beyond the table's ends the straight
// lines of its end slopes. Fewer than two knots stop.
LineFactor FMPL(const StarParams& star, const FmParams& fm, const IntervalGrid& grid, double DELTA,
                const FiniteConeTable& table, numerics::IntervalSearch& search, int MODE, bool ISNEW, double U,
                int order, core::OutputChannel& out);

// Tabulates the finite-cone factor along the NP-point solution of the pass
// just ended (HydroGrid point 1 outermost), straightens the outer part of the
// table where it has a local maximum, and fits the spline that the table
// family evaluates in the next pass.
void FMPLNC(int NP, const HydroGrid& hyd, const IntegrationState& integ, const StarParams& star,
            const DerivedParams& der, const FmParams& fm, const RunControl& run, FiniteConeTable& table,
            core::OutputChannel& out);

// Straightens the table beyond the outer end UH(1) of the solution just
// computed, from the first curved interval at or inside it.
void FMPCOR(const HydroGrid& hyd, const StarParams& star, FiniteConeTable& table, core::OutputChannel& out);

}  // namespace hydro
