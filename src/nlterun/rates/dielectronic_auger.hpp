// \brief The rates that complete the bound-free rates of a transition:
// dielectronic recombination through the stabilising transitions of a
// level's group (RJIDR), Auger ionisation by K-shell photoionisation
// (RIJAUG), and collisional ionisation in Seaton's approximation with its
// detailed-balance recombination and their heating and cooling (CIJBF).
#pragma once

#include <span>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "nlterun/grid/blocks.hpp"
#include "nlterun/rates/bound_free_rates.hpp"
#include "nlterun/rates/blocks.hpp"
#include "nlterun/rates/photo_data.hpp"

namespace nlte {

inline constexpr int NDRMAX = atomic::LDRN;  // stabilising transitions per ion slot

// BFSTOP: the stop on a negative bound-free rate at the outermost depth
// point; prints ITYPE, the two rates and XRAD(1..3).
[[noreturn]] void BFSTOP(int ITYPE, double RIJV, double RJIV, std::span<const double> XRAD);

// The mean intensity the dielectronic rates read: the continuum grid, its
// field XJ2, and the grid interval of every stabilising transition of every
// ion slot (KDR(m, slot): FREQ(k) <= nu_m < FREQ(k+1), k = NF at or above
// the last grid frequency, 0 not located).
struct DielectronicField {
  const FREQGRID& fg;
  const core::Array2<double>& XJ2;
  const core::Array2<int>& KDR;
};

// RJIDR for level I of the ion of photo index (slot) IPHOT: when the
// level's group is the running group IDR, adds to RJI the recombination
// and to RIJ the resonant photoionisation through the group's stabilising
// transitions of strength above 1e-7, at depth points 1..NTZ, and moves IDR
// to the next group (after the last back to 1). A transition at or above
// the last grid frequency sees the field of the last grid point. Stops
// through BFSTOP (3) on a negative rate at NTZ; a used transition whose
// grid interval is not located stops naming it. XLTE is the LTE factor of
// RCJIFUN for the level's threshold FQKT with Boltzmann factors BOLTZ:
// where the threshold is cold, the Saha factor, and the line's Boltzmann
// factor is taken relative to the threshold's.
void RJIDR(int I, int IPHOT, const IONWORK& ion, const atomic::ATDR& atdr, const DielectronicField& f,
           const core::Array1<double>& HCKT, int NTZ, std::span<const double> XLTE, double FQKT,
           std::span<const double> BOLTZ, core::Array1<double>& RJI, core::Array1<double>& RIJ, int& IDR);

// What RIJAUG returns: the rate (s^-1 per particle, the same for every
// level of the stage), whether it applies, and the level count that places
// its target (NLEVST(K, IS+1), or 0 for a three-electron ion and the
// highest stage treated).
struct AugerRate {
  double rate = 0.0;
  bool AUGFLAG = false;
  int AUGLEV = 0;
};

// What the Auger rates of all depth points integrate over: the grid, the
// field and the power-law weights of PHOGFIX.
struct AugerField {
  const FREQGRID& fg;
  const core::Array2<double>& XJ2;
  const BoundFreeGrid& bfg;
  int NTZ = 0;
};

// RIJAUG: the K-shell threshold, cross section and exponent of each ion
// are computed on its first use and kept for the run; the rates of all
// depth points are computed when called at depth point 1 and read at the
// others (depth point 1 must come first).
class AugerIonisation {
 public:
  // Element K, stage IS, depth L, IMAX the highest stage treated at L.
  // Stops: "CHANGE 1 DIM. OF RIJAU" (K > 16), "CHANGE 2 DIM. OF RIJAU"
  // (more than four stages at depth 1), "CHANGE 3 DIM. OF RIJAU" (another
  // highest stage at the outermost point).
  AugerRate RIJAUG(int K, int IS, int L, int IMAX, const IONRANGE& range, const core::Array2<int>& NLEVST,
                   const AugerField& f);

  // The K-shell threshold, cross section and exponent of stage IS of
  // element K, computed when the stage has none yet (with RIJAUG's stops;
  // ND the outermost depth point); nothing for an ion without Auger
  // ionisation.
  void constants(int K, int IS, const IONRANGE& range, int ND);
  // RIJAUG as read beyond depth point 1: the constants and the rates of
  // depth point 1's call, which must have been made (a stage whose
  // constants are missing stops the run); nothing is written.
  AugerRate rate(int K, int IS, int L, int IMAX, const IONRANGE& range, const core::Array2<int>& NLEVST,
                 const AugerField& f) const;

  double AUGNU(int K, int IS) const { return AUGNU_(K, IS); }
  double AUGSIG(int K, int IS) const { return AUGSIG_(K, IS); }
  double AUGS(int K, int IS) const { return AUGS_(K, IS); }

 private:
  core::Array2<double> AUGNU_{core::NELEM, atomic::KISN};
  core::Array2<double> AUGSIG_{core::NELEM, atomic::KISN};
  core::Array2<double> AUGS_{core::NELEM, atomic::KISN};
  core::Array3<double> RIJAU_{core::NDMAX, 11, 4};

  // Whether the stage has Auger ionisation, and the level count that places
  // its target.
  static AugerRate applies(int K, int IS, int IMAX, const core::Array2<int>& NLEVST);
  // The stage's place among the four stages of depth point 1 (stops
  // outside them).
  static int stage_slot(int K, int IS, const IONRANGE& range);
  void tabulate(int K, int IS, int is, const AugerField& f);
};

// The depth tables of the collisional rates.
struct CollisionDepth {
  int NTZ = 0;
  const core::Array1<double>& T;
  const core::Array1<double>& HCKT;
  const core::Array1<double>& EDENH;   // electrons per hydrogen nucleus
  const core::Array1<double>& COLSEA;  // 1.55e13 N(H) / (HCKT sqrt(T))
};

// The energy rates of collisional recombination (per particle of the upper
// level) and ionisation (per particle of the lower level), with their
// temperature derivatives.
struct CollisionalHeating {
  core::Array1<double> HREC{core::NDMAX}, HCOL{core::NDMAX}, DHREC{core::NDMAX}, DHCOL{core::NDMAX};
};

// CIJBF for a transition of stage IS with threshold FQKT (Kayser),
// threshold cross section alpha0 and Boltzmann factors EXPU: adds Seaton's
// collisional ionisation rate to RIJ and its detailed-balance inverse
// (times XLTE) to RJI; with HCFLAG sets the four energy rates. Where the
// threshold is cold XLTE is the Saha factor, which takes the place of the
// product of the underflowing Boltzmann factor and the LTE ratio.
void CIJBF(int IS, double alpha0, double FQKT, std::span<const double> EXPU, std::span<const double> XLTE,
           const CollisionDepth& d, core::Array1<double>& RJI, core::Array1<double>& RIJ, CollisionalHeating& h,
           bool HCFLAG);

}  // namespace nlte
