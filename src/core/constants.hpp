// \brief Physical and astronomical constants in cgs units. Routines whose
// formulas carry their own printed values keep those values locally; these
// are the named constants for everything else.
#pragma once

namespace core::constants {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double CLIGHT = 2.99792458e10;     // speed of light, cm/s
inline constexpr double HPLANCK = 6.62607015e-27;   // Planck constant, erg s
inline constexpr double KBOLTZ = 1.380649e-16;      // Boltzmann constant, erg/K
inline constexpr double GRAV = 6.67430e-8;          // gravitational constant, cm^3/(g s^2)
inline constexpr double AMU = 1.66053906660e-24;    // atomic mass unit, g
inline constexpr double MHYD = 1.6735575e-24;       // mass of the hydrogen atom, g
inline constexpr double MELEC = 9.1093837015e-28;   // electron mass, g
inline constexpr double ECHARGE = 4.80320471e-10;   // elementary charge, esu
inline constexpr double SIGMA_SB = 5.670374419e-5;  // Stefan-Boltzmann, erg/(cm^2 s K^4)
inline constexpr double SIGMA_E = 6.6524587321e-25; // Thomson cross section, cm^2
inline constexpr double HC_OVER_K = 1.438776877;    // second radiation constant hc/k, cm K
inline constexpr double RYDBERG_H = 109677.58;      // Rydberg constant of hydrogen, cm^-1
inline constexpr double EV = 1.602176634e-12;       // electron volt, erg

inline constexpr double MSUN = 1.989e33;            // solar mass, g
inline constexpr double RSUN = 6.96e10;             // solar radius, cm
inline constexpr double LSUN = 3.826e33;            // solar luminosity, erg/s
inline constexpr double YEAR = 3.1556926e7;         // year, s
inline constexpr double PARSEC = 3.085678e18;       // parsec, cm

}  // namespace core::constants
