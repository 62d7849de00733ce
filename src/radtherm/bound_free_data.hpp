// \brief The bound-free data of the treated stages of one element (OCCBF):
// photoionisation data and level designations of each ion (PHINIT with
// SUB11 and SUB12), the levels of the next ion (TRANSIT), the threshold and
// cross-section parameters of every level (PHOTOCS with BETASFR and NELF),
// and the edge tables of the five lowest levels (RCJIFUN).
#pragma once

#include <string>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "radtherm/blocks.hpp"
#include "radtherm/data_input.hpp"

namespace radtherm {

// The levels of the current ion.
struct IonLevels {
  int NLEV = 0;
  core::Array1<double> XLEVEL{LPHN};  // energy above the ground level (Kayser)
  core::Array1<int> NQL{LPHN};        // principal quantum number
  core::Array1<double> G{LPHN};       // statistical weight
};

// The photoionisation data and designations of the current ion, with the
// factors F and groups M of its designations and the group weights GW(M, N)
// (sum of the weights of the designated levels of group M and principal
// quantum number N).
struct IonPhoto {
  int NSA = 0;
  core::Array1<int> ILEV{atomic::NPHMAX};
  core::Array1<double> SIG0{atomic::NPHMAX};  // cm^2
  core::Array1<double> ALPHA{atomic::NPHMAX};
  core::Array1<double> S{atomic::NPHMAX};
  core::Array1<int> IPAR{atomic::NPHMAX};
  int NDS = 0;
  core::Array1<int> LEVIDX{atomic::NDESMAX};
  core::Array1<std::string> DESIG{atomic::NDESMAX};
  core::Array1<double> F{atomic::NDESMAX};
  core::Array1<int> M{atomic::NDESMAX};
  core::Array2<double> GW{atomic::NDESMAX, 10};
};

// The levels of the ion one stage up, into which photoionisation leads.
struct UpperIon {
  core::Array1<double> XUP{LPHN};
  core::Array1<double> GUP{LPHN};
  core::Array1<int> NQUP{LPHN};
  int NUP = 0;            // levels known (1 above the top stage)
  bool EXPARENT = false;  // some photoionisation leads to an excited level
};

// The next photoionisation datum and designation entry of the current ion.
// Both start at the first entry of every ion, so data of one ion that no
// level consumed can never be read for the next.
struct PhotoCursor {
  int IPH = 1;
  int IDS = 1;
};

// Threshold and cross-section parameters of one level.
struct LevelEdge {
  int N = 0;            // principal quantum number
  int NEL = 0;          // equivalent electrons
  double SIG0L = 0.0;   // threshold cross section (cm^2)
  double ALPHAL = 0.0;
  double SL = 0.0;
  double FQKTL = 0.0;   // threshold to the parent level (Kayser)
  int IPARL = 1;        // parent level in the next ion
};

// The photoionisation data and designations of catalogue ion I, read from
// the open units when the slot numbering ISLOT differs from the stores',
// with F, M and GW of its designations. Stops: "NUMBER OF SA-DATA IS TOO
// LARGE", "SUB11" (data not ordered by level or a level outside 1..50),
// "MAIN QUANTUM NO. GT.10!", " NO EXACT PH-IONIS.-X-SECTIONS (UNIT17)
// AVAILABLE", and a designation that names no level of the ion or an
// unusable group.
IonPhoto PHINIT(int I, const IonLevels& lev, const ATOMDATA& atoms, const ELEMTAB& elem, PHOTODAT& store,
                ATOMUNITS& units);

// The levels of the ion above stage J of element K (JHIGH the top stage
// treated: its parent is the ground level of weight JSTATWK(K)).
UpperIon TRANSIT(int K, int J, int JHIGH, const IonPhoto& ph, const ELEMTAB& elem, const IONIS& ion,
                 const atomic::LEVDAT& lev, const core::Array1<int>& JSTATWK);

// Threshold and cross-section parameters of level L of stage J of element
// K (ion I): from the ion's data where it has them, else from its
// designation group, else hydrogenic; the cursor moves past what the level
// used. A threshold not above zero stops with "BETASFR: FQKT<=0".
LevelEdge PHOTOCS(int L, int K, int J, int JHIGH, int I, const IonLevels& lev, const IonPhoto& ph, const UpperIon& up,
                  const ELEMTAB& elem, const atomic::BASICDAT& basic, PhotoCursor& cur);

// The bound-free data of the stages JLOW..JHIGH of element K at depth point
// ND; at ND = 1 the edge tables of their five lowest levels.
void OCCBF(int ND, int K, int JLOW, int JHIGH, const ELEMTAB& elem, const IONIS& ion, const ATOMDATA& atoms,
           double SAHAREC, PHOTODAT& store, ATOMUNITS& units, EDGETAB& edges);

}  // namespace radtherm
