// \brief The global blocks that the readers of the shipped data fill for the
// programs that read it (the grey-temperature and the NLTE program): ion
// catalogue, ionisation energies, element data, level lists, line,
// dielectronic and collision tables, photoionisation and designation tables,
// flux-grid and line-list header.
#pragma once

#include <string>

#include "core/array.hpp"
#include "core/capacities.hpp"

namespace atomic {

// Dimensions of the atomic data, as the data files must declare them; the
// elements and depth points are the capacities the whole suite shares.
inline constexpr int IIN = 149;               // ions of the catalogue
inline constexpr int KELN = core::NELEM;      // elements
inline constexpr int KISN = 8;                // ionisation stages per element
inline constexpr int LPHN = 50;               // levels per ion
inline constexpr int LDRN = 394;              // dielectronic transitions per ion slot
inline constexpr int NSLOT = 75;              // ions treated in NLTE
inline constexpr int LINM = 612;              // lines per ion slot
inline constexpr int LINMC = 367;             // collision transitions per ion slot
inline constexpr int NPHMAX = 106;            // photoionisation entries per ion
inline constexpr int NDESMAX = 50;            // level designations per ion
inline constexpr int NFLUXW = 342;            // wavelengths of the flux grid
inline constexpr int NFLUXMOD = 60;           // models of the flux grid
inline constexpr int NBLKLEN = 50000;         // lines per block of the binary line list
inline constexpr int NDEPTH = core::NDMAX;    // depth points

// Ion catalogue "generalinfo", fields 1, 2, 3, 7 and 10, and the ion number
// of each element and stage.
struct IONCAT {
  core::Array2<int> IONNO{KELN, KISN};  // ion of element k in stage j, 0 = none
  core::Array1<int> IONSLOT{IIN};       // field 1: slot among the NLTE ions, 0 = none
  core::Array1<int> IONELM{IIN};        // field 2: element 1..30
  core::Array1<int> IONSTG{IIN};        // field 3: stage 1..8
  core::Array1<int> NLINI{IIN};         // field 7: lines in "atomgf3"
  core::Array1<int> NLEVI{IIN};         // field 10: levels in "atomnl2"
};

// Fields 4, 5 and 6 of "generalinfo".
struct IONCAT2 {
  core::Array1<int> NCOLI{IIN};  // field 4: collision transitions in "atomcol"
  core::Array1<int> NDS{IIN};    // field 5: level designations in "atomlev"
  core::Array1<int> NPHI{IIN};   // field 6: photoionisation entries in "atompho"
};

struct IONTAB {
  core::Array1<int> NSTMAX{KELN};        // highest stage in the catalogue (1 if none)
  core::Array2<int> NLEVEL{KELN, KISN};  // level count of element k, stage j
};

struct IONPOT {
  core::Array2<double> IONPOT{KELN, KISN};  // ionisation energies (Kayser)
};

struct ELEMABU {
  core::Array2<double> ABUNR{KELN, NDEPTH};  // number ratios to hydrogen
};

// Line-list header and the photospheric flux of the chosen grid model.
struct FLUXTAB {
  int NLINES = 0;  // lines in the list
  int NBLK = 0;    // full blocks of 50000 lines
  int NLAST = 0;   // lines of the last block
  core::Array1<double> WAVEKUR{NFLUXW};   // wavelengths (cm)
  core::Array1<double> FLUXKUR1{NFLUXW};  // Eddington flux per unit wavelength
  core::Array1<double> FLUXKUR2{NFLUXW};  // its slope towards the next wavelength
};

// Element and ion constants of "BASICN".
struct BASICDAT {
  core::Array1<double> SOLABN{KELN};
  core::Array1<int> IELNO{KELN};
  core::Array1<double> AWEIGHT{KELN};
  core::Array1<int> JSTATWK{KELN};
  core::Array1<std::string> STRING1{KELN};
  core::Array1<int> NOEL{IIN};
  core::Array1<int> INOEL{IIN};
};

// Level lists of "atomnl2".
struct LEVDAT {
  core::Array2<double> XLEVEL{LPHN, IIN};  // energy above the ground level (Kayser)
  core::Array2<int> GLEV{LPHN, IIN};       // statistical weight
  core::Array2<int> NQLEV{LPHN, IIN};      // principal quantum number
};

// Lines of "atomgf3" per ion slot.
struct ATLINE {
  core::Array2<int> LINLOW{LINM, NSLOT};
  core::Array2<int> LINUP{LINM, NSLOT};
  core::Array2<double> LINPA{LINM, NSLOT};  // wavelength (Angstrom)
  core::Array2<double> LINPB{LINM, NSLOT};  // gf
  core::Array2<int> NLINLV{LPHN, NSLOT};    // lines per lower level
};

// Dielectronic data of "atomnldr" per ion slot, and catalogue fields 8, 9.
struct ATDR {
  core::Array2<int> DRLEV{LPHN, NSLOT};
  core::Array2<int> DRFIRST{LPHN, NSLOT};
  core::Array1<int> NDRLEV{IIN};
  core::Array1<int> NDRTR{IIN};
  core::Array2<double> DRPA{LDRN, NSLOT};  // frequency (Kayser)
  core::Array2<double> DRPB{LDRN, NSLOT};  // strength
};

// Collision data of "atomcol" per ion slot.
struct ATCOL {
  core::Array2<int> COLLOW{LINMC, NSLOT};
  core::Array2<int> COLUP{LINMC, NSLOT};
  core::Array2<double> COLPA{LINMC, NSLOT};
  core::Array2<double> COLPB{LINMC, NSLOT};
  core::Array2<int> NCOLLV{LPHN, NSLOT};
};

// Photoionisation and designation tables per ion slot, as read from
// "atompho" and "atomlev".
struct PHOSLOT {
  core::Array2<int> LPHS{NPHMAX, NSLOT};
  core::Array2<double> SIG0S{NPHMAX, NSLOT};  // megabarn
  core::Array2<double> BETPHS{NPHMAX, NSLOT};
  core::Array2<double> SPHS{NPHMAX, NSLOT};
  core::Array2<int> LDESS{NDESMAX, NSLOT};
  core::Array2<std::string> CDESS{NDESMAX, NSLOT};
};

}  // namespace atomic
