// \brief The bound-free rates of one transition at every depth point
// (BFRCF): photoionisation and recombination from the continuum field of
// the last sweep, from a diluted Planck field of the edge's radiation
// temperature (RJIWC) or from a tabulated cross section (RJIPHEX), with
// dielectronic recombination, collisional ionisation and recombination, the
// LTE population ratio and the edge data of the operator's levels
// (RCJIFUN), and the transition's heating and cooling terms.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "atomic/tabulated_cross_sections.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/rates/blocks.hpp"
#include "nlterun/rates/bound_free_rates.hpp"
#include "nlterun/rates/dielectronic_auger.hpp"
#include "nlterun/rates/photo_data.hpp"
#include "nlterun/rates/radiation_field.hpp"

namespace nlte {

// One bound-free transition: level I of stage IS of element K (catalogue
// ion `ion`, photo index `slot`), its transition ITR among the level's
// (1 = first), and the variables of the lower and the upper level in the
// element's list of the rate equations.
struct BoundFreeTransition {
  int I = 1;
  int K = 1;
  int IS = 1;
  int ion = 1;
  int slot = 1;
  int ITR = 1;
  int LLOW = 1;
  int LUPP = 2;
};

// The iteration's switches as the rate set-up hands them on.
struct BoundFreeSwitches {
  int NIT = 1;
  int NITC = 1;
  int LASTIT = 0;
  std::array<bool, 4> SW{};  // the operator selection's switches; SW(2) renews LEVEXK, SW(4) widens the operator
  bool FORCETR = false;      // every edge takes the radiation-temperature path
  bool EARLY = false;        // early iterations: helium ground levels without radiative rates
  bool SW4 = false;          // the blocking-pass switch: larger blocks of the grid sums
  bool HCFLAG = false;       // heating and cooling are due
  bool OPTALI = true;
  bool OPTALEX = false;
  bool OSHOCK = false;
  bool BLKON = false;
  bool OPTNEB = false;       // nebula mode
};

// The atomic data a transition reads.
struct BoundFreeAtoms {
  const PHOTAB& photab;
  const NextIon& up;                  // levels of the next stage (TRANSIT)
  const atomic::LEVDAT& lev;
  const atomic::IONPOT& ionpot;
  const core::Array2<int>& NLEVST;    // levels per element and stage
  const atomic::ATDR& atdr;
  const atomic::TabulatedCrossSections* xs = nullptr;  // the ion's tables when it has them
};

// The radiation the rates integrate: the continuum field with its grid
// tables, the grid intervals of the stabilising transitions, and the
// photospheric intensity of the edges outside the grid.
struct BoundFreeRadiation {
  BoundFreeField field;
  const core::Array2<int>& KDR;
  const PhotosphericIntensity& photosphere;
};

// The depth structure: temperatures, C2/T, hydrogen and electron densities,
// dilution, the Saha table N(H) T^-1.5 and Seaton's collision factor, the
// Saha constant and the effective temperature.
struct BoundFreeDepth {
  int NTZ = 0;
  const core::Array1<double>& T;
  const core::Array1<double>& HCKT;
  const core::Array1<double>& HYDN;
  const core::Array1<double>& EDENH;
  const core::Array1<double>& WDIL;
  const core::Array1<double>& SAHAEN;
  const core::Array1<double>& COLSEA;
  double SAHA = 2.0707006857354118e-16;
  double TEFF = 0.0;
  CollisionDepth collisions() const { return {NTZ, T, HCKT, EDENH, COLSEA}; }
};

// What the operator correction of the grid path reads, the continuum-source
// list with its populations (the entry of an ion is looked up at depth
// point 1, where the list's layout is fixed), and the occupation numbers
// of the thermal sums.
struct BoundFreeLists {
  const ALISEL& alisel;
  const OCCDAT& occ;
};

// The results and scratch of one transition, owned by the caller (one per
// item of a parallel loop): the rates, the LTE ratio, the integrals of the
// Planck path, the radiative and collisional heating terms, and the eight
// heating and cooling sums of the element per depth point (HEATBF, COOLBF,
// DHEATBF, DCOOLBF, HEATCI, COOLCI, DHEATCI, DCOOLCI), set when HCFLAG.
struct BoundFreeWork {
  core::Array1<double> RIJ{core::NDMAX}, RJI{core::NDMAX}, XLTE{core::NDMAX};
  core::Array1<double> heat{core::NDMAX}, cool{core::NDMAX}, dheat{core::NDMAX}, dcool{core::NDMAX};
  CollisionalHeating col;
  core::Array1<double> WINT{core::NDMAX + 1};  // WINT(1) belongs to TRAD, WINT(L + 1) to depth L
  core::Array1<double> b{core::NDMAX}, b0{core::NDMAX};
  core::Array2<double> sums{core::NDMAX, 8};
  int IUP = 1;
  int GUP = 1;
  double TRAD = 0.0;
  const BoundFreeAhead* ahead = nullptr;  // rates of the grid path worked out ahead, if any
  std::vector<double> BOLTZ;              // scratch of the transitions listed ahead
};

// BFRCF: RIJ (per particle of level I) and RJI (per particle of the upper
// level) of the transition at depth points 1..NTZ, radiative plus
// collisional; the upper level in w.IUP. Updates LEVEXK, the edge data, the
// ion's table pointer and the running dielectronic group IDR (of the
// stage's TRANWORK). Stops: " MISSING LEVEL - BFRCF" and those of the paths
// (BFSTOP, the LTE ratio, the field look-ups).
void BFRCF(const BoundFreeTransition& t, const BoundFreeSwitches& sw, const BoundFreeAtoms& atoms,
           const BoundFreeRadiation& rad, const BoundFreeDepth& d, const BoundFreeLists& lists, IONWORK& ion,
           AliLevelCounts& counts, EDGEDAT& edge, int& IDR, BoundFreeWork& w, core::OutputChannel& out);

// The transition as BFRCF would take it on the grid path at depth point 1,
// listed in `ahead` with the inputs of its BFWCONT from the data as they
// stand, its photoionisation data renewed as PHOTOCS will renew them for
// `renewal` (w is scratch). Transitions of the other paths, and those whose
// set-up would stop, are not listed.
void BFRCF_ahead(const BoundFreeTransition& t, const BoundFreeSwitches& sw, const PhotoDepth& renewal,
                 const BoundFreeAtoms& atoms, const BoundFreeRadiation& rad, const BoundFreeDepth& d,
                 const BoundFreeLists& lists, const AliLevelCounts& counts, BoundFreeWork& w, BoundFreeAhead& ahead);

// Keeps the rates of a transition for all depth points in the tables that
// every depth point of the element reads: transition number k of the slot.
void store_rates(int k, int slot, int NTZ, const BoundFreeWork& w, BoundFreeRateTables& bf);

// Adds the heating and cooling sums of a transition (BFRCF with HCFLAG) to
// the per-element sums of the iteration (element index first, then depth,
// then the twelve arrays of thermal:: in temperature_correction.hpp).
void add_thermal_sums(int K, int NTZ, const BoundFreeWork& w, core::Array3<double>& element_sums);

// RCJIFUN: the LTE population ratio (n_I/n_u)* per depth into XLTE and the
// weight of the upper level (returned); LEVEXK renewed with LSW2; for the
// first transition of the operator's levels in an NLTE iteration, the edge
// data. Where the threshold is cold (cold_threshold(tr.BOLTZ)) XLTE holds
// the Saha factor, (n_I/n_u)* exp(-hc nu0/kT), and every rate formed with
// it takes its Boltzmann factors relative to the threshold's. A value that
// is not finite stops.
int RCJIFUN(const BoundFreeTransition& t, const PhotoTransition& tr, bool LSW2, int NITC,
            const BoundFreeAtoms& atoms, const BoundFreeDepth& d, const IONWORK& ion, AliLevelCounts& counts,
            EDGEDAT& edge, core::Array1<double>& XLTE);

// I_m = integral from nu0 to infinity of nu^-m exp(-b nu) dnu = nu0^(1-m)
// E_m(u), u = b nu0, for the exponent pair of Seaton's law s: the pair
// (I_(s-2), I_(s-1)). Continued fractions below s = 2.5, the half-integer
// recurrence at 2.5, 3.5, 4.5, integer orders of E_n for trunc(s-2) in
// 1..3, the incomplete gamma function otherwise.
std::array<double, 2> power_law_integrals(double s, double nu0, double b, double expu);

// The pair of power_law_integrals divided by exp(-b nu0), for the cold
// gas where exp(-b nu0) underflows.
std::array<double, 2> relative_power_law_integrals(double s, double nu0, double b);

// RJIWC: the radiation-temperature path. WINT(1) is the Planck integral at
// TRAD, WINT(L+1) at depth L; RJI = WINT(L+1) XLTE (spontaneous
// recombination; where the threshold is cold, the integral relative to its
// Boltzmann factor times the Saha factor XLTE), RIJ = WINT(1) WDIL (the
// Wien field of TRAD diluted).
// Stops through BFSTOP (1) on a negative rate at NTZ.
void RJIWC(double alpha0, double beta, double s, double FQKT, double TRAD, const BoundFreeDepth& d,
           std::span<const double> EXPU, const core::Array1<double>& XLTE, core::Array1<double>& WINT,
           core::Array1<double>& RJI, core::Array1<double>& RIJ);

// RJIPHEX with RJIPHX2: the recombination sum S1 and the photoionisation
// sum S2 of table j at depth L, over the table's frequencies inside the
// continuum grid: S1 = sum W q (2h nu^3/c^2 + J) exp(-h nu/kT), S2 = sum
// W q J, q = sigma/(h nu), W the frequency weights in Hz. With FREL > 0
// (Kayser) the Boltzmann factors of S1 are taken relative to exp(-hc FREL/kT),
// for the cold gas where they underflow.
struct TabulatedSums {
  double S1 = 0.0;
  double S2 = 0.0;
};
TabulatedSums RJIPHEX(const atomic::TabulatedCrossSections& xs, int j, int L, const FREQGRID& fg,
                      const core::Array2<double>& XJ2, const core::Array1<double>& HCKT, double FREL = 0.0);

}  // namespace nlte
