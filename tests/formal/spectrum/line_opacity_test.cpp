// \brief Line opacity and source function against the limits they must
// reach: Boltzmann populations give the Planck function, a two-level atom
// ruled by collisions gives the Planck function and one ruled by scattering
// the mean intensity, populations near inversion fall back to LTE.
#include "formal/spectrum/line_opacity.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/parallel.hpp"
#include "formal/linelist/strength_world.hpp"
#include "support/stops.hpp"

namespace {

using namespace formal;
using formaltest::ND;

constexpr double LAMBDA = 4000.0;  // Angstrom

// Planck intensity per unit frequency, written from h, c, k.
double planck_nu(double lambda_A, double T) {
  const double h = 6.62607e-27, c = 2.99792458e10, k = 1.380649e-16;
  const double nu = c / (lambda_A * 1e-8);
  return 2.0 * h * nu * nu * nu / (c * c) / std::expm1(h * nu / (k * T));
}

// The strength world with a temperature falling outward, the ion catalogue
// and the level energies of Fe III (levels 1 and 2 one line apart).
struct World : formaltest::World {
  std::unique_ptr<atomic::IONCAT> ioncat = std::make_unique<atomic::IONCAT>();
  std::unique_ptr<atomic::LEVDAT> levdat = std::make_unique<atomic::LEVDAT>();
  core::Array1<double> XNH{ND}, TEMP{ND};
  LineOpacityInput in{XNH, TEMP, *ctl, *par, field, *ioncat, *levdat, *flines};
  core::OutputChannel out;
  World() {
    ioncat->IONNO(26, 3) = 7;
    levdat->XLEVEL(1, 7) = 0.0;
    levdat->XLEVEL(2, 7) = 1e8 / LAMBDA * (1.0 + 1e-4);  // slightly off the catalogue wavelength
    for (int L = 1; L <= ND; ++L) {
      XNH(L) = 1e10 * L;
      TEMP(L) = 10000.0 + 500.0 * L;
    }
    par->VMAX = 2e8;
    par->TFLOW = 1e12 / 2e8;
  }
  KeptLine line(int up, double gf = 0.5) const {
    KeptLine l;
    l.WAV = static_cast<float>(LAMBDA);
    l.GF = static_cast<float>(gf);
    l.ID = LineId{26, 3, 1, up}.encode();
    l.IFRLO = 1;
    l.IFRHI = 1;
    return l;
  }
  // Upper population in the Boltzmann ratio of the model atom's spacing at
  // NLTE depth d (formal depth 42 - d).
  void boltzmann(int d, double factor = 1.0) {
    const double T = TEMP(ND + 1 - d);
    const double dE = levdat->XLEVEL(2, 7);
    OCC(12, 26, d) = factor * OCC(11, 26, d) * std::exp(-1.4388 * dE / T);
  }
};

TEST(Opacitl, boltzmann_populations_give_the_planck_function_and_the_lte_opacity) {
  World w;
  for (int d = 1; d <= ND; ++d) {
    w.OCC(11, 26, d) = 1e-3 * (1.0 + 0.01 * d);
    w.boltzmann(d);
  }
  LineOpacityTable t(3);
  OPACITL(2, w.line(2), w.in, t, w.out);
  const double lambda = static_cast<double>(static_cast<float>(LAMBDA));
  for (int L = 1; L <= ND; ++L) {
    const int d = ND + 1 - L;
    const double T = w.TEMP(L);
    EXPECT_NEAR(t.SLINE(L, 2) / planck_nu(lambda, T), 1.0, 1e-4) << L;
    // stimulated emission removes exp(-h nu/kT) of the lower level's absorption
    const double F = 0.5 * 0.02654 * lambda * 1e-8 * w.par->TFLOW * 1.2 * w.XNH(L);
    const double u = 1.4388e8 / (T * lambda);
    EXPECT_NEAR(t.OPAL(L, 2) / (w.OCC(11, 26, d) * F * (1.0 - std::exp(-u))), 1.0, 1e-9) << L;
  }
  EXPECT_DOUBLE_EQ(t.VRATIO(2), 200.0);
  EXPECT_EQ(t.IELION(2), 263);
  EXPECT_EQ(t.KEL(2), 26);
  EXPECT_EQ(t.WLSLOT(2), lambda);
  EXPECT_EQ(w.out.text(), "");
}

TEST(Opacitl, populations_at_or_beyond_nine_tenths_of_inversion_take_lte_values_and_are_reported) {
  // factor: the upper population's effective value over 0.9 n_l (1 at the
  // threshold) -- with OPTALD the inversion and near-inversion reports.
  World w;
  w.in.OPTALD = true;
  const double lambda = static_cast<double>(static_cast<float>(LAMBDA));
  const double dE = w.levdat->XLEVEL(2, 7);
  for (int d = 1; d <= ND; ++d) {
    const double T = w.TEMP(ND + 1 - d);
    // n_u' = OCC(LU) exp((dE lambda - 1) u) set to a chosen multiple of n_l
    const double u = 1.4388e8 / (T * lambda);
    const double want = d <= 10 ? 0.9 : (d <= 20 ? 1.5 : 0.5);
    w.OCC(12, 26, d) = want * w.OCC(11, 26, d) / std::exp((dE * lambda * 1e-8 - 1.0) * u);
  }
  LineOpacityTable t(1);
  OPACITL(1, w.line(2), w.in, t, w.out);
  for (int L = 1; L <= ND; ++L) {
    const int d = ND + 1 - L;
    const double T = w.TEMP(L);
    const double u = 1.4388e8 / (T * lambda);
    const double F = 0.5 * 0.02654 * lambda * 1e-8 * w.par->TFLOW * 1.2 * w.XNH(L);
    const double nl = w.OCC(11, 26, d);
    if (d <= 20) {
      EXPECT_NEAR(t.SLINE(L, 1) / planck_nu(lambda, T), 1.0, 1e-4) << L;
      EXPECT_NEAR(t.OPAL(L, 1) / (nl * F * (1.0 - std::exp(-u))), 1.0, 1e-12) << L;
    } else {
      EXPECT_NEAR(t.OPAL(L, 1) / (0.5 * nl * F), 1.0, 1e-9) << L;
      EXPECT_NEAR(t.SLINE(L, 1) / (3.97297e8 / std::pow(lambda, 3)), 1.0, 1e-9) << L;  // 2hc/lambda^3 / (2 - 1)
    }
  }
  EXPECT_EQ(w.out.text(),
            "OPACITL:      NLTE and inversion:     26  3  1  2 4000.000\n"
            "OPACITL: NLTE and near inversion:     26  3  1  2 4000.000\n");
  // Without OPTALD nothing is said; a negative population always is.
  w.in.OPTALD = false;
  w.out.clear();
  w.OCC(12, 26, 30) = -1e-5;
  OPACITL(1, w.line(2), w.in, t, w.out);
  EXPECT_EQ(w.out.text(), "OPACITL: Negative occupation number:  26  3  1  2 4000.000\n");
}

TEST(Opacitl, lines_without_upper_level_follow_the_chosen_treatment) {
  // Each treatment against its limit: S = B_nu(T) (OPTSBNU and the
  // departure coefficients of the lower and the highest levels equal), a
  // two-level atom ruled by collisions (Planck) or by scattering (the mean
  // intensity), and S = 0 with the full lower-level opacity otherwise.
  const double lambda = static_cast<double>(static_cast<float>(LAMBDA));
  enum Case { sbnu, exdep, collisions, scattering, ignored };
  for (Case c : {sbnu, exdep, collisions, scattering, ignored}) {
    World w;
    w.ctl->OPTSBNU = c == sbnu;
    w.ctl->OPTEXDEP = c == exdep;
    w.ctl->OPTTWOLV = c == collisions || c == scattering;
    const double Jnu = 3e-5;
    for (int d = 1; d <= ND; ++d) {
      w.COLFAC(d) = c == collisions ? 1e30 : 0.0;
      w.TAUFAC(d) = 0.0;  // optically thin: escape probability 1
      w.XJ2(1, d) = w.XJ2(2, d) = Jnu;
      for (int i = 1; i <= 20; ++i) w.DEPCO(i, 26, d) = 1.7;
    }
    w.fg->FREQ(1) = 1e8 / lambda * 0.9;
    w.fg->FREQ(2) = 1e8 / lambda * 1.1;
    LineOpacityTable t(1);
    OPACITL(1, w.line(0), w.in, t, w.out);
    for (int L = 1; L <= ND; ++L) {
      const double T = w.TEMP(L);
      const double S = t.SLINE(L, 1);
      switch (c) {
        case sbnu:
        case exdep:
        case collisions: EXPECT_NEAR(S / planck_nu(lambda, T), 1.0, 1e-4) << c << " L " << L; break;
        case scattering: EXPECT_NEAR(S / Jnu, 1.0, 1e-4) << L; break;
        case ignored: {
          EXPECT_EQ(S, 0.0);
          const double F = 0.5 * 0.02654 * lambda * 1e-8 * w.par->TFLOW * 1.2 * w.XNH(L);
          EXPECT_NEAR(t.OPAL(L, 1) / (w.OCC(11, 26, ND + 1 - L) * F), 1.0, 1e-12);
          break;
        }
      }
    }
  }
}

TEST(Opacitl, two_level_atom_without_radiation_field_and_unknown_levels_stop) {
  World w;
  w.ctl->OPTTWOLV = true;
  w.in.OPTNOP = true;
  LineOpacityTable t(1);
  const core::Stop s = testsupport::stop_of([&] { OPACITL(1, w.line(0), w.in, t, w.out); });
  ASSERT_EQ(s.reason_lines().size(), 1u);
  EXPECT_EQ(s.reason_lines()[0], " No J for two-level approximation available");
  KeptLine far = w.line(2);
  far.ID = LineId{26, 3, 150, 2}.encode();
  EXPECT_NE(testsupport::stop_text([&] { OPACITL(1, far, w.in, t, w.out); }).find("OUTSIDE THE OCCUPATION TABLE"),
            std::string::npos);
}

TEST(LineOpacities, fills_only_the_lines_that_act_somewhere_in_list_order) {
  World w;
  std::vector<KeptLine> lines(6, w.line(2));
  LineIndex index;
  // Point 1: lines 1..2, point 2: lines 4..5 (line 3 and 6 never act).
  for (int k = 1; k <= NVBIN; ++k) {
    index.IVECTOR(1, k, 1) = 1;
    index.IVECTOR(1, k, 2) = 2;
    index.IVECTOR(2, k, 1) = 4;
    index.IVECTOR(2, k, 2) = 5;
  }
  const LineOpacityTable t = line_opacities(lines, index, 2, w.in, w.out);
  for (int j = 1; j <= 6; ++j) EXPECT_EQ(t.KEL(j), (j == 3 || j == 6) ? 0 : 26) << j;
  EXPECT_EQ(acting_lines(index, 2, 6).first, 4);
  EXPECT_EQ(acting_lines(index, 2, 6).last, 5);
  const ActingRange none = acting_lines(index, 2, 0);
  EXPECT_LT(none.last, none.first);
}

// The lines side by side give the table and listing of OPACITL called line
// after line over the acting lines in list order, also where a line stops:
// the reports of the lines before it, and its stop. The index leaves gaps
// (lines that never act) and overlaps (lines acting at two points).
TEST(LineOpacities, lines_side_by_side_give_the_table_listing_and_stop_of_one_line_after_another) {
  World w;
  w.in.OPTALD = true;
  const double dE = w.levdat->XLEVEL(2, 7);
  for (int d = 1; d <= ND; ++d) {
    // An inversion at the inner depths: every line is reported once, with
    // its own wavelength.
    const double u = 1.4388e8 / (w.TEMP(ND + 1 - d) * LAMBDA);
    const double want = d <= 10 ? 1.5 : 0.5;
    w.OCC(12, 26, d) = want * w.OCC(11, 26, d) / std::exp((dE * LAMBDA * 1e-8 - 1.0) * u);
  }
  std::vector<KeptLine> lines;
  for (int j = 1; j <= 64; ++j) {
    KeptLine l = w.line(2, 0.1 + 0.01 * j);
    l.WAV = static_cast<float>(LAMBDA + 0.5 * j);
    lines.push_back(l);
  }
  LineIndex index;
  const int spans[3][2] = {{1, 20}, {15, 40}, {50, 64}};  // lines 41..49 never act
  for (int K = 1; K <= 3; ++K)
    for (int k = 1; k <= NVBIN; ++k) {
      index.IVECTOR(K, k, 1) = spans[K - 1][0];
      index.IVECTOR(K, k, 2) = spans[K - 1][1];
    }
  struct Run {
    LineOpacityTable t{64};
    std::string listing, stop;
  };
  const auto one_after_another = [&] {
    Run r;
    core::OutputChannel out;
    r.stop = testsupport::stop_text([&] {
      for (int j = 1; j <= 64; ++j)
        if (j <= 40 || j >= 50) OPACITL(j, lines[static_cast<std::size_t>(j - 1)], w.in, r.t, out);
    });
    r.listing = out.text();
    return r;
  };
  const auto side_by_side = [&] {
    Run r;
    core::OutputChannel out;
    const int before = core::set_parallel_threads(4);
    r.stop = testsupport::stop_text([&] { r.t = line_opacities(lines, index, 3, w.in, out); });
    core::set_parallel_threads(before);
    r.listing = out.text();
    return r;
  };
  const auto same_bits = [](const core::Array2<double>& a, const core::Array2<double>& b) {
    return std::memcmp(&a(1, 1), &b(1, 1), sizeof(double) * ND * 64) == 0;
  };
  for (const bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "lines 25 and 33 stop" : "no line stops");
    if (stops) {
      lines[24].ID = LineId{26, 3, 180, 2}.encode();
      lines[32].ID = LineId{26, 3, 190, 2}.encode();
    }
    const Run serial = one_after_another();
    const Run parallel = side_by_side();
    EXPECT_EQ(parallel.stop, serial.stop);
    EXPECT_EQ(parallel.listing, serial.listing);
    if (stops) {
      EXPECT_NE(serial.stop.find("OF LINE 26318002 OUTSIDE"), std::string::npos) << serial.stop;  // line 25
      EXPECT_EQ(std::count(serial.listing.begin(), serial.listing.end(), '\n'), 24);
      continue;
    }
    EXPECT_EQ(serial.stop, "(no stop)");
    EXPECT_EQ(std::count(serial.listing.begin(), serial.listing.end(), '\n'), 55);
    EXPECT_TRUE(same_bits(parallel.t.OPAL, serial.t.OPAL));
    EXPECT_TRUE(same_bits(parallel.t.SLINE, serial.t.SLINE));
    for (int j = 1; j <= 64; ++j) {
      EXPECT_EQ(parallel.t.KEL(j), (j <= 40 || j >= 50) ? 26 : 0) << j;
      EXPECT_EQ(parallel.t.WLSLOT(j), serial.t.WLSLOT(j)) << j;
    }
  }
}

}  // namespace
