// \brief The continuum opacity: the free-free Gaunt factor against Hummer's
// double Chebyshev series and its physical limits, a pure-hydrogen gas in LTE
// against a direct evaluation (bound-free, Thomson scattering, Kirchhoff's
// law, the Planck derivative), the blocking terms, and one result whatever
// the number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "atomic/free_free_gaunt.hpp"
#include "atomic/hummer_gaunt_table.hpp"
#include "core/parallel.hpp"
#include "numerics/vector_lanes.hpp"
#include "nlterun/grid/continuum_fixture.hpp"
#include "nlterun/grid/continuum_opacity.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;
using namespace gridtest;

// Hummer's fit summed term by term: g = sum' sum' D(i,j) T_i(v) T_j(t), the
// first term of each sum halved, t = log10(gamma^2)/3, v = (log10 u +
// 1.25)/2.75, for charge 1.
double hummer_series(double lg2, double lu) {
  const auto T = [](int n, double x) { return std::cos(n * std::acos(x)); };
  double g = 0.0;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 11; ++j)
      g += (i == 0 ? 0.5 : 1.0) * (j == 0 ? 0.5 : 1.0) * atomic::GFFTAB[i][j] * T(i, (lu + 1.25) / 2.75) * T(j, lg2 / 3.0);
  return g;
}

// The Gaunt factor of the opacity at log10 gamma^2 and log10 u (charge 1).
double gaunt_at(double lg2, double lu) {
  const double T = 157887.5 / std::pow(10.0, lg2);
  const double X = std::pow(10.0, lu) * K * T / H;
  const atomic::GauntFit f = atomic::GFFINIT(1.0, T);
  return GFF(X, T, 1.0, f.Y0, f.GCOEF);
}

TEST(FreeFreeGaunt, follows_hummers_published_fit_and_its_limits) {
  for (double lg2 : {-2.9, -1.5, 0.0, 1.5, 2.9})
    for (double lu : {-3.9, -2.0, -1.0, 0.0, 1.0, 1.4})
      EXPECT_NEAR(gaunt_at(lg2, lu) / hummer_series(lg2, lu), 1.0, 1e-4) << lg2 << " " << lu;
  // Hot gas (gamma^2 = 1e-3) at low frequency: Born's g = (sqrt 3/pi) e^(u/2) K_0(u/2).
  const struct {
    double lu, born;
  } born[] = {{-4.0, 5.524271458}, {-2.0, 3.000016603}, {-1.0, 1.804997999}};
  for (const auto& b : born) EXPECT_NEAR(gaunt_at(-2.9, b.lu) / b.born, 1.0, 0.02) << b.lu;
  // Cold gas (gamma^2 = 1e3) near u = 1: Kramers' classical value 1.
  for (double lu : {0.0, 1.0}) EXPECT_NEAR(gaunt_at(2.9, lu), 1.0, 0.06) << lu;
}

TEST(FreeFreeGaunt, frequency_series_is_the_chebyshev_identity_not_the_printed_seventh_polynomial) {
  const std::array<double, 8> c = {0.3, -0.2, 0.15, 0.1, -0.05, 0.04, 0.02, 0.5};
  for (double y : {-1.9, -0.7, 0.0, 1.0, 1.6}) {
    double g = c[0];
    for (int n = 1; n <= 7; ++n) g += c[n] * 2.0 * std::cos(n * std::acos(y / 2.0));
    EXPECT_NEAR(atomic::hummer_frequency_series(c.data(), y), g, 1e-13) << y;
  }
  // At y = 1 the printed y^7 - 8y^5 + 18y^3 - 9y would give 2, the identity 1.
  std::array<double, 8> c7{};
  c7[7] = 1.0;
  EXPECT_NEAR(atomic::hummer_frequency_series(c7.data(), 1.0), 1.0, 1e-14);
}

