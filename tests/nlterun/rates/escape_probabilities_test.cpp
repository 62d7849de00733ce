// \brief Sobolev escape probabilities of the lines from the tables of a few
// depth points: the thin and thick limits, continuity where the
// interpolation changes its rule, agreement with the direction average
// itself between the nodes, and the overlap form without overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "nlterun/rates/escape_probabilities.hpp"
#include "numerics/integration_weights.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

struct Tables {
  DEPTHSTR d;
  std::unique_ptr<MUETAB> tab = std::make_unique<MUETAB>();
  core::Array1<double> WB{9};
  static constexpr int NTZ = 3;
  Tables() {
    const double sig[NTZ] = {0.0, 1.5, -0.4}, mus[NTZ] = {0.1, 0.6, 0.97};
    for (int L = 1; L <= NTZ; ++L) {
      d.SIGSOB(L) = sig[L - 1];
      d.MUSTAR(L) = mus[L - 1];
      d.WDIL(L) = (1.0 - mus[L - 1]) / 2.0;
    }
    numerics::GWEIGHT(WB);
    OPTSEL o;
    core::OutputChannel out;
    MUEINT(NTZ, d, o, WB, *tab, out);
  }
  EscapeDepth at(int L) const { return {L, *tab, d}; }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

TEST(LineEscape, thin_and_thick_limits) {
  const Tables& t = tables();
  for (int L = 1; L <= Tables::NTZ; ++L) {
    const double sig = t.d.SIGSOB(L), mu = t.d.MUSTAR(L), W = t.d.WDIL(L);
    const LineEscape zero = plain_escape(0.0, t.at(L));
    EXPECT_EQ(zero.BETA, 1.0);
    EXPECT_EQ(zero.BETAC, 0.0);
    const LineEscape thin = plain_escape(1e-8, t.at(L));
    EXPECT_NEAR(thin.BETA, 1.0, 1e-6);
    EXPECT_NEAR(thin.BETAC, W, 1e-6);
    for (double tau : {1e10, 1e12}) {  // beyond the grid's last node, lg tau = 9.5
      // Every direction escapes as 1/t, t = tau/(1 + sigma mu^2).
      const LineEscape thick = plain_escape(tau, t.at(L));
      EXPECT_NEAR(thick.BETA * tau / (1.0 + sig / 3.0), 1.0, 1e-6) << L << " " << tau;
      EXPECT_NEAR(thick.BETAC * tau / (W * (1.0 + sig * (1.0 + mu + mu * mu) / 3.0)), 1.0, 1e-6) << L;
    }
  }
}

// A line's node is the first node of the positive grid (1..64) at or above
// lg tau, or of the negative grid strictly above tau; 72 beyond either,
// and for tau = 0: on the nodes themselves, between them and outside.
TEST(LineEscape, optical_depth_nodes) {
  auto scan = [](double tau) {
    if (tau > 0.0) {
      for (int n = 1; n <= NTAUGRD - 1; ++n)
        if (std::log10(tau) <= TAUGRD(n)) return n;
    } else if (tau < 0.0) {
      for (int n = 1; n <= NTAUNEG; ++n)
        if (tau < TAUNEG(n)) return n;
    }
    return 72;
  };
  std::vector<double> taus{0.0, 1e-12, 1e12, -5000.0, -1e-4};
  for (int n = 1; n <= NTAUGRD; ++n)
    for (double f : {1.0, 0.999, 1.001}) taus.push_back(std::pow(10.0, TAUGRD(n)) * f);
  for (int n = 1; n <= NTAUNEG; ++n)
    for (double f : {1.0, 0.999, 1.001}) taus.push_back(TAUNEG(n) * f);
  for (int n = 1; n <= NTAUGRD - 1; ++n) EXPECT_EQ(tau_node(std::pow(10.0, TAUGRD(n))).n, scan(std::pow(10.0, TAUGRD(n))));
  for (double tau : taus) EXPECT_EQ(tau_node(tau).n, scan(tau)) << tau;
  EXPECT_EQ(tau_node(TAUNEG(5)).n, 6);  // strictly above
  EXPECT_EQ(tau_node(1e12).n, 72);
  EXPECT_EQ(tau_node(-5000.0).n, 1);
  EXPECT_EQ(tau_node(-1e-4).n, 72);
}

TEST(LineEscape, continuous_where_the_rule_changes) {
  const Tables& t = tables();
  const double top = std::pow(10.0, TAUGRD(64));
  struct Case {
    double tau;
    double tol;
  };
  // The last positive node (tables to closed form), an inner node, the
  // small negative depths (geometric to linear extrapolation) and the
  // first node of each grid.
  for (const Case c : {Case{top, 1e-6}, Case{std::pow(10.0, TAUGRD(30)), 1e-6}, Case{-0.001, 1e-3},
                       Case{TAUNEG(40), 1e-6}, Case{std::pow(10.0, TAUGRD(1)), 1e-6}}) {
    for (int L = 1; L <= Tables::NTZ; ++L) {
      const LineEscape lo = plain_escape(c.tau * (1.0 - 1e-9), t.at(L));
      const LineEscape hi = plain_escape(c.tau * (1.0 + 1e-9), t.at(L));
      EXPECT_NEAR(lo.BETA / hi.BETA, 1.0, c.tol) << c.tau << " L " << L;
      EXPECT_NEAR(lo.BETAC / hi.BETAC, 1.0, c.tol) << c.tau << " L " << L;
    }
  }
}

TEST(LineEscape, nodes_hold_the_direction_average_and_values_between_them_lie_between) {
  const Tables& t = tables();
  for (int L = 1; L <= Tables::NTZ; ++L)
    for (int n : {12, 30, 41, 55}) {
      const double lo = std::pow(10.0, TAUGRD(n - 1)), hi = std::pow(10.0, TAUGRD(n));
      const auto a = direction_averages(hi, t.d.SIGSOB(L), t.d.MUSTAR(L), t.WB, true, escape_probability);
      EXPECT_NEAR(plain_escape(hi, t.at(L)).BETA / a.all, 1.0, 1e-10) << n << " L " << L;
      const double mid = std::sqrt(lo * hi);
      const double b = plain_escape(mid, t.at(L)).BETA;
      EXPECT_LT(b, plain_escape(lo, t.at(L)).BETA);
      EXPECT_GT(b, plain_escape(hi, t.at(L)).BETA);
    }
}

TEST(LineEscape, overlap_form_without_overlap_is_the_plain_value) {
  const Tables& t = tables();
  for (int L = 1; L <= Tables::NTZ; ++L)
    for (double tau : {1e-7, 0.05, 3.7, 250.0, 1e11, -0.0037, -0.43, -12.5}) {
      const LineEscape plain = plain_escape(tau, t.at(L));
      LineContinuum none;  // b = 0: the first overlap column
      EXPECT_NEAR(overlap_escape(tau, none, t.at(L)).BETA, tau > 0 ? std::min(1.0, plain.BETA) : plain.BETA,
                  1e-12 * std::abs(plain.BETA))
          << tau << " L " << L;
      LineContinuum strong;
      strong.b = 0.5;
      strong.strong = true;
      EXPECT_NEAR(overlap_escape(tau, strong, t.at(L)).BETA, tau > 0 ? std::min(1.0, plain.BETA) : plain.BETA,
                  1e-12 * std::abs(plain.BETA));
    }
  // A huge overlap parameter with an inverted population.
  LineContinuum big;
  big.b = 1e7;
  EXPECT_DOUBLE_EQ(overlap_escape(-2.0, big, tables().at(2)).BETA, 1.0 + 0.39894 / 1e7);
}

// The lines of one ion slot (slot 4 of element 8) and the driver's
// per-slot tables; the continuum grid runs geometrically from 1000 to
// 300000 Kayser over 300 points.
struct Slot {
  static constexpr int K = 4, k = 8, NF = 300;
  std::vector<double> tau, nu;
  core::Array1<double> TAUS{612}, OPLIN{612}, TAUL{612}, FRQL{612}, FRLO{612}, FRHI{612}, LINPA{612};
  core::Array1<double> BETA{612}, BETAC{612}, LGTAUS{612};
  core::Array2<int> LINIF1{612, 75}, LINIF2{612, 75};
  core::Array1<std::uint64_t> PLACED{75};
  core::Array2<double> XMULTIJ{612, 75};
  bool RECOMP = false;
  std::unique_ptr<FREQGRID> fg = std::make_unique<FREQGRID>();
  std::array<core::Array2<double>, 4> C{core::Array2<double>(41, NF), core::Array2<double>(41, NF),
                                        core::Array2<double>(41, NF), core::Array2<double>(41, NF)};
  core::Array2<double> S{41, NF}, CHI{41, NF};
  HYDGRID hyd;

