// \brief The ionisation balance on the shipped atomic data: fractions that
// sum to one, the neutral and the bare limits, and the coronal equilibrium of
// O, Si and Fe against CHIANTI's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "nlterun/xray/atomic_data.hpp"
#include "nlterun/xray/ionisation_balance.hpp"
#include "nlterun/xray/rate_coefficients.hpp"

namespace nlte::xray {
namespace {

const std::string ABDIR = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";

const XRAYDAT& shipped() {
  static const XRAYDAT* xr = [] {
    auto* x = new XRAYDAT;
    ELEMDAT buffer;
    read_xray_atomic_data(ABDIR, *x, buffer);
    x->ABLOG(1) = 10.93;  // helium
    return x;
  }();
  return *xr;
}

// Element e of the shipped data in collisional equilibrium at T, hydrogen
// ionised by collisions, helium in the given stages.
ELEMDAT balance(int e, double T, double DENE = 1e10, double FHE1 = 0.0, double FHE2 = 0.0) {
  ELEMDAT el;
  restore_element(shipped(), e, el);
  const double y = 157890.0 / T;
  const double alpha = 2.06e-11 * (0.4288 + 0.5 * std::log(y) + 0.469 * std::pow(y, -1.0 / 3.0)) / std::sqrt(T);
  el.HRATIO = CION(1, 1, 13.6, T) / alpha;
  el.FHE1 = FHE1;
  el.FHE2 = FHE2;
  NQUIL(T, IZX[static_cast<std::size_t>(e - 1)], DENE, BalanceOptions{}, shipped(), el);
  return el;
}

double total(const ELEMDAT& el, int Z) {
  double s = 0.0;
  for (int k = 1; k <= Z + 1; ++k) s += el.CONC(k);
  return s;
}

TEST(XrayBalance, fractions_sum_to_one_for_every_element_and_temperature) {
  for (int e = 1; e <= NXEL; ++e) {
    const int Z = IZX[static_cast<std::size_t>(e - 1)];
    for (double lt = 4.0; lt <= 8.5; lt += 0.25) {
      const ELEMDAT el = balance(e, std::pow(10.0, lt), 1e10, lt < 4.6 ? 0.9 : 0.0, lt < 4.6 ? 0.1 : 0.0);
      // A scan that ends where the neighbouring ratio is below 1e-5 drops
      // at most that much.
      EXPECT_NEAR(total(el, Z), 1.0, 1e-5) << "Z " << Z << " log T " << lt;
      for (int k = 1; k <= Z + 1; ++k) EXPECT_GE(el.CONC(k), 0.0);
    }
  }
}

TEST(XrayBalance, cold_gas_is_neutral_and_hot_gas_bare) {
  for (int e = 1; e <= NXEL; ++e) {
    const int Z = IZX[static_cast<std::size_t>(e - 1)];
    EXPECT_NEAR(balance(e, 2000.0, 1e10, 1.0, 0.0).CONC(1), 1.0, 1e-6) << Z;
    // Far above the hydrogen-like ion's limit recombination is slow
    // against ionisation, so only a small hydrogen-like share remains.
    EXPECT_GT(balance(e, 1e10).CONC(Z + 1), 0.95) << Z;
  }
}

TEST(XrayBalance, dominant_stage_and_its_fraction_follow_chianti_in_coronal_equilibrium) {
  // CHIANTI 10.1 ioneq/chianti.ioneq: the most populated stage (1 = neutral)
  // and its fraction. Where CHIANTI's runner-up lies within 15 % of the top
  // (iron at log T = 6.0: Fe IX 0.354, Fe X 0.315), either may come out on
  // top, and the runner-up's fraction must agree as well.
  struct Case {
    int e;
    double logT;
    int stage;
    double fraction;
    int rival = 0;
    double rival_fraction = 0.0;
  };
  const Case cases[] = {
      {4, 6.0, 7, 0.9864},   {4, 6.5, 9, 0.6116},   {4, 7.0, 9, 0.9857},   // O
      {7, 6.0, 8, 0.3824},   {7, 6.5, 13, 0.8884},  {7, 7.0, 13, 0.5485},  // Si
      {11, 6.0, 9, 0.3543, 10, 0.3152}, {11, 6.5, 17, 0.6084}, {11, 7.0, 19, 0.2320},  // Fe
  };
  for (const Case& c : cases) {
    const int Z = IZX[static_cast<std::size_t>(c.e - 1)];
    const ELEMDAT el = balance(c.e, std::pow(10.0, c.logT));
    int top = 1;
    for (int k = 2; k <= Z + 1; ++k)
      if (el.CONC(k) > el.CONC(top)) top = k;
    if (c.rival == 0) {
      EXPECT_EQ(top, c.stage) << "Z " << Z << " log T " << c.logT;
    } else {
      EXPECT_TRUE(top == c.stage || top == c.rival) << "Z " << Z << " log T " << c.logT << ": " << top;
      EXPECT_GT(el.CONC(c.rival), 0.5 * c.rival_fraction) << "Z " << Z << " log T " << c.logT;
      EXPECT_LT(el.CONC(c.rival), 2.0 * c.rival_fraction) << "Z " << Z << " log T " << c.logT;
    }
    EXPECT_GT(el.CONC(c.stage), 0.5 * c.fraction) << "Z " << Z << " log T " << c.logT;
    EXPECT_LT(el.CONC(c.stage), 2.0 * c.fraction) << "Z " << Z << " log T " << c.logT;
  }
}

TEST(XrayBalance, recombination_of_the_coronal_stages_follows_badnell_fits) {
  // Radiative plus dielectronic recombination of stage I into I - 1 from the
  // fits of Badnell 2006 (ApJS 167, 334) and Badnell et al. 2003 (A&A 406,
  // 1151) and its sequence papers, evaluated at T: the dielectronic part runs
  // through the resonance lines of the shipped data, so a sequence whose core
  // excitations sit in the wrong line slots misses by far more than 2.
  struct Case {
    int e, I;
    double logT, alpha;
  };
  const Case cases[] = {
      {4, 7, 6.0, 8.257e-13},   // O VII -> O VI
      {7, 9, 6.0, 3.278e-11},   // Si IX -> Si VIII
      {7, 10, 6.0, 3.833e-11},  // Si X -> Si IX
      {11, 9, 6.0, 1.495e-10},  // Fe IX -> Fe VIII
      {11, 20, 7.0, 3.221e-11}, // Fe XX -> Fe XIX
      {11, 21, 7.0, 2.625e-11}, // Fe XXI -> Fe XX
  };
  for (const Case& c : cases) {
    const ELEMDAT el = balance(c.e, std::pow(10.0, c.logT));
    EXPECT_GT(el.RATREC(c.I - 1), 0.5 * c.alpha) << "element " << c.e << " stage " << c.I;
    EXPECT_LT(el.RATREC(c.I - 1), 2.0 * c.alpha) << "element " << c.e << " stage " << c.I;
  }
}

TEST(XrayBalance, skipped_balance_keeps_the_fractions_and_metastable_levels_need_density) {
  ELEMDAT el = balance(7, 1e6);
  const double before = el.CONC(8);
  el.CONC(8) = 0.123;
  NQUIL(1e6, 14, 1e10, BalanceOptions{true, true, true}, shipped(), el);
  EXPECT_EQ(el.CONC(8), 0.123);
  EXPECT_GT(before, 0.0);
  // The metastable fractions grow towards their high-density limits.
  const ELEMDAT thin = balance(4, 3e5, 1.0);
  const ELEMDAT dense = balance(4, 3e5, 1e16);
  for (int m = 1; m <= 3; ++m) EXPECT_GT(dense.FMET(m), thin.FMET(m)) << m;
  EXPECT_EQ(thin.FMET(4), 0.0);  // oxygen has no Mg-like stage
}

}  // namespace
}  // namespace nlte::xray
