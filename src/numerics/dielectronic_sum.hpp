// \brief Dielectronic recombination of one ion at one depth point summed over
// its stabilising transitions, with the mean intensity of the continuum grid.
#pragma once

namespace numerics {

// Over the transitions m = 1..NDR of one ion whose strength FDR(m) exceeds
// 1e-7 (strictly), with nu = FRQDR(m) in Kayser, J the mean intensity XJ
// interpolated linearly in frequency on the rising continuum grid
// FREQ(1..NF), and X = 1.6789084e15 FDR(m)/nu (4 pi (pi e^2/m c) f/(h nu)):
//   RJI    = XLTE * sum of X exp(-nu HCKT) (3.9729677e-16 nu^3 + J),
//            the recombination through the autoionising states scaled by the
//            caller's factor (the LTE population ratio);
//   RIJLOG = log10 of the sum of X J, the inverse (resonant
//            photoionisation) rate on a decimal scale.
// HCKT = hc/kT (cm) of the depth point. Stops with
// "BFDRCF: WRONG ARGUMENT" (NDR < 0, NF < 2, a non-positive HCKT, a
// strength that is not a number, a non-positive wavenumber of a used
// transition), "BFDRCF: TRANSITION OUTSIDE THE FREQUENCY GRID" (a used
// transition below FREQ(1) or above FREQ(NF)) and
// "BFDRCF: SUM OF X*J NOT POSITIVE" (no logarithm: no transition used, or
// no radiation at their wavenumbers).
void BFDRCF(const double* FDR, const double* FRQDR, double XLTE, int NDR, const double* FREQ, int NF,
            const double* XJ, double HCKT, double& RJI, double& RIJLOG);

}  // namespace numerics
