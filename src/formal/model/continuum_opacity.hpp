// \brief The continuum of the NLTE model at the wavelengths of the formal
// solution: where each grid wavelength sits in the continuum table
// (FREOPAC) and the opacity, source function and two per-frequency values
// interpolated there as power laws in wavelength (OPACITC).
#pragma once

#include "core/array.hpp"

namespace formal {

// q1 (q2/q1)^Y: the power law in wavelength through two table values, Y the
// logarithmic position between them; linear in Y where a value is not
// positive and the power law has no sense.
double power_law(double q1, double q2, double Y);

// For every grid wavelength WAVEL(j), j = 1..NFACT (Angstrom, ascending),
// the interval KOPAC(j) of the continuum wavelengths WOPAC(1..NOPAC)
// (ascending) that holds it and its position YOPAC(j) in log wavelength
// (0 at WOPAC(KOPAC), 1 at WOPAC(KOPAC+1)); ends within 1e-6 relative count
// as inside. A wavelength outside the table stops the run.
void FREOPAC(const core::Array1<double>& WAVEL, int NFACT, const core::Array1<double>& WOPAC, int NOPAC,
             core::Array1<double>& YOPAC, core::Array1<int>& KOPAC);

// The continuum tables in formal depth order (depth, continuum point): the
// opacity, the emissivity, the emissivity of the continuum pass, and per
// continuum point the bottom opacity and the supernova opacity ratio.
struct ContinuumTables {
  const core::Array2<double>& COPAC;
  const core::Array2<double>& CEMIS;
  const core::Array2<double>& CEMISC;
  const core::Array1<double>& COPBOT;
  const core::Array1<double>& OPRATIO;
};

// What OPACITC gives besides the depth columns: the interpolated opacity
// ratio and bottom opacity.
struct BoundaryOpacity {
  double OPRBND = 0.0;
  double OPABND = 0.0;
};

// The continuum opacity OPACC(L) and source function SCONT(L) at the grid
// point in interval K at position Y, for L = 1..N: each quantity a power law
// through its two table values (the source function the ratio of the
// interpolated emissivity, of the continuum pass when CONTPASS is set, to
// the interpolated opacity). A pair holding a value that is not positive is
// interpolated linearly in Y instead; an opacity that is not positive
// stops the run.
BoundaryOpacity OPACITC(const ContinuumTables& t, int K, double Y, bool CONTPASS, int N, core::Array1<double>& OPACC,
                        core::Array1<double>& SCONT);

}  // namespace formal
