// \brief The blocking factors of one wavelength point (BLFACTOR): from the
// angle moments of the line-blanketed field, the four coefficient tables
// that describe it against the geometric dilution of the stellar disk, and
// the ratios of the line-blanketed to the continuum-only J and H.
#pragma once

#include "core/array.hpp"
#include "formal/model/blocks.hpp"
#include "nltedata/blocks.hpp"

namespace formal {

// The moments of the line-blanketed field at one wavelength point, per
// formal depth (1 = outermost): J, H = H+ - H-, K = K+ + K-, N = N+ - N-;
// in a nebula also IC, the central ray's outward intensity.
struct FieldMoments {
  const core::Array1<double>& MJ;
  const core::Array1<double>& MH;
  const core::Array1<double>& MK;
  const core::Array1<double>& MN;
  const core::Array1<double>* IC = nullptr;
};

// Grid point j of NFBL: writes column NFBL + 1 - j of BFC1..BFC4 (NLTE
// depth order, row L = NTZ + 1 - d for formal depth d) and row NFBL + 1 - j
// of CORRJ and CORRH, and the continuum mean intensity CORRJ refers to into
// the same row of CONTJ. XJ, XH hold the continuum-only moments of the grid
// points at formal depths. Depths L <= NJSCAT where the stellar disk still
// fills more than one per cent of the sky (W > 0.01) are described with the
// disk's dilution moments; the outer ones, and every depth of a nebula whose
// star is too small on its sky for that, as a field beamed radially. Given
// IC (a nebula), those depths take the star's disk at the central ray's
// intensity and a diffuse sky that carries the rest of J and H
// (nlte::nebula_field_laws), as the continuum transfer does. A continuum
// flux that is not positive gives CORRH = 0; a continuum mean intensity
// that is not positive stops the run.
void BLFACTOR(int j, const FieldMoments& m, int NFBL, int NTZ, const nlte::HYDGRID& hyd,
              const core::Array2<double>& XJ, const core::Array2<double>& XH, KeptArrays& kept);

}  // namespace formal
