// \brief The LTE populations and the bound-bound rates of one ionisation
// stage at one depth point (INITRAN): Sobolev line rates with the escape
// probabilities of the lines, collisional rates from the default collision
// strength, van Regemorter's formula or the fitted collision data, the
// collisional energy exchange of the thermal balance, and the continuum
// intervals of the dielectronic stabilising transitions.
#pragma once

#include <array>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/structure.hpp"
#include "nlterun/rates/blocks.hpp"
#include "nlterun/rates/escape_probabilities.hpp"
#include "nlterun/rates/rate_solution.hpp"

namespace nlte {

// The LTE factors of the start ionisation: stage J of element K at depth L
// has LTE population g SAHAFAC(L, K, J) 1.2 N(H) exp(hc (XIK(K, J) - E)/kT)
// in a level of weight g and energy E; SAHATOP(L, K) the same for the stage
// above the highest one; GGRND(K, J) the ground weight of stage J, GTOPK(K)
// that of the stage above the highest one. POPGRD(L, K, J) is SAHAFAC
// times exp(hc XIK(K, J)/kT), the population per weight and per 1.2 N(H) of
// the stage's zero-energy level: in cold gas (beyond a nebula's ionisation
// front, 1,700 K) exp(-hc XIK/kT) of a high stage is below what a double
// holds and SAHAFAC is zero, while the populations it stands for are not.
struct LteStartTables {
  core::Array3<double> SAHAFAC{core::NDMAX, core::NELEM, atomic::KISN};
  core::Array3<double> POPGRD{core::NDMAX, core::NELEM, atomic::KISN};
  core::Array2<double> SAHATOP{core::NDMAX, core::NELEM};
  core::Array2<double> XIK{core::NELEM, atomic::KISN};
  core::Array2<int> GGRND{core::NELEM, atomic::KISN};
  core::Array1<int> GTOPK{core::NELEM};
};

// Stage J of element K at depth point L: catalogue ion ION, slot SLOT, NL
// levels from variable OFF + 1, NLINES lines; N variables of the element,
// IMAX its highest stage treated at L and NSTMAXK its highest stage.
struct StageAtDepth {
  int K = 1, J = 1, L = 1;
  int ION = 1, SLOT = 1;
  int NL = 1, NLINES = 0;
  int N = 2, OFF = 0;
  int IMAX = 1, NSTMAXK = 1;
};

// What the transitions read besides the stage.
struct TransitionInput {
  const atomic::LEVDAT& lev;
  const atomic::ATLINE& line;
  const atomic::ATCOL& col;
  const atomic::ATDR& dr;
  const LteStartTables& start;
  const DEPCON& dep;
  const DEPTHSTR& depth;
  const core::Array1<double>& T;
  const core::Array1<double>& HCKT;
  int JSCAT = 41;  // depth from which every line takes the escape-probability form
  const OCCDAT& occ;
  const FREQGRID& fg;
  bool HCFLAG = false;  // the thermal balance wants the collisional exchange
};

// The pair index of levels l < u of a stage of NL levels.
inline int pair_index(int l, int u, int NL) { return (l - 1) * NL - l * (l - 1) / 2 + (u - l); }

// GALIO: the iterations in which every line takes the escape-probability
// form.
bool GALIO(const RateIteration& it);

// The collisional energy exchange of the bound-bound pairs at one depth
// point: de-excitation heating, excitation cooling and their temperature
// derivatives (the fifth, sixth, eleventh and twelfth heating and cooling
// sums of the element).
struct CollisionalExchange {
  double heating = 0.0, cooling = 0.0, dheating = 0.0, dcooling = 0.0;
};

// The escape probabilities' driver as INITRAN calls it, and the number of
// lines given the strong-line treatment in the element's set-up.
struct LineEscapeDriver {
  const EscapeContext& ctx;
  SlotLineState& state;
  int strong = 0;
};

// The escape probabilities as a depth point beyond the first reads them:
// the tables depth point 1 stored, the depth point's own intensities for a
// slot without them (at least LINM entries), and whether a line took the
// overlap with the continuum.
struct LineEscapeAtDepth {
  const EscapeContext& ctx;
  const SlotLineTables& tables;
  core::Array1<double>& own;
  int strong = 0;
  bool overlap_read = false;
};

// The continuum intervals KDR(d, SLOT) of the dielectronic stabilising
// transitions d = 1..NDRTR of the slot: found when the slot has none yet,
// found again where a rebuilt grid no longer brackets them.
void dielectronic_intervals(int NDRTR, int SLOT, const atomic::ATDR& dr, const FREQGRID& fg, core::Array2<int>& KDR);

// Whether every stabilising transition of strength above 1e-7 of the slot
// has an interval that brackets it on the grid.
bool dielectronic_intervals_hold(int NDRTR, int SLOT, const atomic::ATDR& dr, const FREQGRID& fg,
                                 const core::Array2<int>& KDR);

// INITRAN: w.lte (levels of the stage, and the last variable when J =
// IMAX) and w.tran (RDOWN, RUP of every pair). SW2 asks the lines' frequency
// indices anew and clears the dielectronic indices KDR(., SLOT) of the
// slot. The exchange terms are added to `hc` when HCFLAG is set. Returns
// the number of lines given the strong-line treatment. Stops when the
// stage above the treated range has no LTE population.
int INITRAN(const StageAtDepth& s, const RateIteration& it, bool SW2, const TransitionInput& in,
            LineEscapeDriver& esc, RateWork& w, core::Array2<int>& KDR, CollisionalExchange& hc);

// INITRAN at a depth point beyond the first: the same rates, with the
// lines' places, the photospheric intensities and the dielectronic
// intervals as depth point 1 left them, read only; an interval it did not
// find stops the run.
int INITRAN(const StageAtDepth& s, const RateIteration& it, const TransitionInput& in, LineEscapeAtDepth& esc,
            const core::Array2<int>& KDR, RateWork& w, CollisionalExchange& hc);

}  // namespace nlte