TEST(FreeFreeGaunt, branches_outside_the_fit) {
  const double T = 20000.0;
  const atomic::GauntFit f = atomic::GFFINIT(1.0, T);
  ASSERT_TRUE(atomic::inside_fit(f));
  // Below the fit's frequencies and under 5e12 Hz: the classical logarithm.
  const double low = 1e9;
  EXPECT_DOUBLE_EQ(GFF(low, T, 1.0, f.Y0, f.GCOEF), 9.77 + 1.26 * std::log10(std::pow(T, 1.5) / low));
  // Above the fit: the rational fit; a temperature outside the fit: the same.
  EXPECT_EQ(GFF(1e18, T, 1.0, f.Y0, f.GCOEF), atomic::GFREE(1e18, T, 1.0));
  EXPECT_EQ(GFF(1e15, 1000.0, 8.0, 100.0, f.GCOEF), atomic::GFREE(1e15, 1000.0, 8.0));
}

// The blocks the continuum opacity reads and fills, and one call of it.
struct OpacityBuffers {
  std::unique_ptr<GridBlocks> grid = std::make_unique<GridBlocks>();
  Options opt;
  IterationFlags flags;
  TDEPTH td;
  STARCON sc;
  std::unique_ptr<DEPCON> dc = std::make_unique<DEPCON>();
  FreeFreeList ff;
  core::Array2<double> XJ2{NFMAX, NDMAX};
  std::unique_ptr<ContinuumOpacity> res = std::make_unique<ContinuumOpacity>();
  core::Array1<double> RSUMI{NDMAX}, RSUMD{NDMAX}, HEAT{NDMAX}, COOL{NDMAX}, DHEAT{NDMAX}, DCOOL{NDMAX};
  double RSUMSN = 0.0;
  double RSTAR;
  core::OutputChannel out;

  explicit OpacityBuffers(double rstar) : RSTAR(rstar) {}
  void call(const OpacityControl& ctl) {
    OpacityInputs in{grid->freqgrid, grid->fgridout, grid->gridlab, grid->comlb4, grid->edges, ff,
                     grid->depthgrid, td.T, sc.HCKT, *dc, XJ2};
    OPACITY(in, ctl, grid->opacity, *res, {RSUMI, RSUMD, RSUMSN}, {HEAT, COOL, DHEAT, DCOOL}, out);
  }
};

// The opacity of a hydrogen gas on the grid of its edges.
struct HydrogenOpacity : OpacityBuffers {
  HydrogenGas gas;

  explicit HydrogenOpacity(HydrogenGas g = {{8000.0, 15000.0, 30000.0}, {1e13, 1e11, 1e9}})
      : OpacityBuffers(7e11), gas(std::move(g)) {
    build_grid(gas, *grid, out);
    gas.depth_factors(td, sc, *dc);
    ff.NFF = 1;
    ff.FFZ(1) = 2;  // the proton enters with its stage number, charge 1
    ff.FFEL(1) = 1;
    for (int L = 1; L <= gas.NTZ(); ++L) {
      ff.FFW(L, 1) = gas.ne[L - 1];
      grid->depthgrid.FFF(L) = 1.371e-23 * gas.ne[L - 1] / std::sqrt(gas.T[L - 1]);
      grid->depthgrid.OPAES(L) = 6.65e-25 * gas.ne[L - 1];
    }
    opt.optsel.OPTBL1 = false;
  }

  void run(std::function<double(double)> EMINT = {}) {
    OpacityControl ctl{opt.modopt, flags, opt.optsel, opt.blksamp, gas.NTZ(), 2, 1, 1, RSTAR, 0.0, EMINT, {}, {}};
    ctl.NITC = 1;
    call(ctl);
  }
};

