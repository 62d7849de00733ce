// \brief Line emission of one element of the shock plasma at one temperature
// and electron density (SINGLE): its ionisation balance, the collisional and
// dielectronic emissivity of every line, and the helium- and hydrogen-like
// stages in detail.
#pragma once

#include "core/array.hpp"
#include "nlterun/xray/blocks.hpp"
#include "nlterun/xray/iso_sequences.hpp"

namespace nlte::xray {

// Which stage (LION) and which line of that stage (LNUM) every line slot of
// every element is; element index first.
struct LineIdentity {
  core::Array2<int> LION{NXEL, NXLINE};
  core::Array2<int> LNUM{NXEL, NXLINE};
};

// Element NE (1..12) at temperature T [K] and electron density DENE
// [cm^-3]: sets ABCUR, fills CONC, RATION, RATREC and FMET through the
// balance, EMIS of every line (EMIS must be cleared by the caller) and the
// identities of its lines, and adds the two-photon continuum of the iso-
// sequence stages to `bins` when NBIN > 0. `el` holds the element's atomic
// data (restore_element) and HRATIO, FHE1, FHE2.
void SINGLE(double T, double DENE, int NE, bool SKIPBAL, LineIdentity& ids, bool METAON, bool CTON,
            const TwoPhotonBins& bins, XRAYDAT& xr, ELEMDAT& el);

}  // namespace nlte::xray
