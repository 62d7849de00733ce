// \brief The lower boundary of the formal solution: the table of the NLTE
// model's own emergent intensities (from memory in blocking mode, from
// "INPUT_FLUX" for the spectral windows), its two interpolation tables
// (FKURUCZ), the boundary intensity at any wavelength (XIPHOT) and the
// Planck function of a wavelength in Angstrom (BNUE2).
#pragma once

#include <filesystem>
#include <string_view>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "formal/model/blocks.hpp"

namespace formal {

// Planck intensity per unit frequency (erg cm^-2 s^-1 Hz^-1 sr^-1) at the
// wavelength lambda (Angstrom) and the temperature T (K).
double BNUE2(double lambda, double T);

// The boundary values the NLTE program holds at its sampling points: the
// sampling wavelengths XSAMP (Angstrom, ascending, NSAMP of them, the table
// starting at ISAMP1) and the two boundary quantities per table point, in
// descending wavelength.
struct SampledFluxes {
  int NSAMP = 0;
  int ISAMP1 = 1;
  const core::Array1<double>& XSAMP;
  const core::Array1<double>& FSVAL1;
  const core::Array1<double>& FSVAL2;
};

// The wavelength range of the spectrum (Angstrom).
struct WavelengthRange {
  double ANGSTMI = 0.0, ANGSTMA = 0.0;
};

// Blocking mode: the boundary table from the sampling points, in reverse
// (descending wavelength), NSAMP - ISAMP1 + 1 points; then the common
// preparation below. Prints the count and returns the table's range.
WavelengthRange boundary_from_sampling(const SampledFluxes& s, FORMCTL& ctl, FORMPAR& par, BoundaryTable& b,
                            core::OutputChannel& out);

// Window mode: the boundary table from "INPUT_FLUX" (a count, then per
// point an index, the wavelength in Angstrom and the two quantities), then
// the common preparation below.
void boundary_from_input_flux(const std::filesystem::path& path, FORMCTL& ctl, FORMPAR& par, BoundaryTable& b,
                              core::OutputChannel& out);

// The preparation both modes share: equal neighbouring wavelengths are
// separated by 1e-5 Angstrom so that the table descends strictly (a table
// that still does not stops the run), WLANG takes the wavelengths, and a
// value above 100 is a radiation temperature, replaced by its Planck
// intensity.
void prepare_boundary_table(const FORMCTL& ctl, BoundaryTable& b);

// The two interpolation tables in ascending wavelength (cm), as Eddington
// flux per unit wavelength, from the first boundary quantity (WAVEKUR,
// EMFLUX) and from the second (WLANG, BFLUX2 in place); the first non-zero
// point of the first table with its radiation temperature TRADMIN. The
// boundary selector NBMODEL is -3 (the NLTE fluxes); TEFF and LOGG are
// not used for it. Resets the search hint ILASTB.
void FKURUCZ(double TEFF, double LOGG, int NBMODEL, int NFC, const FORMCTL& ctl, const FORMPAR& par,
             BoundaryTable& b, core::OutputChannel& out);

// After FKURUCZ: sets FLXCORR = 1 and prints the point counts, the flux
// correction and the radiation temperatures of the second table.
void report_boundary(const FORMCTL& ctl, const FORMPAR& par, BoundaryTable& b, core::OutputChannel& out);

// The boundary intensity per unit frequency at AL (Angstrom): from the
// first table for TYPE "I", from the second for "C" and "P" (only the first
// letter counts), the Planck function at TRADMIN at and shortward of
// WLFIRST. ILASTB is the search start of the first-table lookup, moved by
// each one; the result does not depend on it.
double XIPHOT(const BoundaryTable& b, const FORMCTL& ctl, const FORMPAR& par, double AL, std::string_view TYPE,
              int& ILASTB);

}  // namespace formal
