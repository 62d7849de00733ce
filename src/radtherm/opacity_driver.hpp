// \brief The opacity step of a pass of the grey-temperature program
// (OPACITIE): bound-free data and edges of the continuum elements at every
// depth point, the frequency grid, the Rosseland and Planck means of the
// continuum, and in the final pass the power-law fit of the true absorption
// (LINREG) with the table of mean opacities.
#pragma once

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "radtherm/blocks.hpp"
#include "radtherm/continuum_opacity.hpp"
#include "radtherm/data_input.hpp"

namespace radtherm {

// What the opacity step keeps from one pass to the next (the photo stores,
// the choice of stages, the grid and its weights, the Gaunt-factor fits)
// and its working tables.
struct OpacityState {
  PHOTODAT photo;
  EDGETAB edgetab;
  SELECT sel;
  FREEFREE ff;
  EDGELIST edges;
  FREQGRID grid;
  GAUNTFF gaunt;
};

// The frequency sums of the means at every depth point: the Rosseland
// integrals of dB/dT over the total opacity per stellar radius (RINTR), per
// cm (RINTC) and over the true absorption (RINTA), and the Planck integrals
// of B (PINT) and of B times the true absorption (PINTA).
struct MeanSums {
  core::Array1<double> RINTR{NDMAX};
  core::Array1<double> RINTC{NDMAX};
  core::Array1<double> RINTA{NDMAX};
  core::Array1<double> PINT{NDMAX};
  core::Array1<double> PINTA{NDMAX};
};

// Adds the contribution of wavenumber NU (Kayser) with weight WNU (Hz).
void add_frequency(double NU, double WNU, const MonoOpacity& op, const core::Array1<double>& T,
                   const core::Array1<double>& HCKT, double RSTAR, MeanSums& sums);

// ROSSR, OPAROS, OPAREAL and PLANCKM from the sums, the Rosseland weights
// normalised by the analytic integral 4 sigma T^3 / pi of dB/dT. A mean that
// is not positive and finite stops.
void mean_opacities(const MeanSums& sums, const core::Array1<double>& T, OPACRES& res);

// Least-squares straight line Y = intercept + slope X through N points.
struct Line {
  double slope = 0.0;
  double intercept = 0.0;
};
Line LINREG(const double* X, const double* Y, int N);

// The depth structure and ionisation the opacity step reads.
struct OpacityInput {
  const RUNCTL& run;
  const STARPAR& star;  // RSTAR in cm
  const CONSTS& cs;
  const ELEMTAB& elem;
  const ATOMDATA& atoms;
  const IONIS& ion;
  const DEPTHMOD& model;
  const GEOM& geom;
  const FLUX59& flux;
};

// One pass of the opacity step: the means into `res`, per cm (ROSSR per
// stellar radius); with ISTAGE = 2 also FITA, FITB, the table on `out`,
// and OPAROS, OPATHOM, OPAREAL per gram.
void OPACITIE(const OpacityInput& in, ATOMUNITS& units, OpacityState& st, OPACRES& res, core::OutputChannel& out);

}  // namespace radtherm
