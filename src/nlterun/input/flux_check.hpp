// \brief The check of the photospheric input flux (KURMOD): its integral
// against the star's flux, the radiation temperature per wavelength, black
// bodies of given radiation temperatures in three windows below the Lyman
// edge, the slopes of the flux that results and the change of its integral.
#pragma once

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/input/structure.hpp"

namespace nlte {

// The three windows: up to WAV1, WAV2 and WAV3 (Angstrom), each with its
// radiation temperature TRM (K; 0 keeps the model's).
struct FluxWindows {
  double WAV1, WAV2, WAV3;
  double TRM1, TRM2, TRM3;
};

// Changes FLUXKUR1 in the windows, sets FLUXKUR2 to the slopes and, with
// MODSCKM = 1, TEFFS(MODEL) to the temperature of the changed flux; prints
// the table below WAV3 + 500 Angstrom and the flux ratios.
void KURMOD(const FluxWindows& win, core::Array1<double>& TEFFS, int MODEL, int MODSCKM, const STARCON& starcon,
            atomic::FLUXTAB& fluxtab, core::OutputChannel& out);

}  // namespace nlte
