// \brief The blocks of the rate equations: the ionisation range of every
// element and depth point, the rate matrix of one element at one depth
// point with the bound-free rate tables it keeps between calls, the working
// state of the ion being set up, the transition work of one stage, the edge
// data of the accelerated operator's levels, the LTE-fallback flags, and the
// selection lists of the accelerated operator and the continuum sources.
//
// Blocks that one element at one depth point fills and consumes within one
// call (RATEMAT's system, IONWORK, TRANWORK, EDGEDAT, the LTE populations
// of ALISEL) live in `RateWork`, of which every depth point of a parallel
// loop owns one; the rest is shared and written by one item each.
#pragma once

#include <array>
#include <string>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/capacities.hpp"
#include "nlterun/files/restart_files.hpp"

namespace nlte {

inline constexpr int NBFTR = 114;    // bound-free transitions per ion slot
inline constexpr int NPAIR = 1275;   // level pairs of one stage (51 levels)
inline constexpr int NALI = 27;      // entries of the continuum-source list
inline constexpr int NALILEV = 5;    // levels per entry: the ground level and four more

// The stages treated per element and depth point (depth index first):
// ICMAX(1, K, L) non-zero marks element K as computed in the NLTE
// iteration; the ordered stage list of the entry is written by the
// selection of the accelerated operator.
struct IONRANGE {
  core::Array3<int> ICMAX{atomic::KISN, core::NELEM, core::NDMAX};
  core::Array2<int> IMAX{core::NDMAX, core::NELEM};
  core::Array2<int> ILOW{core::NDMAX, core::NELEM};
};

// The system of one element at one depth point: sum_j AMAT(i, j) n_j =
// BVEC(i), with the start vector and then the solution in XVEC (absolute
// number densities, cm^-3) and the solver's two work vectors.
struct RateSystem {
  core::Array2<double> AMAT{NLEVMAX, NLEVMAX};
  core::Array1<double> BVEC{NLEVMAX};
  core::Array1<double> XVEC{NLEVMAX};
  core::Array1<double> WLUD1{NLEVMAX};
  core::Array1<double> WLUD2{NLEVMAX};
  core::Array2<double> AF{NLEVMAX, NLEVMAX};  // the solver's factor copy
  core::Array1<int> IPIV{NLEVMAX};           // the solver's row order
};

// The bound-free rates of every transition, depth point and ion slot
// (s^-1 per particle of the lower, resp. upper level), refreshed for all
// depth points at depth point 1 and read at every depth point.
struct BoundFreeRateTables {
  core::Array3<double> RBFIJ{NBFTR, core::NDMAX, atomic::NSLOT};
  core::Array3<double> RBFJI{NBFTR, core::NDMAX, atomic::NSLOT};
};

// The working state of the ion being set up.
struct IONWORK {
  int NCOLT = 0;   // collision transitions of the ion (0 without OPTCOL)
  int NDRGRP = 0;  // dielectronic groups of the ion (0 without OPTDR)
  int NDRTR = 0;   // dielectronic-recombination transitions of the ion
  bool OXS = false;  // the ion has tabulated photoionisation data
  int NXS = 0;     // number of tabulated data
  int IXS = 1;     // running index into them
};

// The counts of the accelerated operator's levels, kept across depth
// points and iterations: excited levels per element and stage, the depth
// where the continuum at the reference frequency becomes thin, and the
// excited levels of each continuum-source entry.
struct AliLevelCounts {
  core::Array2<int> LEVEXK{core::NELEM, atomic::KISN};
  int NTEX = 0;
  core::Array1<int> LEVELEX{NALI};
};

// The transition work of one stage: pairs p = (l-1) NL - l(l-1)/2 + (u-l)
// of levels l < u, lines k = 1..NLINES in the order of the ion's line data.
struct TRANWORK {
  core::Array1<double> RDOWN{NPAIR}, RUP{NPAIR};
  core::Array1<int> IPLO{NPAIR}, IPUP{NPAIR};
  core::Array1<double> TAUL{atomic::LINM};
  core::Array1<double> BLU{atomic::LINM}, BUL{atomic::LINM}, AUL{atomic::LINM};
  core::Array1<double> BETAL{atomic::LINM}, BETAC{atomic::LINM};
  core::Array1<double> LOGTAU{atomic::LINM};  // log10 TAUL where positive
  core::Array1<double> CREF{NPAIR}, CVRG{NPAIR}, CDOWN{NPAIR}, BOLTZ{NPAIR};
  core::Array1<double> WCOLL{atomic::LINM};
  int IDR = 1;  // running dielectronic group
  core::Array1<double> FRLO{atomic::LINM}, FRHI{atomic::LINM};  // limits of each line's interaction range (Kayser)
};

// Edge data of the levels the accelerated operator treats (level I = 1..5
// of stage IS), rewritten for the current element by RCJIFUN.
struct EDGEDAT {
  core::Array2<double> EDGEIP{NALILEV, atomic::KISN};  // ionisation frequency to the next ground level, Kayser
  core::Array2<double> EDGEFQ{NALILEV, atomic::KISN};  // threshold of the first bound-free transition
  core::Array2<double> EDGEA0{NALILEV, atomic::KISN};  // its threshold cross section
  core::Array2<double> EDGESG{NALILEV, atomic::KISN};  // g(I) SAHA / g1(next stage)
  core::Array2<double> EDGEBE{NALILEV, atomic::KISN};  // its beta
  core::Array2<double> EDGESX{NALILEV, atomic::KISN};  // its s
  core::Array2<bool> EDGEXS{NALILEV, atomic::KISN};    // rates from a tabulated cross section
};

// The LTE populations (cm^-3) and statistical weights of every variable of
// the current element and depth point, and the populations of the ground
// and selected levels of each stage before the latest solution.
struct LtePopulations {
  core::Array1<double> POPLTE{NLEVMAX};
  core::Array1<int> GSTAT{NLEVMAX};
};

// Everything one element at one depth point fills and consumes in one call.
struct RateWork {
  RateSystem sys;
  IONWORK ion;
  TRANWORK tran;
  EDGEDAT edge;
  LtePopulations lte;
  core::Array2<double> OCCST1{NALILEV, atomic::KISN + 1};  // before the solution
  core::Array2<double> OCCST2{NALILEV, atomic::KISN + 1};  // after it
};

// The LTE-fallback flags per element and depth point: the lowest variable
// found non-positive in a late iteration, the first variable of its stage,
// and the step count of the unused main check (stays 0).
struct LTEFLAG {
  bool MATNEU = true;
  core::Array2<int> LTEST1{core::NELEM, core::NDMAX};
  core::Array2<int> LTEST2{core::NELEM, core::NDMAX};
  core::Array2<int> LTEST3{core::NELEM, core::NDMAX};
};

// The list of bound-free continuum sources per depth point (entries N =
// 1..27, levels i = 1..5 of the entry's ion) and the free-free list.
struct ALISEL {
  core::Array3<double> OCCG{NALILEV, NALI, core::NDMAX};    // populations after the latest solution
  core::Array2<double> FQKTG{NALILEV, NALI};                // thresholds, Kayser
  core::Array2<double> ALF0G{NALILEV, NALI};                // threshold cross sections
  core::Array3<double> OCCLG{NALILEV, NALI, core::NDMAX};   // LTE populations to the new ground of the next stage
  core::Array1<int> ISTTHR{NALI};                           // stage of entry N
  core::Array3<double> OCCOG{NALILEV, NALI, core::NDMAX};   // populations before the latest solution
  core::Array3<double> OCCLOG{NALILEV, NALI, core::NDMAX};  // LTE populations to the old ground
  bool FIXFIN = false;
  core::Array1<int> ITHR{core::NDMAX};                      // entries at depth L
  core::Array2<int> ITHRK{core::NELEM, core::NDMAX};        // first entry of element K at depth L
  core::Array1<int> NSTSEL{core::NELEM};                    // stages of element K in the list
  core::Array1<int> KELTHR{NALI};                           // element of entry N (with OAUGER)
  core::Array2<double> EIPG{NALILEV, NALI};                 // ionisation frequencies, Kayser
  core::Array2<double> SAHG{NALILEV, NALI};                 // weight and Saha factors
  core::Array2<double> DTAUED{core::NELEM, atomic::KISN};   // optical-depth jump at the edges at depth NTEX
  std::array<std::string, NALI> CELTXT{};                   // element symbol of entry N
};

// The blocks of the rate equations in the program's state.
struct RateBlocks {
  IONRANGE ionrange;
  BoundFreeRateTables bf;
  AliLevelCounts alicount;
  LTEFLAG lteflag;
  ALISEL alisel;
};

}  // namespace nlte
