// \brief The radiative ionisation and recombination rates of one
// photoionisation transition at every depth point, integrated over the
// continuum field of the last sweep with the hat-function weights of the
// grid, with the approximate-operator correction of the selected levels,
// and the photoionisation heating and recombination cooling (BFWCONT).
#pragma once

#include <span>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/rates/photo_data.hpp"

namespace nlte {

// The radiation field and the grid tables the sums run over: XJ2 the mean
// intensity, XJ the recombination factor (J + 2hc nu^3) exp(-hc nu/kT).
struct BoundFreeField {
  const FREQGRID& fg;
  const BoundFreeGrid& bfg;
  const core::Array2<double>& XJ2;
  const core::Array2<double>& XJ;
};

// The iteration's switches.
struct BoundFreeControl {
  int NTZ = 0;
  int NIT = 1;
  int LASTIT = 0;
  int caller = 1;             // 0: no correction; 2: shock cut-off and diagnostic
  bool large_blocks = false;  // 512 or 128 frequencies per product instead of 64
  bool BLKON = false;
  bool OSHOCK = false;
  bool TCCALL = false;        // heating and cooling due
};

// What decides the operator correction of a transition (switch A).
struct AliSwitch {
  bool OPTALI = false;
  bool excluded = false;      // the level is kept out of the correction
  int k = 1;                  // rank of the transition
  int Lp = 1;                 // level
  int operator_levels = 1;    // levels of the ion that the operator treats
  int caller = 1;
  int NIT = 1;
  bool has_slot = false;      // the ion holds an operator slot of its element
};
bool ali_correction_applies(const AliSwitch& a);

// The departure coefficients of the level, now (b) and before (b0), per depth.
struct AliLevel {
  std::span<const double> b;
  std::span<const double> b0;
};

// The results per depth point (arrays owned by the caller, 1..NTZ); the last
// four are written only when TCCALL is set.
struct BoundFreeRates {
  core::Array1<double>& RIJ;
  core::Array1<double>& RJI;
  core::Array1<double>& heating;
  core::Array1<double>& cooling;
  core::Array1<double>& cleared;
  core::Array1<double>& dcooling;  // d cooling / d T
};

// BFWCONT for transition (L', k) of stage J of element K with the stored
// data `tr`; LTE the caller's population factor per depth, T the
// temperature. `ali` is the level's departure coefficients when the
// correction applies, null otherwise.
void BFWCONT(int K, int J, int Lp, const PhotoTransition& tr, const BoundFreeField& f, const BoundFreeControl& c,
             const AliLevel* ali, std::span<const double> LTE, const core::Array1<double>& T, BoundFreeRates& res,
             core::OutputChannel& out);

}  // namespace nlte
