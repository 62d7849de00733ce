// \brief The Stroemgren shell of a gaseous nebula.
#include "companions/nebstruct/nebula_shell.hpp"

#include <cmath>

#include "core/elements.hpp"

namespace companions {

double ionising_photons(double Teff, double R) {
  constexpr double h = 6.62607e-27, k = 1.380649e-16, c = 2.99792458e10, nu0 = 3.28805e15;
  // Integral of x^2 / (e^x - 1) from x0 to infinity, summed term by term.
  const double x0 = h * nu0 / (k * Teff);
  double G = 0.0;
  for (int n = 1; n <= 200; ++n) {
    const double term = std::exp(-n * x0) * (x0 * x0 / n + 2.0 * x0 / (n * n) + 2.0 / (n * n * n));
    G += term;
    if (term < 1e-16 * G) break;
  }
  const double kTh = k * Teff / h;
  const double photon_flux = M_PI * 2.0 / (c * c) * kTh * kTh * kTh * G;  // per cm^2 of the surface
  return 4.0 * M_PI * R * R * photon_flux;
}

NebulaShell nebula_shell(double Teff, double Rstar, double outer_ratio, const core::Array1<double>& ratios) {
  NebulaShell s;
  const double rstar = Rstar * RSUN;
  s.Q = ionising_photons(Teff, rstar);
  s.r_in = NEBULA_INNER_RADIUS_PC * PARSEC;
  s.r_out = outer_ratio * s.r_in;
  const double Y = ratios(2);
  double mass_per_H = 0.0;  // in units of AMH
  for (int K = 1; K <= 30; ++K) mass_per_H += core::ATMASS[K - 1] * ratios(K);
  // Recombinations in the shell balance the ionising photons.
  const double volume = 4.0 * M_PI / 3.0 * (std::pow(s.r_out, 3) - std::pow(s.r_in, 3));
  s.nH = std::sqrt(s.Q / (volume * ALPHA_B * (1.0 + Y)));
  s.ne = s.nH * (1.0 + Y);
  s.rho = s.nH * mass_per_H * AMH;
  // Per hydrogen nucleus 1 + Y ions and as many electrons.
  const double mu = mass_per_H / (2.0 * (1.0 + Y));
  s.v_out = std::sqrt(KBOLTZ * T_NEBULA / (mu * AMH));
  s.MDOT = 4.0 * M_PI * s.r_out * s.r_out * s.rho * s.v_out * YEAR / MSUN;
  const double dvdr = s.v_out / s.r_out;
  const double v_th = std::sqrt(165096257.32392684 * Teff);  // cm/s
  for (int L = 1; L <= 41; ++L) {
    const double x = 1.0 + (outer_ratio - 1.0) * (L - 1) / 40.0;
    const double r = x * s.r_in;
    const double ratio = rstar / r;
    // 1 - sqrt(1 - q^2) written without the cancellation at small q.
    const double W = 0.5 * ratio * ratio / (1.0 + std::sqrt(1.0 - ratio * ratio));
    s.R(L) = x;
    s.V(L) = dvdr * r * 1e-5;
    s.RHO(L) = s.rho;
    s.T(L) = T_NEBULA;
    s.TD(L) = SIGMA_T * s.ne * v_th / dvdr;
    s.WNE(L) = s.ne / W;
    s.MASS(L) = s.rho * 4.0 * M_PI / 3.0 * (r * r * r - std::pow(s.r_in, 3)) / MSUN;
  }
  return s;
}

}  // namespace companions
