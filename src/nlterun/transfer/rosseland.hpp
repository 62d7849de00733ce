// \brief The Rosseland depth scales at the end of a continuum sweep, the
// depth points of the photosphere on them, the photospheric radius and the
// flux-correction factor of the inner boundary (TAUROSC).
#pragma once

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

// The (1/r)^2-weighted Rosseland depth of the iteration and the depth points
// where it passes 0.15, 0.6667 and 5.
struct RosselandScale {
  core::Array1<double> TAUQ{NDMAX};
  int NT75 = 1, NT23 = 1, NT50 = 1;
};

// What the run keeps of it: the flux-correction factor of the inner
// boundary and the radius at TAUQ = 0.6667.
struct FluxCorrection {
  double FLUXCORR = 1.0;
  double R23 = 1.0;
};

struct RosselandInput {
  int NTZ = 0;
  const core::Array1<double>& R;  // stellar radii, rising with L
  const core::Array1<double>& T;
  const core::Array1<double>& RSUMD;
  double RSUMSN = 0.0;
  double HSTAR = 0.0, TEFF = 0.0, LOGG = 0.0;
  int NITB = 0, NIT = 0, LASTIT = 0, ITBLOCK = 25, IBSN = 0;
  bool OPTCORR = true, OPTBL1 = false, LASTBP = false;
};

// TAUROSC: RSUMI becomes the Rosseland mean opacity; TAUROS and the scale
// are integrated inward; returns true when the factor is due in the file
// "FLUXCORR" (final iteration of the phase in the last blocking pass),
// which the caller writes.
bool TAUROSC(const RosselandInput& in, core::Array1<double>& RSUMI, SAMPOPA& sampopa, RosselandScale& scale,
             FluxCorrection& fc, core::OutputChannel& out);

}  // namespace nlte
