// \brief The blocks of the rate equations: the rate matrix of one element at
// one depth point with the bound-free rate tables it keeps between calls,
// the working state of the ion being set up, the transition work of one
// stage, the edge data of the accelerated operator's levels and the
// LTE-fallback flags. The ionisation range and the selection lists of the
// accelerated operator and the continuum sources, which the continuum sweep
// reads too, are the selection's own (alisel/blocks.hpp).
//
// Blocks that one element at one depth point fills and consumes within one
// call (RATEMAT's system, IONWORK, TRANWORK, EDGEDAT, the LTE populations
// of ALISEL) live in `RateWork`, of which every depth point of a parallel
// loop owns one; the rest is shared and written by one item each.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/capacities.hpp"
#include "nlterun/alisel/blocks.hpp"
#include "nlterun/files/restart_files.hpp"
#include "nlterun/rates/escape_probabilities.hpp"
#include "nlterun/rates/sweep_columns.hpp"

namespace nlte {

inline constexpr int NBFTR = 114;    // bound-free transitions per ion slot
inline constexpr int NPAIR = 1275;   // level pairs of one stage (51 levels)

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

// The transition work of one stage: pairs p = (l-1) NL - l(l-1)/2 + (u-l)
// of levels l < u, lines k = 1..NLINES in the order of the ion's line data.
struct TRANWORK {
  core::Array1<double> RDOWN{NPAIR}, RUP{NPAIR};
  core::Array1<double> TAUL{atomic::LINM};
  // What the escape probabilities read besides TAUL: each line's opacity
  // per cm (OPLIN) and its opacity relative to electron scattering (TAUE).
  // The lines' Einstein coefficients and interaction ranges are read from
  // the stage's pair factors, where they are kept.
  core::Array1<double> OPLIN{atomic::LINM}, TAUE{atomic::LINM};
  core::Array1<double> BETAL{atomic::LINM}, BETAC{atomic::LINM};
  // The lower and upper level of each pair of the stage: views of the
  // pairs' levels of its number of levels, which are the same for every
  // stage of that many levels.
  core::ArrayView<const int, 1> IPLO, IPUP;
  core::Array1<double> CDOWN{NPAIR};
  // The pairs' Boltzmann factors: a view of the stage's pair factors,
  // which keep them between iterations (valid until the slot's next
  // set-up).
  core::ArrayView<const double, 1> BOLTZ;
  int IDR = 1;  // running dielectronic group
};

// The quantities of the level pairs of one stage that depend on the
// temperature and electron density of the depth point alone: the pairs'
// Boltzmann factors g_u/g_l exp(-hc dE/kT), their collision rates of
// collision strength 1 and, for the lines' pairs, of van Regemorter's
// formula, and the rates of the fits, and the levels' exp(-hc E/kT) of the LTE
// populations. Made for ion ION of NL levels and NLINES lines (the ion's
// own, as its atomic data give them) from T, n_e, hc/kT and the two
// collision constants of the depth point, whose bits `thermal` (T, hc/kT:
// the Boltzmann factors) and `collisional` (T, n_e, the constants: the
// collision rates) hold; each part made anew when one of its values
// differs from the depth point's in a bit. Between temperature corrections
// the Boltzmann factors stay the same over the iterations, and their
// exponentials were the set-up's bulk.
struct StagePairFactors {
  std::array<std::uint64_t, 2> thermal{};
  std::array<std::uint64_t, 4> collisional{};
  int ION = 0, NL = 0, NLINES = 0;  // ION 0: never made
  std::vector<double> BOLTZ;         // pair p at p - 1
  std::vector<double> CREF, LEVEXP;  // level l at l - 1; CREF by the upper level
  // van Regemorter's rate of the pair of each line of STRONGCOL (per unit
  // gf times the line's gf), and the pair itself (0 for a line outside the
  // stage), side by side with it: only those lines read them, in a stream
  // rather than gathered through the lines.
  std::vector<double> CVRG;
  std::vector<int> STRONGPAIR;
  // The ion's own constants of van Regemorter's rate of the pair of each
  // line of STRONGCOL, side by side with it: the denominator dE g_u (NaN
  // for a line outside the stage, whose rate the set-up never reads) and
  // the factor 3.5 within one principal quantum number (1 otherwise). The
  // rate is made anew with every electron density, and its constants read
  // in the lines' order rather than gathered through the pairs over a
  // table of every pair.
  std::vector<double> CDEN, CSHELL;
  // The ion's own constants of its lines, line k at k - 1: the wave number
  // (Kayser), the pair of its levels (0 for a line outside the stage, which
  // stops the set-up where it is read) and its Einstein coefficients B_lu,
  // B_ul (mean intensity in Hz) and A_ul; the first line outside the stage
  // (0: none).
  std::vector<double> WAVE, BLU, BUL, AUL;
  std::vector<int> PAIR;
  int OUTSIDE = 0;
  // The lines of gf >= 1e-3 that take van Regemorter's rate after the first
  // iteration, in the order of the ion's lines (line k at k - 1).
  std::vector<int> STRONGCOL;
  // The comoving frequency of each line and the limits of its interaction
  // range, the wave number over the depth point's Doppler shift and over
  // the element's blue and red shifts, whose bits `doppler` holds.
  std::array<std::uint64_t, 3> doppler{};
  std::vector<double> FRQL, FRLO, FRHI;
  // The fitted collision strengths of the NCOLT fits (fit m at m - 1) at
  // the temperature of `thermal`, held at a tenth of their constant term,
  // with the pair and upper level of each (pair 0: outside the stage), and
  // the collision rate of each fit (the upper level's rate of collision
  // strength 1 times the fit; NaN for a fit outside the stage, which stops
  // the set-up before its rate is read).
  int NCOLT = -1;
  std::vector<double> CFIT, CFITRATE;
  std::vector<int> CFITPAIR, CFITUP;
};

// The pair factors of every ion slot at one depth point, how often a
// stage's factors were made (in part or whole), and how often its
// Boltzmann factors were.
struct PairFactorCache {
  std::vector<StagePairFactors> slot = std::vector<StagePairFactors>(atomic::NSLOT + 1);
  long made = 0, made_boltzmann = 0;
  // The bytes the factors of the slots made so far take.
  std::size_t bytes() const {
    std::size_t n = 0;
    for (const StagePairFactors& f : slot)
      n += (f.BOLTZ.capacity() + f.CREF.capacity() + f.CVRG.capacity() + f.LEVEXP.capacity() +
            f.CDEN.capacity() + f.CSHELL.capacity() + f.WAVE.capacity() + f.BLU.capacity() + f.BUL.capacity() +
            f.AUL.capacity() + f.FRQL.capacity() + f.FRLO.capacity() + f.FRHI.capacity() + f.CFIT.capacity() + f.CFITRATE.capacity()) *
               sizeof(double) +
           (f.PAIR.capacity() + f.STRONGCOL.capacity() + f.STRONGPAIR.capacity() + f.CFITPAIR.capacity() +
            f.CFITUP.capacity()) *
               sizeof(int);
    return n;
  }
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
  PairFactorCache pairs;  // the depth point's own: depth points run side by side
  core::Array2<double> OCCST1{NALILEV, atomic::KISN + 1};  // before the solution
  core::Array2<double> OCCST2{NALILEV, atomic::KISN + 1};  // after it
  // The photospheric intensities at the lines of a slot, where a depth
  // point beyond the first finds none stored by depth point 1.
  core::Array1<double> XMULT{atomic::LINM};
  SweepColumns columns;  // the depth point's continuum of the last sweep, in frequency order
  EscapeTableSlice escape_tables;  // the depth point's escape tables, as the lines' overlap reads them
  LineWindowCache windows;         // the ends of the lines' sampling windows at the depth point
};

// The view of an element's solution that the selection of the continuum
// sources reads.
inline SolvedStages solved_stages(const RateWork& w) {
  return {w.OCCST1, w.OCCST2, w.edge.EDGEIP, w.edge.EDGEFQ, w.edge.EDGEA0, w.edge.EDGESG};
}

// The LTE-fallback flags per element and depth point: the lowest variable
// found non-positive in a late iteration, the first variable of its stage,
// and the step count of the unused main check (stays 0).
struct LTEFLAG {
  bool MATNEU = true;
  core::Array2<int> LTEST1{core::NELEM, core::NDMAX};
  core::Array2<int> LTEST2{core::NELEM, core::NDMAX};
  core::Array2<int> LTEST3{core::NELEM, core::NDMAX};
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
