// \brief The solution of the statistical equilibrium of one element at one
// depth point: particle conservation in place of one equation, the dense
// solve, the repair of non-positive populations by LTE values (LTECHK), the
// storage of occupation numbers and departure coefficients (OCCNUM), and the
// populations of the lowest levels of every stage (OCCALIO).
#pragma once

#include <array>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/alisel/reference_depth.hpp"
#include "nlterun/rates/blocks.hpp"

namespace nlte {

// The iteration a rate-equation call belongs to: phase NITC (0 at fixed
// radiation field), iteration NIT, and the schedule's counts.
struct RateIteration {
  int NITC = 0;
  int NIT = 1;
  IterationSchedule sched;
  // The LTE reference is recomputed and the solution starts from LTE.
  bool restart() const { return NIT == 1 || (NIT == sched.KILL4 && sched.OPT6); }
  // The first iteration of a phase of the NLTE iteration (not of the pass
  // at fixed radiation field) or the restart at KILL4: the grid intervals of
  // the dielectronic stabilising transitions are left as they stand.
  bool restart_phase() const { return (NIT == 1 && NITC != 0) || (NIT == sched.KILL4 && sched.OPT6); }
};

// Element K at depth point L with its stages ILOW..IMAX.
struct ElementAtDepth {
  int K = 1;
  int L = 1;
  int ILOW = 1;
  int IMAX = 1;
};

// The variable of the ground level of stage J (J = IMAX + 1: the last
// variable), the variables numbered stage by stage from ILOW.
int first_variable(const atomic::IONTAB& iontab, const ElementAtDepth& e, int J);
// The number of variables: the levels of ILOW..IMAX and the next ground.
int variable_count(const atomic::IONTAB& iontab, const ElementAtDepth& e);

// OCCALIO: OCCST(m, J) the m-th variable of stage J (the ground level only
// at fixed radiation field, else the ground and the LEVEXK(K, J) levels the
// operator treats), OCCST(1, IMAX + 1) the last variable. Returns the
// ground variable of the stage with the largest ground population (1 when
// none is positive; ties keep the lower stage).
int OCCALIO(const ElementAtDepth& e, int NITC, const atomic::IONTAB& iontab, const AliLevelCounts& alicount,
            core::ArrayView<const double, 1> X, core::Array2<double>& OCCST);

// What the solution reads besides the system.
struct SolutionInput {
  const atomic::IONTAB& iontab;
  const core::Array2<double>& ABUNR;  // (K, L) number ratio to hydrogen
  const core::Array1<double>& HYDN;   // hydrogen number density per depth
  const AliLevelCounts& alicount;
  bool OPTLUD = true;  // scaled LU with improvement; else the explicit inverse
  bool SWINV = false;  // handed to the inverse
  bool SWLUD = false;  // the LU solver lists its diagnostics
};

// The status of one solution: 0 all populations positive, 1 only the last
// variable was not, 2 another was, 5 one was exactly zero, 6 full LTE.
struct SolutionStatus {
  std::array<double, 9> POPSTG{};  // POPSTG[J - 1]: stage J relative to N(H)
  int IER = 0;
};

// LTECHK: repairs the solution in w.sys.XVEC (absolute populations) by LTE
// populations, partly or completely, and keeps the flags of element K at
// depth L.
int LTECHK(const ElementAtDepth& e, int N, const RateIteration& it, const atomic::IONTAB& iontab,
           const LtePopulations& lte, core::Array1<double>& XVEC, LTEFLAG& flags, core::OutputChannel& out);

// OCCNUM: solves the system that the set-up left in w.sys (N variables,
// LTE populations and weights in w.lte), with particle conservation of the
// element in place of the equation of the dominant stage's ground level,
// repairs it, stores OCC and DEPCO of the element at L and adds its free
// electrons per hydrogen atom to ELECH. w.sys.XVEC returns the populations
// relative to N(H); w.OCCST1/OCCST2 the lowest levels before and after.
SolutionStatus OCCNUM(const ElementAtDepth& e, int N, const RateIteration& it, const SolutionInput& in,
                      RateWork& w, OCCDAT& occ, LTEFLAG& flags, double& ELECH, core::OutputChannel& out);

}  // namespace nlte
