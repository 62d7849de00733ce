// \brief Tests of the line strength of the reduction and of the reduction
// pass: the strength against a hand computation, the rules for stages and
// missing upper levels (two-level limits give Boltzmann ratios), the keep
// strength from an inner depth, the force contribution, and the pass over a
// short list: what is kept, where it ends, the range extension and stops.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "formal/linelist/line_reduction.hpp"
#include "formal/linelist/line_strength.hpp"
#include "formal/linelist/strength_world.hpp"
#include "support/stops.hpp"

using namespace formal;
using formaltest::World;
using formaltest::Pass;
using formaltest::HAND_STRENGTH;
using formaltest::ND;
using formaltest::planck;
using formaltest::HC_K;

TEST(LineStrength, equals_the_line_to_thomson_opacity_per_doppler_velocity) {
  // The force contribution I v_D / lambda times the strength, or, where the
  // line is thick over the flow time (opacity 1.27392 cm^-1 times TSOB
  // above 1), times the strength over that optical depth.
  const double ETAL = 8e-4 * 0.02654 * 0.5 * 1e-5 * 1.2 * 1e10;
  struct Case {
    double TSOB, FMFAC;
  };
  const Case cases[] = {{0.5, HAND_STRENGTH}, {10.0, HAND_STRENGTH / (ETAL * 10.0)}};
  for (const Case& c : cases) {
    World w;
    w.par->TFLOW = c.TSOB * w.par->GRADMAX;
    const LineStrength s = w.measure(w.line(1000.0, 0.5, 2), 1.0);
    ASSERT_FALSE(s.dropped);
    EXPECT_NEAR(s.SKEEP, HAND_STRENGTH, 1e-9 * HAND_STRENGTH);
    EXPECT_NEAR(s.SLMAX, HAND_STRENGTH, 1e-9 * HAND_STRENGTH);
    EXPECT_NEAR(s.FMLINE, 2.0 * 1e6 / 1e-5 * c.FMFAC, 1e-9 * s.FMLINE);
  }
}

