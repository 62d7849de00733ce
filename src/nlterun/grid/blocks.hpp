// \brief The blocks of the continuum frequency grid and the opacities: the
// grid's working grid and weights (FGRIDOUT), the edge labels of the grid
// points, the sampling points of the line blocking (SAMPIDX, SAMPOPA), the
// sorted edge list and the slot tables it is gathered from, the free-free
// list, the depth grid of the transfer and what the opacity and the shock
// emissivity keep between calls, and the radiation field of the continuum
// transfer. The grid itself (FREQGRID) and the line tables on it (COMLB4),
// which the formal solution reads too, sit in nltedata/blocks.hpp.
// Per-depth arrays have the depth index first.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "nltedata/blocks.hpp"
#include "nlterun/files/restart_files.hpp"
#include "nlterun/grid/sampling_window_index.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

inline constexpr int NFWMAX = 2833;   // points of the working grid
inline constexpr int NSLOTMAX = 27;   // ion slots of the continuum
inline constexpr int NEDGLEV = 5;     // edge levels per slot
inline constexpr int NEDGEMAX = NSLOTMAX * NEDGLEV;  // edges of the sorted list
inline constexpr int NFFMAX = 149;    // entries of the free-free list
inline constexpr int NZGAUNT = 8;     // charges of the Gaunt-factor tables

// Weights and Planck prefactors of the grid, and the working grid of fixed,
// edge, gap and tail points before any merge.
struct FGRIDOUT {
  core::Array1<double> WFREQ{NFMAX};  // integration weights over frequency (Hz)
  core::Array1<double> BNU3{NFMAX};   // 2hc FREQ^3
  core::Array1<double> FREQW{NFMAX};  // working grid, NFWMAX places used
  core::Array1<int> LABW{NFMAX};      // edges at or below each working point
};

// The number of edges at or below each grid point (the edge at the point
// itself counts), and the frequency index of the convergence test.
struct GRIDLAB {
  core::Array1<int> NEFREQ{NFMAX};
  int IFCONV = 1;
};

// Where the sampling points of the line blocking sit in the grid.
struct SAMPIDX {
  core::Array1<int> KSAMP{NFMAX};     // sampling point of each grid point, 0 none, -1 a shock point
  core::Array1<int> IXSAMP{NSAMPMAX}; // grid index of each sampling point
  bool OPTLOGS = true;                // sampling points even in ln(wavelength)
  bool XSAMP_BUILT = false;           // the sampling wavelengths have been built
  // The sampling grid, set by FRESAMP with the wavelengths: first cell
  // centre and step (in ln(wavelength) with OPTLOGS), the last and first
  // sampling wavelengths (Angstrom).
  double SLSTART = 0.0, SLSTEP = 0.0, SLLAST = 0.0, SLFIRST = 0.0;
  // The window ends' indices on the sampling grid, prepared by the opacity
  // sampling for SLSTART, SLSTEP and its point count; a reader checks that
  // they hold for its grid.
  SamplingWindowIndex windows;
};

// The sampled line opacity of the blocking: sampling wavelengths
// (Angstrom, ascending), line opacity and emissivity per depth and sampling
// point, and the mean opacities and Rosseland depth of the sweep.
struct SAMPOPA {
  core::Array1<double> OPAFLUX2{NDMAX}, OPAFLUX3{NDMAX}, OPAROSH{NDMAX}, TAUROS{NDMAX};
  files::OpacitySample sample;         // sampling wavelengths XSAMP and the line tables OPAS1, OPAS2
  double SLFIRST = 0.0, SLLAST = 0.0;  // first and last sampling wavelengths of a file read at input
};

