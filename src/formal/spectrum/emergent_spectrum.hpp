// \brief What the two passes over the grid leave: the continuum moments
// kept in the radiation-field arrays, the emergent flux with lines and its
// ratio to the continuum, and in blocking mode the blocking factors of
// every point.
#pragma once

#include <vector>

#include "core/array.hpp"
#include "formal/model/blocks.hpp"
#include "formal/spectrum/ray_integration.hpp"
#include "nltedata/blocks.hpp"

namespace formal {

// After the continuum pass: XJ(K, L) = J(L) and XH(K, L) = H+(L) - H-(L) of
// point K at every formal depth L (blocking mode), at L = 1 only (window
// mode).
void store_continuum(const std::vector<PointResult>& cont, bool OPTBLOCK, core::Array2<double>& XJ,
                     core::Array2<double>& XH);

// The emergent spectrum of the line pass, per grid point K (index K - 1):
// HTOT the Eddington flux with lines, HCONT = XH(K, 1) that of the
// continuum pass, FNORM = HTOT / HCONT. A continuum flux of zero stops the
// run (the normalised flux would be undefined).
struct EmergentSpectrum {
  std::vector<double> HTOT, HCONT, FNORM;
};
EmergentSpectrum emergent_spectrum(const std::vector<PointResult>& line, const core::Array2<double>& XH);

// Blocking mode, after the line pass: BLFACTOR of every point with its
// line-pass moments, against the continuum moments in XJ, XH; for a
// nebula (OPTNEB) with the central ray's intensity as the star's disk.
void blocking_factors(const std::vector<PointResult>& line, int NTZ, const nlte::HYDGRID& hyd,
                      const core::Array2<double>& XJ, const core::Array2<double>& XH, KeptArrays& kept,
                      bool OPTNEB = false);

}  // namespace formal
