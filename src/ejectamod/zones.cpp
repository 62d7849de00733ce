// \brief Zone values on other radii: FINDR and the monotone cubic through the
// zones.
#include "ejectamod/zones.hpp"

#include <algorithm>

#include "core/capacities.hpp"
#include "numerics/bounded_interpolation.hpp"

namespace ejectamod {

// Carries zone values to other radii by finding the interval of a radius and evaluating the
// monotone cubic there. zone_values_at does the work for one quantity; NEWMUE and
// zone_abundances_at pass their data through it, the latter once per element. The interval index
// moves only upward, so target radii must increase.
void FINDR(double X, const double* XTAB, int N, int& I) {
  for (int j = std::max(I, 1); j <= N; ++j) {
    // In the table 1, 2, 4 the value 3 gives I = 2, and the value 2 gives I = 1, the interval it
    // closes.
    if (XTAB[j - 1] >= X) {
      I = std::max(1, j - 1);
      return;
    }
  }
}

core::Array1<double> zone_values_at(const core::Array1<double>& RIN, const double* Y, int NZ,
                                    const core::Array1<double>& R) {
  const int ND = R.extent(1);
  core::Array1<double> out(ND);
  if (NZ == 1) {
    for (int k = 1; k <= ND; ++k) out(k) = Y[0];
    return out;
  }
  core::Array1<double> B(NZ), C(NZ), D(NZ);
  numerics::bounded::MONPCF(RIN.data(), Y, B.data(), C.data(), D.data(), NZ);
  int I = 1;
  for (int k = 1; k <= ND; ++k) {
    FINDR(R(k), RIN.data(), NZ, I);
    const double d = R(k) - RIN(I);
    out(k) = Y[I - 1] + d * (B(I) + d * (C(I) + d * D(I)));
  }
  return out;
}

core::Array1<double> NEWMUE(const core::Array1<double>& RIN, const core::Array1<double>& MUEIN, int NZ,
                            const core::Array1<double>& R) {
  return zone_values_at(RIN, MUEIN.data(), NZ, R);
}

core::Array2<double> zone_abundances_at(const core::Array1<double>& RIN, const core::Array2<double>& ABUIN, int NZ,
                                        const core::Array1<double>& R) {
  const int ND = R.extent(1);
  core::Array2<double> ABU(core::NELEM, ND);
  core::Array1<double> Y(NZ);
  for (int i = 1; i <= core::NELEM; ++i) {
    for (int j = 1; j <= NZ; ++j) Y(j) = ABUIN(i, j);
    const core::Array1<double> v = zone_values_at(RIN, Y.data(), NZ, R);
    for (int k = 1; k <= ND; ++k) ABU(i, k) = v(k);
  }
  return ABU;
}

}  // namespace ejectamod