  Slot(std::vector<double> t, std::vector<double> n) : tau(std::move(t)), nu(std::move(n)) {
    set_grid(1.0);
    set_lines(1.0);
  }
  // The grid 1000..300000 Kayser, every point moved by `shift`.
  void set_grid(double shift) {
    fg->NF = NF;
    for (int i = 1; i <= NF; ++i) fg->FREQ(i) = shift * 1000.0 * std::pow(300.0, (i - 1.0) / (NF - 1.0));
  }
  int NLIN() const { return static_cast<int>(tau.size()); }
  // Line j at nu_j * shift, its interaction range 0.1 per cent wide.
  void set_lines(double shift) {
    for (int j = 1; j <= NLIN(); ++j) {
      const double v = nu[j - 1] * shift;
      TAUS(j) = tau[j - 1];
      OPLIN(j) = 1.0;
      TAUL(j) = 1.0;
      FRQL(j) = v;
      FRLO(j) = v * 0.9995;
      FRHI(j) = v * 1.0005;
      LINPA(j) = 1e8 / nu[j - 1];
    }
  }
  SlotLines lines() {
    const core::Range r{1, NLIN()};
    return {NLIN(), TAUS.section(r), OPLIN.section(r), TAUL.section(r), FRQL.section(r),
            FRLO.section(r), FRHI.section(r), LINPA.section(r)};
  }
  SlotEscape results() {
    const core::Range r{1, NLIN()};
    return {BETA.section(r), BETAC.section(r), LGTAUS.section(r)};
  }
  int run(int L, bool reset, const SweepContinuum* cont, double (*I)(double), bool enable = true,
          EscapeSettings set = {}, const BlockingContinuum* blk = nullptr, const SamplingWindows* samp = nullptr) {
    set.NTZ = Tables::NTZ;
    EscapeContext ctx{tab->at(L), hyd, set, cont, blk, samp, I};
    SlotLineState st{LINIF1, LINIF2, PLACED, XMULTIJ, RECOMP};
    return INTERPSC(k, L, K, lines(), results(), reset, enable, ctx, st, columns, slice, windows);
  }
  // The same call at a depth point beyond the first, through the read-only
  // face, with `own` for the intensities of a slot left without them.
  int read(int L, const SweepContinuum* cont, double (*I)(double)) {
    EscapeSettings set;
    set.NTZ = Tables::NTZ;
    EscapeContext ctx{tab->at(L), hyd, set, cont, nullptr, nullptr, I};
    const SlotLineTables st{LINIF1, LINIF2, PLACED, XMULTIJ};
    return INTERPSC(k, L, K, lines(), results(), true, ctx, st, own, columns, slice, windows);
  }
  core::Array1<double> own{612};
  SweepColumns* columns = nullptr;  // the depth point's copy of the sweep's columns, where kept
  const Tables* tab = &tables();    // the escape tables read
  EscapeTableSlice* slice = nullptr;  // the depth point's copy of them, where kept
  LineWindowCache* windows = nullptr;  // the depth point's sampling window ends, where kept
};

double intensity(double lambda_cm) { return 1e-5 * lambda_cm * lambda_cm; }
double other_intensity(double) { return 7.0; }

// Without a continuum of the sweep every line takes the plain values, its
// continuum term scaled by the photospheric intensity at its wavelength,
// which is looked up once per slot; a disabled call changes nothing.
TEST(SlotEscapeDriver, plain_variant_scales_by_the_photospheric_intensity) {
  Slot s({0.0, 1e-8, 0.7, 40.0, 1e12, -0.4}, {2e4, 3e4, 5e4, 8e4, 1e5, 1.5e5});
  for (int L = 1; L <= Tables::NTZ; ++L) {
    s.XMULTIJ(1, Slot::K) = 0.0;
    EXPECT_EQ(s.run(L, false, nullptr, intensity), 0);
    s.run(L, false, nullptr, other_intensity);  // the intensities are kept
    for (int j = 1; j <= s.NLIN(); ++j) {
      const double I = intensity(1e-8 * s.LINPA(j));
      EXPECT_DOUBLE_EQ(s.XMULTIJ(j, Slot::K), I);
      const LineEscape e = plain_escape(s.TAUS(j), tables().at(L));
      EXPECT_DOUBLE_EQ(s.BETA(j), e.BETA);
      EXPECT_DOUBLE_EQ(s.BETAC(j), e.BETAC * I);
    }
    EXPECT_EQ(s.BETA(1), 1.0);
    EXPECT_EQ(s.BETAC(1), 0.0);
    EXPECT_NEAR(s.BETAC(2) / intensity(1e-8 * s.LINPA(2)), tables().d.WDIL(L), 1e-6);  // thin: W I
    EXPECT_DOUBLE_EQ(s.LGTAUS(3), std::log10(0.7));
  }
  s.BETA(3) = -5.0;
  s.run(2, false, nullptr, intensity, false);
  EXPECT_EQ(s.BETA(3), -5.0);
}

// With a continuum that does not absorb (no overlap) and a line-free
// core intensity (the transfer's XLF7) that is linear in frequency, the
// overlap variant gives the plain escape probability and the plain
// continuum term times that intensity at
// the line frequency (exactly, as the interpolation between the grid
// points bracketing the line is exact for a linear C1); lines below the
// recorded frequency take its column, lines beyond the grid the last one.
// The lines' lower indices are those of the grid points at or below them.
TEST(SlotEscapeDriver, overlap_without_absorption_is_plain_sobolev) {
  Slot s({1e-3, 0.5, 20.0, 3e3, -0.37, 2.0, 2.0}, {2.1e4, 3.3e4, 4.7e4, 9.9e4, 1.2e5, 1500.0, 4e5});
  const int IFSELF = 20;
  for (int L = 1; L <= Tables::NTZ; ++L)
    for (int i = 1; i <= Slot::NF; ++i) s.C[3](L, i) = 3.0 + 2e-4 * s.fg->FREQ(i);
  SweepContinuum cont{*s.fg, Slot::NF, IFSELF, s.C, s.S, s.CHI};
  const auto& F = s.fg->FREQ;
  for (int L = 1; L <= Tables::NTZ; ++L) {
    s.run(L, true, &cont, intensity);
    for (int j = 1; j <= s.NLIN(); ++j) {
      SCOPED_TRACE(::testing::Message() << "L " << L << " line " << j);
      const LineEscape e = plain_escape(s.TAUS(j), tables().at(L));
      double c1 = 3.0 + 2e-4 * s.FRQL(j);
      if (s.FRLO(j) < F(IFSELF)) {
        c1 = s.C[3](L, IFSELF);
        EXPECT_EQ(s.LINIF1(j, Slot::K), IFSELF);
      } else if (s.FRHI(j) >= F(Slot::NF)) {
        c1 = s.C[3](L, Slot::NF);
        EXPECT_EQ(s.LINIF1(j, Slot::K), Slot::NF);
      } else {
        const int below = static_cast<int>(std::upper_bound(&F(1), &F(1) + Slot::NF, s.FRLO(j)) - &F(1));
        EXPECT_EQ(s.LINIF1(j, Slot::K), below);
      }
      EXPECT_NEAR(s.BETA(j), e.BETA, 1e-14);
      EXPECT_NEAR(s.BETAC(j), e.BETAC * c1, 1e-12 * std::abs(e.BETAC * c1));
    }
  }
}

// The lines' places on the grid are found at the first depth point after a
// reset and serve the depth points after it; a new reset finds them anew.
TEST(SlotEscapeDriver, line_places_are_kept_from_the_first_depth_point) {
  Slot s({1.0, 1.0}, {2.1e4, 9.9e4});
  SweepContinuum cont{*s.fg, Slot::NF, 1, s.C, s.S, s.CHI};
  auto below = [&](double f) {
    const auto& F = s.fg->FREQ;
    return static_cast<int>(std::upper_bound(&F(1), &F(1) + Slot::NF, f) - &F(1));
  };
  s.run(1, true, &cont, intensity);
  const int first1 = s.LINIF1(1, Slot::K), first2 = s.LINIF1(2, Slot::K);
  EXPECT_EQ(first1, below(s.FRLO(1)));
  s.set_lines(1.5);
  s.run(2, false, &cont, intensity);
  s.run(3, false, &cont, intensity);
  EXPECT_EQ(s.LINIF1(1, Slot::K), first1);
  EXPECT_EQ(s.LINIF1(2, Slot::K), first2);
  s.run(1, true, &cont, intensity);
  EXPECT_EQ(s.LINIF1(1, Slot::K), below(s.FRLO(1)));
  EXPECT_NE(s.LINIF1(1, Slot::K), first1);
}

// After the transfer has built a new grid, places found on the old one are
// never used: a depth point beyond the first finds its lines' places for
// its own call (and gives what a slot placed on the new grid gives), and
// the next call at depth point 1 stores the new places, with or without a
// reset. The continuum is curved in frequency, so a line interpolated
// between grid points that do not bracket it takes another value.
TEST(SlotEscapeDriver, places_on_an_older_grid_are_never_used) {
  auto curved = [](Slot& s) {
    for (int L = 1; L <= Tables::NTZ; ++L)
      for (int i = 1; i <= Slot::NF; ++i) s.C[3](L, i) = 1e-9 * s.fg->FREQ(i) * s.fg->FREQ(i);
  };
  const std::vector<double> tau{0.3, 4.0, 0.3}, nu{2.1e4, 4.4e4, 9.9e4};
  Slot s(tau, nu), fresh(tau, nu);
  curved(s);
  SweepContinuum cont{*s.fg, Slot::NF, 1, s.C, s.S, s.CHI};
  s.run(1, false, &cont, intensity);  // the first places, with no reset
  const auto& F = s.fg->FREQ;
  auto below = [&](double f) { return static_cast<int>(std::upper_bound(&F(1), &F(1) + Slot::NF, f) - &F(1)); };
  const int old_place = s.LINIF1(1, Slot::K);
  EXPECT_EQ(old_place, below(s.FRLO(1)));

  for (Slot* x : {&s, &fresh}) {
    x->set_grid(1.1);  // five grid points further on
    curved(*x);
  }
  SweepContinuum fresh_cont{*fresh.fg, Slot::NF, 1, fresh.C, fresh.S, fresh.CHI};
  fresh.run(1, true, &fresh_cont, intensity);
  for (int L = 2; L <= Tables::NTZ; ++L) {
    s.run(L, false, &cont, intensity);
    fresh.run(L, false, &fresh_cont, intensity);
    EXPECT_EQ(s.LINIF1(1, Slot::K), old_place) << "a depth point beyond the first stores nothing";
    for (int j = 1; j <= s.NLIN(); ++j) {
      EXPECT_EQ(s.BETA(j), fresh.BETA(j)) << "L " << L << " line " << j;
      EXPECT_EQ(s.BETAC(j), fresh.BETAC(j)) << "L " << L << " line " << j;
    }
  }
  s.run(1, false, &cont, intensity);
  EXPECT_EQ(s.LINIF1(1, Slot::K), below(s.FRLO(1)));
  EXPECT_NE(s.LINIF1(1, Slot::K), old_place);
  EXPECT_EQ(s.LINIF1(1, Slot::K), fresh.LINIF1(1, Slot::K));
}

// A stage treated at outer depth points only has had no call at depth
// point 1: its slot has no places, and every call finds its lines' places
// for itself, as a slot placed at depth point 1 would have them.
TEST(SlotEscapeDriver, a_slot_without_places_at_depth_point_1_places_its_lines_itself) {
  const std::vector<double> tau{0.3, 4.0}, nu{2.1e4, 4.4e4};
  Slot outer(tau, nu), placed(tau, nu);
  for (Slot* x : {&outer, &placed})
    for (int L = 1; L <= Tables::NTZ; ++L)
      for (int i = 1; i <= Slot::NF; ++i) x->C[3](L, i) = 1e-9 * x->fg->FREQ(i) * x->fg->FREQ(i);
  SweepContinuum c1{*outer.fg, Slot::NF, 1, outer.C, outer.S, outer.CHI};
  SweepContinuum c2{*placed.fg, Slot::NF, 1, placed.C, placed.S, placed.CHI};
  placed.run(1, true, &c2, intensity);
  for (int L = 2; L <= Tables::NTZ; ++L) {
    outer.run(L, false, &c1, intensity);
    placed.run(L, false, &c2, intensity);
    EXPECT_EQ(outer.LINIF1(1, Slot::K), 0) << "nothing stored beyond depth point 1";
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(outer.BETAC(j), placed.BETAC(j)) << "L " << L << " line " << j;
  }
}

// A depth point beyond the first that reads through the read-only face
// gives the escape probabilities of the call that may write, bit for bit,
// and leaves the slot's places, their key and its intensities as depth
// point 1 stored them: with the places of the current grid, on a grid
// rebuilt since, in the plain variant, and for a slot left without its
// photospheric intensities (which the call that may write would store).
TEST(SlotEscapeDriver, depth_points_beyond_the_first_read_what_depth_point_1_stored_and_write_nothing) {
  enum class Case { current, rebuilt, plain, no_intensities };
  for (const Case c : {Case::current, Case::rebuilt, Case::plain, Case::no_intensities}) {
    SCOPED_TRACE(static_cast<int>(c));
    const std::vector<double> tau{0.3, 4.0, 1e-3, -0.2}, nu{2.1e4, 4.4e4, 9.9e4, 1.3e5};
    Slot writes(tau, nu), reads(tau, nu);
    std::optional<SweepContinuum> cw, cr;
    for (Slot* x : {&writes, &reads}) {
      for (int L = 1; L <= Tables::NTZ; ++L)
        for (int i = 1; i <= Slot::NF; ++i) x->C[3](L, i) = 1e-9 * x->fg->FREQ(i) * x->fg->FREQ(i);
    }
    if (c != Case::plain) {
      cw.emplace(SweepContinuum{*writes.fg, Slot::NF, 1, writes.C, writes.S, writes.CHI});
      cr.emplace(SweepContinuum{*reads.fg, Slot::NF, 1, reads.C, reads.S, reads.CHI});
    }
    const SweepContinuum* pw = cw ? &*cw : nullptr;
    const SweepContinuum* pr = cr ? &*cr : nullptr;
    writes.run(1, true, pw, intensity);
    reads.run(1, true, pr, intensity);
    if (c == Case::rebuilt)
      for (Slot* x : {&writes, &reads}) x->set_grid(1.1);
    if (c == Case::no_intensities)
      for (Slot* x : {&writes, &reads}) x->XMULTIJ(1, Slot::K) = 0.0;
    const core::Array2<int> IF1 = reads.LINIF1, IF2 = reads.LINIF2;
    const core::Array1<std::uint64_t> key = reads.PLACED;
    const core::Array2<double> X = reads.XMULTIJ;
    for (int L = 2; L <= Tables::NTZ; ++L) {
      EXPECT_EQ(writes.run(L, false, pw, intensity), reads.read(L, pr, intensity));
      for (int j = 1; j <= writes.NLIN(); ++j) {
        EXPECT_EQ(writes.BETA(j), reads.BETA(j)) << "L " << L << " line " << j;
        EXPECT_EQ(writes.BETAC(j), reads.BETAC(j)) << "L " << L << " line " << j;
        EXPECT_EQ(writes.LGTAUS(j), reads.LGTAUS(j)) << "L " << L << " line " << j;
      }
      EXPECT_TRUE(std::equal(IF1.begin(), IF1.end(), reads.LINIF1.begin()));
      EXPECT_TRUE(std::equal(IF2.begin(), IF2.end(), reads.LINIF2.begin()));
      EXPECT_TRUE(std::equal(key.begin(), key.end(), reads.PLACED.begin()));
      EXPECT_TRUE(std::equal(X.begin(), X.end(), reads.XMULTIJ.begin()));
    }
  }
}

// The key of the grids changes with any frequency of the continuum grid,
// with the recorded frequency, and with the blocking grid only while the
// lines go onto it.
TEST(SlotEscapeDriver, grid_key_follows_the_grids_the_lines_are_placed_on) {
  Slot s({1.0}, {5e4});
  const int NFBL = 10;
  core::Array1<double> FREQBL(NFBL);
  for (int b = 1; b <= NFBL; ++b) FREQBL(b) = 6e4 + 100.0 * b;
  const BlockingContinuum blk{NFBL, FREQBL, {}};
  EscapeSettings plain, blocking;
  blocking.BLKITER = true;
  const SweepContinuum cont{*s.fg, Slot::NF, 1, s.C, s.S, s.CHI};
  const std::uint64_t k0 = line_grid_key(cont, plain, &blk);
  EXPECT_NE(k0, 0u);
  EXPECT_EQ(line_grid_key(cont, plain, &blk), k0);
  EXPECT_EQ(line_grid_key(cont, plain, nullptr), k0);
  const std::uint64_t kb = line_grid_key(cont, blocking, &blk);
  EXPECT_NE(kb, k0);
  FREQBL(4) += 1.0;
  EXPECT_NE(line_grid_key(cont, blocking, &blk), kb);
  EXPECT_EQ(line_grid_key(cont, plain, &blk), k0);
  const SweepContinuum recorded{*s.fg, Slot::NF, 2, s.C, s.S, s.CHI};
  EXPECT_NE(line_grid_key(recorded, plain, nullptr), k0);
  s.fg->FREQ(150) *= 1.0 + 1e-15;
  EXPECT_NE(line_grid_key(cont, plain, nullptr), k0);
}

// The key kept from call to call is the key of the grids as they are now:
// a frequency changed in place, a shorter grid, another recorded frequency,
// the blocking grid taken up or changed, each gives the new grids' key.
TEST(SlotEscapeDriver, kept_grid_key_is_worked_out_again_when_a_grid_changes_in_place) {
  Slot s({1.0}, {5e4});
  const int NFBL = 10;
  core::Array1<double> FREQBL(NFBL);
  for (int b = 1; b <= NFBL; ++b) FREQBL(b) = 6e4 + 100.0 * b;
  const BlockingContinuum blk{NFBL, FREQBL, {}};
  const BlockingContinuum fewer{NFBL - 1, FREQBL, {}};
  EscapeSettings plain, blocking;
  blocking.BLKITER = true;
  const SweepContinuum cont{*s.fg, Slot::NF, 1, s.C, s.S, s.CHI};
  const SweepContinuum shorter{*s.fg, Slot::NF - 1, 1, s.C, s.S, s.CHI};
  const SweepContinuum recorded{*s.fg, Slot::NF, 2, s.C, s.S, s.CHI};
  struct Step {
    const char* what;
    std::function<void()> change;
    const SweepContinuum& c;
    const EscapeSettings& set;
    const BlockingContinuum* b;
  };
  const std::vector<Step> steps{
      {"first call", [] {}, cont, plain, &blk},
      {"same grids", [] {}, cont, plain, &blk},
      {"continuum frequency changed in place", [&] { s.fg->FREQ(150) *= 1.0 + 1e-15; }, cont, plain, &blk},
      {"last frequency changed in place", [&] { s.fg->FREQ(Slot::NF) *= 1.0 + 1e-15; }, cont, plain, nullptr},
      {"shorter grid", [] {}, shorter, plain, nullptr},
      {"other recorded frequency", [] {}, recorded, plain, nullptr},
      {"lines onto the blocking grid", [] {}, recorded, blocking, &blk},
      {"blocking frequency changed in place", [&] { FREQBL(NFBL) += 1.0; }, recorded, blocking, &blk},
      {"shorter blocking grid", [] {}, recorded, blocking, &fewer},
      {"blocking grid left", [] {}, recorded, plain, &fewer},
      {"back to the first grids but one frequency", [&] { s.fg->FREQ(150) = -0.0; }, cont, plain, &blk},
      {"the sign of zero", [&] { s.fg->FREQ(150) = 0.0; }, cont, plain, &blk}};
  LineGridKey kept;
  std::vector<std::uint64_t> seen;
  for (const Step& st : steps) {
    st.change();
    const std::uint64_t now = line_grid_key(st.c, st.set, st.b);
    EXPECT_EQ(kept.of(st.c, st.set, st.b), now) << st.what;
    seen.push_back(now);
  }
  // The steps did change the key where they say (the check above would
  // otherwise pass for a cache that never looks again).
  for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << steps[i].what;
}

// The sampling grid 1000..1999.5 Angstrom in steps of 0.5, every sampling
// point on grid index 150, Doppler widths 1e-3 and no shifts.
// The blocking grid of NFBL points from 6e4 + step upward, in steps of
// `step`, with its four continuum tables over 41 depth points (zero until
// a test fills them).
struct BlockingGrid {
  BlockingGrid(int n, double step) : NFBL(n), FREQBL(n) {
    for (int b = 1; b <= NFBL; ++b) FREQBL(b) = 6e4 + step * b;
  }
  BlockingContinuum continuum() const { return {NFBL, FREQBL, {&CB[0], &CB[1], &CB[2], &CB[3]}}; }
  int NFBL;
  core::Array1<double> FREQBL;
  std::array<core::Array2<double>, 4> CB{core::Array2<double>(41, NFBL), core::Array2<double>(41, NFBL),
                                         core::Array2<double>(41, NFBL), core::Array2<double>(41, NFBL)};
};

struct Sampling {
  core::Array1<int> IXSAMP{2000};
  core::Array1<double> DOPMB{std::array<core::Bounds, 1>{core::Bounds{0, 41}}};
  core::Array2<double> DOPKL{30, 41};
  Sampling() {
    for (int i = 1; i <= 2000; ++i) IXSAMP(i) = 150;
    for (int L = 0; L <= 41; ++L) DOPMB(L) = 1.0;
    for (int L = 1; L <= 41; ++L) DOPKL(Slot::k, L) = 1e-3;
  }
  SamplingWindows windows(double XMIN = 1000.0) const { return {IXSAMP, 2000, XMIN, 0.5, false, 1, DOPMB, DOPKL}; }
};

// A line strong against the continuum, whose sampling window lies in one
// grid interval, escapes as if there were no overlap and receives no
// local source function; the same line below the strength limit is
// corrected for the overlap with the same absorbing continuum.
TEST(SlotEscapeDriver, strong_lines_ignore_the_overlap) {
  Slot s({30.0, 30.0, 30.0}, {1e8 / 1500.0, 1e8 / 1500.0, 1e8 / 1500.0});
  s.TAUL(1) = 2e3;  // strong
  s.TAUL(2) = 10.0;
  s.TAUL(3) = 2e3;
  s.TAUS(3) = 0.5;  // below TAU0KB
  for (int L = 1; L <= Tables::NTZ; ++L)
    for (int i = 1; i <= Slot::NF; ++i) {
      s.S(L, i) = 5.0;
      s.CHI(L, i) = 0.3;
    }
  for (int L = 1; L <= 3; ++L) {
    s.hyd.dilm(16, L) = 1.0;
    s.hyd.dilm(17, L) = 1.0;
  }
  SweepContinuum cont{*s.fg, Slot::NF, 1, s.C, s.S, s.CHI};
  const Sampling smp;
  const SamplingWindows win = smp.windows();
  EscapeSettings set;
  set.NJCT = 1;
  EXPECT_EQ(s.run(2, true, &cont, intensity, true, set, nullptr, &win), 1);
  const LineEscape plain = plain_escape(30.0, tables().at(2));
  EXPECT_NEAR(s.BETA(1), plain.BETA, 1e-14);
  EXPECT_EQ(s.BETAC(1), 0.0);
  EXPECT_GT(s.BETA(2), plain.BETA * (1.0 + 1e-6));
  EXPECT_GT(s.BETAC(2), 0.0);
  EXPECT_GT(s.BETAC(3), 0.0);
  set.NJCT = 2;  // inside the depths where the treatment applies
  set.NJCH = 3;
  EXPECT_EQ(s.run(2, true, &cont, intensity, true, set, nullptr, &win), 0);
}

// With the thin-continuum option a line below the recorded frequency takes
// the diluted photospheric intensity at its wavelength as its continuum.
TEST(SlotEscapeDriver, thin_continuum_takes_the_diluted_photospheric_intensity) {
  Slot s({0.2, 40.0}, {1500.0, 1600.0});
  SweepContinuum cont{*s.fg, Slot::NF, 30, s.C, s.S, s.CHI};
  for (int L = 1; L <= 3; ++L) s.hyd.dilm(21, L) = 0.1 * L;
  EscapeSettings set;
  set.OPTTHIN = true;
  for (int L = 1; L <= Tables::NTZ; ++L) {
    s.XMULTIJ(1, Slot::K) = 0.0;
    s.run(L, true, &cont, intensity, true, set);
    for (int j = 1; j <= 2; ++j) {
      const LineEscape e = plain_escape(s.TAUS(j), tables().at(L));
      EXPECT_NEAR(s.BETAC(j), 0.1 * L * intensity(1e-8 * s.LINPA(j)) * e.BETAC, 1e-12 * s.BETAC(j));
    }
  }
}

// A thin line sees the mean intensity of the continuum, a thicker one the
// intensity weighted by its escape probability in each direction: for
// fields of known shape in the core directions (mu > mu*) and in the rest
// of the sky, stored as the transfer keeps them (XLF4..XLF7 = b(sky),
// b(core), a(sky), a(core) of I = a + b mu), the continuum term is
// 1/2 of the integral of I(mu) q(t(|mu|)) over -1 < mu < 1, found here by
// a fine midpoint rule: a bright stellar disk (thin: W I), an isotropic
// field (thin: I), a field linear in mu everywhere (its odd part drops
// out) and a core brightening towards the disk centre.
TEST(SlotEscapeDriver, overlap_continuum_term_is_the_escape_weighted_intensity) {
  struct Field {
    const char* name;
    double a_core, b_core, a_sky, b_sky;
  };
  const Field fields[] = {{"stellar disk", 2.0, 0.0, 0.0, 0.0},
                          {"isotropic", 3.0, 0.0, 3.0, 0.0},
                          {"linear in mu", 1.0, 0.5, 1.0, 0.5},
                          {"core brightening", 0.0, 2.0, 0.0, 0.0}};
  const std::vector<double> taus{1e-8, 1.0, std::pow(10.0, 1.2), 1e6};
  Slot s(taus, std::vector<double>(taus.size(), 5e4));
  SweepContinuum cont{*s.fg, Slot::NF, 1, s.C, s.S, s.CHI};
  const Tables& t = tables();
  for (const Field& f : fields)
    for (int L = 1; L <= Tables::NTZ; ++L) {
      for (int i = 1; i <= Slot::NF; ++i) {
        s.C[0](L, i) = f.b_sky;
        s.C[1](L, i) = f.b_core;
        s.C[2](L, i) = f.a_sky;
        s.C[3](L, i) = f.a_core;
      }
      s.run(L, true, &cont, intensity);
      const double mus = t.d.MUSTAR(L), sig = t.d.SIGSOB(L);
      for (int j = 1; j <= s.NLIN(); ++j) {
        const double tau = s.TAUS(j);
        const int n = 100000;
        double truth = 0.0;
        for (int m = 0; m < n; ++m) {
          const double mu = -1.0 + (m + 0.5) * 2.0 / n;
          const double I = mu > mus ? f.a_core + f.b_core * mu : f.a_sky + f.b_sky * mu;
          const double tt = tau / (1.0 + sig * mu * mu);
          const double q = tt < 1e-6 ? 1.0 - tt / 2.0 : -std::expm1(-tt) / tt;
          truth += 0.5 * I * q * 2.0 / n;
        }
        EXPECT_NEAR(s.BETAC(j), truth, 1e-4 * truth) << f.name << " L " << L << " tau " << tau;
      }
      if (f.a_sky == 0.0 && f.b_core == 0.0) {  // a thin line in the light of a uniform disk: W I
        EXPECT_NEAR(s.BETAC(1), f.a_core * t.d.WDIL(L), 1e-12);
      }
    }
}

// The dilution moments of the three depth points of the tables, as the
// depth set-up gives them to the line's continuum terms.
void set_dilution(HYDGRID& hyd) {
  const Tables& t = tables();
  for (int L = 1; L <= Tables::NTZ; ++L) {
    const double mu = t.d.MUSTAR(L);
    hyd.dilm(5, L) = (1.0 - mu * mu * mu) / 2.0;
    hyd.dilm(6, L) = (1.0 - mu * mu) / 4.0;
    hyd.dilm(7, L) = t.d.WDIL(L);
    hyd.dilm(8, L) = (1.0 + mu * mu * mu) / 2.0;
    hyd.dilm(9, L) = (1.0 + mu) / 2.0;
    hyd.dilm(15, L) = mu;
  }
}

// The transfer's four tables of a field with moments J and H whose split
// into the excess of the core over the sky's law, Y + X mu, is (X, Y).
std::array<double, 4> transfer_tables(const HYDGRID& hyd, int L, double J, double H, double X, double Y) {
  auto D = [&](int n) { return hyd.dilm(n, L); };
  const double b_sky = 3.0 * H - 3.0 * Y * D(6) - X * D(5), b_core = 3.0 * H - 3.0 * Y * D(6) + X * D(8);
  const double a_sky = J - Y * D(7) - X * D(6), a_core = J + Y * D(9) - X * D(6);
  return {a_core, a_sky, b_core, b_sky};
}

// A split that is an intensity (not negative on its directions) stands;
// one that is not (the split of a thin field by moment differences over
// (1 - mu*^2)^3, swamped by quadrature errors) becomes the constant core
// and isotropic sky of the same J and H; for the light of a uniform disk
// that is the disk's intensity on the core and nothing on the sky.
TEST(SlotEscapeDriver, the_split_of_the_field_is_an_intensity_with_the_moments_of_the_transfer) {
  HYDGRID hyd;
  set_dilution(hyd);
  const Tables& t = tables();
  for (int L = 1; L <= Tables::NTZ; ++L) {
    const double W = t.d.WDIL(L), D6 = hyd.dilm(6, L), I = 2.5;
    // A disk brightening towards its centre on a sky linear in mu: stands.
    const std::array<double, 4> good{1.0, 0.4, 0.5, -0.2};
    const std::array<double, 4> kept = physical_parts(good, hyd, L);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(kept[n], good[n]) << "L " << L;
    // The uniform disk (J = W I, H = D6 I) with split errors of a few per
    // cent of I / (1 - mu*^2)^2 in X and Y.
    const double E = 1.0 - t.d.MUSTAR(L) * t.d.MUSTAR(L);
    for (const double err : {0.03, -0.05}) {
      const auto bad = transfer_tables(hyd, L, W * I, D6 * I, err * I / (E * E), I - 0.5 * err * I / E);
      const std::array<double, 4> c = physical_parts(bad, hyd, L);
      EXPECT_NEAR(c[0], I, 1e-9 * I) << "L " << L << " error " << err;
      for (int n = 1; n < 4; ++n) EXPECT_NEAR(c[n], 0.0, 1e-9 * I) << "L " << L << " error " << err;
    }
  }
}

// An isolated line (no continuum opacity) in the light of a uniform disk
// receives the Sobolev continuum term W-weighted by its core escape
// probability, E2 I, whatever errors the transfer's split of that light
// carries: an unphysical split must not make it a large or negative term.
TEST(SlotEscapeDriver, isolated_line_in_a_thin_wind_takes_the_sobolev_continuum_term) {
  const std::vector<double> taus{1e-3, 0.7, 30.0, 1e4};
  Slot s(taus, std::vector<double>(taus.size(), 5e4));
  set_dilution(s.hyd);
  SweepContinuum cont{*s.fg, Slot::NF, 1, s.C, s.S, s.CHI};
  const Tables& t = tables();
  const double I = 4e-6;
  for (int L = 1; L <= Tables::NTZ; ++L) {
    const double E = 1.0 - t.d.MUSTAR(L) * t.d.MUSTAR(L);
    const double err = 0.04;
    const auto c = transfer_tables(s.hyd, L, t.d.WDIL(L) * I, s.hyd.dilm(6, L) * I, err * I / (E * E), I);
    for (int i = 1; i <= Slot::NF; ++i) {
      s.C[3](L, i) = c[0];
      s.C[2](L, i) = c[1];
      s.C[1](L, i) = c[2];
      s.C[0](L, i) = c[3];
    }
    s.run(L, true, &cont, intensity);
    for (int j = 1; j <= s.NLIN(); ++j) {
      const LineEscape e = plain_escape(s.TAUS(j), t.at(L));
      EXPECT_NEAR(s.BETA(j), e.BETA, 1e-12) << "L " << L << " tau " << s.TAUS(j);
      EXPECT_NEAR(s.BETAC(j), e.BETAC * I, 1e-9 * e.BETAC * I) << "L " << L << " tau " << s.TAUS(j);
    }
  }
}

// Slot s's lines at depth point 1 with the blocking iteration on, the
// blocking grid `grid` beside the continuum grid and no sampling point near
// the lines.
void run_on_blocking_grid(Slot& s, const BlockingGrid& grid) {
  SweepContinuum cont{*s.fg, Slot::NF, 1, s.C, s.S, s.CHI};
  const BlockingContinuum blk = grid.continuum();
  const Sampling smp;
  const SamplingWindows win = smp.windows(5000.0);
  EscapeSettings set;
  set.BLKITER = true;
  s.run(1, true, &cont, intensity, true, set, &blk, &win);
}

// On the blocking grid the continuum terms come from its own tables (the
// core intensity in BFC3), interpolated at the line frequency.
TEST(SlotEscapeDriver, lines_on_the_blocking_grid) {
  Slot s({0.5, 7.0}, {6.1e4, 6.37e4});
  BlockingGrid grid(40, 100.0);
  for (int b = 1; b <= grid.NFBL; ++b)
    for (int L = 1; L <= 3; ++L) grid.CB[2](L, b) = 1.0 + 1e-3 * grid.FREQBL(b);
  run_on_blocking_grid(s, grid);
  for (int j = 1; j <= 2; ++j) {
    EXPECT_GT(s.LINIF1(j, Slot::K), 4375);
    EXPECT_LT(grid.FREQBL(s.LINIF1(j, Slot::K) - 4375), s.FRLO(j));
    const LineEscape e = plain_escape(s.TAUS(j), tables().at(1));
    EXPECT_NEAR(s.BETAC(j), (1.0 + 1e-3 * s.FRQL(j)) * e.BETAC, 1e-12 * s.BETAC(j));
  }
}

// A line's place on the blocking grid: the point above its upper limit,
// sought from the top, and the last point below its lower limit from there
// down; on a grid in ascending order, with repeated points and limits on
// the points, the bisection finds the same points, and a grid out of order
// is searched point by point.
TEST(SlotEscapeDriver, places_on_the_blocking_grid_are_those_of_a_search_from_the_top) {
  const auto search_from_top = [](const core::Array1<double>& F, int n, double FL, double FU) {
    int q = 0, r = 0;
    for (int i = n; i >= 2 && q == 0; --i)
      if (F(i - 1) <= FU && FU < F(i)) q = i;
    for (int i = q; i >= 1 && r == 0; --i)
      if (F(i) < FL) r = i;
    return std::pair{r + 4375, q};  // places on the blocking grid lie above 4375
  };
  for (const bool ascending : {true, false}) {
    BlockingGrid grid(40, 100.0);
    grid.FREQBL(11) = grid.FREQBL(10);  // a repeated point
    grid.FREQBL(12) = grid.FREQBL(10);
    if (!ascending) std::swap(grid.FREQBL(5), grid.FREQBL(35));
    // Limits between points, on a point, on the repeated point, next to the
    // grid's ends, and between the points swapped on the grid out of order.
    const std::vector<std::pair<double, double>> limits = {
        {6.115e4, 6.125e4}, {6.1e4, 6.2e4}, {grid.FREQBL(10), grid.FREQBL(10) + 50.0}, {6.0101e4, 6.0102e4},
        {6.3949e4, 6.3999e4}, {6.295e4, 6.305e4}, {6.305e4, 6.3051e4}};
    Slot s(std::vector<double>(limits.size(), 0.5), std::vector<double>(limits.size(), 6.2e4));
    for (std::size_t j = 1; j <= limits.size(); ++j) {
      s.FRLO(static_cast<int>(j)) = limits[j - 1].first;
      s.FRHI(static_cast<int>(j)) = limits[j - 1].second;
    }
    run_on_blocking_grid(s, grid);
    for (std::size_t j = 1; j <= limits.size(); ++j) {
      const auto [IF1, IF2] = search_from_top(grid.FREQBL, grid.NFBL, limits[j - 1].first, limits[j - 1].second);
      EXPECT_EQ(s.LINIF1(static_cast<int>(j), Slot::K), IF1) << "ascending " << ascending << " line " << j;
      EXPECT_EQ(s.LINIF2(static_cast<int>(j), Slot::K), IF2) << "ascending " << ascending << " line " << j;
    }
  }
}

// Lines narrowed to their sampling windows on the blocking grid take the
// same places, and so the same continuum terms, from the sampling's table
// of window ends as from the formula; a table made for another grid (its
// start 10 Angstrom off, 20 sampling points) is not read.
TEST(SlotEscapeDriver, sampling_windows_from_the_table_of_window_ends_where_it_holds) {
  BlockingGrid grid(1200, 10.0);
  for (int b = 1; b <= grid.NFBL; ++b)
    for (int L = 1; L <= 3; ++L) grid.CB[2](L, b) = 1.0 + 1e-3 * b;  // the core intensity tells the point
  Sampling smp;
  SamplingWindowIndex table, stale;
  table.prepare(1000.0, 0.5, 2000, false);
  stale.prepare(1010.0, 0.5, 2000, false);
  struct Run {
    const SamplingWindowIndex* index;
    std::vector<double> BETAC;
  };
  std::vector<Run> runs{{nullptr, {}}, {&table, {}}, {&stale, {}}};
  for (Run& r : runs) {
    Slot s({0.5, 7.0, 2.0}, {1e8 / 1600.0, 1e8 / 1650.3, 1e8 / 1702.9});
    SweepContinuum cont{*s.fg, Slot::NF, 1, s.C, s.S, s.CHI};
    const BlockingContinuum blk = grid.continuum();
    SamplingWindows win = smp.windows();
    win.index = r.index;
    EscapeSettings set;
    set.BLKITER = true;
    s.run(2, true, &cont, intensity, true, set, &blk, &win);
    for (int j = 1; j <= 3; ++j) r.BETAC.push_back(s.BETAC(j));
  }
  // Line 1: window 1198..1204 of the 2000 points, blocking point 803.
  const double core_803 = 1.0 + 1e-3 * 803;
  EXPECT_NEAR(runs[0].BETAC[0], core_803 * plain_escape(0.5, tables().at(2)).BETAC, 1e-12);
  EXPECT_EQ(runs[1].BETAC, runs[0].BETAC);
  EXPECT_EQ(runs[2].BETAC, runs[0].BETAC);
}

// On the continuum grid a line narrowed to its sampling window takes the
// continuum at the grid index of the window's first sampling point: the
// sampling points name grid indices that differ from one point to the next,
// so a place read from a neighbouring point would take another column's
// intensity. With kept window ends and sweep columns as without them.
TEST(SlotEscapeDriver, window_on_the_continuum_grid_reads_its_first_sampling_points_column) {
  Sampling smp;
  for (int i = 1; i <= 2000; ++i) smp.IXSAMP(i) = 10 + (i % 50) * 4;
  struct Run {
    bool keep_windows, keep_columns;
  };
  for (const Run& r : {Run{false, false}, Run{true, false}, Run{false, true}, Run{true, true}}) {
    SCOPED_TRACE(testing::Message() << "windows kept " << r.keep_windows << ", columns kept " << r.keep_columns);
    Slot s({0.5, 7.0}, {1e8 / 1600.0, 1e8 / 1650.3});
    for (int L = 1; L <= 3; ++L)
      for (int i = 1; i <= Slot::NF; ++i) s.C[3](L, i) = 1.0 + 1e-3 * i;  // the core intensity tells the column
    LineWindowCache kept;
    SweepColumns columns;
    if (r.keep_windows) s.windows = &kept;
    if (r.keep_columns) s.columns = &columns;
    SweepContinuum cont{*s.fg, Slot::NF, 1, s.C, s.S, s.CHI, r.keep_columns ? new_sweep_key() : 0};
    const SamplingWindows win = smp.windows();
    s.run(2, true, &cont, intensity, true, {}, nullptr, &win);
    // Line 1 (1600 A): window 1198..1204, sampling point 1198 on column
    // 10 + 48 * 4 = 202; line 2 (1650.3 A): window 1299..1304, point 1299
    // on column 10 + 49 * 4 = 206.
    EXPECT_NEAR(s.BETAC(1), (1.0 + 1e-3 * 202) * plain_escape(0.5, tables().at(2)).BETAC, 1e-12);
    EXPECT_NEAR(s.BETAC(2), (1.0 + 1e-3 * 206) * plain_escape(7.0, tables().at(2)).BETAC, 1e-12);
  }
}

// The ends of the lines' sampling windows kept between calls give the
// same places, and so the same continuum terms, as ends found anew in
// every call; they are found once while nothing changes and found again
// when the Doppler shift at the depth point or the next one inward, the
// element's Doppler width, the sampling grid's start or step, the lines'
// wavelengths or the depth point change (each change moves a window: ends
// kept past it would give the old blocking point's intensity).
TEST(SlotEscapeDriver, kept_window_ends_follow_what_they_were_found_from) {
  BlockingGrid grid(1200, 10.0);
  for (int b = 1; b <= grid.NFBL; ++b)
    for (int L = 1; L <= 4; ++L) grid.CB[2](L, b) = 1.0 + 1e-3 * b + 0.1 * L;  // the core intensity tells the point
  Sampling smp;
  SamplingWindowIndex index;
  LineWindowCache kept;
  Slot fresh({0.5, 7.0, 2.0}, {1e8 / 1600.0, 1e8 / 1650.3, 1e8 / 1702.9});
  Slot cached({0.5, 7.0, 2.0}, {1e8 / 1600.0, 1e8 / 1650.3, 1e8 / 1702.9});
  cached.windows = &kept;
  double XMIN = 1000.0, DX = 0.5;
  int L = 2;
  auto run = [&](Slot& s) {
    index.prepare(XMIN, DX, 2000, false);
    SweepContinuum cont{*s.fg, Slot::NF, 1, s.C, s.S, s.CHI};
    const BlockingContinuum blk = grid.continuum();
    SamplingWindows win = smp.windows(XMIN);
    win.DX = DX;
    win.index = &index;
    EscapeSettings set;
    set.BLKITER = true;
    s.run(L, true, &cont, intensity, true, set, &blk, &win);
    return std::vector<double>{s.BETAC(1), s.BETAC(2), s.BETAC(3)};
  };
  std::vector<double> last = run(fresh);
  EXPECT_EQ(run(cached), last);
  EXPECT_EQ(kept.made(), 1);
  EXPECT_EQ(run(cached), last);
  EXPECT_EQ(kept.made(), 1);  // nothing changed: the ends are kept
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"Doppler shift here", [&] { smp.DOPMB(L) = 1.003; }},
      {"Doppler shift inward", [&] { smp.DOPMB(L - 1) = 0.99; }},
      {"Doppler width", [&] { smp.DOPKL(Slot::k, L) = 4e-3; }},
      {"grid start", [&] { XMIN = 1010.0; }},
      {"grid step", [&] { DX = 0.51; }},
      {"wavelengths", [&] {
         for (Slot* s : {&fresh, &cached}) s->LINPA(1) = 1597.0;
       }},
      {"depth point", [&] {
         L = 3;
         for (int l = 0; l <= 41; ++l) smp.DOPMB(l) = 1.0;
       }}};
  long made = kept.made();
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change();
    const std::vector<double> now = run(fresh);
    EXPECT_NE(now, last);  // the change moves a window
    EXPECT_EQ(run(cached), now);
    EXPECT_EQ(kept.made(), ++made);
    last = now;
  }
}

