// \brief The thermal balance of the temperature correction read from the
// heating and cooling arrays as the rate equations fill them: a known set of
// rates of a photoionised gas must give its own net rate, whatever the
// temperature derivatives that share the arrays hold.
#include <gtest/gtest.h>

#include <memory>

#include "nlterun/rates/bound_free_coefficients.hpp"
#include "nlterun/transfer/temperature_correction.hpp"

namespace {

using namespace nlte;

constexpr int NTZ = 3;

// The rates of one depth point, erg cm^-3 s^-1.
struct RateSet {
  double photo_heat, recomb_cool;          // radiative bound-free
  double coll_recomb_heat, coll_ion_cool;  // collisional bound-free
  double deexc_heat, exc_cool;             // collisional bound-bound
  double ff_heat, ff_cool;                 // free-free
};

// Fills the accumulators of element K at depth L as the rate set-up does:
// the bound-free sums of a transition through add_thermal_sums, the
// bound-bound exchange into its four arrays, the free-free into the
// per-depth arrays; every temperature derivative gets a value that would
// dominate any sum it wrongly entered.
void fill(int K, int L, const RateSet& r, core::Array2<double>& depth, core::Array3<double>& element) {
  auto w = std::make_unique<BoundFreeWork>();
  const double d = 1e3 * (r.photo_heat + r.recomb_cool);
  w->sums(L, 1) = r.photo_heat;
  w->sums(L, 2) = r.recomb_cool;
  w->sums(L, 3) = 3.0 * d;
  w->sums(L, 4) = -2.0 * d;
  w->sums(L, 5) = r.coll_recomb_heat;
  w->sums(L, 6) = r.coll_ion_cool;
  w->sums(L, 7) = -5.0 * d;
  w->sums(L, 8) = 7.0 * d;
  add_thermal_sums(K, NTZ, *w, element);
  element(K, L, thermal::HEATBB) += r.deexc_heat;
  element(K, L, thermal::COOLBB) += r.exc_cool;
  element(K, L, thermal::DHEATBB) += -11.0 * d;
  element(K, L, thermal::DCOOLBB) += 13.0 * d;
  depth(L, thermal::HEATFF) += r.ff_heat;
  depth(L, thermal::COOLFF) += r.ff_cool;
  depth(L, 3) += 17.0 * d;  // the free-free derivatives
  depth(L, 4) += -19.0 * d;
}

TEST(ThermalBalance, rates_as_the_rate_equations_fill_them_give_the_net_heating) {
  core::Array2<double> depth(NDMAX, 8);
  core::Array3<double> element(NELEM, NDMAX, 12);
  // Depth 1: a gas in balance, photoionisation heating of hydrogen and
  // helium against recombination, line and free-free cooling (3.15e-22
  // each way). Depth 2: photoionisation heating only, net +100 %.
  // Depth 3: cooling by collisional excitation of oxygen three times the
  // heating, net -50 %.
  fill(1, 1, {2.4e-22, 1.3e-22, 0.02e-22, 0.05e-22, 0.03e-22, 0.2e-22, 0.1e-22, 0.3e-22}, depth, element);
  fill(2, 1, {0.6e-22, 0.3e-22, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, depth, element);
  fill(8, 1, {0.0, 0.0, 0.0, 0.0, 0.0, 1.0e-22, 0.0, 0.0}, depth, element);
  fill(1, 2, {1.0e-22, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, depth, element);
  fill(1, 3, {1.0e-22, 0.5e-22, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, depth, element);
  fill(8, 3, {0.0, 0.0, 0.0, 0.0, 0.5e-22, 4.0e-22, 0.0, 0.0}, depth, element);

  const HeatingCooling hc = thermal_sums(NTZ, depth, element);
  struct Want {
    double heat, cool, netr;
  };
  const Want want[NTZ] = {{3.15e-22, 3.15e-22, 0.0}, {1.0e-22, 0.0, 123.456789}, {1.5e-22, 4.5e-22, -50.0}};
  for (int L = 1; L <= NTZ; ++L) {
    EXPECT_NEAR(hc.HEATSUM(L), want[L - 1].heat, 1e-36) << "depth " << L;
    EXPECT_NEAR(hc.COOLSUM(L), want[L - 1].cool, 1e-36) << "depth " << L;
  }
  // The thermal-balance temperature: a balanced gas keeps its temperature,
  // heating alone leaves the net rate undefined, net cooling lowers T by
  // (T/TEFF)^2 of the relative net rate.
  core::Array1<double> T(NDMAX);
  for (int L = 1; L <= NTZ; ++L) T(L) = 10000.0;
  const ThermalBalance tb = HCTEMP(NTZ, 40000.0, T, hc.HEATSUM, hc.COOLSUM);
  for (int L = 1; L <= NTZ; ++L) EXPECT_NEAR(tb.NETR(L), want[L - 1].netr, 1e-9) << "depth " << L;
  EXPECT_NEAR(tb.TRATE(1), 10000.0, 1e-9);
  EXPECT_EQ(tb.TRATE(2), 10000.0);
  EXPECT_NEAR(tb.TRATE(3), 10000.0 * (1.0 - 0.0625 * 0.5), 1e-9);
}

}  // namespace
