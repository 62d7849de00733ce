// \brief The mean opacities: a frequency-independent opacity is its own
// Rosseland and Planck mean; a pure-hydrogen LTE gas has the means of a
// direct quadrature of its hydrogenic bound-free and free-free opacity; a
// grey atmosphere of Thomson scattering takes the Hopf temperature law; the
// straight-line fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "radtherm/element_setup.hpp"
#include "radtherm/frequency_grid.hpp"
#include "radtherm/grey_temperature.hpp"
#include "radtherm/opacity_driver.hpp"
#include "radtherm/photo_atoms.hpp"

namespace {

using namespace radtherm;
using namespace radtherm::testing;

const std::string DATADIR = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";
constexpr double HCK = 1.4387521282682698;
constexpr double CLIGHT = 2.997925e10;

// Simpson's rule in ln(nu) from a to b (Kayser) with n (even) intervals.
double simpson_log(const std::function<double(double)>& f, double a, double b, int n) {
  const double h = std::log(b / a) / n;
  double s = 0.0;
  for (int k = 0; k <= n; ++k) {
    const double nu = a * std::exp(k * h);
    s += (k == 0 || k == n ? 1.0 : (k % 2 ? 4.0 : 2.0)) * f(nu) * nu;
  }
  return s * h / 3.0;
}

// The integral of f over wavenumber from lo to hi, in pieces between the
// breaks where f jumps.
double integrate(const std::function<double(double)>& f, double lo, double hi, std::vector<double> breaks) {
  breaks.push_back(lo);
  breaks.push_back(hi);
  std::sort(breaks.begin(), breaks.end());
  double s = 0.0;
  for (std::size_t i = 1; i < breaks.size(); ++i)
    if (breaks[i - 1] >= lo && breaks[i] <= hi && breaks[i] > breaks[i - 1])
      s += simpson_log(f, breaks[i - 1], breaks[i], 4000);
  return s;
}

TEST(RadthermMeans, frequency_independent_opacity_is_its_own_rosseland_and_planck_mean) {
  EDGELIST e;
  for (double E : {4387.0, 6855.0, 12186.0, 27420.0, 109678.8, 438909.0}) e.EDGE(++e.NEDGE) = E;
  FLUX59 flux;
  read_flux_table(DATADIR, flux);
  FREQGRID g;
  core::OutputChannel out;
  FREGRID(1, e, flux.WLFLUX, g, out);
  grid_weights(g);

  const double RSTAR = 7e11;
  core::Array1<double> T(NDMAX), HCKT(NDMAX);
  MonoOpacity op;
  for (int ND = 1; ND <= NDMAX; ++ND) {
    T(ND) = 6000.0 + 1500.0 * (ND - 1);
    HCKT(ND) = HCK / T(ND);
    op.KABS(ND) = 1e-9 * ND;
    op.ESCAT(ND) = 3e-10;
    op.CHINU(ND) = RSTAR * (op.KABS(ND) + op.ESCAT(ND));
  }
  MeanSums sums;
  for (int IF = 1; IF <= g.NF; ++IF) add_frequency(g.FR(IF), g.WNU(IF), op, T, HCKT, RSTAR, sums);
  OPACRES res;
  mean_opacities(sums, T, res);
  for (int ND = 1; ND <= NDMAX; ++ND) {
    const double k = op.KABS(ND), chi = k + op.ESCAT(ND);
    // The Planck mean is a ratio of two sums on the grid; the Rosseland
    // sums are normalised by the exact integral of dB/dT, so they return a
    // constant to the accuracy of the grid's quadrature of dB/dT.
    EXPECT_NEAR(res.PLANCKM(ND) / k, 1.0, 1e-13) << ND;
    EXPECT_NEAR(res.OPAREAL(ND) / k, 1.0, 0.01) << ND;
    EXPECT_NEAR(res.OPAROS(ND) / chi, 1.0, 0.01) << ND;
    EXPECT_NEAR(res.ROSSR(ND) / res.OPAROS(ND), RSTAR, 1e-12 * RSTAR) << ND;
  }
}

// A pure-hydrogen gas of five levels in LTE at every depth point, with the
// temperatures and densities of the table, its continuum set up as the
// opacity step reads it.
struct PureHydrogen {
  PhotoAtoms a;
  RUNCTL run;
  STARPAR star;
  CONSTS cs;
  DEPTHMOD model;
  GEOM geom;
  FLUX59 flux;
  core::Array1<double> n0{NDMAX}, np{NDMAX}, U{NDMAX};
  std::vector<double> sigma;  // threshold cross sections (Mb)

