// \brief The continuum opacity and emissivity of the transfer sweep at every
// frequency and depth (OPACITY): bound-free absorption and emission of the
// edges below each frequency, free-free with Hummer's Gaunt factors
// (GFFINIT, GFF, GFREE), Thomson scattering, the first-pass blocking
// estimate and the sampled line blocking; with the temperature derivatives,
// the Rosseland sums and the free-free heating and cooling of the sweep.
#pragma once

#include <array>
#include <functional>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"

namespace nlte {

// The Planck function per unit frequency at wavelength WL (cm) and
// temperature T: 3.9724e-16 / (WL^3 (exp(C2/(WL T)) - 1)).
double EDDPLA(double WL, double T);

// Free-free Gaunt factor (without Z^2) at X (Hz) and temperature T for
// charge Z, from the coefficients GFFC and offset GFFX of the depth's fit:
// Hummer's series inside |y| <= 2; outside it 9.77 + 1.26 log10(T^1.5/(X Z))
// below 5e12 Hz and GFREE above; GFREE alone when GFFX = 100.
double GFF(double X, double T, double Z, double GFFX, const std::array<double, 8>& GFFC);

// GFFINIT for the charges 1..8 at depth points 1..NTZ.
void gaunt_setup(const core::Array1<double>& T, int NTZ, OpacityMemory& mem);

// What the opacity reads: the grid, the edges, the free-free list, the depth
// factors and the mean intensity of the last transfer (frequency, depth;
// read with TCCALL for the free-free heating).
struct OpacityInputs {
  const FREQGRID& freqgrid;
  const FGRIDOUT& fgridout;
  const GRIDLAB& gridlab;
  const COMLB4& comlb4;
  const EdgeList& edges;
  const FreeFreeList& ff;
  const TransferDepthGrid& depthgrid;  // FFF, OPAES, FBL1
  const core::Array1<double>& T;
  const core::Array1<double>& HCKT;
  const DEPCON& depcon;                // HCKT2, T15, RKT2
  const core::Array2<double>& XJ2;
};

// The switches and scalars of the sweep. EMINT gives the photospheric input
// flux at a wavelength (cm); with IBSN = 2 or 3, SNWIN answers whether
// frequency IFR lies in the supernova blocking window: it is asked once per
// frequency, in ascending order, once that frequency's opacities are
// complete (the window routines follow the blocked opacity at the innermost
// point from frequency to frequency). OPASNR is SOPASN times the Rosseland
// mean opacity of the previous sweep (0 before the first).
struct OpacityControl {
  const MODOPT& modopt;
  const IterationFlags& flags;  // BLKON, TCCALL, TCHANGED, OPT6
  const OPTSEL& optsel;   // OAUGER
  const BLKSAMP& blksamp; // WAVRED
  int NTZ = 0;
  int NITC = 1;
  int NIT = 1;
  int LCONV = 1;
  double RSTAR = 0.0;
  double OPASNR = 0.0;
  std::function<double(double)> EMINT;
  std::function<bool(int IFR)> SNWIN;
  // The caller's own work on frequency IFR once its OPAF is set, run in
  // that frequency's item of the parallel loop: it may touch only what
  // belongs to IFR.
  std::function<void(int IFR)> opacity_ready;
};

// The continuum of one sweep, (depth, frequency): extinction CHIC and
// emissivity ETAC times RSTAR and the scattering fraction SCATC with the
// blocking terms; OPAF, ETAF, SCAF the same before them; the true absorption
// KAPC (cm^-1); DBDT the Planck derivative times the frequency weight; DSDT
// the derivative of the thermal source function; per frequency WLCM = 1/nu
// (cm), the input flux FIN of the blocking estimate (0 where not used) and
// SNRAT = KAPC/OPAES at the innermost point (supernova mode).
struct ContinuumOpacity {
  core::Array2<double> CHIC{NDMAX, NFMAX}, ETAC{NDMAX, NFMAX}, SCATC{NDMAX, NFMAX};
  core::Array2<double> OPAF{NDMAX, NFMAX}, ETAF{NDMAX, NFMAX}, SCAF{NDMAX, NFMAX};
  core::Array2<double> KAPC{NDMAX, NFMAX}, DBDT{NDMAX, NFMAX}, DSDT{NDMAX, NFMAX};
  core::Array1<double> WLCM{NFMAX}, FIN{NFMAX}, SNRAT{NFMAX};
};

// The Rosseland sums of the sweep, added to in frequency order.
struct RosselandSums {
  core::Array1<double>& RSUMI;
  core::Array1<double>& RSUMD;
  double& RSUMSN;
};

// The free-free heating and cooling and their temperature derivatives per
// depth, added to with TCCALL.
struct FreeFreeHeating {
  core::Array1<double>& HEATFF;
  core::Array1<double>& COOLFF;
  core::Array1<double>& DHEATFF;
  core::Array1<double>& DCOOLFF;
};

// The opacity at every frequency 1..NF and depth 1..NTZ. The continuum of
// each frequency is independent and runs in the parallel loop; the blocking
// estimate follows the frequencies in order (each factor depends on the last
// one computed), and the sums are added in frequency order after the loop,
// so the result does not depend on the number of threads. Hummer's
// coefficients are renewed first in iteration 1 of phase 1, at iteration
// KILL4 with OPT6, and after a temperature change. Stops when a quantity has
// no finite value, when the blocking estimate has no input flux, or when
// the supernova window is needed and not given.
void OPACITY(const OpacityInputs& in, const OpacityControl& ctl, OpacityMemory& mem, ContinuumOpacity& res,
             const RosselandSums& sums, const FreeFreeHeating& heat, core::OutputChannel& out);

}  // namespace nlte
