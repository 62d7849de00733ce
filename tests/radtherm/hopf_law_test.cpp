// \brief A grey plane-parallel atmosphere of Thomson scattering: its
// Rosseland mean on the continuum grid, the optical depth and the new
// temperature follow the Hopf law T^4 = 3/4 Teff^4 (tau + q(tau)), with q
// from the discrete-ordinate solution of the Milne problem (Chandrasekhar,
// Radiative Transfer, 1950, ch. III).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "radtherm/frequency_grid.hpp"
#include "radtherm/grey_temperature.hpp"
#include "radtherm/opacity_driver.hpp"

namespace {

using namespace radtherm;

// The Hopf function q(tau) in the n-th approximation: Gauss points mu_i
// with weights a_i on (0, 1], the roots k_a of 1 = sum a_i / (1 - mu_i^2
// k^2), and Q, L_a from the condition of no incoming radiation,
// Q + sum L_a / (1 - mu_i k_a) = mu_i.
class HopfFunction {
 public:
  explicit HopfFunction(int n) {
    const int m = 2 * n;
    for (int i = 1; i <= n; ++i) {
      // Newton on the Legendre polynomial of degree 2n, from the Chebyshev
      // guess of its i-th positive root.
      double x = std::cos(M_PI * (i - 0.25) / (m + 0.5));
      double dp = 0.0;
      for (int it = 0; it < 100; ++it) {
        double p0 = 1.0, p1 = x;
        for (int k = 2; k <= m; ++k) {
          const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
          p0 = p1;
          p1 = p2;
        }
        dp = m * (x * p1 - p0) / (x * x - 1.0);
        const double dx = p1 / dp;
        x -= dx;
        if (std::abs(dx) < 1e-15) break;
      }
      mu_.push_back(x);  // decreasing
      a_.push_back(2.0 / ((1.0 - x * x) * dp * dp));
    }
    // One root between each pair of neighbouring poles 1/mu_i.
    auto f = [&](double k) {
      double s = -1.0;
      for (int i = 0; i < n; ++i) s += a_[i] / (1.0 - mu_[i] * mu_[i] * k * k);
      return s;
    };
    for (int i = 0; i + 1 < n; ++i) {
      double lo = 1.0 / mu_[i] * (1.0 + 1e-12), hi = 1.0 / mu_[i + 1] * (1.0 - 1e-12);
      for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        (f(mid) < 0.0 ? lo : hi) = mid;
      }
      k_.push_back(0.5 * (lo + hi));
    }
    // The n boundary equations for Q and the n - 1 amplitudes L.
    std::vector<std::vector<double>> A(n, std::vector<double>(n + 1));
    for (int i = 0; i < n; ++i) {
      A[i][0] = 1.0;
      for (int a = 0; a + 1 < n; ++a) A[i][a + 1] = 1.0 / (1.0 - mu_[i] * k_[a]);
      A[i][n] = mu_[i];
    }
    for (int c = 0; c < n; ++c) {
      int p = c;
      for (int r = c + 1; r < n; ++r)
        if (std::abs(A[r][c]) > std::abs(A[p][c])) p = r;
      std::swap(A[c], A[p]);
      for (int r = 0; r < n; ++r) {
        if (r == c) continue;
        const double f2 = A[r][c] / A[c][c];
        for (int k = c; k <= n; ++k) A[r][k] -= f2 * A[c][k];
      }
    }
    Q_ = A[0][n] / A[0][0];
    for (int a = 0; a + 1 < n; ++a) L_.push_back(A[a + 1][n] / A[a + 1][a + 1]);
  }

  double operator()(double tau) const {
    double q = Q_;
    for (std::size_t a = 0; a < L_.size(); ++a) q += L_[a] * std::exp(-k_[a] * tau);
    return q;
  }

 private:
  std::vector<double> mu_, a_, k_, L_;
  double Q_ = 0.0;
};

TEST(RadthermGreyAtmosphere, thomson_scattering_atmosphere_follows_the_hopf_law) {
  const HopfFunction q(64);
  EXPECT_NEAR(q(0.0), 1.0 / std::sqrt(3.0), 1e-6);
  EXPECT_NEAR(q(50.0), 0.7104, 2e-4);

  // An exponential atmosphere a few 1e-8 stellar radii thick: Thomson
  // optical depth tau = 100 (exp(-(r - 1)/H) - e1) from the outer point, the
  // points at tau = 0 and 1e-4 .. 100.
  const double H = 1e-9, e1 = 1e-8, TEFF = 40000.0, RSTAR = 7e11;
  core::Array1<double> R(NDMAX), tau(NDMAX), T(NDMAX), HCKT(NDMAX);
  for (int L = 1; L <= NDMAX; ++L) {
    tau(L) = L == 1 ? 0.0 : 1e-4 * std::pow(1e6, (L - 2) / 39.0);
    R(L) = 1.0 - H * std::log(tau(L) / 100.0 + e1);
    T(L) = TEFF * std::pow(0.75 * (tau(L) + q(tau(L))), 0.25);
    HCKT(L) = 1.4387521282682698 / T(L);
  }
  R(NDMAX) = 1.0;

  // The Rosseland mean of the frequency-independent scattering on the grid
  // of the hydrogen edges.
  EDGELIST e;
  for (int n = 1; n <= 5; ++n) e.EDGE(6 - n) = 109678.8 / (n * n);
  e.NEDGE = 5;
  core::Array1<double> WLFLUX(atomic::NFLUXW);
  for (int i = 1; i <= atomic::NFLUXW; ++i) WLFLUX(i) = 1.0 / (2.4e5 * std::pow(1.02, atomic::NFLUXW - i));
  FREQGRID g;
  core::OutputChannel out;
  FREGRID(1, e, WLFLUX, g, out);
  grid_weights(g);
  MonoOpacity op;
  for (int L = 1; L <= NDMAX; ++L) {
    op.ESCAT(L) = 100.0 / H * (tau(L) / 100.0 + e1) / RSTAR;  // per cm
    op.KABS(L) = 1e-12 * op.ESCAT(L);
    op.CHINU(L) = RSTAR * (op.KABS(L) + op.ESCAT(L));
  }
  MeanSums sums;
  for (int IF = 1; IF <= g.NF; ++IF) add_frequency(g.FR(IF), g.WNU(IF), op, T, HCKT, RSTAR, sums);
  OPACRES res;
  mean_opacities(sums, T, res);

  STARPAR star;
  star.TEFF = TEFF;
  star.LOGG = 0.5;  // pure grey: q = 1 in the law of the program
  star.STMLR = 1.0;
  core::Array1<double> TNEW(NDMAX);
  (void)TEMPR(R, res.ROSSR, TNEW, star, 1.0, 0.0, 0.5, 0, out);
  double last = 1.0;
  for (int L = 1; L <= NDMAX; ++L) {
    const double dev = std::abs(TNEW(L) / T(L) - 1.0);
    // The Eddington value 2/3 in place of q: at most 3.7 % at the surface.
    EXPECT_LT(dev, 0.038) << "tau=" << tau(L);
    if (tau(L) >= 10.0) {
      EXPECT_LT(dev, 2e-3) << "tau=" << tau(L);
    }
    if (tau(L) >= 1.0) {
      EXPECT_LT(dev, last + 1e-4) << "tau=" << tau(L);
      last = dev;
    }
  }
}

}  // namespace