  PureHydrogen() {
    a.add_ion(1, 1, 1, RYD, hydrogenic_levels(1, 5));
    std::vector<PhotoDatum> d;
    for (int n = 1; n <= 5; ++n) {
      sigma.push_back(7.91 * n * (1.0 - 0.1728 * std::pow(n, -2.0 / 3.0)));
      d.push_back({n, 1, sigma.back(), 1.0, 3.0});
    }
    a.add_photo(1, d);
    a.elem.EPSEL(1) = 1.0;
    for (int i = 1; i <= NCALC; ++i) a.elem.ICALC(i) = i;  // only hydrogen has levels
    star.TEFF = 30000.0;
    star.RSTAR = 7e11;
    core::OutputChannel quiet;
    cs = SETCONS(star.TEFF, false, quiet);
    // Flux-table points every 2 percent in wavenumber beyond the grid's tail
    // (2.1 times the Lyman edge), so that the grid reaches the Wien tail of
    // the hottest depth point.
    for (int i = 1; i <= atomic::NFLUXW; ++i) flux.WLFLUX(i) = 1.0 / (2.4e5 * std::pow(1.02, atomic::NFLUXW - i));
    IONIS& ion = a.ion;
    for (int L = 1; L <= NDMAX; ++L) {
      const double T = 7000.0 + 1000.0 * (L - 1);
      const double N = 1e12 * std::pow(10.0, 3.0 * (L - 1) / (NDMAX - 1.0));
      model.T(L) = T;
      model.HCKT(L) = cs.HCK / T;
      model.R(L) = 1.0 + 0.01 * (NDMAX - L);
      model.RHO(L) = N * 1.6726e-24;
      geom.XNH(L) = N;
      U(L) = 0.0;
      for (int n = 1; n <= 5; ++n) U(L) += 2.0 * n * n * std::exp(-RYD * (1.0 - 1.0 / (n * n)) * cs.HCK / T);
      // Saha: np ne / n0 = S with ne = np.
      const double S = std::pow(T, 1.5) * std::exp(-RYD * cs.HCK / T) / (U(L) * cs.SAHAREC);
      np(L) = 2.0 * S * N / (S + std::sqrt(S * S + 4.0 * S * N));
      n0(L) = N - np(L);
      ion.FRION(L, 1, 1) = n0(L) / N / (1.2 * U(L));
      ion.FRTOP(L, 1) = np(L) / N / 1.2;
      ion.ELNH(L) = np(L) / N;
      ion.ILOW(L, 1) = ion.IMAX(L, 1) = 1;
    }
    ion.GSTAT1(1, 1) = 2;
  }

  OpacityInput input() const { return {run, star, cs, a.elem, a.atoms, a.ion, model, geom, flux}; }

  // The true absorption of depth L at wavenumber nu (Kayser), Gaunt factors
  // from the fit at the depth's temperature.
  double kappa(int L, double nu, const GAUNTFF& gaunt) const {
    const double T = model.T(L);
    const double stim = -std::expm1(-HCK * nu / T);
    double k = 0.0;
    for (int n = 1; n <= 5; ++n) {
      const double edge = RYD / (n * n);
      if (nu < edge) continue;
      const double pop = n0(L) * 2.0 * n * n * std::exp(-RYD * (1.0 - 1.0 / (n * n)) * HCK / T) / U(L);
      k += pop * sigma[n - 1] * 1e-18 * std::pow(edge / nu, 3);
    }
    const double nu_hz = CLIGHT * nu;
    k += 3.692e8 * GFF(nu_hz, T, 1, L, gaunt) * np(L) * np(L) / (std::sqrt(T) * nu_hz * nu_hz * nu_hz);
    return k * stim;
  }
};

TEST(RadthermMeans, pure_hydrogen_means_agree_with_a_direct_quadrature) {
  PureHydrogen h;
  PHOTODAT store;
  ATOMUNITS units = h.a.units();
  OpacityState st;
  OPACRES res;
  core::OutputChannel out;
  OPACITIE(h.input(), units, st, res, out);
  ASSERT_EQ(st.edges.NEDGE, 5);

  std::vector<double> edges;
  for (int n = 1; n <= 5; ++n) edges.push_back(RYD / (n * n));
  for (int L = 1; L <= NDMAX; L += 4) {
    const double T = h.model.T(L);
    const double es = 6.65e-25 * h.np(L);
    // Planck function and its temperature derivative up to constants.
    auto B = [&](double nu) { return nu * nu * nu / std::expm1(HCK * nu / T); };
    auto dB = [&](double nu) {
      const double x = HCK * nu / T;
      return std::pow(nu, 4) * std::exp(x) / std::pow(std::expm1(x), 2);
    };
    const double lo = 1e-4 * T / HCK, hi = 80.0 * T / HCK;
    const double planck =
        integrate([&](double nu) { return h.kappa(L, nu, st.gaunt) * B(nu); }, lo, hi, edges) /
        integrate(B, lo, hi, edges);
    const double norm = integrate(dB, lo, hi, edges);
    const double ross_abs = norm / integrate([&](double nu) { return dB(nu) / h.kappa(L, nu, st.gaunt); }, lo, hi, edges);
    const double ross_tot =
        norm / integrate([&](double nu) { return dB(nu) / (h.kappa(L, nu, st.gaunt) + es); }, lo, hi, edges);
    // The grid is laid out for the Rosseland integral; the Planck integral
    // of the cool points leans on its single trapezoid intervals below the
    // Paschen and Brackett edges.
    EXPECT_NEAR(res.PLANCKM(L) / planck, 1.0, T >= 20000.0 ? 0.01 : 0.02) << "T=" << T;
    EXPECT_NEAR(res.OPAREAL(L) / ross_abs, 1.0, 0.01) << "T=" << T;
    EXPECT_NEAR(res.OPAROS(L) / ross_tot, 1.0, 0.01) << "T=" << T;
    EXPECT_NEAR(res.ROSSR(L) / (h.star.RSTAR * res.OPAROS(L)), 1.0, 1e-12);
  }
}

TEST(RadthermLinreg, straight_line_through_points_on_it) {
  const double X[] = {4.0, 4.2, 4.5, 4.7};
  double Y[4];
  for (int k = 0; k < 4; ++k) Y[k] = -3.5 + 0.75 * X[k];
  const Line l = LINREG(X, Y, 4);
  EXPECT_NEAR(l.slope, 0.75, 1e-12);
  EXPECT_NEAR(l.intercept, -3.5, 1e-12);
}

}  // namespace
