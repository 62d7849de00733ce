// \brief Flux conservation after a continuum sweep (FLUXTEST): the
// luminosity per radius over the core luminosity in three bands, the moment
// integral of the flux, the emergent table, the renormalisation and the
// removal of negative flux in the last pass; and the flux-weighted and
// Rosseland mean opacities (FLUXMEAN per frequency, OPAFLUX after the sweep).
#pragma once

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"

namespace nlte {

// The radiation field of the sweep (frequency index first).
struct SweepField {
  core::Array2<double>& XH;     // Eddington flux
  const core::Array2<double>& XJ2;  // mean intensity
  core::Array2<double>& XJ;     // work table; left holding the moment ratio
  core::Array1<double>& XHOUT;  // flux at the outer grid point
  const core::Array2<double>& S;    // total source function (depth, frequency)
  const core::Array2<double>& CHI;  // total extinction per cm (depth, frequency)
};

struct FluxTestInput {
  int NTZ = 0;
  const core::Array1<double>& R;       // stellar radii
  const core::Array1<double>& MUSTAR;
  double RSTAR = 0.0;                  // cm
  double HSTAR = 0.0;
  const FREQGRID& fg;
  const core::Array1<double>& WFREQ;
  int NSFIRST = 0;
  const core::Array1<int>& IXSAMP;
  int KJCT1 = 1;
  int NT23 = 1;
  int NITB = 0, NITC = 1, NIT = 0, LASTIT = 0, ITBLOCK = 25;
  bool LASTBP = false, OPTNEGH = false, OPTBLOCK = false;
};

// What FLUXTEST keeps between calls and leaves for the temperature correction.
struct FluxTestState {
  core::Array1<double> LLCORE{NDMAX};  // luminosity over core luminosity per depth
  core::Array1<double> LLSAVE{NDMAX};  // LLCORE of the last call before dynamic blocking
  bool ICOUNT = false;                 // the flux has been renormalised for the last pass
};

void FLUXTEST(const FluxTestInput& in, SweepField& f, FluxTestState& st, core::OutputChannel& out);

// The four sums of the mean opacities per depth.
struct MeanOpacitySums {
  core::Array1<double> SUMHK{NDMAX}, SUMH{NDMAX}, SUMDR{NDMAX}, SUMD{NDMAX};
};

// FLUXMEAN: frequency IF's contribution, stored by the caller per
// frequency or added in frequency order; w the frequency's weight, DBDT the
// weighted Planck derivative per depth.
void FLUXMEAN(double w, int IF, int NTZ, const core::Array2<double>& XH, const core::Array1<double>& KAPC,
              const core::Array1<double>& OPAES, const core::Array1<double>& DBDT, MeanOpacitySums& sums);

// OPAFLUX: the flux means of the true absorption and of the total
// extinction, and the Rosseland mean, into SAMPOPA.
void OPAFLUX(int NTZ, const core::Array1<double>& OPAES, const MeanOpacitySums& sums, SAMPOPA& sampopa);

}  // namespace nlte