TEST(ContinuumOpacity, pure_hydrogen_in_lte_against_a_direct_evaluation) {
  HydrogenOpacity h;
  h.run();
  const FREQGRID& fg = h.grid->freqgrid;
  ASSERT_GT(fg.NF, 250);
  for (int L = 1; L <= h.gas.NTZ(); ++L) {
    const double t = h.gas.T[L - 1], ne = h.gas.ne[L - 1];
    for (int i = 1; i <= fg.NF; ++i) {
      const double nu = fg.FREQ(i);
      const double x = C2 / t * nu;
      const double stim = -std::expm1(-x);
      double kbf = 0.0;
      for (int n = 1; n <= 5; ++n) kbf += h.gas.population(n, L) * HydrogenGas::kramers(n, nu);
      kbf *= stim;
      const double X = nu * 2.997925e10;
      // Free-free on protons (charge 1), e.g. Rybicki & Lightman (1979), eq. 5.18b.
      const double g = GFF(X, t, 1.0, h.grid->opacity.GFFX(L, 1), h.grid->opacity.GFFC(L, 1));
      const double kff = 3.692e8 * g * ne * ne / (std::sqrt(t) * X * X * X) * stim;
      const double kapc = h.res->KAPC(L, i);
      ASSERT_NEAR(kapc / (kbf + kff), 1.0, 1e-3) << L << " " << nu;
      // Thomson scattering: n_e sigma_T, the rest of the extinction.
      const double es = h.res->SCAF(L, i) * h.res->OPAF(L, i) / h.RSTAR;
      ASSERT_NEAR(es / (ne * SIGMA_T), 1.0, 1e-3);
      ASSERT_NEAR(h.res->OPAF(L, i) / h.RSTAR - es, kapc, 1e-9 * h.res->OPAF(L, i) / h.RSTAR);
      // Kirchhoff: emissivity over true absorption is the Planck function
      // (where it has not underflowed).
      if (x < 600.0) {
        ASSERT_NEAR(h.res->ETAF(L, i) / (h.RSTAR * kapc) / planck(nu, x), 1.0, 1e-4) << L << " " << nu;
      }
    }
  }
}

// The free-free list's entries add as the ions they stand for, whatever
// their number and order: the protons split over two entries on either
// side of an ion of charge 2 (stage 3, at a tenth of the electron density),
// against the direct evaluation of Z^2 g_ff(Z) n_ion n_e summed over the
// charges; a lost, doubled or misplaced entry moves the free-free opacity,
// which dominates the low frequencies, by 10 % or more.
TEST(ContinuumOpacity, free_free_entries_of_one_charge_add_as_one_ion) {
  struct Entry {
    int stage;
    double share;  // of the electron density
  };
  const std::vector<std::vector<Entry>> lists = {
      {{2, 1.0}}, {{2, 0.3}, {3, 0.1}, {2, 0.7}}, {{3, 0.04}, {2, 1.0}, {3, 0.06}}};
  for (const auto& list : lists) {
    HydrogenOpacity h;
    h.ff.NFF = static_cast<int>(list.size());
    for (int i = 1; i <= h.ff.NFF; ++i) {
      h.ff.FFZ(i) = list[i - 1].stage;
      h.ff.FFEL(i) = 1;
      for (int L = 1; L <= h.gas.NTZ(); ++L) h.ff.FFW(L, i) = list[i - 1].share * h.gas.ne[L - 1];
    }
    h.run();
    const FREQGRID& fg = h.grid->freqgrid;
    for (int L = 1; L <= h.gas.NTZ(); ++L) {
      const double t = h.gas.T[L - 1], ne = h.gas.ne[L - 1];
      for (int i = 1; i <= fg.NF; ++i) {
        const double nu = fg.FREQ(i);
        const double stim = -std::expm1(-C2 / t * nu);
        double kbf = 0.0;
        for (int n = 1; n <= 5; ++n) kbf += h.gas.population(n, L) * HydrogenGas::kramers(n, nu);
        const double X = nu * 2.997925e10;
        double zsum = 0.0;  // sum of Z^2 g_ff n_ion over the ions, per n_e
        for (const Entry& e : list) {
          const int Z = e.stage - 1;
          zsum += Z * Z * GFF(X, t, Z, h.grid->opacity.GFFX(L, Z), h.grid->opacity.GFFC(L, Z)) * e.share;
        }
        const double kff = 3.692e8 * zsum * ne * ne / (std::sqrt(t) * X * X * X) * stim;
        ASSERT_NEAR(h.res->KAPC(L, i) / (kbf * stim + kff), 1.0, 1e-3) << list.size() << " " << L << " " << nu;
      }
    }
  }
}

TEST(ContinuumOpacity, weighted_planck_derivative_sums_to_that_of_sigma_t4_over_pi) {
  HydrogenOpacity h;
  h.run();
  for (int L = 1; L <= h.gas.NTZ(); ++L) {
    const double t = h.gas.T[L - 1];
    EXPECT_NEAR(h.RSUMD(L) / (4.0 * SIGMA_SB * t * t * t / std::numbers::pi), 1.0, 1e-3) << t;
  }
}

