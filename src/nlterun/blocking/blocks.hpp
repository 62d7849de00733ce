// \brief The blocks of the line blocking and the line force: the per-pass
// factors of the opacity sampling (LBPREP), the strong-line counters, the
// run counters of the force, the state of the dynamic blocking on the
// continuum grid and of the supernova window, and the view of the NLTE
// solution that the sampling and the force read.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

inline constexpr int NLINBLK = atomic::NBLKLEN;  // lines per block of the line list
inline constexpr int NXFMAX = 121;               // points of the force grid, 3*41 - 2

// Per-pass factors of the sampling, per element and depth point (element
// index first, as the lines of one element at one depth read them) and per
// depth point. SHIFTF has the extra entry 0 = 1.
struct LBPREP {
  core::Array2<double> DOPREL{NELEM, NDMAX};  // total Doppler width over c
  core::Array2<double> DOPRNG{NELEM, NDMAX};  // half window over wavelength
  core::Array2<double> TAUKFC{NELEM, NDMAX};  // line-to-Thomson opacity per n_l gf lambda
  core::Array2<double> DVDOP{NELEM, NDMAX};   // velocity step in Doppler widths (line shift on)
  core::Array1<double> SHIFTF{std::array<core::Bounds, 1>{core::Bounds{0, NDMAX}}};
  core::Array1<double> BOXNRM{NDMAX}, DVSTEP{NDMAX};
  core::Array1<double> HCKTA{NDMAX}, SOBANG{NDMAX}, COLFAC{NDMAX}, CHIFAC{NDMAX}, ETAFAC{NDMAX};
  int NJCH1 = 0;  // upper levels of the two-level lines above this depth (NTZ+1: none)
  // Depth and sampling limits of the strong lines' mean intensity, set by
  // INISAMP at each pass from the continuum optical depths: scattering
  // dominates above NJCH, and again above NJCT shortward of sampling point KJCT.
  int NJCH = 0, NJCT = 0, KJCT = 0;
};

// Per-depth counts of one sampling pass or one force run.
struct LineCounters {
  core::Array1<int> LINHCN{NDMAX};  // strong lines with the mean intensity continued from inside
  core::Array1<int> LINJCN{NDMAX};  // strong lines with both levels in NLTE
  core::Array1<int> LINOUT{NDMAX};  // lines whose window misses the sampling grid
  core::Array1<int> LINTLA{NDMAX};  // lines in the two-level approximation
  core::Array1<int> LINBNL{NDMAX};  // lines with both levels in NLTE
  int NLBUSE = 0;                   // lines taken in the pass
};

// Level offsets of the stages of an element in the level numbering of the
// rate equations: level m of stage j is LEVOFF(k, j) + m.
using LevelOffsets = core::Array2<int>;  // (NELEM, KISN)

// The dynamic blocking on the continuum grid and the supernova window.
struct DynamicBlocking {
  int NBLKINI = 1;       // 1: look up the covered range at the next BLOCKINIT
  bool LBLKMSG = true;   // the start message is still to be printed
  bool OPTBLACT = false; // the factors apply in the current sweep
  int NFBMIN = 0, NFBMAX = 0;
  int IBL = 2;           // running index into the blocking grid during a sweep
  int NFBL = 0;          // points of the formal solution's blocking grid, set by its run in blocking mode
  bool SNWIN = false, SNWOPEN = false;
  double SNWAV1 = 0.0, SNWAV2 = 0.0;
};

// What the line blocking and the force keep in the program's state.
struct LineBlocking {
  LBPREP lbprep;
  LineCounters counts;
  DynamicBlocking dynamic;
  int NSONIC = 7;   // depth points at and outside the sonic point
  int NRECFM = 0;   // records handed to the force
  int NLINFM = 0;   // lines the force selected
};

// The NLTE solution as the sampling and the force read it: occupation
// numbers per statistical weight and departure coefficients (level,
// element, depth), the stage range (depth, element) and the levels per
// stage (element, stage).
struct NlteSolution {
  const core::Array3<double>& OCC;
  const core::Array3<double>& DEPCO;
  const core::Array2<int>& ILOW;
  const core::Array2<int>& IMAX;
  const core::Array2<int>& NLEVST;
};

// One block of the line list as read: wavelength (Angstrom), gf and
// identifier element*1e6 + stage*1e5 + lower*100 + upper.
struct LineBuffers {
  std::vector<float> WAV = std::vector<float>(NLINBLK);
  std::vector<float> GF = std::vector<float>(NLINBLK);
  std::vector<std::int32_t> ID = std::vector<std::int32_t>(NLINBLK);
};

}  // namespace nlte
