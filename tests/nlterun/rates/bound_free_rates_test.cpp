// \brief Bound-free rates against detailed balance in a Planck field and
// against an independent quadrature of the rate integrals; edge weights and
// grid tables against their defining integrals.
#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "nlterun/rates/bound_free_rates.hpp"
#include "nlterun/rates/photo_data.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

constexpr double C2 = 1.4387521282682698;
constexpr double H = 6.6262e-27, C = 2.997925e10;
constexpr double PI4 = 12.566370614359172;

double planck(double nu, double T) { return TWOHC_GRID * nu * nu * nu / std::expm1(C2 * nu / T); }

// Adaptive Gauss-Kronrod integral of f over [a, b].
double quad(const std::function<double(double)>& f, double a, double b) {
  gsl_integration_workspace* w = gsl_integration_workspace_alloc(2000);
  gsl_function F;
  F.function = [](double x, void* p) { return (*static_cast<const std::function<double(double)>*>(p))(x); };
  F.params = const_cast<std::function<double(double)>*>(&f);
  double r = 0.0, err = 0.0;
  gsl_integration_qag(&F, a, b, 0.0, 1e-12, 2000, GSL_INTEG_GAUSS61, w, &r, &err);
  gsl_integration_workspace_free(w);
  return r;
}

// A continuum grid of n points evenly spaced in ln nu over [lo, hi], with a
// threshold placed on point `edge` or between points.
struct Field {
  std::unique_ptr<FREQGRID> fg = std::make_unique<FREQGRID>();
  std::unique_ptr<BoundFreeGrid> bfg = std::make_unique<BoundFreeGrid>();
  core::Array2<double> XJ2{NFMAX, NDMAX}, XJ{NFMAX, NDMAX};
  core::Array1<double> HCKT{NDMAX}, T{NDMAX};
  int NTZ = 3;

  Field(int n, double lo, double hi, const std::vector<double>& temps, const std::function<double(double, int)>& J) {
    NTZ = static_cast<int>(temps.size());
    fg->NF = n;
    for (int i = 1; i <= n; ++i) fg->FREQ(i) = lo * std::pow(hi / lo, (i - 1.0) / (n - 1.0));
    for (int L = 1; L <= NTZ; ++L) {
      T(L) = temps[L - 1];
      HCKT(L) = C2 / T(L);
      for (int i = 1; i <= n; ++i) {
        XJ2(i, L) = J(fg->FREQ(i), L);
        fg->TAUCONT(i, L) = 10.0 * (NTZ - L + 1);
      }
    }
    PHOGFIX(NTZ, 1.0, *fg, HCKT, XJ2, *bfg, XJ);
  }

  PhotoTransition transition(double nu0, double sigma0, double beta, double s, std::vector<double>& boltz) const {
    const EdgeWeights w = edge_weights(nu0, s, *fg);
    PhotoTransition t;
    t.FQKT = nu0;
    t.SIG0 = sigma0;
    t.BETA = beta;
    t.S = s;
    t.IFRT = w.IFRT;
    t.EDWA = w.EDWA;
    t.EDWB = w.EDWB;
    boltz.resize(NTZ);
    for (int L = 1; L <= NTZ; ++L) boltz[L - 1] = std::exp(-nu0 * HCKT(L));
    t.BOLTZ = boltz;
    t.PL3 = TWOHC_GRID * nu0 * nu0 * nu0;
    return t;
  }
};

struct Rates {
  core::Array1<double> RIJ{NDMAX}, RJI{NDMAX}, heat{NDMAX}, cool{NDMAX}, clr{NDMAX}, dcool{NDMAX};
  BoundFreeRates view() { return {RIJ, RJI, heat, cool, clr, dcool}; }
};

Rates rates_of(const Field& f, const PhotoTransition& t, bool tccall, bool large = true) {
  Rates r;
  BoundFreeControl c;
  c.NTZ = f.NTZ;
  c.NIT = 3;
  c.LASTIT = 10;
  c.TCCALL = tccall;
  c.large_blocks = large;
  std::vector<double> lte(f.NTZ, 1.0);
  core::OutputChannel out;
  BoundFreeRates v = r.view();
  BFWCONT(1, 1, 1, t, {*f.fg, *f.bfg, f.XJ2, f.XJ}, c, nullptr, lte, f.T, v, out);
  return r;
}

