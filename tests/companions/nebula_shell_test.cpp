// \brief Nebstruct's shell: the star's ionising photons against a direct
// quadrature of the Planck function, the recombination balance of the
// shell, and its depth structure.
#include <gtest/gtest.h>

#include <cmath>

#include "companions/nebstruct/nebula_shell.hpp"

TEST(NebulaShell, ionising_photons_of_a_black_body_match_a_direct_quadrature) {
  constexpr double h = 6.62607e-27, k = 1.380649e-16, c = 2.99792458e10, nu0 = 3.28805e15;
  for (double Teff : {30000.0, 40000.0, 100000.0}) {
    // pi B_nu / (h nu) integrated by the trapezoid rule in ln nu.
    double sum = 0.0;
    const int n = 200000;
    const double a = std::log(nu0), b = std::log(nu0 * 400.0), dx = (b - a) / n;
    for (int i = 0; i <= n; ++i) {
      const double nu = std::exp(a + i * dx);
      const double f = M_PI * 2.0 * nu * nu / (c * c) / std::expm1(h * nu / (k * Teff)) * nu;
      sum += (i == 0 || i == n ? 0.5 : 1.0) * f * dx;
    }
    const double R = 10.0 * companions::RSUN;
    EXPECT_NEAR(companions::ionising_photons(Teff, R) / (4.0 * M_PI * R * R * sum), 1.0, 1e-6) << Teff;
  }
}

TEST(NebulaShell, shell_expands_homologously_at_its_sound_speed_with_no_sobolev_anisotropy) {
  // H and He (0.1 by number), H+ and He+ with their electrons: 2.2
  // particles per 1.4 hydrogen masses; the outer edge moves with the
  // isothermal sound speed at 1e4 K, sqrt(k T / (mu m_H)) = 11.388 km/s,
  // and v / r is the same everywhere.
  core::Array1<double> ratios(30);
  for (int K = 1; K <= 30; ++K) ratios(K) = 0.0;
  ratios(1) = 1.0;
  ratios(2) = 0.1;
  const double Teff = 40000.0;
  const auto s = companions::nebula_shell(Teff, 10.0, 3.0, ratios);
  const double cs = std::sqrt(1.380649e-16 * 1.0e4 * 2.2 / (1.4 * companions::AMH));  // cm/s
  EXPECT_NEAR(cs, 11.388e5, 0.001e5);
  EXPECT_NEAR(s.V(41) * 1e5 / cs, 1.0, 1e-12);
  EXPECT_NEAR(s.V(1) * 3.0 / s.V(41), 1.0, 1e-12);
  // The mass flux through the outer edge of a uniform sphere in homologous
  // expansion is three times its mass over its expansion time r/v; the
  // shell's mass is that of the sphere less the empty core.
  const double t_exp = s.r_out / s.v_out / companions::YEAR;
  const double sphere = s.MASS(41) * 27.0 / 26.0;
  EXPECT_NEAR(s.MDOT / (3.0 * sphere / t_exp), 1.0, 1e-9);
  // The NLTE program's anisotropy v_th sigma_e rho r / (t v) - 1, with
  // sigma_e rho = sigma_T n_e and v_th = sqrt(2 k Teff / m_H), is 0 at
  // every point: t = sigma_T n_e v_th / (dv/dr).
  const double vth = std::sqrt(165096257.32392684 * Teff);
  for (int L = 1; L <= 41; ++L) {
    EXPECT_GT(s.V(L), 0.0) << L;
    const double r = s.R(L) * s.r_in;
    EXPECT_NEAR(vth * companions::SIGMA_T * s.ne * r / (s.TD(L) * s.V(L) * 1e5) - 1.0, 0.0, 1e-12) << L;
  }
}

TEST(NebulaShell, recombinations_in_the_shell_balance_the_ionising_photons) {
  core::Array1<double> ratios(30);
  for (int K = 1; K <= 30; ++K) ratios(K) = 0.0;
  ratios(1) = 1.0;
  ratios(2) = 0.1;
  const auto s = companions::nebula_shell(40000.0, 10.0, 3.0, ratios);
  const double volume = 4.0 * M_PI / 3.0 * (std::pow(s.r_out, 3) - std::pow(s.r_in, 3));
  EXPECT_NEAR(companions::ALPHA_B * s.nH * s.ne * volume / s.Q, 1.0, 1e-12);
  EXPECT_NEAR(s.r_in, 0.1 * companions::PARSEC, 1.0);
  EXPECT_NEAR(s.rho, s.nH * (1.0 + 4.0 * 0.1) * companions::AMH, 1e-30);
  // Depth points: from the inner radius (1) to 3, isothermal; the enclosed
  // mass grows to the shell's mass; n_e/W at a radius far out is
  // n_e 4 (r/R*)^2.
  EXPECT_EQ(s.R(1), 1.0);
  EXPECT_DOUBLE_EQ(s.R(41), 3.0);
  for (int L = 2; L <= 41; ++L) {
    EXPECT_GT(s.MASS(L), s.MASS(L - 1));
    EXPECT_EQ(s.T(L), 1.0e4);
  }
  EXPECT_NEAR(s.MASS(41), s.rho * volume / companions::MSUN, 1e-9 * s.MASS(41));
  const double q = 10.0 * companions::RSUN / s.r_in;
  EXPECT_NEAR(s.WNE(1) / (s.ne * 4.0 / (q * q)), 1.0, 1e-9);
}