TEST(ContinuumOpacity, blocking_estimate_adds_partly_thermal_scattering) {
  HydrogenOpacity h;
  h.opt.optsel.OPTBL1 = true;
  h.grid->depthgrid.FBL1 = 0.5;
  h.opt.blksamp.WAVRED = 1e5;
  // A weak input flux: the Planck function at the innermost point exceeds
  // it wherever the gas scatters mostly.
  h.run([](double WL) { return 1e-3 * EDDPLA(WL, 8000.0); });
  const auto& r = *h.res;
  int blocked = 0;
  for (int i = 1; i <= h.grid->freqgrid.NF; ++i) {
    const double Q = r.CHIC(1, i) - r.OPAF(1, i);
    const double nu = h.grid->freqgrid.FREQ(i);
    if (nu <= h.grid->freqgrid.FRQLIM(1) || 1e8 / nu >= 1e5) {
      EXPECT_EQ(Q, 0.0) << i;
      continue;
    }
    EXPECT_NEAR(Q, h.grid->opacity.FBLOCK(i) * h.grid->depthgrid.OPAES(1) * h.RSTAR, 1e-12 * r.CHIC(1, i));
    if (Q > 0.0 && C2 / 8000.0 * nu < 600.0) {
      ++blocked;
      // The added emissivity is at most the Planck function times the added extinction.
      EXPECT_LE((r.ETAC(1, i) - r.ETAF(1, i)) / Q, planck(nu, C2 / 8000.0 * nu) * (1 + 1e-4));
    }
  }
  EXPECT_GT(blocked, 0);
  // Without the input flux the estimate cannot be formed.
  HydrogenOpacity none;
  none.opt.optsel.OPTBL1 = true;
  none.opt.blksamp.WAVRED = 1e5;
  EXPECT_EQ(testsupport::stop_of([&] { none.run(); }).stop_text(), "OPACITY: INPUT FLUX MISSING");
  // An input flux that is zero (a star's Wien tail underflowed, here at
  // every wavelength) has nothing to block: no opacity is added and the
  // Planck ratio, 0/0 where the local Planck function underflows too, is
  // not formed.
  HydrogenOpacity dark;
  dark.opt.optsel.OPTBL1 = true;
  dark.grid->depthgrid.FBL1 = 0.5;
  dark.opt.blksamp.WAVRED = 1e5;
  dark.run([](double) { return 0.0; });
  for (int i = 1; i <= dark.grid->freqgrid.NF; ++i) {
    EXPECT_EQ(dark.grid->opacity.FBLOCK(i), 0.0) << i;
    for (int L = 1; L <= dark.gas.NTZ(); ++L) EXPECT_EQ(dark.res->CHIC(L, i), dark.res->OPAF(L, i)) << i << " " << L;
  }
}

// The sampled lines over the middle third of the grid, and the first-pass
// estimate redward of the middle of the grid: each range holds frequencies
// with and without the other's terms.
struct BlockedHydrogen : HydrogenOpacity {
  int NF = 0, first = 0, last = 0;
  double wavred = 0.0;
  BlockedHydrogen() {
    NF = grid->freqgrid.NF;
    first = NF / 3, last = 2 * NF / 3;
    flags.BLKON = true;
    grid->comlb4.NSFIRST = first;
    grid->comlb4.NSLAST = last;
    for (int i = first; i <= last; ++i)
      for (int L = 1; L <= gas.NTZ(); ++L) {
        grid->comlb4.CHILB(L, i) = 1e-12 * i * L;
        grid->comlb4.ETALB(L, i) = 1e-30 * i;
      }
    opt.optsel.OPTBL1 = true;
    grid->depthgrid.FBL1 = 0.5;
    wavred = 1e8 / grid->freqgrid.FREQ(NF / 2);
    opt.blksamp.WAVRED = wavred;
  }
  void run_weak_flux() { run([](double WL) { return 1e-3 * EDDPLA(WL, 8000.0); }); }
};

