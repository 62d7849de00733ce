// \brief The monochromatic continuum: the free-free Gaunt factor against
// the double Chebyshev series summed term by term and against the rational
// fit, the choice of the edge stages with their LTE populations, the
// free-free ions, and the opacity at one frequency worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "radtherm/continuum_opacity.hpp"
#include "atomic/hummer_gaunt_table.hpp"
#include "support/stops.hpp"

namespace {

using namespace radtherm;
using atomic::GFFTAB;

constexpr double CLIGHT = 2.997925e10;
constexpr double HCK = 1.4387521282682698;

double cheb(int n, double t) { return std::cos(n * std::acos(t)); }

// Hummer's series g = sum' sum' D(i,j) T_i(v) T_j(u) with the first term
// of each sum halved, u = (2 log10 gamma^2 + ...)/3 and v over frequency.
double hummer_series(double NU, double T, int Z) {
  const double A = 5.1983649 - std::log10(T);
  const double u = (2.0 * std::log10(static_cast<double>(Z)) + A) / 3.0;
  const double v = (std::log10(3.0397e-16 * NU) + A + 1.25) / 2.75;
  double g = 0.0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 11; ++j)
      g += (i == 0 ? 0.5 : 1.0) * (j == 0 ? 0.5 : 1.0) * GFFTAB[i][j] * cheb(i, v) * cheb(j, u);
  return g;
}

GAUNTFF cache_at(double T) {
  core::Array1<double> TT(NDMAX);
  TT.fill(T);
  GAUNTFF g;
  fill_gaunt_cache(TT, g);
  return g;
}

TEST(RadthermGaunt, chebyshev_fit_is_hummers_series_and_close_to_the_rational_fit) {
  for (double T : {8000.0, 20000.0, 50000.0})
    for (int Z : {1, 2, 4})
      for (double hnu_kT : {0.03, 0.3, 1.0, 3.0, 10.0}) {
        const double NU = hnu_kT * T / HCK * CLIGHT;
        const GAUNTFF g = cache_at(T);
        const double gff = GFF(NU, T, Z, 5, g);
        EXPECT_NEAR(gff, hummer_series(NU, T, Z), 2e-7) << T << " " << Z << " " << hnu_kT;
        // The rational fit holds its frequency dependence below 0.2 Z^2
        // microns^-1 fixed; above, the two fits agree.
        if (NU / 2.997929e14 / (Z * Z) >= 0.2) {
          EXPECT_NEAR(gff / GFREE(NU, T, Z), 1.0, 0.12) << T << " " << Z << " " << hnu_kT;
        }
      }
}

TEST(RadthermGaunt, outside_the_fit_the_rational_fit_is_used) {
  // A charge too high for the temperature; a frequency beyond the fit.
  const GAUNTFF cool = cache_at(1000.0);
  EXPECT_EQ(cool.Y0(8, 3), 100.0);
  EXPECT_EQ(GFF(1e15, 1000.0, 8, 3, cool), GFREE(1e15, 1000.0, 8.0));
  const GAUNTFF hot = cache_at(20000.0);
  EXPECT_NE(hot.Y0(1, 3), 100.0);
  EXPECT_EQ(GFF(1e20, 30000.0, 1, 3, hot), GFREE(1e20, 30000.0, 1.0));
  // The fallback uses the temperature of the call, the fit that of the cache.
  EXPECT_EQ(GFF(1e15, 25000.0, 1, 3, hot), GFF(1e15, 40000.0, 1, 3, hot));
}

// One element at one depth with ground populations of its stages.
struct Element {
  LevelPops pops;
  EDGETAB edges;
  IONIS ion;
  core::Array1<double> XNH{NDMAX}, ELNH{NDMAX}, T{NDMAX}, HCKT{NDMAX};