TEST(BoundFreeRates, planck_field_gives_detailed_balance_for_every_law) {
  // In a Planck field the recombination factor equals B itself, so the
  // ionisation rate and the recombination rate (with the LTE factor 1)
  // must agree; thresholds on a grid point as the edges of the real grid.
  const std::vector<double> temps{40000.0, 25000.0, 12000.0};
  Field f(600, 2000.0, 2.0e6, temps, [&](double nu, int L) { return planck(nu, temps[L - 1]); });
  struct Case {
    int edge;
    double beta, s;
  };
  for (const Case c : {Case{100, 1.0, 3.0}, Case{250, 2.0, 2.0}, Case{400, -0.5, 1.0}, Case{50, 1.3, 4.5},
                       Case{597, 1.0, 5.0}}) {
    std::vector<double> boltz;
    const PhotoTransition t = f.transition(f.fg->FREQ(c.edge), 6.3e-18, c.beta, c.s, boltz);
    const Rates r = rates_of(f, t, true);
    for (int L = 1; L <= f.NTZ; ++L) {
      EXPECT_NEAR(r.RJI(L) / r.RIJ(L), 1.0, 1e-6) << "edge " << c.edge << " L " << L;
      EXPECT_NEAR(r.cool(L) / r.heat(L), 1.0, 1e-6) << "edge " << c.edge << " L " << L;
      EXPECT_DOUBLE_EQ(r.dcool(L), -1.5 * r.cool(L) / f.T(L));
    }
  }
}

TEST(BoundFreeRates, rate_integrals_match_an_independent_quadrature) {
  // J a smooth diluted Planck field; the rate 4 pi Int sigma J/(h nu) dnu and
  // the heating 4 pi c Int sigma J (nu - nu0)/nu dnu, integrated adaptively.
  const std::vector<double> temps{30000.0, 30000.0};
  auto J = [](double nu, int L) { return (L == 1 ? 0.5 : 0.1) * planck(nu, 30000.0); };
  Field f(2500, 3000.0, 3.0e6, temps, J);
  struct Case {
    double nu0, beta, s;
  };
  for (const Case c : {Case{109678.0, 1.0, 3.0}, Case{198310.7, 1.6, 2.5}, Case{40000.0, 0.7, 1.0}}) {
    std::vector<double> boltz;
    const PhotoTransition t = f.transition(c.nu0, 7.9e-18, c.beta, c.s, boltz);
    const Rates r = rates_of(f, t, true);
    auto sigma = [&](double nu) {
      const double x = c.nu0 / nu;
      return 7.9e-18 * (c.beta * std::pow(x, c.s) + (1.0 - c.beta) * std::pow(x, c.s + 1.0));
    };
    for (int L = 1; L <= 2; ++L) {
      const double top = f.fg->FREQ(f.fg->NF - 1);
      const double rate = PI4 / H * quad([&](double nu) { return sigma(nu) * J(nu, L) / nu; }, c.nu0, top);
      const double heat =
          PI4 * C * quad([&](double nu) { return sigma(nu) * J(nu, L) * (nu - c.nu0) / nu; }, c.nu0, top);
      EXPECT_NEAR(r.RIJ(L) / rate, 1.0, 1e-4) << c.nu0 << " L " << L;
      EXPECT_NEAR(r.heat(L) / heat, 1.0, 1e-3) << c.nu0 << " L " << L;
    }
  }
}

TEST(BoundFreeRates, rate_error_falls_with_the_square_of_the_grid_step) {
  // Hat-function weights integrate the linear interpolant of J exactly:
  // halving the step quarters the error.
  auto J = [](double nu, int) { return planck(nu, 20000.0); };
  std::vector<double> err;
  const double nu0 = 109678.0;
  double exact = 0.0;
  for (int n : {200, 399, 797}) {
    Field f(n, 10000.0, 1.0e6, {20000.0}, J);
    std::vector<double> boltz;
    const PhotoTransition t = f.transition(nu0, 1e-17, 1.0, 3.0, boltz);
    const Rates r = rates_of(f, t, false, false);
    const double top = f.fg->FREQ(f.fg->NF - 1);
    exact = PI4 / H * quad([&](double nu) { return 1e-17 * std::pow(nu0 / nu, 3) * J(nu, 1) / nu; }, nu0, top);
    err.push_back(std::abs(r.RIJ(1) / exact - 1.0));
  }
  EXPECT_NEAR(err[0] / err[1], 4.0, 0.6);
  EXPECT_NEAR(err[1] / err[2], 4.0, 0.6);
}

TEST(BoundFreeRates, heating_arrays_untouched_without_the_temperature_correction) {
  Field f(100, 1000.0, 1e6, {10000.0}, [](double nu, int) { return planck(nu, 10000.0); });
  std::vector<double> boltz;
  const PhotoTransition t = f.transition(f.fg->FREQ(30), 1e-18, 1.0, 2.0, boltz);
  Rates r;
  r.heat(1) = 7.0;
  r.clr(1) = 3.0;
  BoundFreeControl c;
  c.NTZ = 1;
  std::vector<double> lte{1.0};
  core::OutputChannel out;
  BoundFreeRates v = r.view();
  BFWCONT(1, 1, 1, t, {*f.fg, *f.bfg, f.XJ2, f.XJ}, c, nullptr, lte, f.T, v, out);
  EXPECT_EQ(r.heat(1), 7.0);
  EXPECT_EQ(r.clr(1), 3.0);
  EXPECT_GT(r.RIJ(1), 0.0);
}