TEST(ContinuumOpacity, sampled_lines_and_blocking_estimate_are_each_added_once_at_every_frequency) {
  // The line opacity is added once wherever the lines were sampled, the
  // estimate's scattering once wherever it applies: at each frequency the
  // extinction is the continuum's, plus the estimate's Q, plus RSTAR
  // CHILB; the scattering fraction is worked out from that sum; the Planck
  // derivative is weighted once, as without any blocking.
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const int before = core::set_parallel_threads(threads);
    BlockedHydrogen b;
    b.run_weak_flux();
    HydrogenOpacity plain;
    plain.run();
    core::set_parallel_threads(before);
    const auto& r = *b.res;
    const double F = b.RSTAR;
    int both = 0, lines_only = 0, estimate_only = 0;
    for (int i = 1; i <= b.NF; ++i) {
      const double nu = b.grid->freqgrid.FREQ(i);
      const bool estimate = nu > b.grid->freqgrid.FRQLIM(1) && 1e8 / nu < b.wavred;
      const bool lines = i >= b.first && i <= b.last;
      both += estimate && lines;
      lines_only += lines && !estimate;
      estimate_only += estimate && !lines;
      for (int L = 1; L <= b.gas.NTZ(); ++L) {
        const double OPAES = b.grid->depthgrid.OPAES(L);
        const double Q = estimate ? b.grid->opacity.FBLOCK(i) * OPAES * F : 0.0;
        const double chi = r.OPAF(L, i) + Q + (lines ? F * b.grid->comlb4.CHILB(L, i) : 0.0);
        EXPECT_NEAR(r.CHIC(L, i), chi, 1e-13 * chi) << i << " " << L;
        if (lines) {
          EXPECT_DOUBLE_EQ(r.SCATC(L, i), F * OPAES / r.CHIC(L, i)) << i << " " << L;
        }
        if (!estimate && !lines) {
          EXPECT_EQ(r.CHIC(L, i), r.OPAF(L, i)) << i << " " << L;
        }
        EXPECT_EQ(r.DBDT(L, i), plain.res->DBDT(L, i)) << i << " " << L;
      }
    }
    EXPECT_GT(both, 0);
    EXPECT_GT(lines_only, 0);
    EXPECT_GT(estimate_only, 0);
  }
}

TEST(ContinuumOpacity, stops_of_the_blocking_terms_come_in_the_serial_order) {
  // A sampled line opacity that is not a number leaves no scattering
  // fraction. Two such frequencies outside the estimate: the lower one
  // stops the run. With the estimate's input flux missing as well, the
  // estimate's stop comes first, as the steps run in that order.
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const int before = core::set_parallel_threads(threads);
    BlockedHydrogen b;
    const int lo = b.first + 1, hi = b.first + 3;
    for (const int i : {lo, hi}) {
      ASSERT_FALSE(1e8 / b.grid->freqgrid.FREQ(i) < b.wavred) << "frequency " << i << " lies inside the estimate";
      b.grid->comlb4.CHILB(2, i) = std::numeric_limits<double>::quiet_NaN();
    }
    const core::Stop s = testsupport::stop_of([&] { b.run_weak_flux(); });
    EXPECT_EQ(s.stop_text(), "OPACITY: SCATTERING FRACTION NOT FINITE");
    ASSERT_FALSE(s.reason_lines().empty());
    const std::string& reason = s.reason_lines()[0];
    const std::size_t at = reason.find("FREQUENCY");
    ASSERT_NE(at, std::string::npos) << reason;
    EXPECT_EQ(std::stoi(reason.substr(at + 9)), lo) << reason;

    BlockedHydrogen no_flux;
    no_flux.grid->comlb4.CHILB(2, lo) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(testsupport::stop_of([&] { no_flux.run(); }).stop_text(), "OPACITY: INPUT FLUX MISSING");
    core::set_parallel_threads(before);
  }
}

