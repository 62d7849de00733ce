// \brief Depth geometry and the LTE ionisation equilibrium of the
// grey-temperature program: hydrogen density and dilution (HYDTRAN),
// partition functions (PARTY), the flux-table check (WAVE) and the Saha
// equations of all elements iterated to a consistent electron density
// (EQUION).
#pragma once

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "radtherm/blocks.hpp"

namespace radtherm {

// XNH and WDIL at the 41 points; in the first pass (ITER = 1) RSTAR is
// converted from solar radii to cm in place. A point inside the stellar
// radius, or abundances without mass, stop.
void HYDTRAN(STARPAR& star, const DEPTHMOD& model, const ELEMTAB& elem, const core::Array1<double>& AWEIGHT,
             const CONSTS& cs, int ITER, GEOM& geom);

// Partition functions PARTF(K, J, L) over the levels NLEV(K, J), and the
// energy and weight of level 1, for every element whose top stage has
// levels; with OPTOUT the table at depth point 39 goes to `gtout`. A
// partition function that is not positive, or an element without the
// weight of the ion above its top stage, stops.
void PARTY(const ELEMTAB& elem, const atomic::LEVDAT& lev, const core::Array1<int>& JSTATWK,
           const core::Array1<double>& HCKT, bool OPTOUT, IONIS& ion, core::OutputChannel& gtout);

// The larger of AL and the first wavelength of the table with a non-zero
// flux; a table without flux stops with "ERROR IN FCN WAVE".
double WAVE(double AL, const core::Array1<double>& WLFLUX, const core::Array1<double>& FLUX59A);

// The ionisation equilibrium at depth point L: ITOP, SUMPR, FRION(L,.,.),
// FRTOP(L,.) and ELNH(L) of the converged electron density, and WNE(L)
// updated. An element whose first edge is already beyond the exponent
// limit stays wholly neutral (ITOP = 0, its population in FRTOP).
void EQUION(int L, const STARPAR& star, const CONSTS& cs, const ELEMTAB& elem, const core::Array1<int>& JSTATWK,
            const FLUX59& flux, const GEOM& geom, bool OPTOUT, DEPTHMOD& model, IONIS& ion,
            core::OutputChannel& gtout, core::OutputChannel& out);

// The LTE ionisation of one pass at all depth points: NLEV restored from
// NLEVIN, partition functions, LTEFF, then per depth EQUION, the most
// populated stage, the populations divided by 1.2 times the partition
// function (FRTOP likewise by JSTATWK, or moved to FRION of the stage above
// ITOP) and SETION; finally NEWPHO and NEWLEV when the ion numbering changed.
// An element wholly neutral at a depth (ITOP = 0) keeps its population in
// stage 1 and is not treated by the continuum there (IMAX = 0).
void GROUND1(const STARPAR& star, const CONSTS& cs, ELEMTAB& elem, const atomic::LEVDAT& lev,
             const core::Array1<int>& JSTATWK, const FLUX59& flux, const GEOM& geom, const RUNCTL& run, int IONISSC,
             DEPTHMOD& model, IONIS& ion, core::OutputChannel& gtout, core::OutputChannel& out);

}  // namespace radtherm