// A line inside the blocking grid whose upper limit cannot be bracketed
// there (its limits inverted, the upper one below the grid) ends the run.
// The lower limit can always be bracketed, at index 1 at the latest, since
// the grid is entered only when FREQBL(1) lies below it.
TEST(SlotEscapeDriver, line_limits_not_bracketed_on_the_blocking_grid_stop) {
  Slot s({0.5}, {6.1e4});
  s.FRLO(1) = 6.2e4;
  s.FRHI(1) = 5.0e4;
  const BlockingGrid grid(40, 100.0);
  const core::Stop stop = testsupport::stop_of([&] { run_on_blocking_grid(s, grid); });
  EXPECT_EQ(stop.stop_text(), "  FREQBL2 NOT FOUND ");
  EXPECT_TRUE(stop.reason_lines().empty());
}

}  // namespace

// A line immersed in a continuum far more opaque than the line itself sees
// the continuum's own source function: in the isotropic field of an
// optically thick continuum (core and sky laws both S_c, no slope) the
// line's mean intensity (1 - BETA) S_L + BETAC is S_c whatever the line's
// own source function S_L and optical depth. The tabulated overlap
// function leaves at most 2 per cent of S_L - S_c in it (on the thick
// side, t >= 60, at the table's largest overlap parameter).
TEST(LineEscape, line_in_an_opaque_continuum_takes_its_source_function) {
  const Tables& t = tables();
  const double Sc = 2.0, SL = 7.0;
  for (int L = 1; L <= Tables::NTZ; ++L)
    for (double tau : {1e-6, 0.02, 0.7, 4.0, 60.0, 3e3, 1e11}) {
      LineContinuum lc;
      lc.c = {Sc, Sc, 0.0, 0.0, Sc};
      lc.b = 1e7;
      const LineEscape e = overlap_escape(tau, lc, t.at(L));
      EXPECT_NEAR((1.0 - e.BETA) * SL + e.BETAC, Sc, 0.02 * (SL - Sc)) << "L " << L << " tau " << tau;
    }
}

