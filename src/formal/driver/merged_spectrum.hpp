// \brief The merged spectrum of a run ("MERGESPEC"): the low-resolution
// emergent flux of the NLTE model with the high-resolution spectrum of the
// spectral windows put in its place, renormalised to the star's flux.
#pragma once

#include <filesystem>

#include "core/array.hpp"
#include "core/output_channel.hpp"

namespace formal {

inline constexpr int NFMAX_FLUX = 4375;  // rows of a flux block of "HNU_FLUX"

// MERGESPEC. Reads the last flux block (and the depth table of the block
// before it) from `hnu_flux`, replaces the block's rows from WAVEL(1) to
// WAVEL(NFACT) (Angstrom, ascending) by the window points with the absolute
// flux FLUXN times the block's continuum interpolated there, scales both
// flux columns so that their frequency integral is the block's HSTAR, and
// writes `mergespec`. When the block has no row bluer than the window, prints
// one line saying so and writes nothing. Window points redder than the
// block's reddest row take that row's continuum. Stops: `hnu_flux` missing,
// cut inside a block, unreadable, or with a block larger than its tables
// (message naming the file); "MERGESPEC: CANNOT WRITE MERGESPEC".
void MERGESPEC(const std::filesystem::path& hnu_flux, const std::filesystem::path& mergespec,
               const core::Array1<double>& WAVEL, const core::Array1<double>& FLUXN, int NFACT,
               core::OutputChannel& out);

}  // namespace formal
