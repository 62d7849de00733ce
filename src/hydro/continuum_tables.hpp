// \brief Interpolation tables of the continuum force, sound speed, electron
// density and Rosseland opacity built from an earlier model.
#pragma once

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "hydro/blocks.hpp"

namespace hydro {

// Abscissa of the continuum tables for a radius r in stellar radii,
// x = -1/(1 - 0.95/r), and its inverse.
double table_abscissa(double r);
double table_radius(double x);

// What CFTMOD gives besides the tables: the mean atomic mass AMEAN, the mean
// molecular weight UE and the inner radius UINNER (u) of the wind solution.
struct CftmodResult {
  double AMEAN = 0.0;
  double UE = 0.0;
  double UINNER = 0.0;
};

// Builds the tables from the records of the earlier model held in `tab`
// (EDEN7/REDEN7 of record 5 with OPTNE; the record-3 columns with OPTCFT)
// for the star (RPHOT, abundances ELABU, UE and UINNER as they stand) and
// GAMFAC, GM. AMEAN = sum ELABU*ATMASS; with OPTCFT UE comes from the
// innermost electron density, RGASMU, KCUT and KLCM are set, and UINNER may
// move to the cut point near the photosphere. Prints its diagnostic report.
// Stops with "EDSTRUCT IS OUT OF RANGE" or "T-STRUCT IS OUT OF RANGE" when a
// radius of the seven-point or 41-point table does not lie above 0.95
// stellar radii or the radii do not increase.
CftmodResult CFTMOD(const RunControl& run, const StarParams& star, const DerivedParams& der, ContinuumTables& tab,
                    core::OutputChannel& out);

}  // namespace hydro