namespace {

// The bucketed node searches give the node of a plain scan on the nodes,
// one bit either side of them, between them and outside the grids.
TEST(LineEscape, NodeSearchesFindTheScannedNode) {
  using namespace nlte;
  auto first_at_or_above = [](double x, int N, double (*grid)(int), int none) {
    for (int n = 1; n <= N; ++n)
      if (x <= grid(n)) return n;
    return none;
  };
  std::vector<double> lg{-1e3, -10.5, 9.5, 9.5000001, 12.0, std::numeric_limits<double>::infinity()};
  for (int n = 1; n <= NTAUGRD; ++n) {
    const double g = TAUGRD(n);
    for (double x : {g, std::nextafter(g, -1e9), std::nextafter(g, 1e9), g - 0.05, g + 0.07}) lg.push_back(x);
  }
  for (double x = -11.0; x <= 10.0; x += 0.0137) lg.push_back(x);
  for (double x : lg) {
    const double tau = std::pow(10.0, x);
    if (!(tau > 0.0) || !std::isfinite(tau)) continue;
    EXPECT_EQ(tau_node(tau, x).n, first_at_or_above(x, NTAUGRD - 1, TAUGRD, 72)) << x;
  }
  std::vector<double> b{0.0, 1e-12, 1e-10, 1e5, 1.0000001e5, 1e7, -1.0, std::numeric_limits<double>::infinity()};
  for (int m = 1; m <= NBETA; ++m) {
    const double g = TAUSEL(m);
    for (double x : {g, std::nextafter(g, 0.0), std::nextafter(g, 1e9), 0.97 * g, 1.03 * g}) b.push_back(x);
  }
  for (double x = 1e-11; x < 1e6; x *= 1.0173) b.push_back(x);
  for (double x : b) EXPECT_EQ(overlap_node(x), first_at_or_above(x, NBETA, TAUSEL, 77)) << x;
  EXPECT_EQ(overlap_node(std::numeric_limits<double>::quiet_NaN()), 77);
}

// The node found without the logarithm is the first node of the positive
// grid at or above lg tau (or the negative grid's strictly above tau):
// on the nodes, a few and many ulps to either side of them (where the
// search changes from the edges to the logarithm), spread over the grid and
// beyond it, and for 0, NaN, infinities and subnormal depths.
TEST(LineEscape, node_without_the_logarithm_is_the_node_of_lg_tau) {
  auto scan = [](double tau) {
    if (tau > 0.0) {
      const double lg = std::log10(tau);
      for (int n = 1; n <= NTAUGRD - 1; ++n)
        if (lg <= TAUGRD(n)) return n;
    } else if (tau < 0.0) {
      for (int n = 1; n <= NTAUNEG; ++n)
        if (tau < TAUNEG(n)) return n;
    }
    return 72;
  };
  auto ulps = [](double x, std::int64_t k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(std::bit_cast<std::int64_t>(x) + k));
  };
  std::vector<double> taus{0.0, 5e-324, 1e-300, 1e-12, 1e12, 1e300, std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(), -5000.0, -1e-4};
  for (int n = 1; n <= NTAUGRD; ++n) {
    // The least double whose lg exceeds the node: the node changes there.
    double edge = std::pow(10.0, TAUGRD(n));
    while (std::log10(edge) > TAUGRD(n)) edge = std::nextafter(edge, 0.0);
    while (!(std::log10(edge) > TAUGRD(n))) edge = std::nextafter(edge, 1e300);
    for (std::int64_t k : {0, 1, -1, 2, -2, 4095, -4095, 4096, -4096, 4097, -4097, 4098, -4098, 100000, -100000,
                           1000000000, -1000000000})
      taus.push_back(ulps(edge, k));
    for (double f : {0.999, 1.001, 1.2, 0.8}) taus.push_back(std::pow(10.0, TAUGRD(n)) * f);
  }
  for (double x = -14.0; x <= 14.0; x += 0.00731) taus.push_back(std::pow(10.0, x));
  for (double tau : taus) {
    EXPECT_EQ(tau_node_index(tau), scan(tau)) << std::hexfloat << tau;
    EXPECT_EQ(tau_node_index(-tau), scan(-tau)) << std::hexfloat << -tau;
  }
  EXPECT_EQ(tau_node_index(std::numeric_limits<double>::quiet_NaN()), 72);
  EXPECT_EQ(tau_node_index(1e-30), 1);
  EXPECT_EQ(tau_node_index(1e30), 72);
}

