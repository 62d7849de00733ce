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
// flux on the blocking grid; the four depth-by-blocking-frequency tables of
// the formal solution, BFC1..BFC4 in that order (see blocking_grid_tables);
// ISB0, the first sampling point of the bands on the blocking grid; the print
// list of depth points.
struct ForceField {
  const core::Array2<double>& XH;
  const core::Array2<double>& XJ2;
  std::array<core::Array2<double>*, 4> XLF;            // XLF4, XLF5, XLF6, XLF7
  std::array<const core::Array2<double>*, 4> FORMAL;  // BFC1, BFC2, BFC3, BFC4
  int ISB0 = 0;
  const core::Array1<int>& IPRDEP;
};

// Four tables (depth, column) that describe the radiation field at each
// depth point against the stellar core, in the roles of the continuum
// transfer's XLF4..XLF7: with X and Y the parts of the field that neither
// isotropy nor a linear limb law carry,
//   X4 = 3H - 3Y DILM6 - X DILM5,  X5 = 3H - 3Y DILM6 + X DILM8,
//   X6 = J - Y DILM7 - X DILM6,    X7 = J + Y DILM9 - X DILM6.
struct FluxTables {
  const core::Array2<double>& X4;
  const core::Array2<double>& X5;
  const core::Array2<double>& X6;
  const core::Array2<double>& X7;
};

// The formal solution's tables in those roles. Its BFC1 has the form of X5
// (the core term with + X DILM8), BFC2 that of X4, BFC3 that of X7 (+ Y
// DILM9) and BFC4 that of X6; taken in their own order the rebuilt flux of a
// pure stellar-core field comes out as -H.
FluxTables blocking_grid_tables(const std::array<const core::Array2<double>*, 4>& BFC);

// The Eddington flux rebuilt from four tables at depth points IFMBEG..NTZ
// and columns from..to:
//   H(l) = RCRSQ(l)/4 [DILM0(l+1) X4(l+1) + DILM1(l-1) X5(l-1) + X7(l-1) - X6(l+1)],
// at the outer boundary without the two terms at l+1; below depth point 1
// the values of point 1 stand in. For a field of the stellar core alone the
// result is the flux of that field. The four values of a depth point enter
// as an intensity (physical_parts). H may be the table x.X6 itself: each
// column is read whole before it is replaced.
void flux_from_tables(const FluxTables& x, const core::Array1<double>& RCRSQ, const HYDGRID& hg, int IFMBEG,
                      int NTZ, int from, int to, core::Array2<double>& H);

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
  // Made unset (49 MB at full size): a record writes them for its lines at
  // every depth point it reads, in the parallel loop over depth points.
  core::Array2<double> eta{core::left_unset, NLINBLK, NDMAX}, taus{core::left_unset, NLINBLK, NDMAX},
      klt{core::left_unset, NLINBLK, NDMAX};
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
