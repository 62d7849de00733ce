// \brief Bound-free rates against detailed balance in a Planck field and
// against an independent quadrature of the rate integrals; edge weights and
// grid tables against their defining integrals.
#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/parallel.hpp"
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

Rates rates_of(const Field& f, const PhotoTransition& t, bool tccall, bool large = true, bool nebula = false) {
  Rates r;
  BoundFreeControl c;
  c.OPTNEB = nebula;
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

TEST(BoundFreeRates, sums_reach_the_hardest_field_of_any_depth_point) {
  // A nebula lit by a 40 kK star: at the inner point the star's diluted
  // light (W = 1.3e-12) fills the Lyman continuum up to 50 eV and more;
  // beyond the ionisation front, at the outer point, only diffuse emission
  // within about 0.1 eV of the edge is left. The sums must run as far as
  // the inner point's field needs, with and without the optically thin
  // form of the operator: its rate and heating as the quadrature gives them.
  // (A star's sums keep the test at the outer point alone.)
  const double nu0 = 109678.0;
  auto J = [&](double nu, int L) {
    if (L == 1) return 1.3e-12 * planck(nu, 40000.0);
    return nu < nu0 ? 0.0 : 1e-20 * std::exp(-(nu - nu0) / 800.0);
  };
  Field f(2500, 3000.0, 3.0e6, {8000.0, 3000.0}, J);
  std::vector<double> boltz;
  const PhotoTransition t = f.transition(nu0, 6.3e-18, 1.0, 3.0, boltz);
  auto sigma = [&](double nu) { return 6.3e-18 * std::pow(nu0 / nu, 3.0); };
  const double top = f.fg->FREQ(f.fg->NF - 1);
  const double rate = PI4 / H * quad([&](double nu) { return sigma(nu) * J(nu, 1) / nu; }, nu0, top);
  const double heat = PI4 * C * quad([&](double nu) { return sigma(nu) * J(nu, 1) * (nu - nu0) / nu; }, nu0, top);
  for (const bool large : {true, false}) {
    const Rates r = rates_of(f, t, true, large, true);
    EXPECT_NEAR(r.RIJ(1) / rate, 1.0, 1e-3) << large;
    EXPECT_NEAR(r.heat(1) / heat, 1.0, 1e-3) << large;
  }
  // The optically thin form, with the ground level's departure coefficient
  // of ionised nebular gas (1e12), whose own emission is nothing beside the
  // star's field.
  for (int i = 1; i <= f.fg->NF; ++i) f.fg->TAUCONT(i, 1) = 0.01;
  Rates r;
  BoundFreeControl c;
  c.NTZ = f.NTZ;
  c.NIT = 3;
  c.LASTIT = 10;
  c.TCCALL = false;
  c.large_blocks = true;
  c.caller = 2;
  c.OPTNEB = true;
  const std::vector<double> lte(f.NTZ, 1.0), b(f.NTZ, 1e12), b0(f.NTZ, 1e12);
  const AliLevel ali{b, b0};
  core::OutputChannel out;
  BoundFreeRates v = r.view();
  BFWCONT(1, 1, 1, t, {*f.fg, *f.bfg, f.XJ2, f.XJ}, c, &ali, lte, f.T, v, out);
  EXPECT_NEAR(r.RIJ(1) / rate, 1.0, 1e-3);
}

TEST(BoundFreeRates, recombination_in_cold_gas_is_the_saha_factor_times_the_integral) {
  // The Mg III edge (80 eV) in the cold neutral zone of a nebula, with no
  // field there: exp(-hc nu0/kT) is 1e-296 at 1365 K, 5e-307 at 1320 K and
  // 0 at 1200 K; the caller's factor is the LTE ratio (its inverse) at the
  // first two, the finite Saha factor (here 1) where the ratio overflows. The
  // recombination rate
  // is 4 pi/h Int sigma 2hc nu^3 exp(-hc (nu - nu0)/kT) dnu/nu and the
  // cooling 4 pi c Int sigma 2hc nu^3 exp(-hc (nu - nu0)/kT) (1 - nu0/nu) dnu,
  // both positive for every law, whatever the Boltzmann factor's underflow.
  const double nu0 = 646400.0, sigma0 = 2.5e-18;
  const std::vector<double> temps{1365.0, 1320.0, 1200.0};
  Field f(800, 0.98 * nu0, 1.06 * nu0, temps, [](double, int) { return 0.0; });
  struct Case {
    double beta, s;
  };
  for (const Case k : {Case{1.0, 3.0}, Case{3.0, 2.0}, Case{-0.5, 1.0}, Case{6.0, 2.5}}) {
    std::vector<double> boltz;
    const PhotoTransition t = f.transition(nu0, sigma0, k.beta, k.s, boltz);
    ASSERT_EQ(boltz[2], 0.0);
    std::vector<double> lte(f.NTZ);
    for (int l = 0; l < f.NTZ; ++l) lte[l] = cold_threshold(boltz[l]) ? 1.0 : 1.0 / boltz[l];
    Rates r;
    BoundFreeControl c;
    c.NTZ = f.NTZ;
    c.NIT = 3;
    c.LASTIT = 10;
    c.TCCALL = true;
    c.large_blocks = true;
    c.OPTNEB = true;
    core::OutputChannel out;
    BoundFreeRates v = r.view();
    BFWCONT(12, 3, 1, t, {*f.fg, *f.bfg, f.XJ2, f.XJ}, c, nullptr, lte, f.T, v, out);
    auto sigma = [&](double nu) {
      const double x = nu0 / nu;
      return sigma0 * (k.beta * std::pow(x, k.s) + (1.0 - k.beta) * std::pow(x, k.s + 1.0));
    };
    for (int L = 1; L <= f.NTZ; ++L) {
      const double T = temps[L - 1];
      auto emission = [&](double nu) { return TWOHC_GRID * nu * nu * nu * std::exp(-C2 * (nu - nu0) / T); };
      const double top = nu0 + 60.0 * T / C2;
      const double rate = PI4 / H * quad([&](double nu) { return sigma(nu) * emission(nu) / nu; }, nu0, top);
      const double cool =
          PI4 * C * quad([&](double nu) { return sigma(nu) * emission(nu) * (1.0 - nu0 / nu); }, nu0, top);
      EXPECT_GT(r.RJI(L), 0.0) << k.beta << " " << k.s << " L " << L;
      EXPECT_NEAR(r.RJI(L) / rate, 1.0, 2e-3) << k.beta << " " << k.s << " L " << L;
      EXPECT_NEAR(r.cool(L) / cool, 1.0, 5e-3) << k.beta << " " << k.s << " L " << L;
      EXPECT_EQ(r.RIJ(L), 0.0);
    }
  }
  // The optically thin form of the operator, with the departure coefficient
  // of neutral gas (b >> exp(-hc nu0/kT)): the level's own emission w S
  // taken out leaves 1 - w of the spontaneous recombinations, the grid
  // tables' w = 1 - exp(-tau/tau_ref) being 1 - exp(-1) at the inner point
  // and 1 - exp(-1/2) at the outer one.
  std::vector<double> boltz;
  const PhotoTransition t = f.transition(nu0, sigma0, 1.0, 3.0, boltz);
  for (int i = 1; i <= f.fg->NF; ++i) f.fg->TAUCONT(i, 1) = 0.01;
  std::vector<double> lte(f.NTZ), b(f.NTZ, 1e-200);
  for (int l = 0; l < f.NTZ; ++l) lte[l] = cold_threshold(boltz[l]) ? 1.0 : 1.0 / boltz[l];
  const AliLevel ali{b, b};
  Rates r;
  BoundFreeControl c;
  c.NTZ = f.NTZ;
  c.NIT = 3;
  c.LASTIT = 10;
  c.caller = 2;
  c.large_blocks = true;
  c.OPTNEB = true;
  core::OutputChannel out;
  BoundFreeRates v = r.view();
  BFWCONT(12, 3, 1, t, {*f.fg, *f.bfg, f.XJ2, f.XJ}, c, &ali, lte, f.T, v, out);
  for (int L = 1; L <= f.NTZ; ++L) {
    const double T = temps[L - 1];
    const double rate = PI4 / H * quad([&](double nu) {
      return sigma0 * std::pow(nu0 / nu, 3.0) * TWOHC_GRID * nu * nu * nu * std::exp(-C2 * (nu - nu0) / T) / nu;
    }, nu0, nu0 + 60.0 * T / C2);
    EXPECT_NEAR(r.RJI(L) / (std::exp(-(f.NTZ - L + 1.0) / f.NTZ) * rate), 1.0, 2e-3) << "thin L " << L;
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

TEST(BoundFreeRates, blocked_products_are_the_direct_sums_over_the_grid) {
  // The rates and the heating and cooling are sums of the grid's weights
  // times the field: every grid point from the threshold's second neighbour
  // to the last but one (a field that never meets the cut-off), each on the
  // weight table of its power (column 2p - 1 for nu^-p), the ionisation on
  // J, the recombination on (J + 2hc nu^3) exp(-hc nu/kT). Summed here one
  // term at a time over five depth points of different fields, across four
  // full blocks of 64 frequencies and a short last one, with a threshold
  // between grid points and on one.
  const std::vector<double> temps{40000.0, 33000.0, 27000.0, 21000.0, 15000.0};
  auto J = [&](double nu, int L) { return (1.0 + 0.3 * std::sin(1e-4 * nu * L)) * planck(nu, temps[L - 1]) * L; };
  Field f(300, 1.0e4, 1.0e5, temps, J);
  struct Case {
    double nu0, beta, s;
  };
  for (const Case k : {Case{1.1e4 * 1.0003, 1.0, 2.0}, Case{f.fg->FREQ(20), 1.7, 3.5}, Case{1.2e4, -0.4, 1.0}}) {
    std::vector<double> boltz;
    const PhotoTransition t = f.transition(k.nu0, 3e-18, k.beta, k.s, boltz);
    const Rates r = rates_of(f, t, true, false);
    const auto col = [](double p) { return static_cast<int>(std::lround(2.0 * p)) - 1; };
    const double p[3] = {k.s + 1.0, k.s + 2.0, k.s};
    const int i1 = t.IFRT + 1;
    const double fr = (k.nu0 - f.fg->FREQ(t.IFRT)) / (f.fg->FREQ(i1) - f.fg->FREQ(t.IFRT));
    const double Pt = TWOHC_GRID * k.nu0 * k.nu0 * k.nu0;
    ASSERT_GT(f.fg->NF - 1 - (t.IFRT + 2), 4 * 64);
    for (int L = 1; L <= f.NTZ; ++L) {
      const double Jt = f.XJ2(t.IFRT, L) + (f.XJ2(i1, L) - f.XJ2(t.IFRT, L)) * fr;
      const double Rt = (Jt + Pt) * boltz[L - 1];
      double SJ[3], SR[3];
      for (int n = 0; n < 3; ++n) {
        SJ[n] = Jt * t.EDWA[n] + f.XJ2(i1, L) * t.EDWB[n];
        SR[n] = Rt * t.EDWA[n] + f.XJ(i1, L) * t.EDWB[n];
        for (int i = t.IFRT + 2; i <= f.fg->NF - 1; ++i) {
          SJ[n] += f.bfg->WPOW(i, col(p[n])) * f.XJ2(i, L);
          SR[n] += f.bfg->WPOW(i, col(p[n])) * f.XJ(i, L);
        }
      }
      const double Cr = PI4 * 3e-18 * std::pow(k.nu0, k.s) / H, Ch = Cr * H * C;
      const double a = k.beta, b = (1.0 - k.beta) * k.nu0;
      const double c0 = k.nu0 * (1.0 - 2.0 * k.beta), c1 = (k.beta - 1.0) * k.nu0 * k.nu0;
      EXPECT_NEAR(r.RIJ(L) / (Cr * (a * SJ[0] + b * SJ[1])), 1.0, 1e-12) << k.nu0 << " L " << L;
      EXPECT_NEAR(r.RJI(L) / (Cr * (a * SR[0] + b * SR[1])), 1.0, 1e-12) << k.nu0 << " L " << L;
      EXPECT_NEAR(r.heat(L) / (Ch * (k.beta * SJ[2] + c0 * SJ[0] + c1 * SJ[1])), 1.0, 1e-12) << k.nu0 << " L " << L;
      EXPECT_NEAR(r.cool(L) / (Ch * (k.beta * SR[2] + c0 * SR[0] + c1 * SR[1])), 1.0, 1e-12) << k.nu0 << " L " << L;
    }
  }
}

// The rate sums of transition t at depth L over the grid from the edge to
// grid point q, term by term in long double: ionisation on J, recombination
// on the recombination factor, each power's table on its own.
struct LongSums {
  long double J[3], R[3];
};
LongSums long_sums(const Field& f, const PhotoTransition& t, const std::vector<double>& boltz, int L, int q) {
  const auto col = [](double p) { return static_cast<int>(std::lround(2.0 * p)) - 1; };
  const double p[3] = {t.S + 1.0, t.S + 2.0, t.S};
  const int i1 = t.IFRT + 1;
  const long double fr =
      (static_cast<long double>(t.FQKT) - f.fg->FREQ(t.IFRT)) / (f.fg->FREQ(i1) - f.fg->FREQ(t.IFRT));
  const long double Jt = f.XJ2(t.IFRT, L) + (static_cast<long double>(f.XJ2(i1, L)) - f.XJ2(t.IFRT, L)) * fr;
  const long double Rt = (Jt + static_cast<long double>(TWOHC_GRID) * t.FQKT * t.FQKT * t.FQKT) * boltz[L - 1];
  LongSums s{};
  for (int n = 0; n < 3; ++n) {
    s.J[n] = Jt * t.EDWA[n] + static_cast<long double>(f.XJ2(i1, L)) * t.EDWB[n];
    s.R[n] = Rt * t.EDWA[n] + static_cast<long double>(f.XJ(i1, L)) * t.EDWB[n];
    for (int i = t.IFRT + 2; i <= q; ++i) {
      s.J[n] += static_cast<long double>(f.bfg->WPOW(i, col(p[n]))) * f.XJ2(i, L);
      s.R[n] += static_cast<long double>(f.bfg->WPOW(i, col(p[n]))) * f.XJ(i, L);
    }
  }
  return s;
}

TEST(BoundFreeRates, rates_and_heating_are_the_grid_sums_to_a_few_rounding_errors) {
  // Against the sums in long double over 2000 grid points and eight depth
  // points, for laws whose two
  // power-law terms are of one sign and of opposite signs: the rates carry
  // no more than the rounding of a sum of positive terms.
  std::vector<double> temps;
  for (int L = 1; L <= 8; ++L) temps.push_back(45000.0 - 4000.0 * L);
  // A field that rises as nu^3 (no Wien tail) never meets the cut-off.
  auto J = [&](double nu, int L) { return (1.0 + 0.2 * std::cos(3e-5 * nu * L)) * 1e-3 * TWOHC_GRID * nu * nu * nu; };
  Field f(2000, 3000.0, 3.0e5, temps, J);
  struct Case {
    double nu0, beta, s;
  };
  for (const Case k : {Case{5000.0, 1.0, 2.0}, Case{f.fg->FREQ(40), 2.5, 1.5}, Case{3100.0, -1.2, 3.0},
                       Case{4100.0, 0.3, 1.0}}) {
    std::vector<double> boltz;
    const PhotoTransition t = f.transition(k.nu0, 3e-18, k.beta, k.s, boltz);
    const Rates r = rates_of(f, t, true, false);
    const long double nu0 = k.nu0, b = k.beta;
    const long double Cr = PI4 * 3e-18L * std::pow(nu0, static_cast<long double>(k.s)) / H, Ch = Cr * H * C;
    for (int L = 1; L <= f.NTZ; ++L) {
      const LongSums s = long_sums(f, t, boltz, L, f.fg->NF - 1);
      const long double rij = Cr * (b * s.J[0] + (1 - b) * nu0 * s.J[1]);
      const long double rji = Cr * (b * s.R[0] + (1 - b) * nu0 * s.R[1]);
      const long double heat = Ch * (b * s.J[2] + nu0 * (1 - 2 * b) * s.J[0] + (b - 1) * nu0 * nu0 * s.J[1]);
      const long double cool = Ch * (b * s.R[2] + nu0 * (1 - 2 * b) * s.R[0] + (b - 1) * nu0 * nu0 * s.R[1]);
      EXPECT_NEAR(static_cast<double>(r.RIJ(L) / rij), 1.0, 2e-14) << k.nu0 << " L " << L;
      EXPECT_NEAR(static_cast<double>(r.RJI(L) / rji), 1.0, 2e-14) << k.nu0 << " L " << L;
      EXPECT_NEAR(static_cast<double>(r.heat(L) / heat), 1.0, 1e-13) << k.nu0 << " L " << L;
      EXPECT_NEAR(static_cast<double>(r.cool(L) / cool), 1.0, 1e-13) << k.nu0 << " L " << L;
    }
  }
}

TEST(BoundFreeRates, sums_stop_at_the_end_of_the_block_where_a_power_law_falls_below_the_cut) {
  // J = (nu/nu0)^-k: the integrand of the first sum, g = J nu^-(s+1), is a
  // power law of index N = k + s + 1, and its mean from the edge to nu is
  // G(nu)/(nu - nu0), G = nu0 (1 - x^(1-N))/(N - 1) nu0^-(s+1), x = nu/nu0.
  // The sums end with the first block of 64 points (128 with the large
  // blocks) whose last point has 1e4 g h < G/(nu - nu0), h the hat weight
  // over the step below it, (1 + e^d)/2 on a grid of constant step d in
  // ln nu. Solved here by bisection on the continuous law; each case's
  // crossing lies well inside a block, so the grid's discretisation cannot
  // move it to the next. In a nebula the hardest field of any depth point
  // decides, in a star the outer point's.
  const int n = 3000, edge = 100;
  const double lo = 1.0e4, hi = 1.0e6, d = std::log(hi / lo) / (n - 1);
  struct Case {
    std::vector<double> k;  // power per depth point, the last the outer one
    bool nebula;
    int B;  // block: 64, or 128 with the large blocks
  };
  for (const Case& c : {Case{{7.0}, false, 64}, Case{{10.0}, false, 64}, Case{{4.0, 11.5}, false, 64},
                        Case{{4.0, 11.5}, true, 64}, Case{{13.5, 9.0, 13.0}, true, 64}, Case{{6.5}, false, 128},
                        Case{{4.5, 11.0}, false, 128}, Case{{4.5, 11.0}, true, 128}}) {
    const int NTZ = static_cast<int>(c.k.size());
    const double s = 2.0;
    Field f(n, lo, hi, std::vector<double>(NTZ, 20000.0), [&](double nu, int L) {
      const double nu0 = lo * std::exp(d * (edge - 1));
      return nu < nu0 ? 1.0 : std::pow(nu / nu0, -c.k[L - 1]);
    });
    const double nu0 = f.fg->FREQ(edge);
    // The grid point where the law of power k meets the cut-off.
    auto crossing = [&](double k) {
      const double N = k + s + 1.0;
      auto settled = [&](double x) {
        const double g = std::pow(x, -N), G = (1.0 - std::pow(x, 1.0 - N)) / (N - 1.0);
        return 1e4 * g * 0.5 * (1.0 + std::exp(d)) < G / (x - 1.0);
      };
      double a = 1.0 + 1e-9, b = hi / nu0;
      for (int it = 0; it < 200; ++it) (settled(0.5 * (a + b)) ? b : a) = 0.5 * (a + b);
      return edge + std::log(b) / d;  // fractional grid index
    };
    double x = crossing(c.k.back());
    if (c.nebula)
      for (const double k : c.k) x = std::max(x, crossing(k));
    const int first = edge + 2;
    const int blocks = static_cast<int>(std::ceil((x - first + 1.0) / c.B));
    const int q = first + c.B * blocks - 1;
    ASSERT_GT(q - x, 4.0) << "crossing too near a block's end";
    ASSERT_GT(x - (q - c.B), 4.0) << "crossing too near a block's start";
    ASSERT_LT(q, n - 1);
    std::vector<double> boltz;
    const PhotoTransition t = f.transition(nu0, 1e-18, 1.0, s, boltz);
    const Rates r = rates_of(f, t, false, c.B == 128, c.nebula);
    const long double Cr = PI4 * 1e-18L * std::pow(static_cast<long double>(nu0), s) / H;
    // A block more or less would be seen at some depth point (the one whose
    // law decides the end; a steeper law adds almost nothing beyond it).
    double fewer = 0.0, more = 0.0;
    for (int L = 1; L <= NTZ; ++L) {
      auto rate_to = [&](int last) { return static_cast<double>(Cr * long_sums(f, t, boltz, L, last).J[0]); };
      EXPECT_NEAR(r.RIJ(L) / rate_to(q), 1.0, 1e-13) << "case k " << c.k.back() << " L " << L;
      fewer = std::max(fewer, std::abs(r.RIJ(L) / rate_to(q - c.B) - 1.0));
      more = std::max(more, std::abs(r.RIJ(L) / rate_to(q + c.B) - 1.0));
    }
    EXPECT_GT(fewer, 1e-8) << "case k " << c.k.back();
    EXPECT_GT(more, 1e-8) << "case k " << c.k.back();
  }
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

TEST(BoundFreeRates, depth_counts_outside_the_tables_stop) {
  // The sums of a transition keep one value per depth point of the model's
  // tables; a count beyond them (or none) would run past their ends.
  Field f(100, 1000.0, 1e6, {10000.0}, [](double nu, int) { return planck(nu, 10000.0); });
  std::vector<double> boltz;
  PhotoTransition t = f.transition(f.fg->FREQ(30), 1e-18, 1.0, 2.0, boltz);
  std::vector<double> wide(NDMAX + 1, boltz[0]);
  t.BOLTZ = wide;
  const std::vector<double> lte(NDMAX + 1, 1.0);
  for (const int NTZ : {0, NDMAX + 1}) {
    Rates r;
    BoundFreeControl c;
    c.NTZ = NTZ;
    core::OutputChannel out;
    BoundFreeRates v = r.view();
    EXPECT_EQ(testsupport::stop_text(
                  [&] { BFWCONT(1, 1, 1, t, {*f.fg, *f.bfg, f.XJ2, f.XJ}, c, nullptr, lte, f.T, v, out); }),
              "BFWCONT: DEPTH POINTS OUTSIDE 1..NDMAX")
        << "NTZ = " << NTZ;
  }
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

// One call of BFWCONT as the refresh makes it: the transition, its
// switches, its LTE ratios and, when the operator correction applies, the
// departure coefficients.
struct Call {
  int Lp = 1;
  PhotoTransition t;
  std::vector<double> boltz, lte, b, b0;
  BoundFreeControl c;
  bool ali = false;
  AliLevel level() const { return {b, b0}; }
};

bool same_bits(const core::Array1<double>& a, const core::Array1<double>& b, int n) {
  return std::memcmp(&a(1), &b(1), static_cast<std::size_t>(n) * sizeof(double)) == 0;
}

TEST(BoundFreeAhead, rates_worked_out_on_four_threads_are_those_of_the_call_to_the_last_bit) {
  // Edges over the grid, with and without the operator correction and the
  // heating terms, one whose operator terms print their diagnostic, and one
  // beyond the grid that stops: taken with the inputs they were worked out
  // from, the results and the listing are those of BFWCONT itself.
  const std::vector<double> temps{40000.0, 30000.0, 20000.0};
  Field f(900, 2000.0, 2.0e6, temps, [&](double nu, int L) { return 0.4 * planck(nu, 0.9 * temps[L - 1]); });
  const BoundFreeField field{*f.fg, *f.bfg, f.XJ2, f.XJ};
  std::vector<Call> calls;
  for (int n = 0; n < 12; ++n) {
    Call k;
    k.Lp = n + 1;
    k.t = f.transition(f.fg->FREQ(40 + 70 * n) * (n % 2 == 0 ? 1.0 : 1.003), 6e-18, 0.5 + 0.2 * n, 1.0 + 0.5 * (n % 6),
                       k.boltz);
    k.c.NTZ = f.NTZ;
    k.c.NIT = 30;
    k.c.LASTIT = 40;
    k.c.caller = 2;
    k.c.TCCALL = n % 3 == 0;
    k.c.large_blocks = n % 2 == 0;
    k.ali = n % 4 == 1;
    for (int L = 1; L <= f.NTZ; ++L) {
      k.lte.push_back(0.9 + 0.01 * n + 0.1 * L);
      // Departure coefficients far apart: the operator terms outweigh the
      // rate at the outer point, which prints the diagnostic.
      k.b.push_back(n == 5 ? 40.0 : 1.2);
      k.b0.push_back(n == 5 ? 0.01 : 1.1);
    }
    calls.push_back(k);
  }
  for (Call& k : calls) k.t.BOLTZ = k.boltz;  // the copies view their own factors
  calls.back().t.IFRT = f.fg->NF;            // a threshold at the top of the grid stops BFWCONT
  BoundFreeAhead ahead;
  for (const Call& k : calls) {
    const AliLevel level = k.level();
    ahead.add(1, 2, k.Lp, k.t, k.c, k.ali ? &level : nullptr, k.lte, f.T);
  }
  const int before = core::set_parallel_threads(4);
  ahead.compute(field);
  core::set_parallel_threads(before);
  EXPECT_EQ(ahead.listed(), 12);
  EXPECT_EQ(ahead.worked_out(), 11);

  bool printed = false;
  for (const Call& k : calls) {
    const AliLevel level = k.level();
    Rates own, taken;
    core::OutputChannel own_out, taken_out;
    BoundFreeRates own_view = own.view(), taken_view = taken.view();
    const bool stops = k.t.IFRT == f.fg->NF;
    if (stops) {
      EXPECT_EQ(testsupport::stop_text([&] {
                  BFWCONT(1, 2, k.Lp, k.t, field, k.c, k.ali ? &level : nullptr, k.lte, f.T, own_view, own_out);
                }),
                "BFWCONT: THRESHOLD OUTSIDE THE FREQUENCY GRID");
    } else {
      BFWCONT(1, 2, k.Lp, k.t, field, k.c, k.ali ? &level : nullptr, k.lte, f.T, own_view, own_out);
    }
    ASSERT_EQ(ahead.take(1, 2, k.Lp, k.t, k.c, k.ali ? &level : nullptr, k.lte, f.T, taken_view, taken_out), !stops)
        << k.Lp;
    if (stops) continue;
    EXPECT_TRUE(same_bits(own.RIJ, taken.RIJ, f.NTZ)) << k.Lp;
    EXPECT_TRUE(same_bits(own.RJI, taken.RJI, f.NTZ)) << k.Lp;
    if (k.c.TCCALL) {
      EXPECT_TRUE(same_bits(own.heat, taken.heat, f.NTZ)) << k.Lp;
      EXPECT_TRUE(same_bits(own.cool, taken.cool, f.NTZ)) << k.Lp;
      EXPECT_TRUE(same_bits(own.clr, taken.clr, f.NTZ)) << k.Lp;
      EXPECT_TRUE(same_bits(own.dcool, taken.dcool, f.NTZ)) << k.Lp;
    }
    EXPECT_EQ(taken_out.text(), own_out.text()) << k.Lp;
    printed = printed || !own_out.text().empty();
  }
  EXPECT_TRUE(printed);
}

TEST(BoundFreeAhead, lists_made_apart_and_joined_give_every_transition_its_own_rates_round_after_round) {
  // Two elements' transitions listed into lists of their own and joined in
  // element order, twice over the same lists (the joined items trade their
  // storage with the parts' ones): each call is taken, with the rates of
  // BFWCONT on its own inputs to the last bit, and the parts are left empty.
  const std::vector<double> temps{40000.0, 30000.0, 20000.0};
  Field f(600, 2000.0, 2.0e6, temps, [&](double nu, int L) { return 0.3 * planck(nu, 0.8 * temps[L - 1]); });
  const BoundFreeField field{*f.fg, *f.bfg, f.XJ2, f.XJ};
  BoundFreeAhead joined, parts[2];
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::pair<int, Call>> calls;  // element, call
    for (int n = 0; n < 8; ++n) {
      Call k;
      k.Lp = n % 4 + 1;
      k.t = f.transition(f.fg->FREQ(30 + 60 * n + 7 * round), 5e-18, 0.6 + 0.1 * n, 1.5 + 0.5 * (n % 3), k.boltz);
      k.c.NTZ = f.NTZ;
      k.c.NIT = 20;
      k.c.caller = 2;
      k.c.TCCALL = n % 2 == round % 2;
      k.ali = n % 3 == 0;
      for (int L = 1; L <= f.NTZ; ++L) {
        k.lte.push_back(0.8 + 0.02 * n + 0.1 * L + 0.01 * round);
        k.b.push_back(1.3);
        k.b0.push_back(1.1);
      }
      calls.push_back({n < 4 ? 1 : 2, k});
    }
    for (auto& [K, k] : calls) k.t.BOLTZ = k.boltz;
    for (const auto& [K, k] : calls) {
      const AliLevel level = k.level();
      parts[K - 1].add(K, 3, k.Lp, k.t, k.c, k.ali ? &level : nullptr, k.lte, f.T);
    }
    joined.append(parts[0]);
    joined.append(parts[1]);
    EXPECT_EQ(parts[0].listed(), 0);
    EXPECT_EQ(parts[1].listed(), 0);
    ASSERT_EQ(joined.listed(), 8);
    // The parts' next listing, other factors in their storage, must not
    // reach the joined list.
    for (const auto& [K, k] : calls) {
      std::vector<double> other(k.boltz.size(), 0.5);
      PhotoTransition t = k.t;
      t.BOLTZ = other;
      parts[K - 1].add(K, 3, k.Lp, t, k.c, nullptr, k.lte, f.T);
    }
    parts[0].clear();
    parts[1].clear();
    const int before = core::set_parallel_threads(4);
    joined.compute(field);
    core::set_parallel_threads(before);
    for (const auto& [K, k] : calls) {
      const AliLevel level = k.level();
      Rates own, taken;
      core::OutputChannel own_out, taken_out;
      BoundFreeRates own_view = own.view(), taken_view = taken.view();
      BFWCONT(K, 3, k.Lp, k.t, field, k.c, k.ali ? &level : nullptr, k.lte, f.T, own_view, own_out);
      ASSERT_TRUE(joined.take(K, 3, k.Lp, k.t, k.c, k.ali ? &level : nullptr, k.lte, f.T, taken_view, taken_out))
          << K << " " << k.Lp;
      EXPECT_TRUE(same_bits(own.RIJ, taken.RIJ, f.NTZ)) << K << " " << k.Lp;
      EXPECT_TRUE(same_bits(own.RJI, taken.RJI, f.NTZ)) << K << " " << k.Lp;
      if (k.c.TCCALL) {
        EXPECT_TRUE(same_bits(own.heat, taken.heat, f.NTZ)) << K << " " << k.Lp;
        EXPECT_TRUE(same_bits(own.cool, taken.cool, f.NTZ)) << K << " " << k.Lp;
      }
    }
    EXPECT_EQ(joined.taken(), 8);
    joined.clear();
    EXPECT_EQ(joined.taken(), 0);
  }
}

TEST(BoundFreeAhead, a_call_with_any_other_input_is_not_taken) {
  const std::vector<double> temps{40000.0, 30000.0};
  Field f(400, 2000.0, 2.0e6, temps, [&](double nu, int L) { return 0.4 * planck(nu, temps[L - 1]); });
  Call k;
  k.Lp = 2;
  k.t = f.transition(f.fg->FREQ(100), 6e-18, 1.2, 2.5, k.boltz);
  k.c.NTZ = f.NTZ;
  k.c.NIT = 3;
  k.c.LASTIT = 10;
  k.c.caller = 2;
  k.ali = true;
  k.lte = {1.1, 0.9};
  k.b = {1.3, 1.2};
  k.b0 = {1.1, 1.0};
  BoundFreeAhead ahead;
  {
    const AliLevel level = k.level();
    ahead.add(1, 2, k.Lp, k.t, k.c, &level, k.lte, f.T);
  }
  ahead.compute({*f.fg, *f.bfg, f.XJ2, f.XJ});
  auto next = [](double x) { return std::nextafter(x, 2.0 * x); };
  const std::vector<std::function<void(Call&, int&, core::Array1<double>&)>> changes{
      [](Call& c, int&, core::Array1<double>&) { c.Lp = 3; },
      [](Call&, int& J, core::Array1<double>&) { J = 3; },
      [&](Call& c, int&, core::Array1<double>&) { c.lte[1] = next(c.lte[1]); },
      [&](Call& c, int&, core::Array1<double>&) { c.boltz[0] = next(c.boltz[0]); },
      [&](Call& c, int&, core::Array1<double>&) { c.t.FQKT = next(c.t.FQKT); },
      [](Call& c, int&, core::Array1<double>&) { c.t.EDWB[2] = -c.t.EDWB[2]; },
      [](Call& c, int&, core::Array1<double>&) { c.t.IFRT += 1; },
      [&](Call& c, int&, core::Array1<double>&) { c.b0[1] = next(c.b0[1]); },
      [](Call& c, int&, core::Array1<double>&) { c.ali = false; },
      [](Call& c, int&, core::Array1<double>&) { c.c.NIT = 4; },
      [](Call& c, int&, core::Array1<double>&) { c.c.TCCALL = true; },
      [](Call& c, int&, core::Array1<double>&) { c.c.large_blocks = true; },
      [&](Call&, int&, core::Array1<double>& T) { T(2) = next(T(2)); }};
  for (std::size_t n = 0; n <= changes.size(); ++n) {
    Call c = k;
    c.t.BOLTZ = c.boltz;
    int J = 2;
    core::Array1<double> T = f.T;
    if (n < changes.size()) changes[n](c, J, T);
    const AliLevel level = c.level();
    Rates r;
    r.RIJ(1) = -1.0;
    BoundFreeRates v = r.view();
    core::OutputChannel out;
    const bool taken = ahead.take(1, J, c.Lp, c.t, c.c, c.ali ? &level : nullptr, c.lte, T, v, out);
    EXPECT_EQ(taken, n == changes.size()) << "change " << n;
    if (!taken) {
      EXPECT_EQ(r.RIJ(1), -1.0) << "change " << n;
    }
  }
  ahead.clear();
  const AliLevel level = k.level();
  Rates r;
  BoundFreeRates v = r.view();
  core::OutputChannel out;
  EXPECT_FALSE(ahead.take(1, 2, k.Lp, k.t, k.c, &level, k.lte, f.T, v, out));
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

// The tail of weight table m over field F at depth L from grid point i to
// NF - 1, term by term in long double.
long double long_tail(const Field& f, const core::Array2<double>& F, int m, int i, int L) {
  long double t = 0.0L;
  for (int k = f.fg->NF - 1; k >= i; --k) t += static_cast<long double>(f.bfg->WPOW(k, m)) * F(k, L);
  return t;
}

TEST(PhotoData, every_tail_of_the_grid_sums_is_its_sum_to_a_few_rounding_errors) {
  // 2000 grid points, so that a running sum in doubles would carry the
  // rounding of its additions well beyond a few units of the last place;
  // every grid point (every place in a block of stored tails, the short last
  // block, the last point with no terms) on both fields, at depth points of
  // different temperatures, on the flattest and steepest weight tables.
  const std::vector<double> temps{45000.0, 30000.0, 18000.0, 9000.0, 6000.0};
  Field f(2000, 1000.0, 1.0e6, temps,
          [&](double nu, int L) { return (1.0 + 0.3 * std::sin(7e-5 * nu)) * planck(nu, temps[L - 1]); });
  std::array<double, GRID_TAIL_DEPTHS> t{};
  const int NF = f.fg->NF;
  for (const bool recombination : {false, true}) {
    const core::Array2<double>& F = recombination ? f.XJ : f.XJ2;
    for (const int m : {1, 6, 13}) {
      double worst = 0.0;
      for (int i = 1; i <= NF; ++i) {
        grid_sum_tail(*f.bfg, NF, recombination, m, i, t.data());
        for (int L = 1; L <= f.NTZ; ++L) {
          const long double exact = long_tail(f, F, m, i, L);
          if (i == NF) {
            EXPECT_EQ(t[L - 1], 0.0);
            continue;
          }
          worst = std::max(worst, static_cast<double>(std::abs(t[L - 1] / exact - 1.0L)));
        }
      }
      EXPECT_LT(worst, 4.5e-16) << "recombination " << recombination << " table " << m;
    }
  }
}

TEST(PhotoData, tails_follow_the_field_through_sweeps_restarts_and_new_tables) {
  // The rates' grid sums read the tails; they must be those of the field as
  // it stands: a new field in the tables of a new iteration, a field that a
  // sweep changed under the same tables (the intensity's tails renewed, the
  // recombination factor left as the tables made it), and the tables made
  // again on that field, whose recombination factor is then new as well.
  const std::vector<double> temps{40000.0, 20000.0};
  // Fields that rise as nu^3 never meet the cut-off of the sums.
  auto A = [&](double nu, int L) { return (1.0 + 0.2 * std::cos(3e-5 * nu * L)) * 1e-3 * TWOHC_GRID * nu * nu * nu; };
  auto B = [&](double nu, int L) { return (1.0 + 0.3 * std::sin(5e-5 * nu / L)) * 4e-3 * TWOHC_GRID * nu * nu * nu; };
  Field f(700, 2000.0, 2.0e5, temps, A);
  std::vector<double> boltz;
  const PhotoTransition tr = f.transition(f.fg->FREQ(90) * 1.0001, 2e-18, 1.4, 2.5, boltz);
  // RIJ and RJI against the long-double sums of the fields now in XJ2 and XJ
  // over the whole grid (a field that never meets the cut-off).
  auto check = [&](const char* step) {
    const Rates r = rates_of(f, tr, false);
    const long double nu0 = tr.FQKT, b = tr.BETA;
    const long double Cr = PI4 * 2e-18L * std::pow(nu0, static_cast<long double>(tr.S)) / H;
    for (int L = 1; L <= f.NTZ; ++L) {
      const LongSums s = long_sums(f, tr, boltz, L, f.fg->NF - 1);
      EXPECT_NEAR(static_cast<double>(r.RIJ(L) / (Cr * (b * s.J[0] + (1 - b) * nu0 * s.J[1]))), 1.0, 2e-14)
          << step << " L " << L;
      EXPECT_NEAR(static_cast<double>(r.RJI(L) / (Cr * (b * s.R[0] + (1 - b) * nu0 * s.R[1]))), 1.0, 2e-14)
          << step << " L " << L;
    }
  };
  auto fill = [&](auto J) {
    for (int L = 1; L <= f.NTZ; ++L)
      for (int i = 1; i <= f.fg->NF; ++i) f.XJ2(i, L) = J(f.fg->FREQ(i), L);
  };
  check("first tables");
  EXPECT_FALSE(intensity_tails_stale(f.NTZ, *f.fg, f.XJ2, *f.bfg));
  // A sweep: the tables of the iteration stay, the intensity's tails not.
  fill(B);
  EXPECT_TRUE(intensity_tails_stale(f.NTZ, *f.fg, f.XJ2, *f.bfg));
  renew_intensity_tails(f.NTZ, *f.fg, f.XJ2, f.XJ, *f.bfg);
  EXPECT_FALSE(intensity_tails_stale(f.NTZ, *f.fg, f.XJ2, *f.bfg));
  check("after the sweep");
  // The next iteration's tables on the same field: its recombination factor.
  PHOGFIX(f.NTZ, 1.0, *f.fg, f.HCKT, f.XJ2, *f.bfg, f.XJ);
  check("tables on the swept field");
  // And back to the first field in new tables.
  fill(A);
  PHOGFIX(f.NTZ, 1.0, *f.fg, f.HCKT, f.XJ2, *f.bfg, f.XJ);
  check("tables on the first field again");
}

TEST(PhotoData, grid_tables_kept_or_renewed_on_four_threads_are_those_made_afresh_on_one) {
  // The tables of one grid at one set of temperatures, then at other
  // temperatures, then on another grid, then at the first temperatures
  // again: on four threads, reusing what is still valid, they equal bit for
  // bit the tables made afresh on one thread.
  const std::vector<double> cool{30000.0, 20000.0, 10000.0}, hot{31000.0, 20000.0, 9000.0};
  auto J = [](double nu, int L) { return 0.1 * L * planck(nu, 25000.0); };
  Field coarse(300, 2000.0, 2e6, cool, J), fine(500, 2000.0, 2e6, cool, J);
  for (Field* g : {&coarse, &fine})
    for (int i = 1; i <= g->fg->NF; ++i)
      for (int L = 1; L <= 3; ++L) g->fg->TAUCONT(i, L) = 1e-3 * i * L;
  core::Array1<double> HCKT_hot(NDMAX);
  for (int L = 1; L <= 3; ++L) HCKT_hot(L) = C2 / hot[L - 1];
  struct Step {
    const Field* grid;
    const core::Array1<double>* HCKT;
  };
  const Step steps[] = {{&coarse, &coarse.HCKT}, {&coarse, &HCKT_hot}, {&fine, &HCKT_hot}, {&fine, &fine.HCKT}};
  auto kept = std::make_unique<BoundFreeGrid>();
  core::Array2<double> XJ_kept(NFMAX, NDMAX);
  for (const Step& st : steps) {
    const int before = core::set_parallel_threads(4);
    PHOGFIX(3, 0.7, *st.grid->fg, *st.HCKT, st.grid->XJ2, *kept, XJ_kept);
    core::set_parallel_threads(1);
    auto fresh = std::make_unique<BoundFreeGrid>();
    core::Array2<double> XJ_fresh(NFMAX, NDMAX);
    PHOGFIX(3, 0.7, *st.grid->fg, *st.HCKT, st.grid->XJ2, *fresh, XJ_fresh);
    core::set_parallel_threads(before);
    const int NF = st.grid->fg->NF;
    auto same = [&](const auto& a, const auto& b, int cols) {
      for (int c = 1; c <= cols; ++c)
        if (std::memcmp(&a(1, c), &b(1, c), static_cast<std::size_t>(NF) * sizeof(double)) != 0) return false;
      return true;
    };
    EXPECT_TRUE(same(kept->WPOW, fresh->WPOW, NWPOW) && same(kept->WPOWP, fresh->WPOWP, NWPOW)) << NF;
    EXPECT_TRUE(same(kept->EXPF, fresh->EXPF, 3) && same(kept->ALIW, fresh->ALIW, 3)) << NF;
    EXPECT_TRUE(same(XJ_kept, XJ_fresh, 3)) << NF;
    auto same_tails = [](const core::Array3<double>& a, const core::Array3<double>& b) {
      return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    EXPECT_TRUE(same_tails(kept->JTAIL, fresh->JTAIL) && same_tails(kept->RTAIL, fresh->RTAIL)) << NF;
    EXPECT_EQ(std::memcmp(&kept->PL3F(1), &fresh->PL3F(1), static_cast<std::size_t>(NF) * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&kept->DFREQ(1), &fresh->DFREQ(1), static_cast<std::size_t>(NF - 1) * sizeof(double)), 0);
  }
}

}  // namespace