// The sweep's columns copied per depth point in frequency order give every
// line the same escape probabilities, bit for bit, as the (depth,
// frequency) tables read in place: lines between grid points, at the
// recorded frequency, at the last point and strong ones, on laws that
// physical_parts keeps and on ones it replaces. The copy is made once per
// key and depth point, and made anew when the key, the depth point or the
// depth point's dilution factors change: a copy that outlived its
// continuum would give the old continuum's terms.
TEST(SlotEscapeDriver, copied_sweep_columns_give_the_same_escape_probabilities_and_follow_the_continuum) {
  std::vector<double> taus, nus;
  for (int j = 0; j < 40; ++j) {
    taus.push_back(std::pow(10.0, -6.0 + 0.3 * j) * (j % 7 == 3 ? -1e-3 : 1.0));
    nus.push_back(1100.0 * std::pow(1.15, j));
  }
  nus.back() = 3.1e5;  // above the grid: the last point
  struct Both {
    Slot direct, copied;
    SweepColumns columns;
    Both(const std::vector<double>& t, const std::vector<double>& n) : direct(t, n), copied(t, n) {
      copied.columns = &columns;
      for (Slot* s : {&direct, &copied}) {
        set_dilution(s->hyd);
        s->TAUL(5) = 2e3;  // strong
        s->TAUS(5) = 30.0;
      }
    }
    // The continuum of sweep `m` in both copies.
    void fill(int m) {
      for (Slot* s : {&direct, &copied})
        for (int L = 1; L <= Tables::NTZ; ++L)
          for (int i = 1; i <= Slot::NF; ++i) {
            const double x = 1.0 + 0.37 * std::sin(0.1 * i + L + m);
            // Every fifth column a split that is no intensity.
            const double bad = i % 5 == 0 ? 40.0 : 0.0;
            s->C[0](L, i) = -0.2 * x - bad;
            s->C[1](L, i) = 0.5 * x + bad;
            s->C[2](L, i) = 0.4 * x + bad;
            s->C[3](L, i) = 1.0 * x - bad;
            s->S(L, i) = 2.0 * x + m;
            s->CHI(L, i) = 1e-3 * x * i;
          }
    }
    void expect_same(const char* what) {
      for (int j = 1; j <= direct.NLIN(); ++j) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(direct.BETA(j)), std::bit_cast<std::uint64_t>(copied.BETA(j)))
            << what << " line " << j;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(direct.BETAC(j)), std::bit_cast<std::uint64_t>(copied.BETAC(j)))
            << what << " line " << j;
      }
    }
  };
  Both b(taus, nus);
  b.fill(0);
  std::uint64_t key = new_sweep_key();
  auto cont = [&](Slot& s, int IFSELF) { return SweepContinuum{*s.fg, Slot::NF, IFSELF, s.C, s.S, s.CHI, key}; };
  EscapeSettings set;
  set.NJCT = 1;
  const Sampling smp;
  const SamplingWindows win = smp.windows();
  auto run = [&](int L, int IFSELF, const char* what) {
    const SweepContinuum cd = cont(b.direct, IFSELF), cc = cont(b.copied, IFSELF);
    EXPECT_EQ(b.direct.run(L, true, &cd, intensity, true, set, nullptr, &win),
              b.copied.run(L, true, &cc, intensity, true, set, nullptr, &win));
    b.expect_same(what);
  };
  for (int L = 1; L <= Tables::NTZ; ++L) run(L, 1, "depth point");
  run(2, 12, "recorded frequency");
  const long made = b.columns.made();
  run(2, 12, "same continuum");
  EXPECT_EQ(b.columns.made(), made);  // kept while nothing changed
  // A new sweep: the copy follows it.
  b.fill(1);
  key = new_sweep_key();
  run(2, 12, "new sweep");
  EXPECT_EQ(b.columns.made(), made + 1);
  // The depth point's dilution factors changed under the same key.
  for (Slot* s : {&b.direct, &b.copied}) s->hyd.dilm(15, 2) *= 0.5;
  run(2, 12, "new dilution factors");
  EXPECT_EQ(b.columns.made(), made + 2);
  // A continuum without a key is read in place, whatever was copied.
  b.fill(2);
  key = 0;
  run(2, 12, "no key");
  EXPECT_EQ(b.columns.made(), made + 2);
}

