// \brief The helium- and hydrogen-like stages in detail (HESEQ, HYSEQ):
// recombination and dielectronic contributions to their n = 2 and n = 3
// lines, the density redistribution among the n = 2 lines, and the two-photon
// continuum of the metastable 2s levels (TWOPH); ADH gives the dielectronic
// rates into the helium-like n = 2 levels.
#pragma once

#include "core/array.hpp"
#include "nlterun/xray/blocks.hpp"

namespace nlte::xray {

// The caller's two-photon accumulator and bin widths [eV], bins 1..NBIN.
struct TwoPhotonBins {
  core::Array1<double>& SPEC;
  const core::Array1<double>& WIDTH;
};

// Helium-like stage I = Z - 1 with line offset L: updates EMIS of its slots
// 1, 2, 3, 6, 7, 8 and adds the two-photon continuum when NBIN > 0.
void HESEQ(int Z, int I, double T, double DENE, int L, const XRAYDAT& xr, ELEMDAT& el, const TwoPhotonBins& bins);
// Hydrogen-like stage I = Z with line offset L: slots 1..5 and the continuum.
void HYSEQ(int Z, int I, double T, double DENE, int L, const XRAYDAT& xr, ELEMDAT& el, const TwoPhotonBins& bins);
// Dielectronic recombination into the helium-like n = 2 levels: M = 1 the
// 1P level, 2 the 3S level, 3 the 3P levels, 4 the 2s 1S level [cm^3 s^-1].
double ADH(int M, int Z, double T);
// Spreads the two-photon power P over the bins below the photon energy of
// wavelength lambda [Angstrom], with the profile 12 y^2 (1 - y).
void TWOPH(double lambda, double P, const XRAYDAT& xr, const TwoPhotonBins& bins);

}  // namespace nlte::xray
