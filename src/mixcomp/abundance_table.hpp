// \brief Chemical compositions of a model: the solar table, scaled solar,
// given mass fractions and one zone of depth-dependent mass fractions, as
// number ratios N_i/N_H and mass fractions of the 30 elements H to Zn.
#pragma once

#include <array>
#include <string_view>

#include "core/array.hpp"
#include "core/capacities.hpp"

namespace mixcomp {

using core::NELEM;

// Atomic weights (amu) of H .. Zn.
inline constexpr std::array<double, NELEM> ATWEIGHT = {
    1.008,  4.003,  6.941,  9.012,  10.811, 12.011, 14.007, 16.0,   18.998, 20.18,
    22.99,  24.305, 26.982, 28.085, 30.974, 32.066, 35.453, 39.948, 39.098, 40.078,
    44.956, 47.88,  50.941, 51.996, 54.938, 55.847, 58.933, 58.69,  63.546, 65.39};

// Solar abundances as log10(N_i/N_H) + 12.
inline constexpr std::array<double, NELEM> SOLLOG = {
    12.0, 11.0, 1.1,  1.4,  2.55, 8.52, 7.92, 8.83, 4.56, 8.08, 6.33, 7.58, 6.47, 7.55, 5.45,
    7.33, 5.5,  6.4,  5.12, 6.36, 3.17, 5.02, 4.0,  5.67, 5.39, 7.5,  4.92, 6.25, 4.21, 4.6};

// Mass fraction given to an element whose entry is at or below zero (given
// mass fractions) or at or below this floor (depth-dependent zones).
inline constexpr double FLOOR = 1e-7;

// The solar number ratios n_i(sun) = N_i/N_H (element 1 exactly 1) and the
// solar mass per hydrogen atom W = sum ATWEIGHT(i) n_i(sun), about 1.43156.
struct SolarTable {
  core::Array1<double> n;
  double W = 0.0;
  SolarTable() : n(NELEM) {}
};

SolarTable solar_table();

// A composition: number ratios n(1..30) relative to hydrogen and mass
// fractions X(1..30).
struct Composition {
  core::Array1<double> n;
  core::Array1<double> X;
  Composition() : n(NELEM), X(NELEM) {}
};

// Option 1: the solar composition.
Composition solar_composition(const SolarTable& sun);

// Options 2 and 3: every metal's mass fraction is f(i) times its solar one,
// N_He/N_H = f(2) n_2(sun), hydrogen takes the rest; f(1) has no effect.
// Stops with the metal message when the metals would take the whole mass,
// and with a message naming the element when a factor of He .. Zn is
// negative or a factor is not finite.
Composition scaled_composition(const SolarTable& sun, const core::Array1<double>& f);

// Options 4 and 5: the given mass fractions x(1..30), rescaled so that all
// sum to one; an entry <= 0 becomes 1e-7 (option 4) or |x_i| times the solar
// mass fraction (option 5) and is not rescaled. The unity check and the
// checks that make the ratios to hydrogen well defined (hydrogen present, no
// negative mass fraction) are part of it and stop the program.
Composition given_mass_fractions(const SolarTable& sun, const core::Array1<double>& x, int IOPT);

// One zone of depth-dependent mass fractions: entries above 1e-7 are
// rescaled, the others set to 1e-7; ratios with the given atomic weights.
// Stops with the unity message when the fractions cannot sum to one. `zone`
// names the zone in the other stop messages.
Composition zone_composition(const core::Array1<double>& x, const core::Array1<double>& weights, int zone);

// Stops with "THERE HAS BEEN AN ERROR;  THE MASS FRACTIONS DO NOT SUM TO
// UNITY." when |sum X - 1| > 1e-6 (or the sum is not a number); the stop
// names the routine that formed the fractions.
void check_unity(const core::Array1<double>& X, const char* routine = "CHEMCOMP");

// The atomic weights as a 1-based array.
core::Array1<double> atomic_weights();

}  // namespace mixcomp
