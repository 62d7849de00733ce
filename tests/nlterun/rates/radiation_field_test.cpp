// \brief The photospheric intensity, the mean intensity between grid
// frequencies and the radiation temperature against closed forms: a flux
// table that is linear in wavelength, Planck fields and their brightness
// temperatures, a mean intensity linear in frequency.
#include "nlterun/rates/radiation_field.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "support/stops.hpp"

namespace {

using namespace nlte;

constexpr double C2 = 1.4387521282682698;
constexpr double HC2HALF = 2.977666616996619e-06;

// Planck intensity per unit frequency at wavenumber nu (Kayser).
double planck_nu(double nu, double T, double twohc) { return twohc * nu * nu * nu / std::expm1(C2 * nu / T); }

// A flux table from 500 to 500+341*100 Angstrom whose first `zeros` fluxes
// are zero and whose flux is H(lambda) = a + b lambda elsewhere, except that
// the last point carries the Planck flux of T_last.
struct Table {
  std::unique_ptr<atomic::FLUXTAB> f = std::make_unique<atomic::FLUXTAB>();
  double a = 3.0e14, b = -2.0e18;
  Table(int zeros, double T_last) {
    const int N = atomic::NFLUXW;
    for (int i = 1; i <= N; ++i) {
      const double wl = (500.0 + 100.0 * (i - 1)) * 1e-8;
      f->WAVEKUR(i) = wl;
      f->FLUXKUR1(i) = i <= zeros ? 0.0 : a + b * wl;
      f->FLUXKUR2(i) = b;
    }
    const double wl = f->WAVEKUR(N);
    f->FLUXKUR1(N) = HC2HALF / (std::pow(wl, 5) * std::expm1(C2 / (wl * T_last)));
  }
};

core::Array1<double> temps(int NTZ, double inner, double outer) {
  core::Array1<double> T(41);
  for (int L = 1; L <= NTZ; ++L) T(L) = inner + (outer - inner) * (L - 1) / (NTZ - 1);
  return T;
}

TEST(PhotosphericIntensity, InsideTheTableItIsTheInterpolatedFluxAsAnIntensity) {
  Table t(3, 9000.0);
  const auto T = temps(41, 40000.0, 10000.0);
  core::OutputChannel out;
  const PhotosphericIntensity ph(*t.f, 35000.0, T, 41, out);
  EXPECT_EQ(ph.ISTART(), 4);
  // Points strictly inside: on a table point, between points, next to the last.
  for (double ang : {801.0, 850.0, 12345.6, 34499.0}) {
    const double X = ang * 1e-8;
    int K = 0;
    const double I = ph.EMINT(X, K);
    EXPECT_NEAR(I, 4.0 / 2.99792458e10 * X * X * (t.a + t.b * X), 1e-6 * std::abs(I)) << ang;
    EXPECT_LE(t.f->WAVEKUR(K), X);
    EXPECT_LT(X, t.f->WAVEKUR(K + 1));
  }
}

TEST(PhotosphericIntensity, OutsideTheTableItIsPlanckOfTheEdgeTemperatures) {
  // Tshort: min(TEFF, T(1)) up to 14 depth points, else with the mean of the
  // innermost and outermost temperatures.
  struct Case {
    int NTZ;
    double TEFF, Tin, Tout, Tshort;
  } cases[] = {{14, 35000.0, 40000.0, 10000.0, 35000.0},
               {14, 45000.0, 40000.0, 10000.0, 40000.0},
               {41, 35000.0, 40000.0, 10000.0, 25000.0},
               {21, 20000.0, 40000.0, 10000.0, 20000.0}};
  for (const Case& c : cases) {
    Table t(5, 7777.0);
    const auto T = temps(c.NTZ, c.Tin, c.Tout);
    core::OutputChannel out;
    const PhotosphericIntensity ph(*t.f, c.TEFF, T, c.NTZ, out);
    EXPECT_DOUBLE_EQ(ph.Tshort(), c.Tshort);
    EXPECT_NEAR(ph.Tlong(), 7777.0, 1e-6);
    const double wlmin = t.f->WAVEKUR(6), wlmax = t.f->WAVEKUR(342);
    for (double X : {wlmin, 0.5 * wlmin, 1e-6}) {
      int K = 0;
      EXPECT_NEAR(ph.EMINT(X, K), planck_nu(1.0 / X, c.Tshort, 3.9724e-16),
                  1e-12 * planck_nu(1.0 / X, c.Tshort, 3.9724e-16));
      EXPECT_EQ(K, 6);
    }
    for (double X : {1.0001 * wlmax, 10.0 * wlmax}) {
      int K = 0;
      EXPECT_NEAR(ph.EMINT(X, K), planck_nu(1.0 / X, 7777.0, 3.9724e-16),
                  1e-9 * planck_nu(1.0 / X, 7777.0, 3.9724e-16));
      EXPECT_EQ(K, 342);
    }
    char expect[200];
    std::snprintf(expect, sizeof expect,
                  " T-RAD (L) BELOW  %12.2f(ANGST) IS %10.2f(KK)\n"
                  " T-RAD (L) BEYOND %12.2f(ANGST) IS %10.2f(KK)\n",
                  1000.0, c.Tshort, 34600.0, 7777.0);
    EXPECT_EQ(out.text(), expect);
  }
}

TEST(PhotosphericIntensity, StopsOnATableWithoutFluxOrABadIntervalAndEndsAtItsLastWavelength) {
  Table empty(342, 5000.0);
  empty.f->FLUXKUR1(342) = 0.0;
  const auto T = temps(41, 40000.0, 10000.0);
  core::OutputChannel out;
  EXPECT_EQ(testsupport::stop_text([&] { PhotosphericIntensity(*empty.f, 30000.0, T, 41, out); }), "ERROR IN FCN WAVE");
  Table t(0, 5000.0);
  const PhotosphericIntensity ph(*t.f, 30000.0, T, 41, out);
  // The last wavelength closes the last interval: the linear flux of the
  // table carried to its end, as an intensity 4 H / c lambda^2 per Hz.
  const double wl = t.f->WAVEKUR(342);
  int K = 0;
  EXPECT_NEAR(ph.EMINT(wl, K), 4.0 / 2.997925e10 * wl * wl * (t.a + t.b * wl), 1e-7 * 4.0 / 2.997925e10 * wl * wl * t.a);
  EXPECT_EQ(K, 341);
  K = 342;
  EXPECT_EQ(testsupport::stop_text([&] { ph.EMINT(wl, K); }), "NO FLUX FOUND: EMINT");
}

// A grid of n frequencies from 100 to 1e6 Kayser evenly in ln nu, and a
// mean intensity a + b nu at depth 2 (zero elsewhere).
struct Grid {
  std::unique_ptr<FREQGRID> fg = std::make_unique<FREQGRID>();
  core::Array2<double> XJ2{NFMAX, NDMAX};
  double a = 1e-5, b = -3e-12;
  explicit Grid(int n) {
    fg->NF = n;
    for (int i = 1; i <= n; ++i) {
      fg->FREQ(i) = 100.0 * std::pow(1e4, (i - 1.0) / (n - 1.0));
      XJ2(i, 2) = a + b * fg->FREQ(i);
    }
  }
};

TEST(CJNUE, InterpolatesALinearFieldExactlyAndExtrapolatesBelowTheGrid) {
  for (int n : {3, 30, 31, 700}) {
    Grid g(n);
    const double f1 = g.fg->FREQ(1), f2 = g.fg->FREQ(2), fn = g.fg->FREQ(n);
    for (double X : {0.5 * f1, f1, 0.5 * (f1 + f2), f2, 0.3 * f1 + 0.7 * fn, 0.999 * fn}) {
      int K = -1;
      const double J = CJNUE(*g.fg, g.XJ2, 2, X, K);
      EXPECT_NEAR(J, g.a + g.b * X, 1e-12 * std::abs(g.a)) << n << " " << X;
      if (X < f2) {
        EXPECT_EQ(K, 1);
      } else {
        EXPECT_LE(g.fg->FREQ(K), X);
        EXPECT_LT(X, g.fg->FREQ(K + 1));
      }
    }
    int K = 0;
    EXPECT_EQ(testsupport::stop_text([&] { CJNUE(*g.fg, g.XJ2, 2, fn, K); }), "XJC IS WRONG");
    EXPECT_EQ(testsupport::stop_text([&] { CJNUE(*g.fg, g.XJ2, 2, 2.0 * fn, K); }), "XJC IS WRONG");
  }
}

TEST(CJNUE, NextGridFrequencyIsStrictlyAbove) {
  Grid g(50);
  const auto& F = g.fg->FREQ;
  struct Case {
    double X, next;
    int K;
  } cases[] = {{0.5 * F(1), F(2), 1},
               {F(1), F(2), 1},
               {F(2), F(3), 2},
               {0.5 * (F(17) + F(18)), F(18), 17},
               {F(49), F(50), 49},
               {F(50), F(50) + 1e6, 50},
               {3.0 * F(50), 3.0 * F(50) + 1e6, 50}};
  for (const Case& c : cases) {
    int K = 0;
    EXPECT_DOUBLE_EQ(next_grid_frequency(*g.fg, c.X, K), c.next) << c.X;
    EXPECT_EQ(K, c.K) << c.X;
  }
}

TEST(TRADFUN, InvertsPlanckAndReachesTheRayleighJeansLimit) {
  // Planck intensities with the same 2hc come back to their temperature.
  for (double T : {3000.0, 10000.0, 40000.0, 2e5})
    for (double ang : {228.0, 912.0, 5000.0, 1e5}) {
      const double X = ang * 1e-8;
      const double I = planck_nu(1.0 / X, T, 3.972970127e-16);
      EXPECT_NEAR(TRADFUN(I, 1.0, X), T, 1e-9 * T) << T << " " << ang;
      EXPECT_NEAR(TRADFUN(0.5 * I, 2.0, X), T, 1e-9 * T);
    }
  // A huge intensity: T = I lambda^2 k c / (2hc^2)... in these units
  // I X^2 / (2hc/C2) to first order, with the second-order correction.
  const double X = 1e-4, I = 1e6;
  const double y = 3.972970127e-16 / (X * X * X * I);
  ASSERT_LE(y, 1e-8);
  const double T = TRADFUN(I, 1.0, X);
  EXPECT_TRUE(std::isfinite(T));
  EXPECT_NEAR(T, C2 / X / y * (1.0 + 0.5 * y), 1e-12 * T);
}

}  // namespace
