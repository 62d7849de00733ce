// \brief The LTE start ionisation of every element at every depth point
// (GROUND1), from the rate equations' partition functions and LTE
// ionisation equilibrium.
#pragma once

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/control/blocks.hpp"
#include "nlterun/control/state.hpp"
#include "nlterun/control/subsystems.hpp"

namespace nlte {

// What the start ionisation reads of the model and the atomic data, and
// the stage ranges that the stage choice fixes.
struct StartModel {
  int NTZ = 0;
  double TEFF = 0.0;
  double MDOT = 0.0;  // 1e-6 solar masses per year
  const core::Array1<double>& T;
  const atomic::IONTAB& iontab;
  const atomic::BASICDAT& basic;
  const atomic::IONCAT& ioncat;
  const atomic::LEVDAT& lev;
  const atomic::IONPOT& ionpot;
  const core::Array1<double>& HCKT;  // C2 / T per depth
  const IONRANGE& range;
};

// The start model as the program's state holds it: from the run options,
// the run's temperature, the set-up blocks, the atomic data and the
// ionisation ranges.
StartModel start_model(const Options& opt, const core::Array1<double>& T, const SetupBlocks& setup,
                       const AtomicData& atoms, const IONRANGE& range);
StartModel start_model(const State& s);

// The reference depth point of the stage choice: from the first point (from
// the inside) at or below the reference temperature (TEFF, or 0.8 TEFF for
// a mass-loss rate of 15e-6 solar masses per year and more) outwards, the
// hottest one (the first of equal maxima); from point 1 when no point is
// that cool.
int reference_depth(const StartModel& m);

// GROUND1: POPION and POPTOP per depth point and element as populations per
// unit partition function (per 1.2 U), the stages above the last one
// treated cleared; unless IONISSC = 100 the rate equations' stage choice
// (SETION) runs per element after each depth point's LTE balance. NE is
// the electron-density array used, WNE the model's n_e/W. start.tables
// receives the LTE factors of the rate equations' reference populations.
void GROUND1(const StartModel& m, int IONISSC, bool OPTOUT, core::Array1<double>& WNE, core::Array1<double>& NE,
             StartIonisation& start, RateEquations& rates, core::OutputChannel& out);

}  // namespace nlte
