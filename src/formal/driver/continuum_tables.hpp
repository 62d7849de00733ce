// \brief The continuum of the NLTE model on its own wavelengths as the
// formal solution reads it (from the NLTE program's memory in blocking mode,
// from "OPASEQ" for the windows), in formal depth order and ascending
// wavelength, and the optical depth of the atmosphere's bottom that decides
// the inner boundary condition.
#pragma once

#include <filesystem>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "formal/model/blocks.hpp"
#include "formal/model/continuum_opacity.hpp"
#include "nltedata/blocks.hpp"

namespace formal {

// Opacity, emissivity and the continuum pass's emissivity per formal depth
// and continuum point (ascending wavelength), the bottom opacity and the
// supernova opacity ratio per point; NOPAC points.
struct FormalContinuum {
  int NOPAC = 0;
  core::Array2<double> COPAC{NDMAX, NFLXMAX}, CEMIS{NDMAX, NFLXMAX}, CEMISC{NDMAX, NFLXMAX};
  core::Array1<double> COPBOT{NFLXMAX}, OPRATIO{NFLXMAX};
  ContinuumTables tables() const { return {COPAC, CEMIS, CEMISC, COPBOT, OPRATIO}; }
};

// Blocking mode: the NLTE program's tables of its sampling points (column i
// at the boundary table's point i, descending wavelength; depth 1 the
// innermost point), read in reverse order without changing them, so that
// two blocking calls in a row see the same data. WOPAC of `b` becomes the
// boundary wavelengths in ascending order.
void continuum_from_memory(const nlte::COMLB4& comlb4, int NOPAC, BoundaryTable& b, FormalContinuum& c);

// Window mode: "OPASEQ" (the depth count, which must be 41, the point
// count, at most NFLXMAX and equal to NFLXIN, then per point in descending
// wavelength the wavelength in cm, the opacity, the two emissivities per
// depth from the innermost point out, and the bottom opacity). Stops:
// "NXOPAC.NE.NX", "NFOPAC.GT.IX1", "NFOPAC.NE.NFC", and a missing, short or
// damaged file (message naming it).
void continuum_from_opaseq(const std::filesystem::path& path, int NFLXIN, BoundaryTable& b, FormalContinuum& c,
                           core::OutputChannel& out);

// The supernova opacity ratio of the NLTE program's last continuum sweep:
// per sweep frequency FREQ(i), i = 1..NF (Kayser, ascending), the true
// absorption over the electron scattering at the innermost point.
struct SweepOpacityRatio {
  const core::Array1<double>& FREQ;
  const core::Array1<double>& SNRAT;
  int NF = 0;
};

// OPRATIO of `c` at the continuum wavelengths WOPAC(1..c.NOPAC) (Angstrom,
// ascending, so in the reverse order of the sweep's frequencies): the
// sweep's ratio at the same wavelength (within 1e-6 relative), between two
// sweep points a power law in wavelength through their ratios, beyond the
// sweep's ends its end value.
void ratio_on_continuum(const SweepOpacityRatio& s, const core::Array1<double>& WOPAC, FormalContinuum& c);

// The continuum optical depth of the whole atmosphere along the radius at
// the continuum point IOPAC (the first at or beyond 10000 Angstrom, the last
// point when none is): RR(1) chi(1) for the wind outside the outermost
// point (an opacity falling as r^-2), and per layer the opacity a power law
// in radius between its two depths. A non-positive opacity stops the run.
struct BottomDepth {
  int IOPAC = 0;
  double tau = 0.0;
};
BottomDepth bottom_optical_depth(const core::Array1<double>& RR, const FormalContinuum& c,
                                 const core::Array1<double>& WOPAC);

// Reports the bottom optical depth and chooses the inner boundary: the
// diffusion approximation when it is at least 1 (returns true), else the
// NLTE model's emergent intensities.
bool choose_inner_boundary(const BottomDepth& d, const core::Array1<double>& WOPAC, core::OutputChannel& out);

}  // namespace formal
