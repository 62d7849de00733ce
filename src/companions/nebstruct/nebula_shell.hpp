// \brief `Nebstruct`: the structure of a gaseous nebula around a hot star: a
// homogeneous, isothermal shell of ionised gas whose outer edge is the
// Stroemgren radius of the star's ionising photons (Stroemgren 1939, ApJ 89,
// 526), with case-B recombination (Osterbrock & Ferland 2006), expanding
// homologously with the isothermal sound speed of the gas at its outer edge
// (an ionised shell is not confined: it expands at about its sound speed).
// The NLTE program treats the lines in the Sobolev approximation and needs
// a velocity gradient at every point; the homologous law makes the
// anisotropy d ln v / d ln r - 1 vanish.
#pragma once

#include "core/array.hpp"
#include "core/tmodel.hpp"

namespace companions {

inline constexpr double NEBULA_INNER_RADIUS_PC = 0.1;  // the NLTE program's default inner radius
inline constexpr double PARSEC = 3.085678e18;          // cm
inline constexpr double RSUN = 6.96e10;                // cm
inline constexpr double MSUN = 1.989e33;               // g
inline constexpr double AMH = 1.673e-24;               // g
inline constexpr double SIGMA_T = 6.6524e-25;          // Thomson cross section, cm^2
inline constexpr double ALPHA_B = 2.59e-13;            // case-B recombination coefficient of H at 1e4 K, cm^3/s
inline constexpr double T_NEBULA = 1.0e4;              // K, the equilibrium temperature of photoionised gas
inline constexpr double KBOLTZ = 1.380649e-16;         // erg/K
inline constexpr double YEAR = 3.1558e7;               // s

// Hydrogen-ionising photons per second of a star radiating as a black body
// of temperature Teff with radius R (cm).
double ionising_photons(double Teff, double R);

struct NebulaShell {
  double Q = 0.0;      // ionising photons per second
  double r_in = 0.0;   // inner radius, cm
  double r_out = 0.0;  // outer (Stroemgren) radius, cm
  double nH = 0.0;     // hydrogen number density, cm^-3
  double ne = 0.0;     // electron density, cm^-3
  double rho = 0.0;    // mass density, g/cm^3
  double v_out = 0.0;  // expansion velocity of the outer edge, cm/s
  // Mass flux through the outer edge, 4 pi r^2 rho v (solar masses per
  // year): the model file's mass-loss rate, from which a reader that
  // continues the flow beyond the outermost point as a wind, rho = Mdot /
  // (4 pi r^2 v), takes the edge's density.
  double MDOT = 0.0;
  // The 41 depth points, innermost first: radius in units of the inner
  // radius, velocity (km/s, proportional to the radius), density,
  // temperature, the line optical-depth parameter t = sigma_T n_e v_th /
  // (dv/dr) with v_th the thermal speed of hydrogen at the star's Teff (the
  // NLTE program's), n_e over the star's dilution factor,
  // and the mass enclosed between the inner radius and the point (solar
  // masses).
  core::Array1<double> R, V, RHO, T, TD, WNE, MASS;
  NebulaShell() : R(41), V(41), RHO(41), T(41), TD(41), WNE(41), MASS(41) {}

  // The columns that the model file's depth structure and the structure
  // file share, in their order.
  core::tmodel::ConstStructureColumns columns() const { return {TD, WNE, R, V, RHO, T}; }
};

// The shell around a star of Teff (K) and radius Rstar (solar radii) that
// reaches from the inner radius to `outer_ratio` times it; `ratios` are the
// 30 number ratios N(element)/N(H) of the abundance file. Hydrogen is fully
// ionised, helium singly; the sound speed is that of these ions and their
// electrons at T_NEBULA.
NebulaShell nebula_shell(double Teff, double Rstar, double outer_ratio, const core::Array1<double>& ratios);

}  // namespace companions