// The bound-free edges of the ion slots chosen for the continuum by the
// level selection of the iteration.
struct SlotEdges {
  std::array<int, 2> NSLOT{};                   // slots in use in phase 1 and phase 2
  core::Array1<std::string> IONSYM{NSLOTMAX};   // element symbol of each slot
  core::Array1<int> IONSLT{NSLOTMAX};           // ion-catalogue number
  core::Array1<int> ELMSLT{NSLOTMAX};           // element index (with the Auger option)
  core::Array1<int> NLEVSL{NSLOTMAX};           // edge levels minus one, 0..4
  core::Array2<double> EDGFRQ{NEDGLEV, NSLOTMAX};  // threshold (Kayser) of level j of slot i
  core::Array2<double> EDGALF{NEDGLEV, NSLOTMAX};  // cross-section at threshold (cm^2)
  core::Array2<double> EDGBET{NEDGLEV, NSLOTMAX};  // Seaton's beta
  core::Array2<double> EDGS{NEDGLEV, NSLOTMAX};    // Seaton's exponent s
  core::Array3<double> EDGOCC{NDMAX, NEDGLEV, NSLOTMAX};  // level population (cm^-3)
  core::Array3<double> EDGLTE{NDMAX, NEDGLEV, NSLOTMAX};  // its LTE value
  core::Array3<double> EDGLNL{NDMAX, NEDGLEV, NSLOTMAX};  // ln of the LTE value, finite where the value overflows
};

// The edges sorted by threshold, with what the opacity needs of each.
struct EdgeList {
  int NIONSL = 0;
  int NEDGE = 0;
  int NLEVT = 0;
  core::Array1<double> EDFRQ{NEDGEMAX};  // threshold nu0 (Kayser), ascending
  core::Array1<double> EDENG{NEDGEMAX};  // h c nu0 (erg)
  core::Array1<double> EDALF{NEDGEMAX}, EDBET{NEDGEMAX}, EDS{NEDGEMAX};
  core::Array2<double> EDOCC{NDMAX, NEDGEMAX};  // n_l (depth, edge)
  core::Array2<double> EDLTE{NDMAX, NEDGEMAX};  // n_l* (depth, edge)
  core::Array2<double> EDLNL{NDMAX, NEDGEMAX};  // ln n_l*: cold gas, where n_l* itself overflows
  core::Array1<double> EDBDEP{NEDGEMAX};        // departure coefficient at the innermost point
  core::Array1<std::string> EDSYM{NEDGEMAX};
  core::Array1<int> EDION{NEDGEMAX};
  core::Array1<int> EDLEV{NEDGEMAX};
  core::Array1<int> EDELM{NEDGEMAX}, EDIONA{NEDGEMAX};  // with the Auger option
  bool EDGNEW = false;  // the edge list is new or changed: the grid must be rebuilt
  core::Array1<int> EDLAST{NEDGEMAX};  // ion numbers of the list when EDGNEW was last set
};

// The free-free list: per entry the stage number (2..8; the ion's charge is
// one less), the element and per depth the stage's density.
struct FreeFreeList {
  int NFF = 0;
  core::Array1<int> FFZ{NFFMAX};
  core::Array1<int> FFEL{NFFMAX};
  core::Array2<double> FFW{NDMAX, NFFMAX};
};

// The depth grid of the continuum transfer: what the transfer set-up
// gives (ITR, NINS) and what SETGRID builds from it.
struct TransferDepthGrid {
  core::Array1<int> ITR{NDMAX};     // position of NLTE point L in the transfer grid
  core::Array1<int> NINS{NDMAX};    // transfer points between NLTE points L and L+1
  core::Array1<double> FFF{NDMAX};    // free-free prefactor per depth
  core::Array1<double> OPAES{NDMAX};  // electron scattering (cm^-1)
  core::Array1<double> RTR{NDMAX};    // transfer radii (stellar radii), 1 the outermost
  core::Array1<double> LRTR{NDMAX};
  core::Array1<double> LRG{NDMAX};
  core::Array1<double> PRAY;          // impact parameters, NCORE + 41
  core::Array2<double> ZRAY;          // (radius, ray)
  int NRAY = 0;
  double FBL1 = 0.0;  // Thomson depth outside the convergence depth (SETGRID), read by OPACITY
};

