// \brief The rate coefficients of the shock plasma, one case or more per row
// of every table, against values worked out from the fits' formulas by an
// independent script; the exponential-integral function against GSL.
#include <gtest/gtest.h>

#include <cmath>

#include <gsl/gsl_sf_expint.h>

#include "core/fatal.hpp"
#include "nlterun/xray/rate_coefficients.hpp"

namespace nlte::xray {
namespace {

// Compares by ratio, because the rates checked here span from about 1e-17 to 1e-7 and a fixed
// absolute tolerance would accept nearly anything. The wanted numbers carry enough digits for 1e-9
// to be a test of the formula and its coefficients, not of rounding.
void expect_rel(double got, double want, const std::string& what) {
  // A wanted zero cannot be a divisor, and it stands for a rate that is absent, so the result must
  // be exactly zero and not merely small.
  if (want == 0.0) {
    EXPECT_EQ(got, 0.0) << what;
  } else {
    EXPECT_NEAR(got / want, 1.0, 1e-9) << what << ": " << got << " vs " << want;
  }
}

// The points 0.999 and 1.0 sit at the join of the two branches. The reference is formed as a
// product, which limits y: exp(300) is about 2e130 and still fits a double, but beyond roughly 709
// the factor would overflow although the product itself stays near 1/y.
TEST(XrayRates, e_to_the_y_E1_follows_the_exponential_integral_across_both_branches) {
  // The series and the rational fit are good to a few parts in 1e7; the
  // branches meet at y = 1.
  for (double y : {1e-4, 0.01, 0.3, 0.999, 1.0, 1.5, 4.0, 20.0, 300.0})
    EXPECT_NEAR(fexp1(y) / (std::exp(y) * gsl_sf_expint_E1(y)), 1.0, 5e-6) << y;
  // E1 diverges logarithmically at zero, so there is no finite value to return and the call has to
  // stop.
  EXPECT_THROW(fexp1(0.0), core::Stop);
}

// Here y = T / (11590 E), the thermal energy over E in eV: the first row gives 405650 / (11590 *
// 70) = 0.5. I = 1 is the neutral atom, so an ion has Z - I + 1 electrons and the nickel rows run
// from one electron to 28. Their energies are not nickel's real ionisation potentials; they just
// rise by 20 eV per row, with T rising in step to hold y at 0.5.
TEST(XrayRates, collisional_ionisation_of_every_sequence) {
  struct Case {
    int Z, I;
    double E, T, want;
  };
  // One case per sequence (nickel, y = 0.5), the iron II fit, the clamp of
  // the fit variable below y = 0.1 and a hot case.
  const Case cases[] = {
      {28, 28, 70.0, 405650, 3.3591823694e-10},   {28, 27, 90.0, 521550, 4.6001949160e-10},
      {28, 26, 110.0, 637450, 1.6768774556e-10},  {28, 25, 130.0, 753350, 1.6276287661e-10},
      {28, 24, 150.0, 869250, 2.1447130684e-10},  {28, 23, 170.0, 985150, 2.4675921405e-10},
      {28, 22, 190.0, 1101050, 2.6720340806e-10}, {28, 21, 210.0, 1216950, 2.8018177104e-10},
      {28, 20, 230.0, 1332850, 2.8826242803e-10}, {28, 19, 250.0, 1448750, 2.9304025722e-10},
      {28, 18, 270.0, 1564650, 4.5987853608e-11}, {28, 17, 290.0, 1680550, 9.0937900966e-11},
      {28, 16, 310.0, 1796450, 1.0854251823e-10}, {28, 15, 330.0, 1912350, 1.3725864298e-10},
      {28, 14, 350.0, 2028250, 1.5770688926e-10}, {28, 13, 370.0, 2144150, 1.6781387049e-10},
      {28, 12, 390.0, 2260050, 1.8032295932e-10}, {28, 11, 410.0, 2375950, 1.8911705081e-10},
      {28, 10, 430.0, 2491850, 2.4152321346e-10}, {28, 9, 450.0, 2607750, 2.5539298378e-10},
      {28, 8, 470.0, 2723650, 2.6717585793e-10},  {28, 7, 490.0, 2839550, 2.7720489137e-10},
      {28, 6, 510.0, 2955450, 2.8575126260e-10},  {28, 5, 530.0, 3071350, 2.9303747402e-10},
      {28, 4, 550.0, 3187250, 2.9924738355e-10},  {28, 3, 570.0, 3303150, 3.0453390852e-10},
      {28, 2, 590.0, 3419050, 3.0901555450e-10},  {28, 1, 610.0, 3534950, 3.1281932975e-10},
      {26, 2, 16.2, 300000, 2.9296722037e-08},    {8, 3, 54.9, 31814.55, 8.9879226579e-18},
      {6, 5, 392.1, 9088878, 2.7497170667e-10},
  };
  for (const Case& c : cases) expect_rel(CION(c.Z, c.I, c.E, c.T), c.want, "CION " + std::to_string(c.I));
  // Nothing at and below y = 0.0115.
  EXPECT_EQ(CION(8, 3, 54.9, 0.0115 * 11590 * 54.9), 0.0);
  // Just above the limit the rate must be tiny but nonzero. Even exp(-1/0.0116), about 4e-38, is
  // far from underflow, so the zero at 0.0115 is a deliberate cut.
  EXPECT_GT(CION(8, 3, 54.9, 0.0116 * 11590 * 54.9), 0.0);
}

TEST(XrayRates, dielectronic_correction_by_sequence_and_line) {
  struct Case {
    int Z, I, j;
    double want;
  };
  // The sequence follows from Z - I: 0 is H-like, 1 He-like, 2 Li-like and so on, while j picks
  // the line within it. Several sequences give one line half the factor of another: for N-like
  // iron, j = 7 has 0.2373, half of the 0.4746 at j = 5.
  const Case cases[] = {
      {8, 1, 1, 0.0},                                                         // neutral atom
      {26, 26, 1, 1.0},  {26, 26, 5, 0.0},  {26, 26, 3, 0.1},                 // H-like
      {26, 25, 9, 1.0},  {26, 25, 4, 0.1},  {26, 25, 1, 0.0},                 // He-like
      {26, 24, 3, 0.2677027027027027},  {26, 24, 1, 1.0},                     // Li-like
      {26, 23, 7, 0.25202702702702695}, {6, 3, 7, 0.05},                      // Be-like
      {26, 22, 4, 0.5029729729729729},  {26, 22, 6, 1.0}, {26, 22, 7, 0.0},   // B-like
      {26, 21, 4, 0.4843243243243244},  {26, 21, 5, 1.0},                     // C-like
      {26, 20, 4, 1.0},  {26, 20, 5, 0.4745945945945944}, {26, 20, 7, 0.2372972972972972},  // N-like
      {26, 19, 2, 0.464864864864865},   {26, 19, 7, 0.2324324324324325}, {26, 19, 15, 1.0},  // O-like
      {26, 18, 3, 0.46013513513513504}, {26, 18, 6, 0.23006756756756752}, {26, 18, 5, 1.0}, // F-like
      {26, 17, 1, 1.0},  {26, 17, 4, 0.45540540540540553}, {26, 17, 6, 0.22770270270270276},
      {26, 17, 12, 0.0}, {26, 17, 14, 1.0},                                   // Ne-like
      {26, 16, 3, 0.25}, {26, 16, 4, 0.0}, {26, 15, 2, 0.25},                 // Na-, Mg-like
      {26, 14, 1, 0.0},  {26, 14, 9, 1.0}, {26, 14, 5, 0.5}, {26, 14, 7, 0.25}, // Al-like
      {26, 13, 3, 0.25}, {26, 12, 12, 1.0},                                   // Si-, P-like
      {26, 9, 5, 0.25},  {20, 3, 1, 1.0},  {20, 3, 6, 0.05}, {20, 3, 3, 0.0}, // Ar-like
      {26, 8, 4, 0.25},                                                       // K-like
  };
  // The factors lie between 0 and 1 and many are zero, so an absolute tolerance serves here where
  // a ratio would fail.
  for (const Case& c : cases)
    EXPECT_NEAR(DELT(c.Z, c.I, c.j), c.want, 1e-12) << c.Z << " " << c.I << " " << c.j;
}

TEST(XrayRates, dielectronic_recombination_through_a_line) {
  // Slots 5 and 7 alone are filled by hand. Slot 9 keeps what the constructor gave it, and the
  // empty-slot check below relies on that.
  ELEMDAT el;
  el.ELIN(5) = 12.0;
  el.FOSC(5) = 0.2;
  el.ELIN(7) = 6966.0;
  el.FOSC(7) = 0.416;
  expect_rel(ALPHADI(el, 8, 6, 1, 5, 2e5), 4.1610061275e-11, "Li-like O");
  expect_rel(ALPHADI(el, 26, 26, 1, 7, 3e7), 4.2586822809e-13, "H-like Fe");
  EXPECT_EQ(ALPHADI(el, 8, 6, 1, 9, 2e5), 0.0);  // an empty slot
  // Slot 7 still holds the energy and strength that gave a nonzero rate for the H-like ion, so
  // this zero comes from the correction factor and not from missing line data.
  EXPECT_EQ(ALPHADI(el, 26, 25, 1, 7, 3e7), 0.0);  // DELT = 0
}

TEST(XrayRates, autoionisation_low_temperature_and_metastable_dielectronic_rows) {
  struct Case {
    int Z, I;
    double T, want;
  };
  // All seven ions have Z - I = 11, that is twelve electrons, so the cases differ by element and
  // temperature within one sequence.
  for (const Case& c : {Case{12, 1, 2.2e6, 1.4806129590e-09}, Case{14, 3, 2.4e6, 5.1149089517e-10},
                        Case{16, 5, 2.6e6, 4.1301507562e-10}, Case{18, 7, 2.8e6, 3.2367896087e-10},
                        Case{20, 9, 3.0e6, 2.5744752350e-10}, Case{26, 15, 3.6e6, 9.9749701262e-11},
                        Case{28, 17, 3.8e6, 6.2516245214e-11}})
    expect_rel(AUTOIN(c.Z, c.I, c.T), c.want, "AUTOIN " + std::to_string(c.Z));
  EXPECT_EQ(AUTOIN(26, 17, 3e6), 0.0);  // Ne-like: no autoionisation channel
  // Neutral neon has ten electrons like Fe XVII above, so the zero holds for the sequence and not
  // just for iron.
  EXPECT_EQ(AUTOIN(10, 1, 3e6), 0.0);

  // The fits run in t = T / 1e4, so 17000 K is t = 1.7 and the last case is t = 6. That case
  // repeats Z = 8, I = 4 and so shares its label with an earlier one.
  for (const Case& c : {Case{6, 2, 17000, 1.7830867010e-13}, Case{6, 3, 17000, 4.2860445511e-12},
                        Case{6, 4, 17000, 8.4130484198e-12}, Case{7, 2, 17000, 3.3524732767e-13},
                        Case{7, 3, 17000, 2.1302743651e-12}, Case{7, 4, 17000, 1.9670191301e-11},
                        Case{7, 5, 17000, 1.5274865645e-11}, Case{8, 2, 17000, 4.8758068750e-14},
                        Case{8, 3, 17000, 1.2702557678e-12}, Case{8, 4, 17000, 1.1045735782e-11},
                        Case{8, 5, 17000, 2.6037838866e-11}, Case{8, 6, 17000, 1.0606567421e-11},
                        Case{8, 4, 60000, 6.6681307958e-12}})
    expect_rel(ALFLO(c.Z, c.I, c.T), c.want, "ALFLO " + std::to_string(c.Z) + " " + std::to_string(c.I));
  EXPECT_EQ(ALFLO(8, 4, 2000.0), 0.0);   // t = 0.2 is outside
  EXPECT_EQ(ALFLO(8, 7, 17000.0), 0.0);  // He-like O
  // Silicon at a stage where oxygen has a rate: the element must be checked as well as the stage.
  EXPECT_EQ(ALFLO(14, 4, 17000.0), 0.0);

  // s = 1 (Be-like O), 2 (B-like Si), 3 (C-like Fe) and the Mg-like row 3.
  for (const Case& c : {Case{8, 5, 1e6, 4.2962649042e-13}, Case{14, 10, 1e6, 1.4770764837e-13},
                        Case{26, 21, 1e6, 4.6192178176e-13}, Case{26, 15, 1e6, 5.2822045684e-13}})
    expect_rel(DIMET(c.Z, c.I, c.T, 2.5, 0.8), c.want, "DIMET " + std::to_string(c.I));
  // C-like iron gives a rate in the loop above, so belonging to a covered sequence is not enough;
  // the element needs its own energy, and without one the result is exactly zero.
  EXPECT_EQ(DIMET(8, 3, 1e6, 2.5, 0.8), 0.0);  // C-like O: no energy in the table
}

TEST(XrayRates, charge_transfer_entries) {
  struct Case {
    // A function pointer lets the four functions share one table, which requires that they keep
    // the same signature.
    double (*fn)(int, int, double);
    int Z, I;
    double want;
  };
  // Inside 1e3..1e5 K, so the clamps do not act on the table and are tested separately below.
  const double T = 3e4;
  const Case cases[] = {
      {CTHR, 2, 2, 1.9e-15},          {CTHR, 2, 3, 1.7e-13},          {CTHR, 6, 4, 2.9e-9},
      {CTHR, 6, 5, 3.8632520993e-09}, {CTHR, 6, 3, 1e-14},            {CTHR, 7, 2, 8.4615384615e-13},
      {CTHR, 7, 4, 7.4675483986e-09}, {CTHR, 8, 3, 1.3336791218e-09}, {CTHR, 8, 5, 5.6e-10},
      {CTHR, 10, 4, 6.5817930688e-09}, {CTHR, 12, 4, 9.284e-09},      {CTHR, 14, 3, 5.1498891363e-09},
      {CTHR, 14, 5, 2.86e-09},        {CTHR, 16, 5, 7e-9},            {CTHR, 18, 4, 5.9193690206e-08},
      {CTHR, 10, 7, 1.0842e-08},      {CTHR, 16, 6, 9.548e-09},       {CTHR, 26, 3, 1.3692803137e-09},
      {CTHR, 26, 4, 5.8889727457e-09}, {CTHR, 28, 3, 5.92e-09},       {CTHR, 20, 3, 0.0},
      {CTHR, 8, 1, 0.0},              {CTHI, 12, 2, 3.5187173642e-12}, {CTHI, 26, 2, 8.3781678204e-10},
      {CTHI, 7, 1, 3.7650304283e-13}, {CTHI, 8, 1, 3.3e-10},          {CTHI, 8, 3, 0.0},
      {CTHER, 7, 3, 5.34e-10},        {CTHER, 8, 3, 7.1203086239e-10}, {CTHER, 8, 4, 1.1e-09},
      {CTHER, 10, 5, 1.7e-09},        {CTHER, 18, 5, 2.7175675108e-09}, {CTHER, 6, 4, 2.5361048699e-10},
      {CTHER, 14, 4, 1.7566608527e-09}, {CTHER, 7, 5, 2e-9},          {CTHER, 12, 7, 2.7e-9},
      {CTHER, 26, 7, 0.0},            {CTHER, 8, 2, 0.0},             {CTHEI, 14, 3, 1.0267110364e-10},
      {CTHEI, 26, 3, 3.8068340554e-11}, {CTHEI, 6, 2, 6.5069901486e-12}, {CTHEI, 18, 2, 3.3464339047e-11},
      {CTHEI, 8, 2, 0.0},
  };
  // The label omits the function: CTHR, CTHI and CTHER all have a case that prints as "8 3".
  for (const Case& c : cases) expect_rel(c.fn(c.Z, c.I, T), c.want, std::to_string(c.Z) + " " + std::to_string(c.I));
  // The clamps hold the fits constant outside 1e3..1e5 K (ionisation by He+
  // excepted).
  EXPECT_EQ(CTHR(8, 3, 100.0), CTHR(8, 3, 1000.0));
  // Exact equality is fair, since a clamped call evaluates the fit at the very same temperature.
  EXPECT_EQ(CTHR(8, 3, 1e7), CTHR(8, 3, 1e5));
  // Were this fit clamped at 1e5 K too, both sides would be equal and the strict comparison would
  // fail.
  EXPECT_LT(CTHEI(14, 3, 1e5), CTHEI(14, 3, 1e6));
}

// The coefficients, energy and temperature are the same for each ion, so the results differ only
// through the row chosen by k. Rows 10 to 17 repeat rows 2 to 9, as the eight places of 3s and 3p
// fill like those of 2s and 2p.
TEST(XrayRates, ground_state_recombination_by_weight_row) {
  // PA = (1, 2, 0.5, 0.25), E = 100 eV, T = 5e5 K; k = Z - I.
  const double want[18] = {5.7849717867e-13, 1.4462429467e-13, 5.7849717867e-13, 1.4462429467e-13, 1.7354915360e-12,
                           7.2312147333e-13, 6.4213186832e-13, 6.5080932600e-13, 1.9379655485e-13, 4.8304514419e-14,
                           5.7849717867e-13, 1.4462429467e-13, 1.7354915360e-12, 7.2312147333e-13, 6.4213186832e-13,
                           6.5080932600e-13, 1.9379655485e-13, 4.8304514419e-14};
  ELEMDAT el;
  // Runs one step past the 18 wanted values: k = 18 (I = 10) has no row, must give exactly zero,
  // and must not index want.
  for (int k = 0; k <= 18; ++k) {
    const int I = 28 - k;
    el.PA1(I) = 1.0;
    el.PA2(I) = 2.0;
    el.PA3(I) = 0.5;
    el.PA4(I) = 0.25;
    const double got = GREC(el, 28, I, 100.0, 5e5);
    if (k <= 17) {
      expect_rel(got, want[k], "GREC k = " + std::to_string(k));
    } else {
      EXPECT_EQ(got, 0.0);
    }
  }
}

TEST(XrayRates, seaton_function_in_every_range_and_the_shell_functions) {
  struct Case {
    double x, n, want;
  };
  // x = 0.02, 0.2, 2 and 20 are the joins themselves. The formulas on either side may differ there
  // by up to 2 per cent, so the tight comparison can show a join value moved to the other range.
  // The case n = 2.5 shows that n need not be whole.
  for (const Case& c : {Case{0.01, 1, 3.9170714573e-02}, Case{0.02, 2, 7.1651925356e-02}, Case{0.1, 1, 1.9613387579e-01},
                        Case{0.2, 3, 2.9834058652e-01}, Case{1.0, 2, 5.5901750767e-01}, Case{2.0, 1, 6.1337585430e-01},
                        Case{5.0, 2.5, 7.7817111618e-01}, Case{20.0, 1, 7.5428034722e-01}, Case{50.0, 3, 8.9062279205e-01}})
    expect_rel(SEATON(c.x, c.n), c.want, "SEATON " + std::to_string(c.x));
  // The ranges join without a jump worth the name.
  for (double x : {0.02, 0.2, 2.0, 20.0})
    EXPECT_NEAR(SEATON(x * (1 + 1e-9), 1.0) / SEATON(x, 1.0), 1.0, 0.02) << x;

  struct Eff {
    int k;
    double T, q;
    int Z;
    double want;
  };
  // Most cases have q = Z - k, as 14 = 26 - 12, but the first (k = 2, q = 1, Z = 6) and third (k =
  // 10, q = 5, Z = 16) do not, so q must be used as passed and not derived from the others.
  for (const Eff& c : {Eff{2, 500.0, 1, 6, 5.872}, Eff{3, 5e6, 4, 7, 3.7442860704}, Eff{10, 1e5, 5, 16, 15.317204367},
                       Eff{11, 2e7, 3, 14, 7.5073474250}, Eff{12, 3e5, 14, 26, 8.5803320667},
                       Eff{17, 1e9, 9, 26, 1.5029190319}, Eff{18, 4e5, 8, 26, 7.9814461350},
                       Eff{20, 1e6, 6, 26, 4.6979814856}})
    expect_rel(EFFNEW(c.k, c.T, c.q, c.Z), c.want, "EFFNEW " + std::to_string(c.k));
  // T is ordinary and q + k = Z, so it is k = 5 itself that is refused, although it lies between
  // the accepted 3 and 10.
  EXPECT_THROW(EFFNEW(5, 1e6, 3, 8), core::Stop);

  // With k electrons present, the next one goes into shell n. Shells close at 2, 10 and 28
  // electrons, so the cases straddle each step: k = 9 still gives 2 and k = 10 gives 3. The type
  // written out in the first pair lets the compiler deduce the list.
  for (auto [k, n] : {std::pair{0, 1.0}, {1, 1.0}, {2, 2.0}, {9, 2.0}, {10, 3.0}, {27, 3.0}, {28, 4.0}})
    EXPECT_EQ(GND(k), n) << k;
}

}  // namespace
}  // namespace nlte::xray