TEST(BoundFreeRates, unchanged_departure_coefficients_give_the_uncorrected_rates) {
  // With b = b0 the operator terms vanish (optically thick edge).
  const std::vector<double> temps{30000.0, 20000.0};
  Field f(300, 2000.0, 2e6, temps, [&](double nu, int L) { return 0.3 * planck(nu, temps[L - 1]); });
  std::vector<double> boltz;
  const PhotoTransition t = f.transition(f.fg->FREQ(120), 5e-18, 1.0, 3.0, boltz);
  const Rates plain = rates_of(f, t, false);
  std::vector<double> b{1.3, 0.8}, lte{1.0, 1.0};
  const AliLevel ali{b, b};
  Rates r;
  BoundFreeControl c;
  c.NTZ = 2;
  c.NIT = 3;
  c.LASTIT = 10;
  c.large_blocks = true;
  core::OutputChannel out;
  BoundFreeRates v = r.view();
  BFWCONT(1, 1, 1, t, {*f.fg, *f.bfg, f.XJ2, f.XJ}, c, &ali, lte, f.T, v, out);
  for (int L = 1; L <= 2; ++L) {
    EXPECT_DOUBLE_EQ(r.RIJ(L), plain.RIJ(L));
    EXPECT_DOUBLE_EQ(r.RJI(L), plain.RJI(L));
  }
}

TEST(BoundFreeRates, correction_switch_needs_every_condition) {
  AliSwitch on;
  on.OPTALI = true;
  on.NIT = 2;
  on.has_slot = true;
  EXPECT_TRUE(ali_correction_applies(on));
  std::vector<std::function<void(AliSwitch&)>> offs{
      [](AliSwitch& a) { a.OPTALI = false; }, [](AliSwitch& a) { a.excluded = true; },
      [](AliSwitch& a) { a.k = 2; },          [](AliSwitch& a) { a.Lp = 2; },
      [](AliSwitch& a) { a.caller = 0; },     [](AliSwitch& a) { a.NIT = 1; },
      [](AliSwitch& a) { a.has_slot = false; }};
  for (auto& off : offs) {
    AliSwitch a = on;
    off(a);
    EXPECT_FALSE(ali_correction_applies(a));
  }
}

TEST(PhotoData, edge_weights_are_the_hat_moments_of_the_power_laws) {
  Field f(40, 1000.0, 1e5, {10000.0}, [](double, int) { return 0.0; });
  struct Case {
    double nu0, s;
  };
  for (const Case c : {Case{5000.0, 1.0}, Case{5000.0, 2.0}, Case{f.fg->FREQ(20), 3.5}, Case{99000.0, 2.5}}) {
    const EdgeWeights w = edge_weights(c.nu0, c.s, *f.fg);
    ASSERT_GE(w.IFRT, 1);
    EXPECT_LE(f.fg->FREQ(w.IFRT), c.nu0);
    const double nu1 = w.IFRT < f.fg->NF ? f.fg->FREQ(w.IFRT + 1) : c.nu0 + 1e6;
    const double nu2 = w.IFRT > f.fg->NF - 2 ? nu1 + 1e6 : f.fg->FREQ(w.IFRT + 2);
    const double q[3] = {c.s + 1.0, c.s + 2.0, c.s};
    for (int m = 0; m < 3; ++m) {
      const double a = quad([&](double nu) { return std::pow(nu, -q[m]) * (nu1 - nu) / (nu1 - c.nu0); }, c.nu0, nu1);
      const double b = quad([&](double nu) { return std::pow(nu, -q[m]) * (nu - c.nu0) / (nu1 - c.nu0); }, c.nu0, nu1) +
                       quad([&](double nu) { return std::pow(nu, -q[m]) * (nu2 - nu) / (nu2 - nu1); }, nu1, nu2);
      EXPECT_NEAR(w.EDWA[m] / a, 1.0, 1e-9) << c.nu0 << " " << m;
      EXPECT_NEAR(w.EDWB[m] / b, 1.0, 1e-9) << c.nu0 << " " << m;
    }
  }
  EXPECT_EQ(testsupport::stop_text([&] { edge_weights(500.0, 2.0, *f.fg); }),
            "PHOTOCS: THRESHOLD BELOW THE FREQUENCY GRID");
}

TEST(PhotoData, grid_tables_integrate_powers_and_cut_the_exponential) {
  Field f(50, 1000.0, 1e6, {10000.0, 1.0}, [](double, int) { return 1.0; });
  // Summed over all points the hat moments give the whole integral.
  for (int m : {1, 2, 5, 13}) {
    const double p = 0.5 * (m + 1);
    double sum = 0.0;
    for (int i = 1; i <= f.fg->NF; ++i) sum += f.bfg->WPOW(i, m);
    EXPECT_NEAR(sum / power_integral(1000.0, 1e6, p), 1.0, 1e-10) << m;
  }
  // At T = 1 K every exponent is below -1000: exactly zero.
  EXPECT_EQ(f.bfg->EXPF(1, 2), 0.0);
  EXPECT_DOUBLE_EQ(f.bfg->EXPF(1, 1), std::exp(-C2 * 1000.0 / 10000.0));
  EXPECT_DOUBLE_EQ(f.XJ(1, 1), (1.0 + f.bfg->PL3F(1)) * f.bfg->EXPF(1, 1));
}

}  // namespace