// What the opacity keeps between calls: Hummer's coefficients per depth and
// charge (GFFX = 100 outside the fit), the blocking estimate per frequency
// and the last frequency at which it was computed.
struct OpacityMemory {
  core::Array2<std::array<double, 8>> GFFC{NDMAX, NZGAUNT};
  core::Array2<double> GFFX{NDMAX, NZGAUNT};
  int CNTBL = 1;
  core::Array1<double> FBLOCK{NFMAX};
  // The four per-depth contributions of each frequency to the free-free
  // heating and cooling (depth, frequency) of a sweep that corrects the
  // temperature: scratch, made at the first such sweep and kept.
  struct HeatingRows {
    core::Array2<double> HEAT, COOL, DHEAT, DCOOL;
  } heating;
  // Seaton's cross-section of every edge below each frequency of the grid,
  // which depends on the grid and the edges' fit parameters alone: kept
  // with the frequencies and parameters it was computed from, and renewed
  // when any of them changes.
  struct EdgeCrossSections {
    std::vector<double> sigma;       // frequency by frequency, its edges in order
    std::vector<std::size_t> start;  // start[IFR]: the first entry of frequency IFR
    std::vector<double> key;         // FREQ, then EDFRQ, EDALF, EDBET, EDS of the edges reached
    std::vector<int> nefreq;         // NEFREQ of every frequency
  } edge_sigma;
  // What the continuum of a sweep takes from the temperatures and the grid
  // alone, kept while they stay (the temperature is corrected only in some
  // iterations): per frequency and depth, exp(-hc nu/kT), 1 - exp(-hc nu/kT)
  // and Z^2 g_ff of every charge in use.
  // The tables are left unset when made: each frequency writes its own
  // rows before it reads them, in the sweep's parallel loop, which so also
  // takes the first touch of their pages.
  struct ThermalFactors {
    std::unique_ptr<double[]> E, OM;  // (L, IFR) at (IFR-1) NTZ + L-1
    std::unique_ptr<double[]> G;      // (charge slot, L, IFR)
    std::size_t points = 0, charges = 0;  // NF NTZ and the charge slots they are made for
    std::vector<double> key;          // the bits these were computed from
  } thermal;
};

// The radiation field of the continuum transfer (frequency, depth): the
// mean intensity of the first pass (continuum opacity only) XJ, that of the
// last pass XJ2 (with the sampled line opacity, or the external blocking
// inside its window), the Eddington flux XH of the last pass and the flux
// at the outermost point after the first pass; the first frequency of the
// sweep. The rates, the opacities, the line force and the formal solution
// read it; the transfer at frequency K writes only row K.
struct RADFLD {
  core::Array2<double> XH{NFMAX, NDMAX};
  core::Array2<double> XJ{NFMAX, NDMAX};
  core::Array2<double> XJ2{NFMAX, NDMAX};
  core::Array1<double> XHOUT{NFMAX};
  int KFIRST = 99999;
  double FRQFIRST = 0.0;
};

// What the transfer at one frequency works with: the continuum opacity per
// stellar radius, the emissivity, the electron-scattering fraction and the
// total emissivity with the scattering of J, per depth point.
struct FrequencyColumns {
  core::Array1<double> OPAF{NDMAX};
  core::Array1<double> ETAF{NDMAX};
  core::Array1<double> SCRF{NDMAX};
  core::Array1<double> ETAT{NDMAX};
  double OPAWX = 0.0;
  core::Array1<double> ETAJ2{NDMAX};  // total emissivity with the scattering of the final mean intensity XJ2
};

// The blocks of this subsystem in the program's state.
struct GridBlocks {
  FREQGRID freqgrid;
  FGRIDOUT fgridout;
  GRIDLAB gridlab;
  SAMPIDX sampidx;
  COMLB4 comlb4;
  SAMPOPA sampopa;
  EdgeList edges;
  TransferDepthGrid depthgrid;
  OpacityMemory opacity;
  RADFLD radfld;
  int NSH = 2;  // innermost depth of the shock zone of the current grid
  SlotEdges slots;  // the ion slots of the continuum, filled by the level selection, read by ORDER
  FreeFreeList ff;  // the free-free contributors, filled by the rate equations, read by OPACITY
  // Supernova mode: per frequency of the last sweep the true absorption
  // over the electron scattering at the innermost point; the formal
  // solution's test of the diffusion gradient reads it.
  core::Array1<double> OPRATIO{NFMAX};
};

}  // namespace nlte