// The escape tables of a depth point copied out of the tables of every
// depth point give every line the same escape probabilities, bit for bit,
// as the tables read in place: lines below, between and beyond the tau
// nodes, inversions and strong lines, against continua below, inside and
// above the beta grid. The copy is made once per key and depth point, made
// anew when the tables are written anew (a copy that outlived its tables
// would give the old tables' values) and never made of tables without a
// key, which are read in place.
TEST(SlotEscapeDriver, copied_escape_tables_give_the_same_escape_probabilities_and_follow_the_tables) {
  std::vector<double> taus, nus;
  for (int j = 0; j < 48; ++j) {
    taus.push_back(std::pow(10.0, -12.0 + 0.4 * j) * (j % 9 == 4 ? -1e-3 : 1.0));
    nus.push_back(1100.0 * std::pow(1.12, j));
  }
  Slot direct(taus, nus), copied(taus, nus);
  EscapeTableSlice slice;
  copied.slice = &slice;
  for (Slot* s : {&direct, &copied}) {
    set_dilution(s->hyd);
    s->TAUL(7) = 2e3;  // strong
    s->TAUS(7) = 30.0;
    for (int L = 1; L <= Tables::NTZ; ++L)
      for (int i = 1; i <= Slot::NF; ++i) {
        const double x = 1.0 + 0.37 * std::sin(0.1 * i + L);
        s->C[0](L, i) = -0.2 * x;
        s->C[1](L, i) = 0.5 * x;
        s->C[2](L, i) = 0.4 * x;
        s->C[3](L, i) = 1.0 * x;
        s->S(L, i) = 2.0 * x;
        // The continuum over the line quantity from 1e-12 to 1e6: below,
        // across and above the beta grid.
        s->CHI(L, i) = std::pow(10.0, -12.0 + 18.0 * (i - 1.0) / (Slot::NF - 1.0)) * x;
      }
  }
  EscapeSettings set;
  set.NJCT = 1;
  auto run = [&](int L, const char* what) {
    const SweepContinuum cd{*direct.fg, Slot::NF, 1, direct.C, direct.S, direct.CHI, 0};
    const SweepContinuum cc{*copied.fg, Slot::NF, 1, copied.C, copied.S, copied.CHI, 0};
    EXPECT_EQ(direct.run(L, true, &cd, intensity, true, set), copied.run(L, true, &cc, intensity, true, set));
    for (int j = 1; j <= direct.NLIN(); ++j) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(direct.BETA(j)), std::bit_cast<std::uint64_t>(copied.BETA(j)))
          << what << " line " << j;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(direct.BETAC(j)), std::bit_cast<std::uint64_t>(copied.BETAC(j)))
          << what << " line " << j;
    }
  };
  ASSERT_NE(tables().tab->key, 0u);
  for (int L = 1; L <= Tables::NTZ; ++L) run(L, "depth point");
  EXPECT_EQ(slice.made(), Tables::NTZ);
  run(2, "same tables");
  EXPECT_EQ(slice.made(), Tables::NTZ + 1);  // depth point 2 after 3: copied anew
  run(2, "same tables again");
  EXPECT_EQ(slice.made(), Tables::NTZ + 1);  // kept while nothing changed
  const std::vector<double> before(&direct.BETA(1), &direct.BETA(1) + direct.NLIN());

  // The tables written anew (other values, a new key): the copy follows.
  Tables other;
  for (int n = 1; n <= NTAUGRD; ++n) {
    other.tab->ESCT1(2, n) *= 0.9;
    other.tab->ESCT2(2, n) *= 1.1;
    other.tab->ESCT3(2, n) *= 0.8;
    other.tab->ESCT5(2, n) *= 1.2;
    for (int m = 1; m <= NBETA; ++m) other.tab->ESCSELF(2, n, m) *= 0.7;
  }
  other.tab->key = new_escape_table_key();
  direct.tab = copied.tab = &other;
  run(2, "tables written anew");
  EXPECT_EQ(slice.made(), Tables::NTZ + 2);
  int moved = 0;
  for (int j = 1; j <= direct.NLIN(); ++j) moved += direct.BETA(j) != before[static_cast<std::size_t>(j - 1)];
  EXPECT_GT(moved, 20);  // the new tables show in most lines

  // Tables without a key are read in place, whatever was copied.
  for (int n = 1; n <= NTAUGRD; ++n)
    for (int m = 1; m <= NBETA; ++m) other.tab->ESCSELF(2, n, m) *= 0.5;
  other.tab->key = 0;
  run(2, "no key");
  EXPECT_EQ(slice.made(), Tables::NTZ + 2);
}

