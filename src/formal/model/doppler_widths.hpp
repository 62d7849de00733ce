// \brief Doppler widths of the formal solution's line profiles: the thermal
// speed of each element at the effective temperature combined with a
// microturbulence that is constant or varies with depth (DOPVEL).
#pragma once

#include "core/array.hpp"
#include "formal/model/blocks.hpp"

namespace formal {

// Fills VDOP of `par` (the reference Doppler velocity of each element, with
// the turbulence VTMAX) and DOPRAT(k, L) = VDOP(k) over the local Doppler
// velocity of element k at formal depth L, for the turbulence option
// IVTVAR: 0 constant VTMAX; 1 VTMAX v/VMAX, at least VTMIN; 2 the wind
// speed, between VTMIN and VTMAX; 3 VTMAX out to the sonic point NSOUND and
// VTMIN inside; 4 VTMAX where the wind is faster than VTMIN, else VTMIN.
// Velocities in cm/s; VEL is v/VMAX with VMAX taken from `par`.
void DOPVEL(double VTMAX, double VTMIN, int IVTVAR, double TEFFF, core::Array2<double>& DOPRAT,
            const core::Array1<double>& VEL, int ND, int NSOUND, FORMPAR& par);

}  // namespace formal
