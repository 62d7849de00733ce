// \brief The input-flux grids "EMTFLUX" and "EMTFLUX_SN" (direct access,
// records of 684 doubles): the parameter record 61 and one model record.
#pragma once

#include <string>
#include <string_view>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "fortio/io_status.hpp"

namespace atomic {

inline constexpr std::size_t FLUX_RECORD_BYTES = 1368 * 4;
inline constexpr long FLUX_PARAMETER_RECORD = 61;

// Parameters of the grid: wavelengths (cm) and, per model, TEFF and log g
// (epoch in days for the supernova grid).
struct FluxGridParameters {
  core::Array1<double> WAVEKUR{NFLUXW};
  core::Array1<double> TEFFS{NFLUXMOD};
  core::Array1<double> LOGGS{NFLUXMOD};
};

// ABDIR + "EmKurFlux-Bin-Source/EMTFLUX", or "EMTFLUX_SN" for supernovae.
std::string flux_grid_path(std::string_view ABDIR, bool supernova);

// Reads record 61. A missing file stops; a record that cannot be read
// returns its positive status (slot IOS(4)).
fortio::IoStatus read_flux_grid_parameters(const std::string& path, FluxGridParameters& grid);

// Reads record MODEL (1..60) into FLUXKUR1 and FLUXKUR2 and copies the
// wavelengths of the grid into WAVEKUR. A missing file or a model number
// outside 1..60 stops; a record that cannot be read returns its positive
// status (slot IOS(5)).
fortio::IoStatus read_flux_model(const std::string& path, int MODEL, const FluxGridParameters& grid,
                                 FLUXTAB& fluxtab);

// The line-list header "Line-List-Bin-Source/nl3info" (I8,I4,I8): NLINES,
// NBLK, NLAST. A missing, short or malformed file, or counts that do not
// add up (NLINES = 50000 NBLK + NLAST, 0 <= NLAST <= 50000), stop.
void read_nl3info(std::string_view ABDIR, FLUXTAB& fluxtab);

}  // namespace atomic
