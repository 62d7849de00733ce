// \brief What the control of the NLTE program calls of the rate equations,
// the continuum transfer with the line blocking, and the formal solution:
// one interface each, implemented by those subsystems.
#pragma once

#include <array>

#include "core/array.hpp"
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
  virtual void SETNLTE(int K, int NIT, int L, const Switches& EXSW, bool SETSW, bool ITPREV) = 0;
  virtual StageSolution OCCNUM(int K, int L, int NITC, int NIT, double& ENEW, bool print) = 0;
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
  virtual void DEPOUT(int NIT, int L) = 0;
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

// The three as the control receives them.
struct Subsystems {
  RateEquations& rates;
  ContinuumTransfer& transfer;
  FormalSolution& formal;
};

}  // namespace nlte