  Element(int K, std::vector<double> ground) {
    for (int J = 1; J <= static_cast<int>(ground.size()); ++J) {
      ion.NLEV(K, J) = 5;
      for (int l = 1; l <= 5; ++l) {
        pops.POP5(l, J) = ground[J - 1] / l;
        edges.FQ1(l, J) = 1e4 * J / l;
        edges.FQKT(l, J) = 1.1e4 * J / l;
        edges.SIG0(l, J) = 1e-18 * J;
        edges.GRAT(l, J) = 2.0 * l * l * 2.07e-16;
      }
    }
    XNH.fill(1e12);
    ELNH.fill(1.1);
    T.fill(20000.0);
    for (int L = 1; L <= NDMAX; ++L) HCKT(L) = HCK / T(L);
  }
  ContinuumDepth depth() const { return {XNH, ELNH, T, HCKT}; }
};

TEST(RadthermSelopa, most_and_second_most_populated_stages) {
  struct Case {
    int K;
    std::vector<double> ground;
    int first, second;
  };
  const Case cases[] = {
      {6, {1.0, 5.0, 3.0}, 2, 3},  {6, {0.0, 5.0, 5.0}, 2, 3},  {6, {4.0, 2.0, 0.0}, 1, 2},
      {1, {3.0, 0.0}, 1, 0},        {6, {0.0, 7.0, 0.0}, 2, 0},  // no second populated stage
  };
  for (const Case& c : cases) {
    Element el(c.K, c.ground);
    SELECT sel;
    core::OutputChannel out;
    const int JHIGH = static_cast<int>(c.ground.size());
    SELOPA({c.K, 1, JHIGH, el.pops, el.edges}, el.depth(), el.ion, sel, out);
    EXPECT_EQ(sel.JSEL1(c.K), c.first);
    EXPECT_EQ(sel.JSEL2(c.K), c.second);
    EXPECT_EQ(sel.SELCOUNT, c.second == 0 ? 1 : 2);
    const int j = c.first;
    for (int l = 1; l <= NEDGL; ++l) {
      EXPECT_EQ(sel.POPSEL(l, 1, 1), el.pops.POP5(l, j));
      EXPECT_EQ(sel.SELFQ(l, 1), el.edges.FQKT(l, j));
      // Saha-Boltzmann from the next stage's ground population.
      const double saha = el.pops.POP5(1, j + 1) * 2.0 * l * l * 2.07e-16 * 1.1e12 *
                          std::exp(HCK * 1e4 * j / l / 20000.0) / std::pow(20000.0, 1.5);
      EXPECT_NEAR(sel.POPLTE(l, 1, 1), saha, 1e-12 * saha);
    }
  }
}

TEST(RadthermSelopa, later_depths_keep_the_stages_and_stop_when_one_is_empty) {
  Element el(6, {1.0, 5.0, 3.0});
  SELECT sel;
  core::OutputChannel out;
  SELOPA({6, 1, 3, el.pops, el.edges}, el.depth(), el.ion, sel, out);
  // At depth 2 stage 3 holds the most, but the choice of depth 1 holds.
  Element deeper(6, {1.0, 2.0, 9.0});
  sel.SELCOUNT = 0;
  SELOPA({6, 2, 3, deeper.pops, el.edges}, deeper.depth(), deeper.ion, sel, out);
  EXPECT_EQ(sel.POPSEL(1, 1, 2), 2.0);
  EXPECT_EQ(sel.POPSEL(1, 2, 2), 9.0);
  Element empty(6, {1.0, 0.0, 9.0});
  sel.SELCOUNT = 0;
  EXPECT_EQ(testsupport::stop_text([&] {
              SELOPA({6, 3, 3, empty.pops, el.edges}, empty.depth(), empty.ion, sel, out);
            }),
            "DIFFERENT IONISATION STAGES IN T");
  // No more than 17 entries.
  sel.SELCOUNT = NSELMAX;
  SELOPA({7, 1, 3, el.pops, el.edges}, el.depth(), el.ion, sel, out);
  EXPECT_EQ(sel.SELCOUNT, NSELMAX);
}

