// \brief The continuum frequency grid (FREGRID) with its helpers: the
// working grid of fixed points, edge points, gap rules and tail (FRESTEP),
// the merge with the input-flux wavelengths (FREBIG), the band limits
// (FREPNO), the Planck prefactors, the convergence index and the
// integration weights.
#pragma once

#include <array>
#include <string>

#include "atomic/atomic_blocks.hpp"
#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/xray/xray_services.hpp"

namespace nlte {

// The 13 fixed points of the working grid (Kayser).
inline constexpr std::array<double, 13> FIXED_POINTS = {0.166666667, 0.5,      8.333333333, 100.0,    166.66667,
                                                        400.0,       833.33333, 2000.0,      2857.0,   12186.205,
                                                        27418.67,    35009.78,  48756.7};

// Appends START + i INC STEP, i = I1..I2, as working point NW with label K
// (NW then advances), but only a value strictly above the last point
// FREQW(NW-1); anything else is dropped. Stops when the working grid is
// full.
void FRESTEP(int I1, int I2, int INC, int K, double START, double STEP, int& NW, FGRIDOUT& g);

// The first grid index j with 1e8/FREQ(j) < WLIM (Angstrom): FLIM becomes
// FREQ(j-1) (FREQ(1) when j = 1) and stays as it was when there is no such
// point. In iteration 1 it prints WLIM, j-1 and the wavelength of FLIM.
void FREPNO(int NIT, double WLIM, double& FLIM, const FREQGRID& fg, core::OutputChannel& out);

// Merges the working grid FREQW(1..NF) with the input-flux wavelengths
// WAVEKUR (cm, ascending) into FREQ and NEFREQ: a flux point within 3
// Angstrom of the next working point is skipped together with the flux
// points below that point, one within 3 Angstrom of the last point written
// or longward of 50000 Angstrom is dropped, the others take the label of the
// working point that follows them. NF becomes the merged count; a merge
// beyond NFMAX points stops.
void FREBIG(const core::Array1<double>& WAVEKUR, int M, FREQGRID& fg, GRIDLAB& lab, const FGRIDOUT& g);

// The iteration quantities that the grid reads.
struct GridIteration {
  int NITC = 1;  // iteration phase
  int NIT = 1;   // iteration in the phase
  std::array<int, 2> IONCONV{};          // ion of the convergence edge per phase
  std::array<std::string, 2> CONVEL{};   // its element symbol per phase
};

// The options and the star that the grid reads.
struct GridOptions {
  const MODOPT& modopt;      // ITBLOCK
  const IterationFlags& flags;  // BLKON
  const OPTSEL& optsel;      // OPTFBIG
  const SHOCKPAR& shockpar;  // OSHOCK, OSHOCK2
  int NTZ = 0;
  double TEFF = 0.0;
};

// Builds the grid of the sorted edge list: working grid, merge with the
// input-flux wavelengths (OPTFBIG), the shock frequencies (phase 2 with
// OSHOCK2, through `xray`; without them such a model stops), the sampling
// points (BLKON, or phase 2 of the first blocking pass with ITBLOCK > 0),
// FRQLIM, BNU3, the convergence index and the weights WFREQ. Clears the
// line tables of COMLB4 and the sampling marks first.
void FREGRID(const GridIteration& it, const EdgeList& edges, const GridOptions& opt, const BLKSAMP& blksamp,
             const atomic::FLUXTAB& fluxtab, const XrayServices* xray, GridBlocks& grid, core::OutputChannel& out);

}  // namespace nlte
