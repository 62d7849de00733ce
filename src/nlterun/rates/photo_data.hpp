// \brief The photoionisation data of every ion of an element whose rate
// equations are set up: thresholds and Seaton cross-section laws per
// transition (PHINIT, TRANSIT, BETASFR, PHOTOCS, PHOTOCS1), Boltzmann and
// Planck factors at threshold, the analytic edge weights of the partial grid
// interval above each threshold, and the per-frequency tables of the
// continuum grid that the bound-free rates integrate with (PHOGFIX).
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "atomic/photo_files.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "fortio/text_input.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/input/options.hpp"

namespace nlte {

inline constexpr int NPHTR = 114;   // photoionisation transitions per slot
inline constexpr int NPHPOS = 158;  // places of the position map
inline constexpr int NWPOW = 13;    // exponents 1, 1.5, ..., 7 of the weight tables
inline constexpr int TAIL_BLOCK = 8;  // grid points per stored tail of the grid sums
inline constexpr double TWOHC_GRID = 3.9729677e-16;  // 2hc with wavenumbers

// The photoionisation transitions of every ion slot; transition (L, k) of a
// slot sits at position IPHPOS(L + 50 (k - 1)).
struct PHOTAB {
  core::Array2<int> MERKL{atomic::LPHN + 1, atomic::NSLOT};  // transitions per level; (51) the additional ones
  core::Array2<int> KUPT{NPHTR, atomic::NSLOT};       // level of the next ion reached
  core::Array2<double> FQT{NPHTR, atomic::NSLOT};     // threshold (Kayser)
  core::Array2<double> SIGT{NPHTR, atomic::NSLOT};    // threshold cross section (cm^2)
  core::Array2<double> BETAT{NPHTR, atomic::NSLOT};
  core::Array2<double> ST{NPHTR, atomic::NSLOT};
  core::Array2<double> PL3T{NPHTR, atomic::NSLOT};    // 2hc FQT^3
  core::Array3<double> BOLTZT{NDMAX, NPHTR, atomic::NSLOT};  // exp(-FQT HCKT(L)), depth first: one transition's depths adjacent
  core::Array2<int> IFRT{NPHTR, atomic::NSLOT};       // last grid point at or below the threshold
  core::Array3<double> EDWA{NPHTR, 3, atomic::NSLOT};  // hat weight of the threshold point
  core::Array3<double> EDWB{NPHTR, 3, atomic::NSLOT};  // hat weight of the first grid point above it
  core::Array1<int> IPHPOS{NPHPOS};
  // Per slot, the temperatures (HCKT per depth) of its Boltzmann factors
  // and the grid of its edge weights, as they were last renewed; empty
  // before the first renewal.
  std::vector<std::vector<double>> boltzmann_of = std::vector<std::vector<double>>(atomic::NSLOT + 1);
  std::vector<std::vector<double>> edges_of = std::vector<std::vector<double>>(atomic::NSLOT + 1);
};

// The slot's Boltzmann factors were made for other temperatures, or its
// edge weights for another grid, than the current ones (false before the
// first renewal).
bool boltzmann_stale(const PHOTAB& photab, int s, int NTZ, const core::Array1<double>& HCKT);
bool edges_stale(const PHOTAB& photab, int s, const FREQGRID& fg);

// The working lists of the current ion and the decoded designations of
// every catalogue ion, with the two running pointers into the lists.
struct PHOWORK {
  int NPH = 0;
  core::Array1<int> LPH{atomic::NPHMAX};
  core::Array1<double> SIG0{atomic::NPHMAX};
  core::Array1<double> BETPH{atomic::NPHMAX};
  core::Array1<double> SPH{atomic::NPHMAX};
  core::Array2<int> KUPS{atomic::NPHMAX, atomic::NSLOT};
  int NDES = 0;
  core::Array1<int> LDES{atomic::NDESMAX};
  core::Array1<std::string> CDES{atomic::NDESMAX};
  core::Array2<double> DESNQ{atomic::NDESMAX, atomic::IIN};
  core::Array2<int> DESUP{atomic::NDESMAX, atomic::IIN};
  int IPHP = 1;
  int IDESP = 1;
};

// The levels of the next ion, into which photoionisation leads.
struct NextIon {
  core::Array1<double> EUP{atomic::LPHN};
  core::Array1<int> NQUP{atomic::LPHN};
  core::Array1<int> GUP{atomic::LPHN};
  bool LEXPAR = false;  // some transition leads to an excited level of the next ion
};

// The per-frequency tables of the continuum grid that the bound-free rates
// integrate with (frequency index first): interval widths and midpoints,
// 2hc nu^3, exp(-hc nu/kT), the reference optical depth and the operator
// weights, and the hat-function moments of nu^-p, p = (m + 1)/2.
struct BoundFreeGrid {
  core::Array1<double> DFREQ{NFMAX};
  core::Array1<double> MFREQ{NFMAX};
  core::Array1<double> PL3F{NFMAX};
  core::Array2<double> EXPF{NFMAX, NDMAX};
  core::Array1<double> GAMREF{NFMAX};
  core::Array2<double> ALIW{NFMAX, NDMAX};
  core::Array2<double> WPOW{NFMAX, NWPOW};
  core::Array2<double> WPOWP{NFMAX, NWPOW};
  // The tails of the grid sums, depth first, at the first point of every
  // block of TAIL_BLOCK grid points: TAIL(L, j, m) is the sum of weight
  // table m times the mean intensity (JTAIL) or the recombination factor
  // (RTAIL) at depth L over the grid points (j-1) TAIL_BLOCK + 1 .. NF-1
  // (0 beyond the last block). A transition's grid sums over i0..q are the
  // difference of the tails at i0 and q + 1, each read from its block's
  // next tail and the few terms before that: a few columns of depth points
  // per transition, where a product with the field would pass over the
  // whole range. Made by PHOGFIX with the recombination factor, so they
  // belong to the field it was made of (grid_sum_tail reads them).
  core::Array3<double> JTAIL, RTAIL;
  // The fields depth first (L, i), which the tails are summed from, and
  // the fields as they were then (frequency first, NF per depth).
  core::Array2<double> XJ2_by_depth, XJ_by_depth;
  std::vector<double> intensity_of, recombination_of;
  // The frequencies and C2/T the tables were last made for.
  std::vector<double> grid_of, temperatures_of;
};

// What decides a set-up pass.
struct PhotoIteration {
  int NITB = 0;   // blocking pass
  int NITC = 1;   // iteration phase
  int NIT = 1;    // iteration
  int KILL4 = 10; // iteration of the repeated set-up
  bool OPT6 = false;
};

// A call at depth point L in this iteration is a set-up pass of the
// photoionisation data.
bool setup_pass(int L, const PhotoIteration& it);

// The shipped photoionisation and designation files and the reader that
// keeps them.
struct PhotoSources {
  atomic::PhotoFiles& files;
  atomic::PHOSLOT& phoslot;
  fortio::TextInput& atompho;
  fortio::TextInput& atomlev;
};

// PHINIT for stage J of the element (catalogue ion i, slot s) at depth L:
// true when this call is a set-up pass, in which the map IPHPOS(1..50) and
// MERKL(., s) are reset and, with OPTPHO, the ion's file data are read into
// PHOWORK and its designations decoded. Stops: "NUMBER OF PH-DATA IS TOO
// LARGE" and those of the readers. The tabulated-cross-section path is never
// taken, so the caller's tabulated-data flag stays false.
bool PHINIT(int i, int s, int L, const PhotoIteration& it, bool OPTPHO, const atomic::IONCAT& ioncat,
            const atomic::IONCAT2& ioncat2, PhotoSources& src, PHOTAB& photab, PHOWORK& work,
            core::OutputChannel& out);

// TRANSIT: the levels of the ion above stage J of element K (ion i, slot s)
// and whether some transition leads to an excited one. Above the highest
// stage treated (J = JHIGH) only the ground level, with the weight of the
// next ion's level 1 where the catalogue has its levels and JSTATWK(K)
// otherwise.
NextIon TRANSIT(int i, int K, int J, int JHIGH, bool OPTPHO, int s, const atomic::IONCAT& ioncat,
                const atomic::IONTAB& iontab, const atomic::LEVDAT& lev, const atomic::BASICDAT& basic,
                const PHOWORK& work);

// One transition's law and threshold (BETASFR).
struct TransitionLaw {
  double beta = 2.0;
  double s = 2.0;
  double FQKT = 0.0;
  int KUP = 1;
  bool has_data = false;
};
TransitionLaw BETASFR(int K, int J, int Lp, int JHIGH, bool OPTPHO, int i, int s, const atomic::IONPOT& ionpot,
                      const atomic::LEVDAT& lev, const NextIon& up, const PHOWORK& work);

// The factors of threshold nu0 that follow the temperatures: exp(-nu0
// HCKT(L)) at depth points 1..NTZ into BOLTZ; returns 2hc nu0^3.
double threshold_factors(double nu0, int NTZ, const core::Array1<double>& HCKT, double* BOLTZ);

// What PHOTOCS needs of the model at the depth point of the call.
struct PhotoDepth {
  int L = 1;
  int NTZ = 0;
  const core::Array1<double>& HCKT;  // C2/T per depth
  bool TCHANGED = false;             // the temperature has been corrected
  bool EDGNEW = false;               // the frequency grid has been rebuilt
};

// PHOTOCS for the NLEV levels of stage J of element K (ion i, slot s): in a
// set-up pass the laws and threshold cross sections; in a set-up pass or at
// L = 1 after a temperature change (announced or not: the slot's factors
// were made for other temperatures) the Boltzmann and Planck factors; after
// a grid rebuild (announced, or at L = 1 a grid other than the slot's) the
// threshold indices and edge weights. The per-frequency tables (PHOGFIX)
// are renewed by their own call before the depth loop.
void PHOTOCS(int NLEV, int K, int J, int JHIGH, int i, int s, bool setup, bool OPTPHO, const PhotoDepth& d,
             const atomic::IONPOT& ionpot, const atomic::LEVDAT& lev, const atomic::BASICDAT& basic,
             const NextIon& up, const FREQGRID& fg, PHOWORK& work, PHOTAB& photab);

// The stored data of transition (L', k) of slot s (PHOTOCS1).
struct PhotoTransition {
  int KUP = 1;
  double SIG0 = 0.0, BETA = 0.0, S = 0.0, FQKT = 0.0, PL3 = 0.0;
  int IFRT = 0;
  std::array<double, 3> EDWA{}, EDWB{};
  std::span<const double> BOLTZ;  // BOLTZT(1..NTZ, p, s)
};
PhotoTransition PHOTOCS1(int Lp, int k, int NTZ, int s, const PHOTAB& photab);

// PHOTOCS1 of the transition as PHOTOCS will leave it in a call at depth
// d that is no set-up pass: with the factors of the new temperatures at
// depth point 1 after their change (BOLTZ then viewing `BOLTZ`), with new
// edge weights on a rebuilt grid.
PhotoTransition PHOTOCS1_renewed(int Lp, int k, int s, const PhotoDepth& d, const FREQGRID& fg,
                                 const PHOTAB& photab, std::vector<double>& BOLTZ);

// The integral of nu^-q over [a, b] (ln(b/a) for q = 1).
double power_integral(double a, double b, double q);

// The moments of nu^-q against the two hat functions of the interval
// [a, b]: the falling one (1 at a, 0 at b) and the rising one.
struct HatMoments {
  double falling = 0.0;
  double rising = 0.0;
};
HatMoments hat_moments(double a, double b, double q);

// The edge weights of a threshold nu0 with a seaton exponent s on the grid:
// the index of the last grid point at or below nu0, and for q = s+1, s+2, s
// the moments of nu^-q against the hat of the threshold point (EDWA) and of
// the first grid point above it (EDWB). A threshold below the grid stops.
struct EdgeWeights {
  int IFRT = 0;
  std::array<double, 3> EDWA{}, EDWB{};
};
EdgeWeights edge_weights(double nu0, double s, const FREQGRID& fg);

// PHOGFIX: the per-frequency tables of the grid for depth points 1..NTZ,
// the recombination factor (XJ2 + 2hc nu^3) exp(-hc nu/kT) into XJ, and
// the tails of the grid sums on XJ2 and XJ.
// The operator's reference optical depth at frequency i is GAMF times the
// optical depth of the whole model, TAUCONT(i, 1), of the last sweep (GAMF
// the factor of the iteration schedule for the iteration to come); where
// that is zero the operator has no weight (ALIW = 0).
void PHOGFIX(int NTZ, double GAMF, const FREQGRID& fg, const core::Array1<double>& HCKT,
             const core::Array2<double>& XJ2, BoundFreeGrid& bfg, core::Array2<double>& XJ);

// The tail at grid point i (1..NF) of the grid sums on weight table m,
// over the mean intensity or (recombination) the recombination factor, for
// every depth point into `tail` (as many as the tails hold, the depth
// points padded to a multiple of four, GRID_TAIL_DEPTHS at most): the sum
// over the points i..NF-1, 0 at NF.
inline constexpr int GRID_TAIL_DEPTHS = (NDMAX + 3) / 4 * 4;
void grid_sum_tail(const BoundFreeGrid& bfg, int NF, bool recombination, int m, int i, double* tail);

// Whether the mean intensity XJ2 differs from the one the tails of the grid
// sums were made of: a continuum sweep or the line blocking since PHOGFIX
// renews the field but not the recombination factor.
bool intensity_tails_stale(int NTZ, const FREQGRID& fg, const core::Array2<double>& XJ2, const BoundFreeGrid& bfg);

// The tails on the mean intensity made anew from XJ2; those on the
// recombination factor stay PHOGFIX's (made from XJ only where the grid or
// the depth points are not those of the tables).
void renew_intensity_tails(int NTZ, const FREQGRID& fg, const core::Array2<double>& XJ2,
                           const core::Array2<double>& XJ, BoundFreeGrid& bfg);

}  // namespace nlte