TEST(RadthermOccff, ions_of_the_treated_stages_and_the_one_above) {
  FREEFREE ff;
  core::Array1<double> FRACST(NSTG1);
  for (int J = 1; J <= NSTG1; ++J) FRACST(J) = 0.1 * J;
  OCCFF(4, FRACST, 1e10, 1, 2, ff);  // neutral stage left out
  OCCFF(4, FRACST, 1e10, 3, 5, ff);
  ASSERT_EQ(ff.NION(4), 6);
  const int stage[] = {2, 3, 3, 4, 5, 6};
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(ff.FFION(k, 4), stage[k - 1]);
    EXPECT_DOUBLE_EQ(ff.FFPOP(k, 4), 0.1 * stage[k - 1] * 1e10);
  }
}

TEST(RadthermOpacity, one_edge_and_one_free_free_ion_by_hand) {
  // Grid: just below the edge, at it, and above it.
  const double EDGE = 20000.0;
  EDGELIST e;
  e.NEDGE = 1;
  e.EDGE(1) = EDGE;
  e.SIG0(1) = 2e-18;
  e.ALPHA(1) = 0.5;
  e.S(1) = 2.0;
  FREQGRID g;
  g.NF = 3;
  const double nu[] = {19999.9, 20000.0, 30000.0};
  const int ipos[] = {0, 1, 1};
  for (int i = 1; i <= 3; ++i) {
    g.FR(i) = nu[i - 1];
    g.IPOS(i) = ipos[i - 1];
  }
  FREEFREE ff;
  const double T = 15000.0, XNH = 1e13, ELNH = 1.05;
  for (int ND = 1; ND <= NDMAX; ++ND) {
    ff.NION(ND) = 1;
    ff.FFION(1, ND) = 3;  // charge 2
    ff.FFPOP(1, ND) = 1e11;
    e.NPOP(1, ND) = 1e4;
    e.NSTAR(1, ND) = ND == 1 ? 1e4 : 3e4;  // LTE at depth 1 only
  }
  core::Array1<double> X(NDMAX), EL(NDMAX), TT(NDMAX), H(NDMAX);
  X.fill(XNH);
  EL.fill(ELNH);
  TT.fill(T);
  H.fill(HCK / T);
  const GAUNTFF gaunt = cache_at(T);
  const double RSTAR = 7e11;
  MonoOpacity op;
  for (int IF = 1; IF <= 3; ++IF) {
    OPACITY(IF, e, g, ff, {X, EL, TT, H}, RSTAR, CLIGHT, gaunt, op);
    const double v = nu[IF - 1];
    const double E = std::exp(-HCK * v / T);
    const double kff = 1.371e-23 * XNH * ELNH / std::sqrt(T) * 4.0 * GFF(CLIGHT * v, T, 2, 1, gaunt) * 1e11 /
                       (v * v * v);
    const double x = EDGE / v;
    const double sig = IF == 1 ? 0.0 : 2e-18 * (0.5 * x * x + 0.5 * x * x * x);
    if (IF == 2) {
      EXPECT_DOUBLE_EQ(sig, 2e-18);  // at the edge: the threshold value
    }
    const double want1 = (sig * 1e4 + kff) * (1.0 - E);  // LTE
    const double want2 = sig * (1e4 - E * 3e4) + kff * (1.0 - E);
    EXPECT_NEAR(op.KABS(1), want1, 1e-12 * std::abs(want1)) << IF;
    EXPECT_NEAR(op.KABS(2), want2, 1e-12 * std::abs(want2)) << IF;
    EXPECT_DOUBLE_EQ(op.ESCAT(1), 6.65e-25 * XNH * ELNH);
    EXPECT_DOUBLE_EQ(op.CHINU(1), RSTAR * (op.KABS(1) + op.ESCAT(1)));
  }
}

}  // namespace
