// \brief The choices of the start model: the model of the photospheric flux
// grid nearest to the star (PHOFLUX) and the Hopf parameters of the grey
// temperature law from their built-in grid (HOPFPM, MHOPFG).
#pragma once

#include "core/array.hpp"
#include "core/output_channel.hpp"

namespace nlte {

// The grid model nearest in TEFF (the lower on a tie) and then in log g
// among the models of that TEFF; MODEL is kept when it is not 0. Prints the
// number. A grid without a bracketing pair or without a model of the chosen
// TEFF stops.
void PHOFLUX(const core::Array1<double>& TEFFS, double TEFF, const core::Array1<double>& LOGGS, double LOGG,
             int& MODEL, int N, core::OutputChannel& out);

// One row of the Hopf-parameter grid.
struct HopfRow {
  double TEFF, LOGG, YHE, QINF, Q0, GAMMA;
};
inline constexpr int NHOPF = 75;
HopfRow hopf_row(int M);

// The row of the grid for the grid temperature T and log g LOGG (IH = 1
// for helium abundances up to 0.15, 2 above).
int MHOPFG(double T, double LOGG, int IH);

// The Hopf parameters for TEFF, LOGG and the helium abundance YHE:
// interpolated in TEFF between the rows of the grid temperatures around it,
// kept as given with OPTHOPF; printed in both cases.
struct HopfParameters {
  double QINFH, Q0H, GAMH;
};
HopfParameters HOPFPM(double TEFF, double LOGG, double YHE, HopfParameters given, bool OPTHOPF,
                      core::OutputChannel& out);

}  // namespace nlte
