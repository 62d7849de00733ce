// \brief The continuum frequency grid of the grey-temperature program: the
// bound-free edges in increasing wavenumber (ORDER), the grid that resolves
// every edge from both sides and ends with the flux table's short
// wavelengths (FREGRID with FRESTEP and FREBIG), and its integration
// weights in Hz.
#pragma once

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "radtherm/blocks.hpp"

namespace radtherm {

// The edges of the stages chosen at the first depth point, five level slots
// per entry (slots without a level left out), sorted by wavenumber with
// their populations; sets GRIDNEW in the first pass (ITER = 1) and whenever
// the list of edge stages differs from the one the grid was built for.
void ORDER(int ITER, const SELECT& sel, EDGELIST& edges, FREQGRID& grid);

// The grid (in Kayser) with its marks IPOS from the sorted edges and the
// flux-table wavelengths WLFLUX (cm, increasing), and the wavenumbers at
// 10000 and 2000 Angstrom, printed on `out` in the first pass. Fewer than
// two edges stop.
void FREGRID(int ITER, const EDGELIST& edges, const core::Array1<double>& WLFLUX, FREQGRID& grid,
             core::OutputChannel& out);

// The integration weights WNU (Hz) of the grid, Newton-Cotes over blocks of
// equal step measured to 1e-5.
void grid_weights(FREQGRID& grid);

}  // namespace radtherm