// Every writing of the escape tables takes a key of its own.
TEST(EscapeTableKey, every_writing_of_the_tables_takes_a_key_of_its_own) {
  Tables a;
  const std::uint64_t first = a.tab->key;
  EXPECT_NE(first, 0u);
  core::OutputChannel out;
  MUEINT(Tables::NTZ, a.d, OPTSEL{}, a.WB, *a.tab, out);
  EXPECT_NE(a.tab->key, 0u);
  EXPECT_NE(a.tab->key, first);
}

TEST(SweepKey, every_renewal_takes_a_key_of_its_own) {
  const std::uint64_t a = new_sweep_key(), b = new_sweep_key();
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, a);
}

// A slot's lines are worked in batches (their continuum terms, then their
// escape probabilities): a line of a slot of 150, in the first, a middle or
// the last, short batch, gets bit for bit what it gets as the only line of
// a slot, and the slot counts the strong lines its lines count alone.
TEST(SlotEscapeDriver, every_line_of_a_long_slot_escapes_as_it_does_alone) {
  constexpr int N = 150;
  std::vector<double> taus, nus;
  for (int j = 0; j < N; ++j) {
    taus.push_back(std::pow(10.0, -7.0 + 0.11 * j) * (j % 9 == 4 ? -1e-3 : 1.0));
    nus.push_back(1050.0 * std::pow(1.038, j));
  }
  // The line's strength against the continuum, over the overlap table's
  // grid, and a few strong lines.
  auto shape = [](Slot& s, int j, int from) {
    s.OPLIN(j) = std::pow(10.0, -4.0 + 0.07 * ((j + from) % 97));
    if ((j + from) % 7 == 3) s.TAUL(j) = 2e3;
  };
  auto fill = [](Slot& s) {
    set_dilution(s.hyd);
    for (int L = 1; L <= Tables::NTZ; ++L) {
      s.hyd.dilm(16, L) = 1.0;
      s.hyd.dilm(17, L) = 1.0;
      for (int i = 1; i <= Slot::NF; ++i) {
        const double x = 1.0 + 0.37 * std::sin(0.1 * i + L);
        s.C[0](L, i) = -0.2 * x;
        s.C[1](L, i) = 0.5 * x;
        s.C[2](L, i) = 0.4 * x;
        s.C[3](L, i) = 1.0 * x;
        s.S(L, i) = 2.0 * x;
        s.CHI(L, i) = 1e-6 * std::pow(10.0, 3.0 * (0.5 + 0.5 * std::sin(0.37 * i + L)));
      }
    }
  };
  EscapeSettings set;
  set.NJCT = 1;
  // The lines between the grid's columns, then narrowed to sampling
  // windows, where the strong ones take the neighbouring depth points.
  const Sampling smp;
  const SamplingWindows win = smp.windows();
  for (const SamplingWindows* w : {static_cast<const SamplingWindows*>(nullptr), &win}) {
    Slot all(taus, nus);
    for (int j = 1; j <= N; ++j) shape(all, j, 0);
    fill(all);
    const SweepContinuum cont{*all.fg, Slot::NF, 1, all.C, all.S, all.CHI};
    const int strong = all.run(2, true, &cont, intensity, true, set, nullptr, w);
    int strong_alone = 0;
    Slot one({taus[0]}, {nus[0]});
    fill(one);
    const SweepContinuum c1{*one.fg, Slot::NF, 1, one.C, one.S, one.CHI};
    for (int j = 1; j <= N; ++j) {
      one.tau = {taus[static_cast<std::size_t>(j - 1)]};
      one.nu = {nus[static_cast<std::size_t>(j - 1)]};
      one.set_lines(1.0);
      shape(one, 1, j - 1);
      strong_alone += one.run(2, true, &c1, intensity, true, set, nullptr, w);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(all.BETA(j)), std::bit_cast<std::uint64_t>(one.BETA(1))) << "line " << j;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(all.BETAC(j)), std::bit_cast<std::uint64_t>(one.BETAC(1))) << "line " << j;
    }
    EXPECT_EQ(strong, strong_alone);
    if (w) {
      EXPECT_GT(strong, 0);
    }
  }
}

}  // namespace
