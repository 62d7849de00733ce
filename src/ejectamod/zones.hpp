// \brief The zones of the density table on other radii: the bracket search
// in an increasing table and the monotone cubic through the zone values.
#pragma once

#include "core/array.hpp"

namespace ejectamod {

// FINDR: bracket search in an increasing table XTAB(1..N) from the start
// index I: the first j >= I with XTAB(j) >= X sets I = max(1, j - 1); when
// there is none, I is left unchanged.
void FINDR(double X, const double* XTAB, int N, int& I);

// The zone values Y(1..NZ) at the radii R(1..ND), along the monotone cubic
// through (RIN, Y), the bracket carried from radius to radius (R
// increasing). A single zone gives its value everywhere.
core::Array1<double> zone_values_at(const core::Array1<double>& RIN, const double* Y, int NZ,
                                    const core::Array1<double>& R);

// NEWMUE: the mean mass per electron of the zones at the radii R.
core::Array1<double> NEWMUE(const core::Array1<double>& RIN, const core::Array1<double>& MUEIN, int NZ,
                            const core::Array1<double>& R);

// The abundances of the zones, ABUIN(30, NZ), element by element at the
// radii R: ABU(30, ND).
core::Array2<double> zone_abundances_at(const core::Array1<double>& RIN, const core::Array2<double>& ABUIN, int NZ,
                                        const core::Array1<double>& R);

}  // namespace ejectamod
