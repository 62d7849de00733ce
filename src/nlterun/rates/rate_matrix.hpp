// \brief The statistical-equilibrium system of one element at one depth
// point (SETNLTE): the variables counted and the system cleared (MATRIXI),
// then stage by stage the photoionisation data, the LTE populations and
// bound-bound rates, and every rate entered into the matrix (MATRIXC): the
// bound-bound pairs, the bound-free transitions with the tables of all depth
// points refreshed at depth point 1, the nebular correction of hydrogen's
// highest level, and Auger ionisation.
#pragma once

#include <array>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/rates/blocks.hpp"
#include "nlterun/rates/bound_free_coefficients.hpp"
#include "nlterun/rates/dielectronic_auger.hpp"
#include "nlterun/rates/photo_data.hpp"
#include "nlterun/rates/rate_solution.hpp"
#include "nlterun/rates/transitions.hpp"

namespace nlte {

// MATRIXI: the number of variables of element K with stages ILOW..IMAX
// (their levels and the next stage's ground level), the system cleared.
// More than 151 variables stops the run ("SETNLTE"), before any of them is
// touched.
int MATRIXI(int ILOW, int IMAX, int K, const core::Array2<int>& NLEVST, RateSystem& sys);

// The rates of one stage entered into the matrix: the bound-bound pairs
// from the stage's RDOWN/RUP.
void enter_bound_bound(const StageAtDepth& s, const TRANWORK& tran, RateSystem& sys);

// The bound-free transitions of every level of the stage at depth L from
// the tables: the first transition of each level, then the further ones.
// An upper level outside the system stops the run.
void enter_bound_free(const StageAtDepth& s, const PHOTAB& photab, const BoundFreeRateTables& bf, RateSystem& sys);

// Auger ionisation of every level of the stage into the stage AUGLEV + 1
// levels above the stage's last level (no inverse process).
void enter_auger(const StageAtDepth& s, const AugerRate& a, RateSystem& sys);

// The nebular correction of hydrogen's highest level: its recombination
// rate becomes the case-A total (HUMMVAL) less what the lower levels take,
// at every depth point, with one line each on the listing.
void nebular_hydrogen(const StageAtDepth& s, int NTZ, const core::Array1<double>& T, const core::Array1<double>& HYDN,
                      const core::Array1<double>& EDENH, BoundFreeRateTables& bf, core::OutputChannel& out);

// The iteration's switches and the run's options that the set-up reads.
struct RateSetupControl {
  int NIT = 1;
  int NITC = 0;
  int NITB = 0;
  int LASTIT = 0;
  IterationSchedule sched;
  std::array<bool, 4> SW{};  // the operator selection's switches
  bool SW2 = false;          // renew the photoionisation edges and the lines' frequency places
  bool SW3 = false;          // not a restart iteration (kept for the photoionisation set-up)
  bool SW4 = false;          // the blocking-pass switch of the grid sums
  bool OPTCOL = true, OPTDR = true, OPTPHO = true, OPTCONT = true, EARLYIT = false;
  bool OPTNEB = false, OAUGER = false;
  bool HCFLAG = false;  // heating and cooling are due
  bool OPTALI = true, OPTALEX = false, OSHOCK = false, BLKON = false;
  bool TCHANGED = false;  // the temperatures have been corrected since the last set-up
  bool EDGNEW = false;    // the continuum grid has been rebuilt
  RateIteration iteration() const { return {NITC, NIT, sched}; }
  // Every edge takes the radiation-temperature path: the first iterations
  // and a run without a computed field.
  bool LSTART() const {
    return !OPTCONT || EARLYIT || (NIT == 1 && NITC != 0) || (NIT == sched.KILL4 && sched.OPT6);
  }
  // The bound-free tables are refreshed at depth point 1 (phase 0 only in
  // its first pass, and in its third for the elements its first two leave out).
  bool refresh(bool element_in_phase) const {
    return NITC != 0 || NIT == 1 || (NIT == 3 && element_in_phase);
  }
  // Auger ionisation is entered.
  bool auger() const {
    return OAUGER && NITC != 1 && !(NITC == 2 && NIT == 1) && !(NIT == sched.KILL4 && sched.OPT6);
  }
};

// What the set-up reads and does not change.
struct RateSetupData {
  const atomic::IONCAT& ioncat;
  const atomic::IONCAT2& ioncat2;
  const atomic::IONTAB& iontab;
  const atomic::IONPOT& ionpot;
  const atomic::BASICDAT& basic;
  const core::Array2<int>& NLEVST;  // levels per element and stage, at most 50
  const TransitionInput& tran;
  const BoundFreeRadiation& rad;
  const BoundFreeDepth& depth;
  const BoundFreeLists& lists;
  const IONRANGE& range;
  const AugerField& auger;
};

// What depth point 1 renews for every depth point: the photoionisation
// tables and lists, the bound-free rate tables, the operator's level
// counts, the dielectronic grid places, the Auger rates, the bound-free
// scratch and the element's heating and cooling sums (null: not kept).
struct RateSetupShared {
  PHOTAB& photab;
  PHOWORK& phowork;
  PhotoSources& src;
  BoundFreeRateTables& bf;
  AliLevelCounts& counts;
  core::Array2<int>& KDR;
  AugerIonisation& auger;
  BoundFreeWork& bfw;
  core::Array3<double>* thermal = nullptr;
};

// What the set-up at a depth point beyond the first reads of the tables
// depth point 1 renews: the photoionisation tables, the bound-free rate
// tables, the dielectronic grid places and the Auger rates.
struct SharedRateView {
  const PHOTAB& photab;
  const BoundFreeRateTables& bf;
  const core::Array2<int>& KDR;
  const AugerIonisation& auger;
};

// MATRIXC for stage s with the stage's TRANWORK in w.tran; `up` the levels
// of the next stage (TRANSIT), read where the bound-free tables are
// refreshed.
void MATRIXC(const StageAtDepth& s, const RateSetupControl& c, const RateSetupData& d, RateSetupShared& sh,
             const NextIon& up, RateWork& w, core::OutputChannel& out);

// SETNLTE for element K at depth L with stages ILOW..IMAX: the system in
// w.sys, the LTE populations and weights in w.lte; returns the number of
// variables. The photoionisation data are set up at depth point 1 and serve
// the other depth points unchanged. `hc` receives the collisional exchange
// when HCFLAG is set; `esc` drives the lines' escape probabilities.
int SETNLTE(const ElementAtDepth& e, const RateSetupControl& c, const RateSetupData& d, RateSetupShared& sh,
            LineEscapeDriver& esc, RateWork& w, CollisionalExchange& hc, core::OutputChannel& out);

// SETNLTE for element K at a depth point beyond the first: the same system
// from the tables as depth point 1 left them, read only (the photoionisation
// set-up and the bound-free refresh are depth point 1's). The lines'
// places are not to be renewed there (c.SW2): that stops the run, as does
// a call at depth point 1.
int SETNLTE(const ElementAtDepth& e, const RateSetupControl& c, const RateSetupData& d, const SharedRateView& sh,
            LineEscapeAtDepth& esc, RateWork& w, CollisionalExchange& hc, core::OutputChannel& out);

// The grid-path transitions of element e's bound-free refresh at depth
// point 1, listed in `ahead` with the inputs of their BFWCONT as the
// photoionisation data, the operator lists and the field stand now (w is
// scratch); nothing when the set-up of e does not refresh the tables.
void refresh_ahead(const ElementAtDepth& e, const RateSetupControl& c, const RateSetupData& d, const PHOTAB& photab,
                   const PHOWORK& phowork, const AliLevelCounts& counts, BoundFreeWork& w, BoundFreeAhead& ahead);

}  // namespace nlte
