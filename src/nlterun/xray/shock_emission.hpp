// \brief The X-ray emissivity of the shocked wind (CALETAS): per depth point
// of the shock zone the plasma spectrum at the shock temperature, lines and
// continuum on the shock frequency points, as XETA [erg cm^-3 s^-1 Hz^-1
// sr^-1], and the band emissivity of the outermost point that normalises it.
#pragma once

#include "core/output_channel.hpp"
#include "nlterun/xray/blocks.hpp"
#include "nlterun/xray/plasma_spectrum.hpp"
#include "nlterun/xray/shock_frequencies.hpp"

namespace nlte::xray {

// Builds the shock frequency points, sets the energy grid, fills XETA(.,L)
// for the depth points of the zone (the others stay zero) and converts FSH to
// Kayser. XNORM receives the emissivity of the outermost point integrated
// over 200..4000 eV [erg cm^-3 s^-1 sr^-1]; when that point is outside the
// zone XNORM keeps its value. The caller divides by XNORM, so a normalisation
// that is not positive and finite stops the run here.
void CALETAS(const ShockZone& zone, const ShockAbundances& ab, double& XNORM, XRAYDAT& xr, SpectrumWork& w,
             core::OutputChannel& out);

}  // namespace nlte::xray
