// \brief The X-ray emissivity of the shocked wind gas added to the continuum
// emissivity of the depth points of the shock zone (ETASHM).
#pragma once

#include "core/array.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/grid/continuum_opacity.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"
#include "nlterun/xray/xray_services.hpp"

namespace nlte {

// The innermost depth of the shock zone for a new grid, from the first
// point i0 >= 2 outside RMIN (radii RG in stellar radii): 2 when i0 = 2, the
// point below i0 when it lies within the factor f = (RMIN + 1)/2 of RMIN and
// i0 does not, else i0. Stops with "RMIN-SHOCK OR RADIUS GRID WRONG!" when no
// point lies outside RMIN.
int shock_zone_start(const HYDPAR& hydpar, const core::Array1<double>& RG, int NTZ);

// The shock's part of one frequency and what it reads.
struct ShockEmissionInputs {
  const HYDPAR& hydpar;       // ALPHA, L0, DMIN, D, ETAR, FRAYM
  const SHOCKPAR& shockpar;   // ISHK, OSHOCK2
  const XrayServices* xray;   // the detailed spectra (OSHOCK2)
  double RSTAR = 0.0;
  int NSH = 2;                // innermost depth of the zone (shock_zone_start)
  bool EDGNEW = false;        // the grid is new in this sweep
  int NIT = 1;
};

// At frequency IFR (res.WLCM(IFR) = 1/nu): with a new grid the frequency
// shape of the simple model in ETASH(1, IFR); for L = NSH..ISHK the shock
// emissivity ETASH(L, IFR) (times RSTAR), from the simple model with a new
// grid, or from the detailed spectra interpolated linearly in frequency
// (OSHOCK2; with a new grid and in iterations up to 3 and from 11 on),
// otherwise as stored; its ratio SHRAT(L) to the continuum emissivity before
// it (9.9e198 where that is not above 1e-199), and adds it to ETAC and ETAF
// of the frequency. OSHOCK2 without the X-ray data stops.
void ETASHM(int IFR, const ShockEmissionInputs& in, ContinuumOpacity& res, core::Array2<double>& ETASH,
            core::Array1<double>& SHRAT);

}  // namespace nlte
