// \brief The temperature correction after a continuum sweep (TFIT): a grey
// spherical law, the Hopf law with its parameters steered by the flux ratio,
// a modified grey law of the wind, or the thermal balance of heating and
// cooling (HCTEMP); the refresh of the temperature-dependent depth factors
// and the table of the new temperatures.
#pragma once

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"
#include "nlterun/rates/thermal_sums.hpp"
#include "nlterun/transfer/rosseland.hpp"

namespace nlte {

// What TFIT keeps over the run.
struct TemperatureMemory {
  int TFCOUNT = 1;  // active calls
  int IDX10 = 0;    // start of the thermal-balance zone found in blocking pass 10
};

// The iteration and the model as TFIT reads them.
struct TfitInput {
  int NTZ = 0;
  const RosselandScale& scale;
  const core::Array1<double>& TAUROS;
  const core::Array1<double>& LLCORE;
  const core::Array1<double>& WDIL;
  const core::Array1<double>& HYDN;
  const core::Array1<double>& HEATSUM;  // total heating per depth of the iteration
  const core::Array1<double>& COOLSUM;  // total cooling per depth
  double TEFF = 0.0;
  double RSTAR = 0.0;  // solar radii: above 500 a supernova, whose flux steers no Hopf law
  double MDOT = 0.0, TALPHA = 0.0;
  double IONPOT11 = 0.0;  // hydrogen's ionisation energy (Kayser)
  int NITB = 0, NITC = 1, NIT = 0, LASTIT = 0, ITBLOCK = 25;
  bool LASTBP = false, OPTBLOCK = false, OPTLUM = true;
};

// The total heating and cooling rates per depth of one iteration: free-free
// plus, over all elements, the bound-free and the collisional rates. The
// temperature derivatives are no rates of their own and stay out.
struct HeatingCooling {
  core::Array1<double> HEATSUM{NDMAX};
  core::Array1<double> COOLSUM{NDMAX};
};
HeatingCooling thermal_sums(int NTZ, const core::Array2<double>& accdepth, const core::Array3<double>& accelement);

// The thermal-balance temperature and the net rate in per cent (HCTEMP).
struct ThermalBalance {
  core::Array1<double> TRATE{NDMAX};
  core::Array1<double> NETR{NDMAX};
};
ThermalBalance HCTEMP(int NTZ, double TEFF, const core::Array1<double>& T, const core::Array1<double>& HEATSUM,
                      const core::Array1<double>& COOLSUM);

// What one TFIT call leaves its caller to do.
struct TfitResult {
  bool flux_file = false;  // the flux file "HNU_FLUX" is due
  // The correction moved the temperature at some depth, so the LTE start
  // ionisation is due for the new temperatures.
  bool new_ionisation = false;
};

// TFIT. Corrects the run's temperature T in the iterations with TCCALL, sets
// TCHANGED (and TCONV with the thermal balance), updates the Hopf parameters and
// refreshes HCKT and the DEPCON factors. Hopf-parameter updates need a flux
// ratio: without OPTLUM they are not made. Stop: " TFIT: WRONG ITEMP HAS
// BEEN CHOSEN!".
TfitResult TFIT(const TfitInput& in, const Options& opt, RunState& run, bool& TCONV, TemperatureMemory& mem, STARCON& starcon,
                DEPCON& depcon, core::OutputChannel& out);

}  // namespace nlte