TEST(ContinuumOpacity, result_is_the_same_on_one_thread_and_on_several) {
  HydrogenOpacity one, many;
  one.flags.TCCALL = many.flags.TCCALL = true;
  for (int i = 1; i <= NFMAX; ++i)
    for (int L = 1; L <= 3; ++L) one.XJ2(i, L) = many.XJ2(i, L) = 1e-6 / i;
  const int before = core::set_parallel_threads(1);
  one.run();
  core::set_parallel_threads(4);
  many.run();
  core::set_parallel_threads(before);
  const int NF = one.grid->freqgrid.NF;
  for (int i = 1; i <= NF; ++i)
    for (int L = 1; L <= 3; ++L) {
      ASSERT_EQ(one.res->CHIC(L, i), many.res->CHIC(L, i));
      ASSERT_EQ(one.res->DSDT(L, i), many.res->DSDT(L, i));
    }
  for (int L = 1; L <= 3; ++L) {
    EXPECT_EQ(one.RSUMI(L), many.RSUMI(L));
    EXPECT_EQ(one.HEAT(L), many.HEAT(L));
    EXPECT_EQ(one.DCOOL(L), many.DCOOL(L));
    EXPECT_GT(one.COOL(L), 0.0);
  }
}

}  // namespace

namespace {

// One ion with an 80 eV edge (Mg III) in the cold neutral zone of a nebula:
// n_e = 100 cm^-3, the next stage's ground population N_+ and the level's
// population given, Seaton's law with beta = 1.4, s = 2.5. Its LTE
// population n_l* = SAHG n_e T^-1.5 exp(hc nu0/kT) N_+ overflows below
// 1310 K, as the level selection forms it.
struct ColdEdge : OpacityBuffers {
  static constexpr double nu0 = 646400.0, alpha0 = 2.5e-18, beta = 1.4, s = 2.5;
  static constexpr double SAHG = 1.035e-16, ne = 100.0, Nup = 1e-3;
  std::vector<double> T;
  std::vector<double> nu{nu0, 1.001 * nu0, 1.01 * nu0, 1.05 * nu0};

  int NTZ() const { return static_cast<int>(T.size()); }
  // n_l* exp(-hc nu/kT), from the Saha factor and the Boltzmann factor of
  // nu relative to the threshold.
  double stimulated(int L, double v) const {
    const double t = T[L - 1];
    return SAHG * ne * std::pow(t, -1.5) * Nup * std::exp(-C2 / t * (v - nu0));
  }
  double sigma(double v) const {
    return alpha0 * (beta * std::pow(v / nu0, -s) + (1.0 - beta) * std::pow(v / nu0, -1.0 - s));
  }
  double level(int L) const { return 5.0 * stimulated(L, nu0); }

  explicit ColdEdge(std::vector<double> temps) : OpacityBuffers(1e16), T(std::move(temps)) {
    SlotEdges slots;
    slots.NSLOT = {1, 0};
    slots.IONSYM(1) = "MG";
    slots.IONSLT(1) = 1;
    slots.NLEVSL(1) = 0;
    slots.EDGFRQ(1, 1) = nu0;
    slots.EDGALF(1, 1) = alpha0;
    slots.EDGBET(1, 1) = beta;
    slots.EDGS(1, 1) = s;
    for (int L = 1; L <= NTZ(); ++L) {
      const double t = T[L - 1];
      td.T(L) = t;
      sc.HCKT(L) = C2 / t;
      dc->HCKT2(L) = C2 / (t * t);
      dc->T15(L) = 1.5 / t;
      dc->RKT2(L) = 7.242702976750924e15 / (t * t);
      slots.EDGOCC(L, 1, 1) = level(L);
      slots.EDGLTE(L, 1, 1) = SAHG * ne * std::exp(sc.HCKT(L) * nu0) / (t * std::sqrt(t)) * Nup;
      slots.EDGLNL(L, 1, 1) = edge_lte_log(SAHG, ne, t, sc.HCKT(L), nu0, Nup);
      grid->depthgrid.OPAES(L) = 6.65e-25 * ne;
    }
    ORDER(2, 1, 0, 10, {false, false, false, false}, false, NTZ(), slots, grid->edges);
    FREQGRID& fg = grid->freqgrid;
    fg.NF = static_cast<int>(nu.size());
    for (int i = 1; i <= fg.NF; ++i) {
      fg.FREQ(i) = nu[i - 1];
      grid->fgridout.BNU3(i) = 3.9729677e-16 * std::pow(nu[i - 1], 3);
      grid->fgridout.WFREQ(i) = 1.0;
      grid->gridlab.NEFREQ(i) = 1;
    }
    opt.optsel.OPTBL1 = false;
  }