TEST(LineStrength, stage_and_upper_level_rules) {
  struct Case {
    const char* name;
    int stage, up, IULFOR;
    bool varying;      // stages vary with depth: stage 3 only at depths 1..10
    bool dropped;
    double ratio;      // SLMAX over HAND_STRENGTH * 1e-3/8e-4 (the lower level alone)
  };
  const Case cases[] = {
      {"upper level in the model", 3, 2, 1, false, false, 0.8},
      {"no upper level, lines dropped", 3, 0, 0, false, true, 0.0},
      {"no upper level, lower level alone", 3, 0, 1, false, false, 1.0},
      {"stage not treated", 4, 2, 1, false, true, 0.0},
      {"varying stages, stage outside all", 5, 2, 1, true, true, 0.0},
      {"varying stages, upper level missing kept with IULFOR 0", 3, 0, 0, true, false, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.field.IULFOR = c.IULFOR;
    if (c.varying) {
      w.flags.LCONST(26) = 0;
      w.flags.IMINK(26) = 2;
      w.flags.IMAXK(26) = 3;
      for (int k = 11; k <= ND; ++k) w.IMAX(k, 26) = 2;
    }
    const LineStrength s = w.measure(w.line(1000.0, 0.5, c.up, c.stage), 1.0);
    EXPECT_EQ(s.dropped, c.dropped);
    if (c.dropped) continue;
    EXPECT_NEAR(s.SLMAX / (HAND_STRENGTH / 0.8), c.ratio, 1e-6);
    if (c.varying) {
      // Depths where stage 3 is not treated contribute practically nothing;
      // the level offset there counts stage 2's ten levels below it.
      EXPECT_NEAR(s.SKEEP, HAND_STRENGTH / 0.8, 1e-6 * HAND_STRENGTH);
    }
  }
}

TEST(LineStrength, an_inverted_line_gets_no_stimulated_emission_correction) {
  World w;
  for (int k = 1; k <= ND; ++k) w.OCC(12, 26, k) = 5e-3;  // upper above lower
  const LineStrength s = w.measure(w.line(1000.0, 0.5, 2), 1.0);
  EXPECT_NEAR(s.SLMAX, HAND_STRENGTH / 0.8, 1e-6 * HAND_STRENGTH);
}

TEST(LineStrength, keep_strength_comes_from_the_first_strong_depth_counted_from_inside) {
  // Below SMIN at the steepest point (depth 20); hydrogen density raised at
  // depths 5 and 30.
  struct Case {
    double n5, n30, SMIN, SKEEP, SLMAX;  // SKEEP, SLMAX in units of HAND_STRENGTH
  };
  const Case cases[] = {
      {1e11, 1e11, 2.0, 10.0, 10.0},
      {1e12, 1e11, 2.0, 10.0, 100.0},   // the inner strong depth wins, not the strongest
      {1e11, 1e12, 2.0, 100.0, 100.0},
      {1e12, 1e11, 1e3, 0.0, 100.0},    // nowhere strong enough
  };
  for (const Case& c : cases) {
    World w;
    w.HYDN(5) = c.n5;
    w.HYDN(30) = c.n30;
    const LineStrength s = w.measure(w.line(1000.0, 0.5, 2), c.SMIN * HAND_STRENGTH);
    EXPECT_NEAR(s.SKEEP, c.SKEEP * HAND_STRENGTH, 1e-9 * c.SLMAX * HAND_STRENGTH) << c.n5;
    EXPECT_NEAR(s.SLMAX, c.SLMAX * HAND_STRENGTH, 1e-9 * c.SLMAX * HAND_STRENGTH) << c.n5;
  }
}

TEST(LineStrength, missing_upper_levels_reach_boltzmann_ratios_in_their_limits) {
  // Lower level alone: strength S1. A Boltzmann upper level at T removes the
  // fraction exp(-hc/lambda kT): two-level radiative with J = B(T_rad) and
  // no collisions, two-level collisional at the electron temperature, and
  // extrapolated departure coefficients all 1.
  const double lambda = 1500.0, Te = 20000.0, Trad = 15000.0;
  struct Case {
    const char* name;
    bool twolv, exdep, block;
    double colfac;
    double T;  // temperature of the expected ratio
  };
  const Case cases[] = {
      {"two-level, radiative, continuum grid", true, false, false, 0.0, Trad},
      {"two-level, radiative, sampling grid", true, false, true, 0.0, Trad},
      {"two-level, collisional", true, false, false, 1e30, Te},
      {"extrapolated departure coefficients", false, true, false, 0.0, Te},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.ctl->OPTTWOLV = c.twolv;
    w.ctl->OPTEXDEP = c.exdep;
    w.field.OPTBLOCK = c.block;
    for (int k = 1; k <= ND; ++k) {
      w.COLFAC(k) = c.colfac;
      w.TAUFAC(k) = 1e-10;  // optically thin
    }
    SelectedLine l = w.line(lambda, 0.5, 0);
    const double B = planck(1e8 / static_cast<double>(l.WLINE), Trad);
    // Continuum grid: points 1..5 at 63000..75000 Kayser; the line at 66667
    // lies in 2..3 (its range IFRLO = IFRHI = 2); only these two points hold
    // the radiation field.
    w.fg->NF = 5;
    for (int i = 1; i <= 5; ++i) w.fg->FREQ(i) = 60000.0 + 3000.0 * i;
    l.IFRLO = l.IFRHI = 2;
    // Sampling grid: 10 points even in ln(lambda) from 1400 A, step 0.02;
    // the line falls between points 4 and 5 (ln(1500/1400)/0.02 = 3.45).
    w.field.NSAMP = 10;
    w.field.SAMPX0 = std::log(1400.0);
    w.field.SAMPDX = 0.02;
    for (int i = 1; i <= 10; ++i) {
      w.XSAMP(i) = 1400.0 * std::exp(0.02 * (i - 1));
      w.IXSAMP(i) = 100 + i;
    }
    for (int L = 1; L <= ND; ++L) {
      w.XJ2(2, L) = w.XJ2(3, L) = B;
      w.XJ2(104, L) = w.XJ2(105, L) = B;
    }
    w.field.IULFOR = 1;
    const double lower_alone = [&] {
      World v;
      v.field.IULFOR = 1;
      return v.measure(v.line(lambda, 0.5, 0), 1.0).SLMAX;
    }();
    const double lam = 1e8 / static_cast<double>(l.WLINE);
    const double expected = 1.0 - std::exp(-HC_K / (lam * c.T));
    EXPECT_NEAR(w.measure(l, 1.0).SLMAX / lower_alone, expected, 2e-4 * expected);
  }
}

namespace {

// A block of n Fe III lines (1 -> 2) at 1000 + 0.25 i Angstrom, i = 0..n-1,
// strong (gf 0.5) for even i and weak (gf 0.005) for odd i.
LineBlock alternating_block(int n) {
  LineBlock b;
  for (int i = 0; i < n; ++i) {
    b.WLINE[static_cast<std::size_t>(i)] = static_cast<float>(1000.0 + 0.25 * i);
    b.GFLINE[static_cast<std::size_t>(i)] = i % 2 == 0 ? 0.5f : 0.005f;
    b.IDLINE[static_cast<std::size_t>(i)] = LineId{26, 3, 1, 2}.encode();
  }
  return b;
}

}  // namespace

TEST(LineReductionPass, keeps_the_strong_lines_up_to_the_upper_limit_or_the_first_record) {
  struct Case {
    const char* name;
    double WLMAX, ASWITCH;
    int kept;
    double last;      // wavelength of the last kept line
    bool extended;    // the range-increase message
    double wl995;     // 99.5 % of the force
  };
  // Strong lines every 0.5 A from 1000 A. Upper limit 1100: the first line
  // beyond it (1100.25, weak) ends the pass with 201 kept lines (a full
  // record and one more). Upper limit 1050 with the switch elsewhere: 101
  // lines (1000..1050). Switch at the upper limit: the range grows until a
  // record is full and one line more is kept: 201 lines up to 1100.
  // The lines are thin over the flow time, so each adds the same force:
  // 99.5 % of 201 lines (199.995) is passed at line 200, the next record
  // starting above it, so the interval ends at line 199 (1099 A); of 101
  // lines (100.495) at line 101, ending at line 100 (1049.5 A).
  const Case cases[] = {{"limit 1100", 1100.0, 1000.0, 201, 1100.0, false, 1099.0},
                        {"limit 1050", 1050.0, 1000.0, 101, 1050.0, false, 1049.5},
                        {"limit 1050, switch at the limit", 1050.0, 1050.0, 201, 1100.0, true, 1099.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass p(c.WLMAX, c.ASWITCH);
    LineReduction red(p.set, p.w.model, p.w.field, p.w.XIPHOT);
    LineBlock b = alternating_block(1000);
    core::OutputChannel out;
    EXPECT_TRUE(red.LREDUC(1, 1000, b, out));
    ASSERT_EQ(red.NLINES(), c.kept);
    const std::vector<KeptLine>& R = red.lists().reduced;
    ASSERT_EQ(R.size(), static_cast<std::size_t>(c.kept));
    for (int i = 0; i < c.kept; ++i) {
      // Wavelengths come back from single-precision wavenumbers.
      EXPECT_NEAR(R[static_cast<std::size_t>(i)].WAV, 1000.0 + 0.5 * i, 2e-4);
      EXPECT_EQ(R[static_cast<std::size_t>(i)].ID, 26 * 1000000 + 3 * 100000 + 102);
    }
    EXPECT_NEAR(R.back().WAV, c.last, 2e-4);
    EXPECT_EQ(red.records().NRECW, 2 - (c.kept < 200));
    EXPECT_EQ(red.records().NLASTR, c.kept % 200);
    EXPECT_EQ(out.text().find("LINE LIST RANGE INCREASE TO") != std::string::npos, c.extended);
    EXPECT_NE(out.text().find("  Fe  WITH ILOW = 2 AND IMAX = 3"), std::string::npos);
    EXPECT_NE(out.text().find("   H  NOT USED"), std::string::npos);
    EXPECT_EQ(red.interval().WL005, 1000.0);
    EXPECT_NEAR(red.interval().WL995, c.wl995, 2e-4);
    EXPECT_NEAR(red.FMSUM(), c.kept * R.front().FM, 1e-9 * red.FMSUM());
  }
}

TEST(LineReductionPass, stops_on_too_few_lines_a_wrong_element_and_inverted_stages) {
  struct Case {
    const char* name;
    double gf_strong;  // gf of the even lines
    double WLMAX, ASWITCH;
    int n, wrong_element, inverted;
    const char* stop;
  };
  const Case cases[] = {
      {"no line kept", 0.005, 1100.0, 1000.0, 1000, 0, 0, "LOWER MINIMUM LINE STRENGTH"},
      {"too few lines for the extended range", 0.5, 1050.0, 1050.0, 300, 0, 0, "LOWER MINIMUM LINE STRENGTH"},
      {"a lithium line", 0.5, 1100.0, 1000.0, 1000, 3, 0, "WRONG ELEMENT"},
      {"carbon stages inverted", 0.5, 1100.0, 1000.0, 1000, 0, 6, " IMI1 > IMA1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pass p(c.WLMAX, c.ASWITCH);
    LineBlock b = alternating_block(c.n);
    for (int i = 0; i < c.n; i += 2) b.GFLINE[static_cast<std::size_t>(i)] = static_cast<float>(c.gf_strong);
    if (c.wrong_element) {
      for (int k = 1; k <= ND; ++k) p.w.ILOW(k, c.wrong_element) = p.w.IMAX(k, c.wrong_element) = 1;
      b.IDLINE[10] = LineId{c.wrong_element, 1, 1, 2}.encode();
    }
    if (c.inverted) {
      for (int k = 1; k <= ND; ++k) {
        p.w.ILOW(k, c.inverted) = k <= 20 ? 4 : 5;
        p.w.IMAX(k, c.inverted) = k <= 20 ? 2 : 3;
      }
    }
    LineReduction red(p.set, p.w.model, p.w.field, p.w.XIPHOT);
    core::OutputChannel out;
    EXPECT_EQ(testsupport::stop_text([&] { red.LREDUC(1, c.n, b, out); }), c.stop);
  }
}

TEST(LineReductionPass, continuum_ranges_of_the_lines_from_the_line_window) {
  // Continuum grid 60000, 70000, ..., 150000 Kayser; window factors 0.99 and
  // 1.01. Lines 1000..1249.75 A: the red end 80016*0.99 = 79216 lies in
  // interval 2, the blue end 101000 in interval 5. With the two-level option
  // each line gets the last points below nu*0.99 and nu*1.01: for 1000 A
  // (1e5 Kayser) 4 and 5, for 1020 A (98039) 4 and 4.
  struct Case {
    bool twolv;
    int lo1000, hi1000, lo1020, hi1020;
  };
  const Case cases[] = {{false, 2, 2, 2, 2}, {true, 4, 5, 4, 4}};
  for (const Case& c : cases) {
    Pass p(1100.0, 1000.0);
    p.set.OPTNOP = false;
    p.set.WFACLO = 0.99;
    p.set.WFACHI = 1.01;
    p.w.ctl->OPTTWOLV = c.twolv;
    p.w.fg->NF = 10;
    for (int i = 1; i <= 10; ++i) p.w.fg->FREQ(i) = 50000.0 + 10000.0 * i;
    LineReduction red(p.set, p.w.model, p.w.field, p.w.XIPHOT);
    LineBlock b = alternating_block(1000);
    core::OutputChannel out;
    ASSERT_TRUE(red.LREDUC(1, 1000, b, out));
    const std::vector<KeptLine>& R = red.lists().reduced;
    EXPECT_EQ(R.front().IFRLO, c.lo1000);
    EXPECT_EQ(R.front().IFRHI, c.hi1000);
    EXPECT_EQ(R[40].IFRLO, c.lo1020);
    EXPECT_EQ(R[40].IFRHI, c.hi1020);
  }
}
