// \brief The monochromatic continuum of the grey-temperature program: the
// free-free Gaunt factor (GFREE, GFFINIT, GFF), the choice of the stages
// whose edges enter the continuum (SELOPA), the free-free ions (OCCFF) and
// the true absorption, electron scattering and total opacity at one
// frequency (OPACITY).
#pragma once

#include "atomic/free_free_gaunt.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "radtherm/blocks.hpp"
#include "radtherm/level_populations.hpp"

namespace radtherm {

// The free-free Gaunt factor's rational fit and the temperature part of
// Hummer's fit, shared with the NLTE program.
using atomic::GauntFit;
using atomic::GFFINIT;
using atomic::GFREE;

// The coefficients of every charge 1..8 at every depth point, for the
// temperatures T; sets GAUNTSET.
void fill_gaunt_cache(const core::Array1<double>& T, GAUNTFF& gaunt);

// The Gaunt factor at frequency NU (Hz) for charge Z at depth point ND from
// the cached fit, GFREE at temperature T outside it.
double GFF(double NU, double T, int Z, int ND, const GAUNTFF& gaunt);

// The edge tables and the populations of one element at one depth point,
// as SELOPA reads them.
struct ElementEdges {
  int K = 0;
  int ND = 0;
  int JHIGH = 0;
  const LevelPops& pops;
  const EDGETAB& edges;
};

// The depth arrays the continuum reads.
struct ContinuumDepth {
  const core::Array1<double>& XNH;
  const core::Array1<double>& ELNH;
  const core::Array1<double>& T;
  const core::Array1<double>& HCKT;
};

// Chooses at the first depth point the most populated stage of element K
// and, except for hydrogen, the second; records at every depth point the
// populations of their five lowest levels and the LTE values of those. A
// choice that finds no populated stage is not made (its edge tables would
// belong to another element). Stops with "DIFFERENT IONISATION STAGES IN
// T" when a stage chosen at the first point is empty at a later one.
void SELOPA(const ElementEdges& el, const ContinuumDepth& d, const IONIS& ion, SELECT& sel, core::OutputChannel& out);

// Adds the ions of stages max(JLOW, 2)..JHIGH+1 of the element to the
// free-free ions of depth point ND.
void OCCFF(int ND, const core::Array1<double>& FRACST, double XNH, int JLOW, int JHIGH, FREEFREE& ff);

// The opacities at grid point IF at every depth point: true absorption
// KABS and electron scattering ESCAT (cm^-1), total CHINU per stellar
// radius RSTAR (cm).
struct MonoOpacity {
  core::Array1<double> KABS{NDMAX};
  core::Array1<double> ESCAT{NDMAX};
  core::Array1<double> CHINU{NDMAX};
};
void OPACITY(int IF, const EDGELIST& edges, const FREQGRID& grid, const FREEFREE& ff, const ContinuumDepth& d,
             double RSTAR, double CLIGHT, const GAUNTFF& gaunt, MonoOpacity& op);

}  // namespace radtherm