  void run() { call({opt.modopt, flags, opt.optsel, opt.blksamp, NTZ(), 2, 5, 1, RSTAR, 0.0, {}, {}, {}}); }
};

TEST(ContinuumOpacity, cold_edge_takes_its_lte_population_and_stimulated_emission_as_one_factor) {
  // 1400 K: n_l* still a double (1e+266); 1300 and 1200 K: it overflows,
  // while n_l* exp(-hc nu/kT) is of order 1e-25 cm^-3.
  ColdEdge g({1400.0, 1300.0, 1200.0});
  EXPECT_TRUE(std::isfinite(g.grid->edges.EDLTE(1, 1)));
  EXPECT_FALSE(std::isfinite(g.grid->edges.EDLTE(2, 1)));
  EXPECT_FALSE(std::isfinite(g.grid->edges.EDLTE(3, 1)));
  EXPECT_NEAR(g.grid->edges.EDBDEP(1), g.level(1) / g.grid->edges.EDLTE(1, 1), 1e-12 * g.grid->edges.EDBDEP(1));
  g.run();
  for (int L = 1; L <= g.NTZ(); ++L)
    for (int i = 1; i <= g.grid->freqgrid.NF; ++i) {
      const double v = g.nu[i - 1], sig = g.sigma(v), B3 = g.grid->fgridout.BNU3(i);
      const double eta = g.RSTAR * B3 * sig * g.stimulated(L, v);
      const double kappa = sig * (g.level(L) - g.stimulated(L, v));
      const double chi = g.RSTAR * (g.grid->depthgrid.OPAES(L) + kappa);
      const auto& r = *g.res;
      ASSERT_TRUE(std::isfinite(r.ETAC(L, i)) && std::isfinite(r.CHIC(L, i))) << "T " << g.T[L - 1];
      EXPECT_GT(eta, 1e-60);
      EXPECT_NEAR(r.ETAC(L, i) / eta, 1.0, 1e-11) << "T " << g.T[L - 1] << " nu " << v;
      EXPECT_NEAR(r.KAPC(L, i) / kappa, 1.0, 1e-11) << "T " << g.T[L - 1] << " nu " << v;
      EXPECT_NEAR(r.CHIC(L, i) / chi, 1.0, 1e-13) << "T " << g.T[L - 1] << " nu " << v;
      EXPECT_TRUE(std::isfinite(r.DSDT(L, i)) && std::isfinite(r.DBDT(L, i)));
    }
}

// Whether two sweeps' absorption, emission and source-function
// derivative agree bit for bit at every frequency and depth.
bool same_opacities(const ContinuumOpacity& a, const ContinuumOpacity& b, int NF, int NTZ) {
  using Field = core::Array2<double> ContinuumOpacity::*;
  for (int i = 1; i <= NF; ++i)
    for (int L = 1; L <= NTZ; ++L)
      for (Field q : {&ContinuumOpacity::KAPC, &ContinuumOpacity::ETAC, &ContinuumOpacity::DSDT})
        if (std::memcmp(&(a.*q)(L, i), &(b.*q)(L, i), sizeof(double)) != 0) return false;
  return true;
}

}  // namespace

// The edge cross-sections kept from sweep to sweep: a second sweep on the
// same grid gives the first one's opacities bit for bit, and after an edge's
// Seaton exponent changes the opacities are those of a fresh computation
// with the new exponent, not the kept ones.
TEST(ContinuumOpacity, kept_edge_cross_sections_are_renewed_when_an_edge_changes) {
  HydrogenOpacity h;
  h.run();
  auto same = [&](const ContinuumOpacity& a, const ContinuumOpacity& b) {
    return same_opacities(a, b, h.grid->freqgrid.NF, h.gas.NTZ());
  };
  auto first = std::make_unique<ContinuumOpacity>(*h.res);
  h.run();
  EXPECT_TRUE(same(*first, *h.res));

  HydrogenOpacity fresh;
  for (HydrogenOpacity* o : {&h, &fresh}) o->grid->edges.EDS(1) += 1.0;
  h.run();
  fresh.run();
  EXPECT_TRUE(same(*fresh.res, *h.res));
  EXPECT_FALSE(same(*first, *h.res));
}

