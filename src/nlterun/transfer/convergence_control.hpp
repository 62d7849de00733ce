// \brief When the NLTE iteration has converged: the set-up of a continuum
// sweep (INIT: tolerances, the map of the working depth grid onto the
// integration grid, the convergence element), and per frequency the radial
// continuum optical depth with the convergence and blocking-pass tests
// (COMPTAU) and the depth where the continuum at 2000 Angstrom turns thin
// with the optical-depth jumps at the edges (SELEXTD).
#pragma once

#include <array>
#include <string>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/alisel/blocks.hpp"
#include "nlterun/alisel/reference_depth.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/options.hpp"
#include "nlterun/input/structure.hpp"
#include "nlterun/transfer/flux_checks.hpp"

namespace nlte {

// The iteration a sweep belongs to.
struct SweepIteration {
  int NITC = 1;     // phase
  int NIT = 1;      // iteration in the phase
  int NITB = 0;     // blocking pass
  int ITLIMIT = 0;  // last iteration of the phase
  bool TCONV = false;   // the temperature correction has converged
  bool LASTBP = false;  // the final blocking passes are running
};

// The tolerances of the convergence tests of one sweep.
struct ConvergenceTolerances {
  double EPSCONV = 0.0;    // relative change of the test optical depth between iterations
  double EPSBLOCK = 3e-3;  // relative change between blocking passes
  int ITCMIN = 0;          // first iteration at which convergence may be declared
};

// What the sweep keeps between calls for the convergence test: the test
// depth and the reference-depth choice of the accelerated operator, the test
// optical depth of the previous iteration and the one saved at the end of
// the previous blocking pass, and per phase the stage of the convergence
// element's first entry in the continuum-source list.
struct ConvergenceMemory {
  ReferenceDepthChoice choice{1, 1, false};  // LCONV, LCONV2, TSW; both depths start at the innermost point
  double TAUOLD = 0.0;
  double TAUSAV = 0.0;
  std::array<int, 2> NCONVEL{};
};

// The flags of one sweep, fresh at its start.
struct SweepFlags {
  bool KFLAG = true;     // the transfer records the first frequency of the sweep
  bool THINOFF = false;  // the inner boundary has taken its optically thick form
  bool NEWGRID = false;  // the frequency grid is rebuilt in this sweep
  bool LDEPNEW = false;  // a reference optical depth was raised
  bool OPTFLXM = false;  // the flux-mean opacities are accumulated in this sweep
};

// What INIT empties at the start of a sweep: the Rosseland sums of the
// opacity, the flux-mean sums, the supernova blocking window and the first
// frequency recorded by the transfer.
struct SweepResets {
  core::Array1<double>& RSUMI;
  core::Array1<double>& RSUMD;
  double& RSUMSN;
  MeanOpacitySums& mean;
  bool& SNWIN;
  bool& SNWOPEN;
  int& KFIRST;
};

// The continuum-source list in which the convergence element is looked up:
// element symbols and stages of its first N entries.
struct SelectionList {
  const std::array<std::string, NALI>& CELTXT;
  const core::Array1<int>& ISTTHR;
  int N = 0;
};

// The tolerance of the iteration test by blocking pass and phase.
double convergence_tolerance(int NITB, int NITC, bool TCONV);

// The position of each working depth point L = 1..NTZ (innermost first) on
// the integration grid (outermost first), ITR, and the integration points
// between L and L+1, NINS.
void map_depth_points(const DEPTHCTL& depthctl, TransferDepthGrid& dg);

// INIT. Sets the tolerances of the sweep and returns them with its fresh
// flags; clears TCHANGED and the accumulators of `resets`. At iteration 1
// of a phase (and at KILL4 with OPT6) maps the depth points, sets LASTIT to
// ITLIMIT - 1 and looks up CONVEL(NITC) in the list, printing the element
// and its stage. Stop: "NO CONVERGENCY ELEMENT FOUND !".
ConvergenceTolerances INIT(const SweepIteration& it, const MODOPT& modopt, IterationFlags& itflags, bool OPTBLOCK, const DEPTHCTL& depthctl,
                           const std::array<std::string, 2>& CONVEL, const SelectionList& list, int& LASTIT,
                           TransferDepthGrid& dg, ConvergenceMemory& mem, const SweepResets& resets,
                           SweepFlags& flags, core::OutputChannel& out);

// The radial continuum optical depth at frequency K from the outer boundary
// inward into TAUCONT(K, 1..NTZ), the opacity OPAF (per stellar radius,
// positive) taken as a power law of r between neighbouring points and
// integrated exactly; returns the optical depth down to the innermost point
// of the integration grid. r in stellar radii, LRG = log10 r, RTR the
// integration radii. The outer value is r(NTZ) OPAF(NTZ), or 1e-10 for a
// nebula. Touches only row K: frequencies may run in parallel.
double continuum_optical_depth(int K, int NTZ, int NTZ0, bool OPTNEB, core::ArrayView<const double, 1> OPAF,
                               const core::Array1<double>& r, const core::Array1<double>& LRG,
                               const core::Array1<double>& RTR, core::Array2<double>& TAUCONT);

// Where the convergence test writes.
struct ConvergenceFlags {
  int& LASTIT;
  bool& CONVOK;  // the iteration of the phase has converged
  bool& LASTBP;  // the blocking passes have converged
};

// The iteration quantities of the test.
struct ConvergenceTestCall {
  int K = 0, NITC = 1, NIT = 1, NITB = 0;
  bool OPTNEB = false, TCONV = false;
  int ITBMIN = 19, KILL4 = 10;
  int NBADD = 0;  // additional blocking passes done
};

// The convergence and blocking-pass tests at the convergence frequency
// IFCONV (nothing at other frequencies): the optical depth at LCONV is
// compared with that of the previous iteration; on agreement (from ITCMIN
// on) LASTIT becomes NIT + 1, and after pass ITBMIN the saved value of the
// previous pass is compared too. At NIT = LASTIT the value is saved for the
// next pass. In an additional blocking pass LASTBP is raised at LASTIT - 1.
void convergence_test(const ConvergenceTestCall& c, int IFCONV, const core::Array2<double>& TAUCONT,
                      const ConvergenceTolerances& tol, ConvergenceMemory& mem, const ConvergenceFlags& flags,
                      core::OutputChannel& out);

// What SELEXTD reads of the edges and writes of the selection.
struct EdgeSelection {
  const EdgeList& edges;
  const core::Array1<std::string>& STRING1;  // element symbols
  const atomic::IONCAT& ioncat;              // stage of each catalogue ion
  AliLevelCounts& counts;                    // NTEX
  ALISEL& alisel;                            // DTAUED
};

// SELEXTD at frequency IF. At the frequency FRQLIM(2) NTEX becomes the first
// depth point (from the innermost outward) where TAUCONT < 0.5, 1 when none
// is, and the optical depths around it are printed unless it is 1. At the
// first frequency of a new edge the jump of TAUCONT at depth NTEX across the
// edge goes into DTAUED(element, stage) of the edge's ion (nothing for a
// symbol not among STRING1). Stops when an edge is met before NTEX is set.
void SELEXTD(int IF, int NTZ, const FREQGRID& fg, const core::Array1<int>& NEFREQ, EdgeSelection& sel,
             core::OutputChannel& out);

// One frequency of the sweep for COMPTAU.
struct ComptauCall {
  int K = 0, NITC = 1, NIT = 1, NITB = 0;
  int NTZ = 0;
  bool OPTNEB = false, TCONV = false;
  bool SW1 = false;  // the selection of the accelerated operator is prepared in this sweep
  int ITBMIN = 19, KILL4 = 10, NBADD = 0;
};

// COMPTAU after the optical depth of frequency K (TAUCONT(K, .) filled by
// continuum_optical_depth, its total TAUTOT): SELEXTD (with SW1, from
// FRQLIM(2) up), the reference optical depth of the accelerated operator,
// and the convergence test. Returns TAUTOT. These steps read other
// frequencies' rows and the state of lower frequencies: in a parallel sweep
// they run in frequency order, while the optical depths, independent of
// each other, may be worked out ahead.
double COMPTAU(const ComptauCall& c, double TAUTOT, FREQGRID& fg, const GRIDLAB& lab, EdgeSelection& sel,
               ReferenceDepth& refdepth, SweepFlags& flags, const ConvergenceTolerances& tol, ConvergenceMemory& mem,
               const ConvergenceFlags& conv, core::OutputChannel& out);

}  // namespace nlte
