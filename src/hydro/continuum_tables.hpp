// \brief Interpolation tables of the continuum force, sound speed, electron
// density and Rosseland opacity built from an earlier model.
#pragma once

#include "core/array.hpp"
#include "hydro/blocks.hpp"

namespace hydro {

// Abscissa of the continuum tables for a radius r in stellar radii,
// x = -1/(1 - 0.95/r), and its inverse.
double table_abscissa(double r);
double table_radius(double x);

// Builds the tables from the records of the earlier model held in `tab`
// (EDEN7/REDEN7 of record 5 with OPTNE; the record-3 columns with OPTCFT).
// Returns AMEAN = sum ELABU*ATMASS; with OPTCFT sets UE from the innermost
// electron density, RGASMU, KCUT and KLCM, and may move UINNER to the cut
// point near the photosphere. Prints its diagnostic report. Stops with
// "EDSTRUCT IS OUT OF RANGE" or "T-STRUCT IS OUT OF RANGE" when a radius of
// the seven-point or 41-point table does not lie above 0.95 stellar radii or
// the radii do not increase.
void CFTMOD(double GAMFAC, double GM, double RPHOT, double& UE, double& AMEAN, bool OPTNE, bool OPTCFT,
            const core::Array1<double>& ELABU, ContinuumTables& tab, double& UINNER);

}  // namespace hydro
