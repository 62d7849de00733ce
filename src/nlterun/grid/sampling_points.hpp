// \brief The sampling points of the line blocking on the continuum grid
// (FRESAMP): the sampling wavelengths, their merge into the grid and the
// line opacity and emissivity carried onto it.
#pragma once

#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

// On the first call builds the NSAMP sampling wavelengths XSAMP, each in the
// middle of one of NSAMP equal cells of WAVBLUE..WAVRED (in ln(wavelength)
// with OPTLOGS), and the sampling grid SLSTART, SLSTEP, SLLAST, SLFIRST of SAMPIDX. Every call merges
// their wavenumbers into the grid (a sampling point equal to a grid point
// goes 1e-8 Kayser below it and takes the label of the point that follows
// it), marks KSAMP and IXSAMP, brackets the sampling range by NSFIRST and
// NSLAST, and fills CHILB, ETALB at the sampling points from OPAS1, OPAS2 and
// at the old points between them by linear interpolation in wavenumber, from
// the sampling points on the old point's own side of the ionisation edges
// (same label NEFREQ) only: one such neighbour gives its values unchanged,
// none gives no line values.
// Stops when the merged grid would exceed NFMAX points or NSAMP exceeds
// NSAMPMAX.
void FRESAMP(int NTZ, const BLKSAMP& blksamp, SAMPOPA& sampopa, FREQGRID& fg, GRIDLAB& lab, SAMPIDX& sampidx,
             COMLB4& comlb4);

}  // namespace nlte
