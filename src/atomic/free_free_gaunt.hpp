// \brief The thermally averaged free-free Gaunt factor of a hydrogenic ion:
// the rational fit over frequency and temperature (GFREE) and Hummer's double
// Chebyshev fit, its temperature part per charge and temperature (GFFINIT)
// and its frequency series.
#pragma once

#include <array>

namespace atomic {

// Gaunt factor (without Z^2) at frequency NU (Hz), temperature T (K) and
// ionic charge Z, from a rational fit in gamma = max(0.04, 5040.4 Z^2/T)
// and in the frequency over Z^2 times that of 1 micron; below 0.2 of it the
// frequency dependence is held fixed.
double GFREE(double NU, double T, double Z);

// The eight frequency coefficients of Hummer's fit, ApJ 327, 477 (1988), for
// one charge and temperature, and the offset Y0 of the frequency variable
// y = 0.72727273 log10(h nu / Ry) + Y0. Y0 = 100 marks a temperature outside
// the fit for that charge (the coefficients are then not set).
struct GauntFit {
  double Y0 = 100.0;
  std::array<double, 8> GCOEF{};
};
GauntFit GFFINIT(double Z, double T);

// True when GFFINIT found the temperature inside the fit.
inline bool inside_fit(const GauntFit& f) { return f.Y0 != 100.0; }

// The frequency series c_1 + c_2 C_1(y) + ... + c_8 C_7(y) with
// C_n(y) = 2 T_n(y/2), summed by Clenshaw's recurrence; c points at the
// eight coefficients of GFFINIT. Inline: the opacity sums it for every
// depth point and charge at every frequency.
inline double hummer_frequency_series(const double* c, double y) {
  // b_k = y b_(k+1) - b_(k+2) + c_k from k = 8 down to 1; with C_0 taken as
  // 1 for the first term, the sum is b_1 - b_3.
  double b1 = 0.0, b2 = 0.0, b3 = 0.0;
  for (int k = 7; k >= 0; --k) {
    b3 = b2;
    b2 = b1;
    b1 = y * b2 - b3 + c[k];
  }
  return b1 - b3;
}

// The frequency variable y of the series at NU (Hz) for the offset Y0
// (3.0397e-16 NU is h nu in Rydberg): its frequency term plus Y0.
double hummer_frequency_variable(double NU, double Y0);

// The frequency term of y, 0.72727273 log10(h nu / Ry), shared by every
// temperature and charge at one frequency; y = term + Y0 bit for bit.
double hummer_frequency_term(double NU);

}  // namespace atomic