// The edges' sums run over the depth points in vector lanes, four wide with
// AVX2, two without: on a gas of eleven depth points (whole lane sets and a
// remainder) from 40000 to 3500 K, the opacities must agree to the last bit
// either way (no product fused into a sum in either build).
TEST(ContinuumOpacity, avx2_and_sse2_lanes_give_the_same_opacities) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  const HydrogenGas gas{{40000.0, 30000.0, 22000.0, 16000.0, 12000.0, 9000.0, 7000.0, 6000.0, 5000.0, 4000.0, 3500.0},
                        {1e14, 5e13, 2e13, 1e13, 5e12, 2e12, 1e12, 5e11, 2e11, 1e11, 5e10}};
  const bool before = numerics::wide_vectors();
  numerics::set_wide_vectors(false);
  HydrogenOpacity narrow(gas);
  narrow.run();
  numerics::set_wide_vectors(true);
  HydrogenOpacity wide(gas);
  wide.run();
  numerics::set_wide_vectors(before);
  EXPECT_TRUE(same_opacities(*narrow.res, *wide.res, wide.grid->freqgrid.NF, gas.NTZ()));
}

// The Boltzmann factors and Gaunt factors kept from sweep to sweep: after
// each change of what they depend on (a temperature with its Boltzmann
// exponent, the exponent alone, the temperature alone, the offset or a
// coefficient of a depth point's Gaunt fit, a new charge in the free-free list, a frequency of the grid)
// the opacities differ from the first sweep's and equal, bit for bit,
// those computed with the kept factors dropped.
TEST(ContinuumOpacity, kept_thermal_factors_are_renewed_when_what_they_depend_on_changes) {
  struct Change {
    const char* what;
    bool renew_gaunt;  // the sweep renews Hummer's fit (the first iteration)
    std::function<void(HydrogenOpacity&)> apply;
  };
  const std::vector<Change> changes = {
      {"temperature and exponent", true,
       [](HydrogenOpacity& h) {
         h.gas.T[1] = 16000.0;
         h.gas.depth_factors(h.td, h.sc, *h.dc);
       }},
      {"exponent alone", true, [](HydrogenOpacity& h) { h.sc.HCKT(2) *= 1.01; }},
      {"temperature alone", false, [](HydrogenOpacity& h) { h.td.T(2) *= 1.01; }},
      {"offset of the Gaunt fit", false, [](HydrogenOpacity& h) { h.grid->opacity.GFFX(2, 1) += 0.01; }},
      {"coefficient of the Gaunt fit", false, [](HydrogenOpacity& h) { h.grid->opacity.GFFC(2, 1)[3] *= 1.01; }},
      {"new charge", true,
       [](HydrogenOpacity& h) {
         h.ff.NFF = 2;
         h.ff.FFZ(2) = 3;
         for (int L = 1; L <= h.gas.NTZ(); ++L) h.ff.FFW(L, 2) = 0.1 * h.gas.ne[L - 1];
       }},
      {"frequency", true, [](HydrogenOpacity& h) { h.grid->freqgrid.FREQ(h.grid->freqgrid.NF / 2) *= 1.0001; }},
  };
  auto sweep = [](HydrogenOpacity& h, bool renew_gaunt) {
    if (renew_gaunt) return h.run();
    h.call({h.opt.modopt, h.flags, h.opt.optsel, h.opt.blksamp, h.gas.NTZ(), 2, 2, 1, h.RSTAR, 0.0, {}, {}, {}});
  };
  for (const Change& c : changes) {
    HydrogenOpacity h;
    h.run();
    auto same = [&](const ContinuumOpacity& a, const ContinuumOpacity& b) {
      return same_opacities(a, b, h.grid->freqgrid.NF, h.gas.NTZ());
    };
    auto first = std::make_unique<ContinuumOpacity>(*h.res);
    c.apply(h);
    sweep(h, c.renew_gaunt);
    auto kept = std::make_unique<ContinuumOpacity>(*h.res);
    h.grid->opacity.thermal = {};
    sweep(h, c.renew_gaunt);
    EXPECT_FALSE(same(*first, *kept)) << c.what;
    EXPECT_TRUE(same(*h.res, *kept)) << c.what;
  }
}
