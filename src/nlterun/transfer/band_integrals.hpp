// \brief What the sweep derives from the radiation field of one frequency
// (RADVAL): the radiation temperature at the outer boundary, the total
// emissivities, and with shock X-ray emission the outer luminosity and the
// band limits; after the sweep (RADVAL2) the band integrals of the outer
// luminosity and the rescaling of the shock emission to the prescribed
// X-ray luminosity.
#pragma once

#include <array>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/structure.hpp"

namespace nlte {

// The outer luminosity per frequency and its band integrals.
struct BandLuminosity {
  core::Array1<double> LUMNU{NFMAX};  // outer luminosity per unit frequency (erg/s/Hz)
  core::Array1<double> LUMNN{NFMAX};  // LUMNU / (h nu), in units of h: photons per second and Hz
  std::array<int, 3> IQUAN{1, 1, 1};  // H I ground edge, He II ground edge, last point not above 1.6e6 Kayser
  std::array<double, 3> BANDL{};      // photons H I..He II, photons from He II on, X-ray luminosity
  double XDEVIAT = 0.0;               // X-ray luminosity over the prescribed one, last computed
};

// One frequency of the sweep as RADVAL sees it.
struct RadvalCall {
  int K = 0, NTZ = 0, NITC = 1, NIT = 1, LASTIT = 0;
  bool OSHOCK = false, OSHOCK2 = false;
  double XLAM = 0.0;  // 1/FREQ(K), cm
};

// The radiation temperature whose Planck function equals J/W at wavelength
// XLAM (cm); 0 for J = 0. Stops for a negative or undefined J.
double outer_radiation_temperature(double XJ, double WDIL, double XLAM);

// The total emissivities of frequency K: ETAT = ETAF + sigma XJ(K, .) and
// ETAJ2 = ETAF + sigma XJ2(K, .), sigma = SCRF OPAF the scattering opacity.
void total_emissivities(int K, int NTZ, const RADFLD& rf, FrequencyColumns& cols);

// The outer luminosity and the band indices of frequency K, in the sweeps
// that keep them (see RADVAL); the indices carry from frequency to
// frequency, so the frequencies come in ascending order.
void band_luminosity(const RadvalCall& c, const FREQGRID& fg, const RADFLD& rf, const core::Array1<int>& NEFREQ,
                     const EdgeList& edges, const atomic::IONCAT& ioncat, double HLUMF, BandLuminosity& band);

// RADVAL at frequency K, the three parts above in one call: returns the radiation temperature of XJ(K, NTZ)
// over the dilution factor; fills ETAT = ETAF + sigma XJ(K, .) and ETAJ2 =
// ETAF + sigma XJ2(K, .) with sigma the scattering opacity. In phase 2 at
// the last sweep with OSHOCK, or outside iterations 3..9 with OSHOCK2, it
// stores the outer luminosity HLUMF XJ2(K, NTZ) and the band indices; the
// indices assume the frequencies in ascending order (IQUAN(3) ends as the
// last point not above 1.6e6 Kayser).
double RADVAL(const RadvalCall& c, const core::Array1<double>& WDIL, const FREQGRID& fg, const RADFLD& rf,
              FrequencyColumns& cols, const core::Array1<int>& NEFREQ, const EdgeList& edges,
              const atomic::IONCAT& ioncat, double HLUMF, BandLuminosity& band);

// The iteration as RADVAL2 sees it.
struct Radval2Call {
  int NF = 0, NITC = 1, NIT = 1, LASTIT = 0;
  bool OSHOCK = false, OSHOCK2 = false;
};

// RADVAL2 after the sweep: with OSHOCK2 in phase 2 outside iterations 3..9
// the X-ray luminosity above IQUAN(3) rescales FRAYM so that the next
// sweep's shock emission gives XRL; with OSHOCK in the last sweep of phase 2
// the band integrals are printed. WFREQ the integration weights of the grid.
void RADVAL2(const Radval2Call& c, const FREQGRID& fg, const core::Array1<double>& WFREQ, BandLuminosity& band,
             HYDPAR& hydpar, core::OutputChannel& out);

}  // namespace nlte
