// \brief Spectrum of an optically thin thermal plasma at one temperature and
// electron density (GENSPEC, FELINE): the lines of the twelve elements and,
// on the logarithmic energy grid, the continuum of bremsstrahlung (BREMS with
// the Gaunt-factor correction FBG), radiative recombination (RECEMS) and
// two-photon emission. Emissivities are per n_e n_H = 1 in units of 1e-23
// erg cm^3 s^-1 (per line, or integrated over a bin).
#pragma once

#include "core/array.hpp"
#include "nlterun/xray/blocks.hpp"
#include "nlterun/xray/element_spectrum.hpp"

namespace nlte::xray {

// The work arrays of one spectrum, per energy bin 1..NBIN: width [eV], the
// continuum and its bremsstrahlung, recombination and two-photon parts,
// the recombination routine's scratch; the ion fractions of every element
// from the last call; and the identities of the lines.
struct SpectrumWork {
  core::Array1<double> BINW{NXBIN}, BINEM{NXBIN}, BINBR{NXBIN}, BINRC{NXBIN}, BINTP{NXBIN}, BINSCR{NXBIN};
  core::Array2<double> CONCEL{NXEL, NXION + 1};
  LineIdentity ids;
  ELEMDAT el;  // the element being computed
};

// Per-bin quantities that serve hydrogen and every element: the bin centre
// over kT, the Born free-free Gaunt factor there, and the Boltzmann factor
// exp(-(W(1) + Ec(i) - Ec(1))/kT) W(i)/W(1).
struct BinFactors {
  core::Array1<double> XKT{NXBIN}, GFFB{NXBIN}, BOLTZ{NXBIN};
};

// Abundances of the emitting elements: number ratio to hydrogen per element
// (index = nuclear charge, 1..30) and depth; only depth point 1 is read.
struct ShockAbundances {
  const core::Array2<double>& ABUNR;
  bool OPTABU = false;
};

// The spectrum at T [K] and DENE [cm^-3]: sets ABLOG from depth point 1 of
// the abundances and HRATIO from hydrogen's collisional balance, clears
// BINEM and calls FELINE. Stops when the abundances vary with depth.
void GENSPEC(double T, double DENE, const ShockAbundances& ab, XRAYDAT& xr, SpectrumWork& w);

// The bin factors at T [K] on the grid of `xr` (NBIN > 0); fills BINW too.
void bin_factors(double T, const XRAYDAT& xr, core::Array1<double>& BINW, BinFactors& f);

// Lines of NUM elements into XEMIS and, when NBIN > 0, the continuum into
// BINEM with its parts; CONCEL carries the ion fractions.
void FELINE(double T, double DENE, int NUM, XRAYDAT& xr, SpectrumWork& w);

// 0.5513 e^x K0(x), the Born free-free Gaunt factor at x = E/(2 kT).
double born_gaunt(double x);

// Adds the bremsstrahlung of the element of nuclear charge N (1 for
// hydrogen) with ion fractions CONC of `el` to BINBR.
void BREMS(double T, int N, double kT, const BinFactors& f, const XRAYDAT& xr, const ELEMDAT& el,
           const core::Array1<double>& BINW, core::Array1<double>& BINBR);
// Adds the element's recombination continuum to BINRC; its significance
// test reads BINBR and BINRC; BINSCR is scratch, zero on entry and exit.
void RECEMS(double T, int N, const BinFactors& f, const XRAYDAT& xr, const ELEMDAT& el,
            const core::Array1<double>& BINBR, core::Array1<double>& BINRC, const core::Array1<double>& BINW,
            core::Array1<double>& BINSCR);
// The Born Gaunt factor g0 corrected for the charge (gamma2 = Z^2 Ry/kT) at
// photon energy u = E/kT.
double FBG(double u, double gamma2, double g0);

}  // namespace nlte::xray
