// \brief The layout of the heating and cooling sums of one iteration: which
// column of the per-element and per-depth arrays holds which rate. The
// rate equations fill the per-element sums, the continuum opacity the
// free-free ones, and the temperature correction reads both.
#pragma once

namespace nlte {

// The per-element heating and cooling arrays of NLTEACC as the rate
// equations fill them: the bound-free sums of each transition (radiative
// photoionisation heating and recombination cooling, collisional
// recombination heating and ionisation cooling, each with its temperature
// derivative) and the collisional bound-bound exchange (de-excitation
// heating, excitation cooling and their derivatives).
namespace thermal {
inline constexpr int HEATBF = 1, COOLBF = 2, DHEATBF = 3, DCOOLBF = 4;
inline constexpr int HEATBB = 5, COOLBB = 6;
inline constexpr int HEATCI = 7, COOLCI = 8, DHEATCI = 9, DCOOLCI = 10;
inline constexpr int DHEATBB = 11, DCOOLBB = 12;
// The per-depth arrays of the free-free heating and cooling (OPACITY).
inline constexpr int HEATFF = 8, COOLFF = 7;
}  // namespace thermal

}  // namespace nlte
