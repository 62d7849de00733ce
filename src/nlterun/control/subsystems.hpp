// \brief What the control of the NLTE program calls of the rate equations,
// the continuum transfer with the line blocking, and the formal solution:
// one interface each, implemented by those subsystems.
#pragma once

#include <array>
#include <vector>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/control/blocks.hpp"
#include "nlterun/files/result_files.hpp"

namespace nlte {

// The four switches of an iteration of the rate equations (LOGEXS).
using Switches = std::array<bool, 4>;

// The solution of the rate equations of one element at one depth point:
// the populations of its nine ionisation stages relative to hydrogen, the
// status of the solution and four further status integers.
struct StageSolution {
  std::array<double, 9> P{};
  int IER = 0;
  std::array<int, 4> LTEFLAG{};
};

// The statistical equilibrium of one element at one depth point and the
// tables that go with it. The implementation holds the blocks it reads and
// writes (atomic data, depth structure, radiation field, OCCDAT, IONRANGE).
// What a depth point's set-up, solution and report print goes to the
// channel the call names: the listing of the run, or the buffer of the
// parallel loop's item that runs the depth point.
class RateEquations {
 public:
  virtual ~RateEquations() = default;

  // Partition functions U(K, J, L) of every element, stage and depth point;
  // G(K) the statistical weight of the stage above the highest listed one.
  // OPTOUT asks for the printed tables.
  virtual void PARTY(const core::Array1<double>& G, core::Array3<double>& U, bool OPTOUT) = 0;
  // LTE ionisation at depth L with the electron densities NE (and WNE,
  // both updated in place): NS(K) stages per element, their populations
  // POPION(L, K, 1..NS) and the next stage's in POPTOP(L, K).
  virtual void EQUION(int L, core::Array1<double>& WNE, core::Array1<double>& NE, StartIonisation& start,
                      core::Array1<int>& NS, bool OPTOUT) = 0;
  // The stages treated of element K at depth L (ILOW, IMAX of IONRANGE) and
  // whether the element is computed at all.
  virtual void SETION(int K, int NSK, int L, int JMAX, int IONISSC, int LREF, const core::Array1<int>& NS) = 0;
  // The element's inclusion flag at depth point 1, set by SETION.
  virtual bool included(int K) const = 0;

  // Set-up and solution of element K at depth L in iteration NIT of phase
  // NITC (0 at fixed radiation field); OCCNUM adds the element's electrons
  // to ENEW and prints its report when `print`.
  virtual void SETNLTE(int K, int NIT, int L, const Switches& EXSW, bool SETSW, bool ITPREV,
                       core::OutputChannel& out) = 0;
  virtual StageSolution OCCNUM(int K, int L, int NITC, int NIT, double& ENEW, bool print,
                               core::OutputChannel& out) = 0;
  // The levels and slots of the accelerated operator, the explicit levels,
  // and the free-free contributors (with the entries that start a new
  // iteration and a new depth point's element window).
  virtual void SELOPA(int K, int L, int ISLOT0, int ISELM, int NITC, const Switches& EXSW, int NIT) = 0;
  virtual void SELEX(int K, int ISLOT0, int L) = 0;
  virtual void OCCFF(int K, int L, const std::array<double, 9>& P, int NIT, int NITC) = 0;
  virtual void OCCFF_iteration(int NITC, int NIT) = 0;
  virtual void OCCFF_depth(int IEL0) = 0;
  // Departure coefficients of element K at depth L; adds 1 to COUNT when
  // they have settled. DEPOUT prints the NLTE report of depth L.
  virtual void DEPC(int K, int NIT, int L, int& COUNT) = 0;
  virtual void DEPOUT(int NIT, int L, core::OutputChannel& out) = 0;
};

// What one element's solution at a depth point leaves for the steps after
// it (the selection lists, the departure report); defined with the rate
// equations that keep it.
struct ElementKeep;

// Rate equations whose depth points keep their system, solution and report
// tables apart: once the set-up of depth point 1 has renewed the tables all
// depth points share, the set-up and solution of depth points 2..NTZ read
// those tables only and write their own depth point's work, so that they
// can run as the items of a parallel loop. The control calls these only
// through Subsystems::depth_parallel.
class DepthParallelRates {
 public:
  virtual ~DepthParallelRates() = default;
  // Before the ordered set-up of depth point 1 in iteration NIT: the
  // bound-free rates that the set-up of `elements` (in their order) will
  // refresh, worked out ahead on all threads. drop_ahead() forgets them; it
  // must come before anything changes the continuum field.
  virtual void work_ahead(const std::vector<int>& elements, int NIT, const Switches& EXSW, bool SETSW,
                          bool ITPREV) = 0;
  virtual void drop_ahead() = 0;
  // The lines given the strong-line treatment in the last set-up of an
  // element at depth point L.
  virtual int strong_lines(int L) const = 0;
  // Copies what the steps after the solution read of depth point L's work
  // into `into`, and puts such a copy back: the solutions of several
  // elements at a depth point may run ahead of those steps. Putting back
  // trades the copy's tables with the work's (no copy through the caches
  // of the thread that reads them): `kept` holds the work's tables after,
  // to be filled anew by the next keep().
  virtual void keep(int L, ElementKeep& into) const = 0;
  virtual void put_back(int L, ElementKeep& kept) = 0;
};

// One continuum-transfer sweep: the iteration's numbers and the flags it
// may set (LASTIT and CONVOK on convergence, TCONV, the renormalisation
// flag ICOUNT, LASTBP when the blocking passes have converged).
struct Sweep {
  int NITC = 0, NIT = 0, ITLIMIT = 0;
  int& LASTIT;
  bool& CONVOK;
  bool& TCONV;
  bool& ICOUNT;
  bool& LASTBP;
  bool& SETSW;
  const Switches& EXSW;
  files::ResultFiles* units = nullptr;  // where the sweep writes the opacities and flux tables
};

// The continuum transfer, the sampling of the line list and the line
// force. The implementation holds the blocks it reads and writes.
class ContinuumTransfer {
 public:
  virtual ~ContinuumTransfer() = default;
  // CONTTH: the sweep over all frequencies, the convergence test, the flux
  // checks and, when due, the temperature correction.
  virtual void CONTTH(const Sweep& s) = 0;
  // LINEB: opacity sampling of the line list with the current occupation
  // numbers.
  virtual void LINEB(bool LASTBP) = 0;
  // LINEF: the line force of the final model into `f`.
  virtual void LINEF(LineForce& f, bool& ICOUNT) = 0;
  // BLOCKFACT's part of the transfer: dynamic blocking starts anew on the
  // blocking grid that the formal solution has just computed, and the
  // grid's message is printed.
  virtual void start_dynamic_blocking() = 0;
};

// The formal solution: in blocking mode the emergent spectrum on the
// blocking grid, otherwise the spectral windows.
class FormalSolution {
 public:
  virtual ~FormalSolution() = default;
  virtual void FORMAL(bool OPTBLK) = 0;
};

// The three as the control receives them; `depth_parallel` is the rate
// equations' face for running depth points side by side (none: the control
// runs the depth points in order).
struct Subsystems {
  RateEquations& rates;
  ContinuumTransfer& transfer;
  FormalSolution& formal;
  DepthParallelRates* depth_parallel = nullptr;
};

}  // namespace nlte
