// \brief Newton-Cotes frequency-integration weights over a grid cut into
// blocks of equal step (FREINT), and the fixed composite Boole weights of the
// angle integrals (GWEIGHT).
#pragma once

#include <string_view>

#include "core/array.hpp"

namespace numerics {

// The rules that differ between the programs that weight their grids; one
// implementation serves them all.
struct FreintRules {
  // Frequency = c_light * wavenumber (Kayser) or c_light / wavelength (cm);
  // 1e8 * c_light / wavelength for Angstrom.
  double c_light = 2.997965e10;
  // Two steps count as equal when |1 - h0/h| does not exceed this.
  double step_tolerance = 1e-10;
  // The weights must add up to the frequency range within this, relative.
  double sum_tolerance = 1e-10;
  // Two equal neighbouring points: true stops with " WRONG NUMBER OF
  // SUBINTERVALS"; false floors their step at 1e-200 and goes on.
  bool equal_points_stop = false;

  // The NLTE program and its formal solution.
  static constexpr FreintRules nlte() { return {}; }
  // The grey-temperature program's weights of its own frequency grid.
  static constexpr FreintRules grey() { return {2.997925e10, 1e-5, 1e-5, true}; }
  // The driver's equivalent widths.
  static constexpr FreintRules driver() { return {2.997965e10, 1e-10, 1e-5, true}; }
};

// Integration weights W(1..N) over frequency in Hz for the grid X(1..N) of
// unit MODE (1 Hz, 2 Angstrom, 3 cm, 4 Kayser), ascending or descending:
// every weight belongs to its own point and they add up to the frequency
// range. X is not changed. Stops with "WRONG INPUT OPTION" (MODE),
// " WRONG NUMBER OF SUBINTERVALS" (a block of one point) and
// "ERROR IN FREWE!" (weights not adding up: a grid out of order).
void FREWE(const double* X, double* W, int N, int MODE, const FreintRules& rules);

// OPT "NOI": the weights into W, returns 0. "NEW": the weights, then the sum
// of F(i) W(i), i = I1..I2. "OLD": that sum with the weights already in W
// (N, X, MODE not looked at); 0 when I2 < I1. Only the first three
// characters of OPT count; any other stops with
// "WRONG OPTION FOR CHAR IN FREINT".
double FREINT(const double* F, double* W, int I1, int I2, int N, const double* X, int MODE,
              std::string_view OPT, const FreintRules& rules = FreintRules::nlte());

// Fills WBOOLE(1..9) with the composite Boole weights of eight equal
// intervals of unit step: 14, 64, 24, 64, 28, 64, 24, 64, 14, over 45.
void GWEIGHT(core::ArrayView<double, 1> WBOOLE);

}  // namespace numerics
