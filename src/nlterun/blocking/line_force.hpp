// \brief The radiative line force of the converged model as force
// multipliers (LINEF), the Sobolev force of one record of the line list
// (BLTFMBL with its flux weights FLUXIP), and the line-force table of the
// model file that the force-multiplier fit reads.
#pragma once

#include <array>

#include "atomic/line_list.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "core/tmodel.hpp"
#include "nlterun/blocking/blocks.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/maininp.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

// Force multipliers per element, stage and grid point, and the part of
// optically thick lines.
struct ForceSums {
  core::Array3<double> FMION{NELEM, atomic::KISN, NXFMAX};
  core::Array3<double> FMTHK{NELEM, atomic::KISN, NXFMAX};
};

// The radiation field the force reads: the Eddington flux XH and the mean
// intensity XJ2 of the continuum transfer (frequency, depth); the line-force
// tables of the transfer XLF4..XLF7 (depth, frequency), of which LINEF turns
// XLF6 into the flux at the sampled frequencies and XLF4(., 1..NFBL) into the
// flux on the blocking grid; the four depth-by-blocking-frequency arrays of
// the formal solution; ISB0, the first sampling point of the bands on the
// blocking grid; the print list of depth points.
struct ForceField {
  const core::Array2<double>& XH;
  const core::Array2<double>& XJ2;
  std::array<core::Array2<double>*, 4> XLF;            // XLF4, XLF5, XLF6, XLF7
  std::array<const core::Array2<double>*, 4> FORMAL;  // in the roles of XLF4..XLF7
  int ISB0 = 0;
  const core::Array1<int>& IPRDEP;
};

// What the force reads of the run.
struct ForceInputs {
  const Options& opt;
  const SetupBlocks& setup;
  const AtomicData& atoms;
  const GridBlocks& grid;
  const NlteSolution& nlte;
  const ForceField& field;
  const LineBlocking& blk;  // sampling factors, dynamic-blocking state
  const LevelOffsets& LEVOFF;
};

// Work arrays of one record, obtained once per force run.
struct ForceWork {
  core::Array1<double> XN{NLINBLK}, ASTR{NLINBLK}, GLAM{NLINBLK};
  core::Array1<int> KEL{NLINBLK}, J{NLINBLK}, LOW{NLINBLK}, LUP{NLINBLK}, KX1{NLINBLK}, KX2{NLINBLK};
  // Line strength eta, Sobolev depth and line-to-Thomson ratio (line, depth).
  core::Array2<double> eta{NLINBLK, NDMAX}, taus{NLINBLK, NDMAX}, klt{NLINBLK, NDMAX};
};

// The force of lines ISTART..MREAD of a record at every point of the force
// grid from depth point IFMBEG outward, added to `sums`. A record starting
// beyond 30000 Angstrom sets LEND and MREAD = 0. The depth points run in
// parallel, each summing its lines in list order.
void BLTFMBL(int ISTART, int& MREAD, const core::Array1<double>& TD, int IFMBEG, bool OPTHCOR, bool& LEND,
             const LineBuffers& buf, const ForceInputs& in, ForceWork& work, ForceSums& sums,
             LineCounters& counts, int& NRECFM, int& NLINFM, core::OutputChannel& out);

// The grid of the force: NSONIC points at and outside the sonic point
// (kept when no point reaches the sound speed or NTZ <= 7), IFMBEG, NX.
struct ForceGrid {
  int NSONIC = 7, IFMBEG = 1, NX = 0;
};
ForceGrid force_grid(const Options& opt, const SetupBlocks& setup, const atomic::ELEMABU& abu, int NSONIC);

// LINEF: the force multipliers log10 M per grid point (FMLOG(1..NX)) from
// one pass over the line list, with the reports; NX and IFMBEG returned.
// A grid point without any line force holds NO_FORCE. With OPTNL the radii
// return to stellar radii at the end.
inline constexpr double NO_FORCE = -99.0;
void LINEF(bool OPTNL, const core::Array1<double>& TD, const core::Array1<double>& WNE, core::Array1<double>& FMLOG,
           int& NX, int& IFMBEG, double SR, bool OPTHCOR, atomic::LineList& list, const Options& opt,
           SetupBlocks& setup, const AtomicData& atoms, const GridBlocks& grid, const NlteSolution& nlte,
           const ForceField& field, LineBlocking& blk, core::OutputChannel& out);

// The line-force record of the model file: the depth arrays t, n_e/W,
// radius (stellar radii), velocity (km/s), density, temperature and
// electrons per hydrogen nucleus, and log10 M from depth point IFMBEG on.
core::tmodel::LineForceTable line_force_table(int NTZ, const core::Array1<double>& TD,
                                              const core::Array1<double>& WNE, const core::Array1<double>& RG,
                                              const core::Array1<double>& VG, const core::Array1<double>& RHO,
                                              const core::Array1<double>& T, const core::Array1<double>& EDENH,
                                              const core::Array1<double>& FMLOG, int NX, int IFMBEG);

}  // namespace nlte
