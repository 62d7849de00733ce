// \brief The depth structure of the start model: record 2 of the model
// file turned into program order (outer boundary first), the electrons per
// helium atom, the mass-loss rate and the temperature floor.
#pragma once

#include "core/output_channel.hpp"
#include "core/tmodel.hpp"
#include "radtherm/blocks.hpp"

namespace radtherm {

// Free electrons per helium atom: helium is taken doubly ionised from
// 25000 K on.
double helium_electrons(double TEFF);

// The temperature floor as a fraction of TEFF: lower for a dense wind
// (from 15e-6 solar masses per year on).
double temperature_floor(double STMLR);

// WNE, R, V and RHO of record 2 reversed into program order; HEELEC, the
// mass-loss rate STMLR (4 pi r^2 rho v at program point 28, in 1e-6 solar
// masses per year; RSTAR still in solar radii), TMINF and IONISSC = 0, with
// the lines " STMLR=" and the stratification line on `out`.
void depth_structure_input(const core::tmodel::DepthStructure& rec, const CONSTS& cs, STARPAR& star,
                           DEPTHMOD& model, STARTMOD& start, core::OutputChannel& out);

// The start model: electrons per hydrogen XNE and hydrogen density XNH0
// from the Thomson opacity of ionised hydrogen and helium, V normalised to
// its maximum (left zero in a static model), TAUOUT and RSTARCM, and the grey start temperature T (with
// HCKT) of the Thomson opacity (q = 1); with OPTOUT the table on `gtout`.
// RSTAR is in solar radii.
void MODELL(const STARPAR& star, const CONSTS& cs, const ELEMTAB& elem, const core::Array1<double>& AWEIGHT,
            bool OPTOUT, DEPTHMOD& model, STARTMOD& start, core::OutputChannel& gtout);

}  // namespace radtherm
