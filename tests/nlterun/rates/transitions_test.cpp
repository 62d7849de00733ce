// \brief The bound-bound rates of one stage against physical truth: every
// radiative and collisional pair is in detailed balance in a Planck field
// with LTE populations (any escape probability, both forms of the line
// rates), the rate equations built from them give Saha-Boltzmann
// populations back, and the order of precedence of the collision rates.
#include "nlterun/rates/transitions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

constexpr double C2 = 1.4387521282682698;
constexpr double TWOHC = 2.0 * 6.6262e-27 * 2.997925e10;

double planck(double nu, double T) { return TWOHC * nu * nu * nu / std::expm1(C2 * nu / T); }

// Carbon-like stage J = 3 of element 6 (ion 14, slot 5) with four levels,
// depth point L = 2 at temperature T; every level pair has a line whose
// wavelength matches the level energies. The occupation numbers are those
// of LTE, the escape tables hold BETA everywhere and the photospheric
// intensity at each line is the Planck function of the depth point.
struct Stage {
  static constexpr int K = 6, J = 3, L = 2, ION = 14, SLOT = 5, NL = 4;
  static constexpr double T0 = 25000.0, NH = 1e11;
  std::unique_ptr<atomic::LEVDAT> lev = std::make_unique<atomic::LEVDAT>();
  std::unique_ptr<atomic::ATLINE> line = std::make_unique<atomic::ATLINE>();
  std::unique_ptr<atomic::ATCOL> col = std::make_unique<atomic::ATCOL>();
  std::unique_ptr<atomic::ATDR> dr = std::make_unique<atomic::ATDR>();
  std::unique_ptr<LteStartTables> start = std::make_unique<LteStartTables>();
  std::unique_ptr<DEPCON> dep = std::make_unique<DEPCON>();
  std::unique_ptr<DEPTHSTR> depth = std::make_unique<DEPTHSTR>();
  core::Array1<double> T{41}, HCKT{41};
  std::unique_ptr<OCCDAT> occ = std::make_unique<OCCDAT>();
  std::unique_ptr<FREQGRID> fg = std::make_unique<FREQGRID>();
  std::unique_ptr<MUETAB> tab = std::make_unique<MUETAB>();
  std::unique_ptr<HYDGRID> hyd = std::make_unique<HYDGRID>();
  core::Array2<int> LINIF1{612, 75}, LINIF2{612, 75}, KDR{394, 75};
  core::Array1<std::uint64_t> PLACED{75};
  core::Array2<double> XMULTIJ{612, 75};
  bool RECOMP = true;
  std::unique_ptr<RateWork> w = std::make_unique<RateWork>();
  int NLINES = 0;
  const double E[NL] = {0.0, 52000.0, 131000.0, 180000.0};
  const int G[NL] = {1, 9, 3, 5};
  const int NQ[NL] = {2, 2, 3, 3};

  explicit Stage(double beta) {
    T(L) = T0;
    HCKT(L) = C2 / T0;
    depth->HYDN(L) = NH;
    depth->EDENH(L) = 1.1;
    for (int l = 1; l <= NL; ++l) {
      lev->XLEVEL(l, ION) = E[l - 1];
      lev->GLEV(l, ION) = G[l - 1];
      lev->NQLEV(l, ION) = NQ[l - 1];
    }
    start->SAHAFAC(L, K, J) = 3e-22;
    start->POPGRD(L, K, J) = 3e-22 * std::exp(HCKT(L) * 386000.0);
    start->SAHAFAC(L, K, J + 1) = 7e-24;
    start->XIK(K, J) = 386000.0;
    start->GGRND(K, J + 1) = 2;
    for (int l = 1; l < NL; ++l)
      for (int u = l + 1; u <= NL; ++u) {
        ++NLINES;
        line->LINLOW(NLINES, SLOT) = l;
        line->LINUP(NLINES, SLOT) = u;
        line->LINPA(NLINES, SLOT) = 1e8 / (E[u - 1] - E[l - 1]);
        line->LINPB(NLINES, SLOT) = 0.05 * NLINES;
        XMULTIJ(NLINES, SLOT) = planck(E[u - 1] - E[l - 1], T0);
      }
    dep->SOBFAC(L) = 1e-9;
    dep->VGTH(L, K) = 1e-5;
    dep->ESCN(L) = 6.65e-25 * NH;
    dep->DOPM(L) = 1.0;
    dep->FBLUE(K) = dep->FRED(K) = 1.0;
    dep->COLC(L) = 8.631e-6 * NH / std::sqrt(T0);
    dep->COLD(L) = 0.2 * 7.975e-10 * 109678.0 * 109678.0 * NH * std::sqrt(T0) * HCKT(L);
    for (int n = 1; n <= NTAUGRD; ++n) tab->ESCT1(L, n) = tab->ESCT2(L, n) = beta;
    for (int n = 1; n <= NTAUNEG; ++n) tab->ESCN1(L, n) = tab->ESCN2(L, n) = beta;
    depth->WDIL(L) = 0.5;
  }
  StageAtDepth stage() const {
    StageAtDepth s;
    s.K = K;
    s.J = J;
    s.L = L;
    s.ION = ION;
    s.SLOT = SLOT;
    s.NL = NL;
    s.NLINES = NLINES;
    s.N = NL + 1;
    s.OFF = 0;
    s.IMAX = J;
    s.NSTMAXK = 6;
    return s;
  }
  // The LTE occupation numbers per weight relative to the ground level.
  void lte_occupation() {
    for (int l = 1; l <= NL; ++l) occ->OCC(l, K, L) = 1e-4 * std::exp(-C2 * E[l - 1] / T0);
  }
  int run(const RateIteration& it, CollisionalExchange& hc, bool HCFLAG = false, int JSCAT = 41, bool SW2 = false) {
    return run_stage(stage(), it, hc, HCFLAG, JSCAT, SW2);
  }
  // The same for another stage set up in this depth point's work.
  int run_stage(const StageAtDepth& stage, const RateIteration& it, CollisionalExchange& hc, bool HCFLAG = false,
                int JSCAT = 41, bool SW2 = false) {
    TransitionInput in{*lev, *line, *col, *dr, *start, *dep, *depth, T, HCKT, JSCAT, *occ, *fg, HCFLAG};
    EscapeContext ctx{EscapeDepth{L, *tab, *depth}, *hyd, EscapeSettings{}, nullptr, nullptr, nullptr,
                      [](double) { return 0.0; }};
    SlotLineState st{LINIF1, LINIF2, PLACED, XMULTIJ, RECOMP};
    LineEscapeDriver esc{ctx, st};
    return INITRAN(stage, it, SW2, in, esc, *w, KDR, hc);
  }
  // The same through the face of the depth points beyond the first.
  int read(const RateIteration& it, CollisionalExchange& hc) {
    TransitionInput in{*lev, *line, *col, *dr, *start, *dep, *depth, T, HCKT, 41, *occ, *fg, false};
    EscapeContext ctx{EscapeDepth{L, *tab, *depth}, *hyd, EscapeSettings{}, nullptr, nullptr, nullptr,
                      [](double) { return 0.0; }};
    const SlotLineTables st{LINIF1, LINIF2, PLACED, XMULTIJ};
    LineEscapeAtDepth esc{ctx, st, w->XMULT};
    return INITRAN(stage(), it, in, esc, KDR, *w, hc);
  }
};

// In a Planck field with LTE populations every pair is in detailed
// balance: n*_l RUP = n*_u RDOWN, in the escape-probability form (the
// first iterations, every line) and in the mean-intensity form (a late
// iteration inside the scattering depth), for any escape probability.
TEST(Transitions, PairsAreInDetailedBalanceInAPlanckField) {
  struct Case {
    const char* what;
    int NITC, NIT;
    int JSCAT;
    double beta;
  };
  const Case cases[] = {{"escape form", 2, 6, 41, 0.3},    {"mean-intensity form", 2, 7, 41, 0.3},
                        {"escape form beyond JSCAT", 2, 7, 1, 0.7}, {"zero escape", 2, 7, 41, 0.0},
                        {"collisions only", 2, 3, 41, 0.5},          {"first iteration", 2, 1, 41, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stage s(c.beta);
    s.lte_occupation();
    CollisionalExchange hc;
    s.run(RateIteration{c.NITC, c.NIT, {}}, hc, false, c.JSCAT);
    const auto& tr = s.w->tran;
    int p = 0;
    for (int l = 1; l < Stage::NL; ++l)
      for (int u = l + 1; u <= Stage::NL; ++u) {
        ++p;
        EXPECT_EQ(tr.IPLO(p), l);
        EXPECT_EQ(tr.IPUP(p), u);
        const double ratio = double(s.G[u - 1]) / s.G[l - 1] * std::exp(-C2 * (s.E[u - 1] - s.E[l - 1]) / Stage::T0);
        EXPECT_GT(tr.RDOWN(p), 0.0);
        EXPECT_NEAR(tr.RUP(p) / (tr.RDOWN(p) * ratio), 1.0, 1e-6) << "pair " << l << " " << u;
        EXPECT_NEAR(tr.CDOWN(p) * tr.BOLTZ(p) / (tr.CDOWN(p) * ratio), 1.0, 1e-12);
      }
  }
}

// A hand-built rate matrix from INITRAN's bound-bound rates, with every
// level coupled to the next ion's ground level by a bound-free pair in
// detailed balance, gives back the LTE populations INITRAN computed from
// the Saha-Boltzmann factors.
TEST(Transitions, RateEquationsFromTheseRatesGiveLtePopulations) {
  for (int NIT : {1, 7}) {
    Stage s(0.4);
    s.lte_occupation();
    for (int i = 1; i <= Stage::NL + 1; ++i) s.occ->DEPCO(i, Stage::K, Stage::L) = 1.0;
    CollisionalExchange hc;
    // Iteration 7 takes the LTE reference from the stored solution.
    const RateIteration it{2, NIT, {}};
    if (NIT != 1) {
      Stage ref(0.4);
      ref.lte_occupation();
      ref.run(RateIteration{2, 1, {}}, hc);
      for (int i = 1; i <= Stage::NL + 1; ++i)
        s.occ->OCC(i, Stage::K, Stage::L) =
            ref.w->lte.POPLTE(i) / (1.2 * Stage::NH * ref.w->lte.GSTAT(i));
    }
    s.run(it, hc);
    auto& sys = s.w->sys;
    const auto& tr = s.w->tran;
    const auto& lte = s.w->lte;
    const int N = Stage::NL + 1;
    // The LTE populations follow Saha-Boltzmann.
    for (int l = 1; l <= Stage::NL; ++l)
      EXPECT_NEAR(lte.POPLTE(l) / (s.G[l - 1] * 3e-22 * 1.2 * Stage::NH *
                                   std::exp(C2 / Stage::T0 * (386000.0 - s.E[l - 1]))),
                  1.0, 1e-12);
    EXPECT_NEAR(lte.POPLTE(N) / (2 * 7e-24 * 1.2 * Stage::NH), 1.0, 1e-12);
    for (int q = 1; q <= Stage::NL * (Stage::NL - 1) / 2; ++q) {
      const int i = tr.IPLO(q), j = tr.IPUP(q);
      sys.AMAT(j, j) += tr.RDOWN(q);
      sys.AMAT(i, j) -= tr.RDOWN(q);
      sys.AMAT(i, i) += tr.RUP(q);
      sys.AMAT(j, i) -= tr.RUP(q);
    }
    for (int i = 1; i <= Stage::NL; ++i) {
      const double R = 1e3 * i;
      sys.AMAT(i, i) += R;
      sys.AMAT(N, i) -= R;
      const double Rd = R * lte.POPLTE(i) / lte.POPLTE(N);
      sys.AMAT(N, N) += Rd;
      sys.AMAT(i, N) -= Rd;
    }
    atomic::IONTAB iontab;
    iontab.NLEVEL(Stage::K, Stage::J) = Stage::NL;
    core::Array2<double> ABUNR(30, 41);
    double total = 0.0;
    for (int i = 1; i <= N; ++i) total += lte.POPLTE(i);
    ABUNR(Stage::K, Stage::L) = total / Stage::NH;
    AliLevelCounts ali;
    LTEFLAG flags;
    double ELECH = 0.0;
    core::OutputChannel out;
    OCCNUM(ElementAtDepth{Stage::K, Stage::L, Stage::J, Stage::J}, N, it,
           SolutionInput{iontab, ABUNR, s.depth->HYDN, ali}, *s.w, *s.occ, flags, ELECH, out);
    for (int i = 1; i <= N; ++i) EXPECT_NEAR(s.occ->DEPCO(i, Stage::K, Stage::L), 1.0, 1e-6) << NIT << " " << i;
  }
}

// Which collision rate a pair receives: the fit where the data give one
// (held at a tenth of its constant term), else van Regemorter's rate for a
// line of gf >= 1e-3 after the first iteration (3.5 times larger within
// one principal quantum number), else the rate of collision strength 1.
TEST(Transitions, CollisionRatePrecedence) {
  Stage s(0.5);
  s.lte_occupation();
  // Pair (1, 2): a fit, a t + b with t = (T - 20000)/10000 = 0.5; pair
  // (1, 3): a fit falling below b/10; pair (2, 4): a line of gf 0.25
  // between n = 2 and 3; pair (3, 4): a line of gf 0.3 within n = 3; pair
  // (1, 4): a weak line; pair (2, 3): a line of gf 0.
  s.w->ion.NCOLT = 2;
  s.col->COLLOW(1, Stage::SLOT) = 1, s.col->COLUP(1, Stage::SLOT) = 2;
  s.col->COLPA(1, Stage::SLOT) = 0.4, s.col->COLPB(1, Stage::SLOT) = 2.0;
  s.col->COLLOW(2, Stage::SLOT) = 1, s.col->COLUP(2, Stage::SLOT) = 3;
  s.col->COLPA(2, Stage::SLOT) = -8.0, s.col->COLPB(2, Stage::SLOT) = 3.0;
  auto set_gf = [&](int l, int u, double gf) {
    for (int k = 1; k <= s.NLINES; ++k)
      if (s.line->LINLOW(k, Stage::SLOT) == l && s.line->LINUP(k, Stage::SLOT) == u) s.line->LINPB(k, Stage::SLOT) = gf;
  };
  set_gf(1, 4, 1e-4);
  set_gf(2, 4, 0.25);
  set_gf(3, 4, 0.3);
  set_gf(2, 3, 0.0);
  const double ne = 1.1;
  const double CREF_u[5] = {0, 0, 1.0 / 9, 1.0 / 3, 1.0 / 5};
  auto cref = [&](int u) { return s.dep->COLC(Stage::L) * ne * CREF_u[u]; };
  auto cvrg = [&](int l, int u) {
    return s.dep->COLD(Stage::L) * ne / ((s.E[u - 1] - s.E[l - 1]) * s.G[u - 1]);
  };
  for (int NIT : {1, 7}) {
    CollisionalExchange hc;
    s.run(RateIteration{2, NIT, {}}, hc);
    const auto& tr = s.w->tran;
    auto CD = [&](int l, int u) { return tr.CDOWN(pair_index(l, u, Stage::NL)); };
    EXPECT_NEAR(CD(1, 2) / (cref(2) * (0.4 * 0.5 + 2.0)), 1.0, 1e-12);
    EXPECT_NEAR(CD(1, 3) / (cref(3) * 0.3), 1.0, 1e-12);
    EXPECT_NEAR(CD(1, 4) / cref(4), 1.0, 1e-12);
    EXPECT_NEAR(CD(2, 3) / cref(3), 1.0, 1e-12);
    if (NIT == 1) {
      EXPECT_NEAR(CD(2, 4) / cref(4), 1.0, 1e-12);
      EXPECT_NEAR(CD(3, 4) / cref(4), 1.0, 1e-12);
    } else {
      EXPECT_NEAR(CD(2, 4) / (cvrg(2, 4) * 0.25), 1.0, 1e-12);
      EXPECT_NEAR(CD(3, 4) / (3.5 * cvrg(3, 4) * 0.3), 1.0, 1e-12);
    }
  }
  // In an iteration before the lines' radiative rates enter (3 of phase 2)
  // every pair's rates are its collision rates alone, the rate it receives
  // downward and that rate times g_u/g_l exp(-hc dE/kT) upward.
  CollisionalExchange hc;
  s.run(RateIteration{2, 3, {}}, hc);
  const auto& tr = s.w->tran;
  const int L = Stage::L;
  const std::array<std::array<double, 3>, 6> expected{{{1, 2, cref(2) * (0.4 * 0.5 + 2.0)},
                                                       {1, 3, cref(3) * 0.3},
                                                       {1, 4, cref(4)},
                                                       {2, 3, cref(3)},
                                                       {2, 4, cvrg(2, 4) * 0.25},
                                                       {3, 4, 3.5 * cvrg(3, 4) * 0.3}}};
  for (const auto& [lo, up, rate] : expected) {
    const int l = static_cast<int>(lo), u = static_cast<int>(up), p = pair_index(l, u, Stage::NL);
    const double boltz = double(s.G[u - 1]) / s.G[l - 1] * std::exp(-s.HCKT(L) * (s.E[u - 1] - s.E[l - 1]));
    EXPECT_NEAR(tr.RDOWN(p) / rate, 1.0, 1e-12) << l << " " << u;
    EXPECT_NEAR(tr.RUP(p) / (rate * boltz), 1.0, 1e-12) << l << " " << u;
  }
}

// The collisional energy exchange vanishes in LTE: heating by
// de-excitation equals cooling by excitation pair by pair.
TEST(Transitions, CollisionalExchangeBalancesInLte) {
  Stage s(0.5);
  s.lte_occupation();
  CollisionalExchange hc;
  s.run(RateIteration{2, 3, {}}, hc, true);
  EXPECT_GT(hc.heating, 0.0);
  EXPECT_NEAR(hc.cooling / hc.heating, 1.0, 1e-12);
  // At fixed populations the de-excitation rates go as T^-1/2: d(heating)/dT
  // = -heating/2T.
  EXPECT_NEAR(hc.dheating / (-0.5 * hc.heating / Stage::T0), 1.0, 1e-12);
  // The stage's sums are added to what the element holds.
  const CollisionalExchange once = hc;
  s.run(RateIteration{2, 3, {}}, hc, true);
  EXPECT_NEAR(hc.heating / (2.0 * once.heating), 1.0, 1e-14);
  EXPECT_NEAR(hc.cooling / (2.0 * once.cooling), 1.0, 1e-14);
  EXPECT_NEAR(hc.dheating / (2.0 * once.dheating), 1.0, 1e-14);
  EXPECT_NEAR(hc.dcooling / (2.0 * once.dcooling), 1.0, 1e-12);
}

// A restart iteration stops when the stage above the treated range has no
// LTE population, naming the element and the depth point.
TEST(Transitions, LteIonisationTooDifferentStops) {
  struct Case {
    int NSTMAXK;
    const char* first;
  };
  for (const Case c : {Case{6, "1-NLTE-LTE IONI. TOO DIFFERENT"}, Case{3, "2-NLTE-LTE IONI. TOO DIFFERENT"}}) {
    Stage s(0.5);
    s.lte_occupation();
    s.start->SAHAFAC(Stage::L, Stage::K, Stage::J + 1) = 0.0;
    s.start->SAHATOP(Stage::L, Stage::K) = 0.0;
    StageAtDepth st = s.stage();
    st.NSTMAXK = c.NSTMAXK;
    CollisionalExchange hc;
    try {
      s.run_stage(st, RateIteration{2, 1, {}}, hc);
      ADD_FAILURE() << "no stop";
    } catch (const core::Stop& stop) {
      ASSERT_EQ(stop.reason_lines().size(), 2u);
      EXPECT_NE(stop.reason_lines()[0].find(c.first), std::string::npos);
      EXPECT_NE(stop.reason_lines()[1].find("ELEMENT ="), std::string::npos);
      EXPECT_NE(stop.reason_lines()[1].find(" 6 "), std::string::npos);
      EXPECT_EQ(stop.stop_text(), "");
    }
  }
}

// A line of some strength whose upper level lies beyond the stage's levels
// stops the set-up wherever its pair is read: for its radiative rates where
// the lines enter, for van Regemorter's collision rate where only that is
// read. A weak line beyond the stage takes no collision rate.
TEST(Transitions, LineBeyondTheStageStopsWhereItsPairIsRead) {
  struct Case {
    int NIT;
    double gf;
    bool stops;
  };
  // Phase 2: the lines enter after iteration NITX1 = 4, van Regemorter's
  // rate after iteration 1.
  for (const Case c : {Case{7, 0.2, true}, Case{3, 0.2, true}, Case{3, 1e-4, false}, Case{1, 0.2, false}}) {
    SCOPED_TRACE(c.NIT);
    SCOPED_TRACE(c.gf);
    Stage s(0.5);
    s.lte_occupation();
    // The second line, among lines of the stage before and after it.
    s.line->LINUP(2, Stage::SLOT) = Stage::NL + 1;
    s.line->LINPB(2, Stage::SLOT) = c.gf;
    CollisionalExchange hc;
    try {
      s.run(RateIteration{2, c.NIT, {}}, hc);
      EXPECT_FALSE(c.stops) << "no stop";
    } catch (const core::Stop& stop) {
      EXPECT_TRUE(c.stops);
      EXPECT_EQ(stop.stop_text(), "INITRAN: LINE LEVELS OUTSIDE THE STAGE");
      ASSERT_EQ(stop.reason_lines().size(), 1u);
      // The ion, the line and its levels, list-directed.
      std::string line = stop.reason_lines()[0];
      std::erase(line, ' ');
      EXPECT_EQ(line, "INITRAN:ION=14LINE2LEVELS15");
    }
  }
}

// Cold neutral gas beyond a nebula's ionisation front (1,700 K): a stage
// ionised at 1.1e6 Kayser has exp(-hc XIK/kT) = exp(-930), below what a
// double holds, so its SAHAFAC is zero while its levels' LTE populations,
// the start vector of the rate equations' restart, are not. They come out
// as g POPGRD 1.2 N(H) exp(-hcE/kT); one too small for a double is held at
// the smallest normal double, never zero (the solver scales by it and the
// departure coefficients divide by it).
TEST(Transitions, ColdGasKeepsItsLtePopulationsPositiveAndFinite) {
  Stage s(0.5);
  const int L = Stage::L, K = Stage::K, J = Stage::J;
  const double T = 1700.0, XIK = 1.1e6, P = 1e-290;
  s.T(L) = T;
  s.HCKT(L) = C2 / T;
  s.start->XIK(K, J) = XIK;
  s.start->POPGRD(L, K, J) = P;
  s.start->SAHAFAC(L, K, J) = P * std::exp(-s.HCKT(L) * XIK);
  ASSERT_EQ(s.start->SAHAFAC(L, K, J), 0.0);
  s.lte_occupation();
  CollisionalExchange hc;
  s.run(RateIteration{2, 1, {}}, hc);
  const auto& POPLTE = s.w->lte.POPLTE;
  int floored = 0;
  for (int l = 1; l <= Stage::NL; ++l) {
    const double exact = s.G[l - 1] * P * 1.2 * Stage::NH * std::exp(-C2 * s.E[l - 1] / T);
    if (exact >= std::numeric_limits<double>::min()) {
      EXPECT_NEAR(POPLTE(l) / exact, 1.0, 1e-12) << l;
    } else {
      EXPECT_EQ(POPLTE(l), std::numeric_limits<double>::min()) << l;
      ++floored;
    }
  }
  EXPECT_EQ(floored, 2);  // levels 3 and 4, 2e-327 and 5e-345 cm^-3
  EXPECT_DOUBLE_EQ(POPLTE(Stage::NL + 1), 2 * 7e-24 * 1.2 * Stage::NH);
}

// The pairs' Boltzmann factors g_u/g_l exp(-hc (E_u - E_l)/kT), formed
// from the levels' own factors, at every temperature: in a hot wind, in a
// nebula's cold zone, and at 200 K, where the factors of levels 3 and 4
// (exp(-942), exp(-1295)) underflow to zero while the pair 3-4 still has
// exp(-352); no factor is 0/0 or lost, and each is the direct exponential
// of the energy difference to the rounding of the levels' exponents.
TEST(Transitions, PairBoltzmannFactorsHoldWhereTheLevelFactorsUnderflow) {
  for (const double T : {25000.0, 1700.0, 200.0}) {
    SCOPED_TRACE(T);
    Stage s(0.4);
    const int L = Stage::L;
    s.T(L) = T;
    s.HCKT(L) = C2 / T;
    s.lte_occupation();
    CollisionalExchange hc;
    s.run(RateIteration{2, 6, {}}, hc);
    for (int l = 1, p = 1; l < Stage::NL; ++l)
      for (int u = l + 1; u <= Stage::NL; ++u, ++p) {
        const double boltz = double(s.G[u - 1]) / s.G[l - 1] * std::exp(-s.HCKT(L) * (s.E[u - 1] - s.E[l - 1]));
        ASSERT_TRUE(std::isfinite(s.w->tran.BOLTZ(p))) << l << " " << u;
        // Each level factor carries the rounding of its exponent hc E/kT.
        EXPECT_NEAR(s.w->tran.BOLTZ(p), boltz, 4e-16 * (4.0 + s.HCKT(L) * s.E[u - 1]) * boltz) << l << " " << u;
        if (T == 200.0 && l == 3) {
          EXPECT_GT(s.w->tran.BOLTZ(p), 0.0);
        }
      }
  }
}

// The dielectronic stabilising transitions of some strength are placed in
// the continuum interval of their frequency once per slot (not in a
// restart iteration); the iteration control's switch clears the places.
TEST(Transitions, DielectronicTransitionsFindTheirGridInterval) {
  Stage s(0.5);
  s.lte_occupation();
  s.fg->NF = 10;
  for (int i = 1; i <= 10; ++i) s.fg->FREQ(i) = 1e4 * i;
  s.w->ion.NDRGRP = 1;
  s.w->ion.NDRTR = 3;
  const double freq[3] = {25000.0, 55000.0, 71000.0}, strength[3] = {1e-3, 1e-8, 2e-2};
  for (int d = 1; d <= 3; ++d) {
    s.dr->DRPA(d, Stage::SLOT) = freq[d - 1];
    s.dr->DRPB(d, Stage::SLOT) = strength[d - 1];
  }
  CollisionalExchange hc;
  s.run(RateIteration{2, 1, {}}, hc);
  EXPECT_EQ(s.KDR(1, Stage::SLOT), 0);
  s.run(RateIteration{2, 6, {}}, hc);
  EXPECT_EQ(s.KDR(1, Stage::SLOT), 2);
  EXPECT_EQ(s.KDR(2, Stage::SLOT), 0);
  EXPECT_EQ(s.KDR(3, Stage::SLOT), 7);
  // An index that no longer brackets its frequency (kept from a grid that
  // has been rebuilt since) is found again; the others stay.
  s.KDR(3, Stage::SLOT) = 9;
  s.run(RateIteration{2, 7, {}}, hc);
  EXPECT_EQ(s.KDR(3, Stage::SLOT), 7);
  for (int i = 1; i <= 10; ++i) s.fg->FREQ(i) = 5e3 * i + 2e4;  // a new grid, 25000 .. 70000
  s.run(RateIteration{2, 8, {}}, hc);
  EXPECT_EQ(s.KDR(1, Stage::SLOT), 1);
  EXPECT_EQ(s.KDR(2, Stage::SLOT), 0);   // too weak to be used
  EXPECT_EQ(s.KDR(3, Stage::SLOT), 10);  // above the last grid point
  s.run(RateIteration{2, 1, {}}, hc, false, 41, true);
  for (int d = 1; d <= 3; ++d) EXPECT_EQ(s.KDR(d, Stage::SLOT), 0);
}

// Through the face of the depth points beyond the first the stage's rates
// are those of the call that may write, bit for bit, and the dielectronic
// intervals are read as depth point 1 found them; one it did not find (an
// index that no longer brackets its frequency) stops the run instead of
// being written in the shared table.
TEST(Transitions, DepthPointsBeyondTheFirstReadTheDielectronicIntervalsOnly) {
  Stage s(0.5);
  s.lte_occupation();
  s.fg->NF = 10;
  for (int i = 1; i <= 10; ++i) s.fg->FREQ(i) = 1e4 * i;
  s.dr->NDRTR(Stage::ION) = 2;
  s.dr->DRPA(1, Stage::SLOT) = 25000.0;
  s.dr->DRPB(1, Stage::SLOT) = 1e-3;
  s.dr->DRPA(2, Stage::SLOT) = 71000.0;
  s.dr->DRPB(2, Stage::SLOT) = 2e-2;
  const RateIteration it{2, 6, {}};
  CollisionalExchange hc1, hc2;
  s.w->ion.NDRGRP = 1;
  s.w->ion.NDRTR = 2;
  s.run(it, hc1);
  const int NP = Stage::NL * (Stage::NL - 1) / 2;
  std::vector<double> down, up;
  for (int p = 1; p <= NP; ++p) {
    down.push_back(s.w->tran.RDOWN(p));
    up.push_back(s.w->tran.RUP(p));
  }
  const int k1 = s.KDR(1, Stage::SLOT), k2 = s.KDR(2, Stage::SLOT);
  EXPECT_EQ(k1, 2);
  EXPECT_EQ(k2, 7);
  s.read(it, hc2);
  for (int p = 1; p <= NP; ++p) {
    EXPECT_EQ(s.w->tran.RDOWN(p), down[static_cast<std::size_t>(p - 1)]) << p;
    EXPECT_EQ(s.w->tran.RUP(p), up[static_cast<std::size_t>(p - 1)]) << p;
  }
  EXPECT_EQ(s.KDR(1, Stage::SLOT), k1);
  EXPECT_EQ(s.KDR(2, Stage::SLOT), k2);
  s.KDR(2, Stage::SLOT) = 9;
  EXPECT_EQ(testsupport::stop_text([&] { s.read(it, hc2); }),
            "INITRAN: DIELECTRONIC INTERVALS READ BEFORE DEPTH POINT 1 FOUND THEM");
  EXPECT_EQ(s.KDR(2, Stage::SLOT), 9);
}

}  // namespace

namespace {

using namespace nlte;

// The rates, Boltzmann factors, collision rates and LTE populations of a
// stage's set-up, bit for bit.
struct StageRates {
  std::vector<double> RDOWN, RUP, BOLTZ, CDOWN, POPLTE;
  bool operator==(const StageRates&) const = default;
};

StageRates rates_of(const Stage& s) {
  StageRates r;
  const auto& tr = s.w->tran;
  for (int p = 1; p <= Stage::NL * (Stage::NL - 1) / 2; ++p) {
    r.RDOWN.push_back(tr.RDOWN(p));
    r.RUP.push_back(tr.RUP(p));
    r.BOLTZ.push_back(tr.BOLTZ(p));
    r.CDOWN.push_back(tr.CDOWN(p));
  }
  for (int i = 1; i <= Stage::NL + 1; ++i) r.POPLTE.push_back(s.w->lte.POPLTE(i));
  return r;
}

// A temperature correction at depth point L: T and everything the set-up
// reads of it.
void correct_temperature(Stage& s, double T) {
  const int L = Stage::L;
  s.T(L) = T;
  s.HCKT(L) = C2 / T;
  s.dep->COLC(L) = 8.631e-6 * Stage::NH / std::sqrt(T);
  s.dep->COLD(L) = 0.2 * 7.975e-10 * 109678.0 * 109678.0 * Stage::NH * std::sqrt(T) * s.HCKT(L);
}

}  // namespace

// The factors of the level pairs that depend on the temperature and the
// electron density alone are kept per slot at the depth point and made
// anew only when one of the values they come from changes, in its last bit
// too (the Boltzmann factors with the temperature only): after a temperature correction or a new electron density the rates
// are those of a set-up that never saw the old values, bit for bit; in the
// iterations between they are not made again.
TEST(Transitions, PairFactorsAreRenewedWhenTheTemperatureOrElectronDensityChangesOnly) {
  struct Case {
    const char* what;
    void (*change)(Stage&);
    bool renewed, boltzmann_renewed;
  };
  const Case cases[] = {
      {"the next iteration", [](Stage&) {}, false, false},
      {"a temperature correction", [](Stage& s) { correct_temperature(s, 23800.0); }, true, true},
      {"a temperature one bit higher",
       [](Stage& s) { correct_temperature(s, std::nextafter(Stage::T0, 1e9)); }, true, true},
      {"a new electron density", [](Stage& s) { s.depth->EDENH(Stage::L) = 1.15; }, true, false},
      {"an electron density one bit lower",
       [](Stage& s) { s.depth->EDENH(Stage::L) = std::nextafter(1.1, 0.0); }, true, false},
      {"a second collision fit", [](Stage& s) { s.w->ion.NCOLT = 2; }, true, false},
      {"a Doppler shift one bit higher",
       [](Stage& s) { s.dep->DOPM(Stage::L) = std::nextafter(1.0, 2.0); }, true, false},
      {"a blue limit one bit higher", [](Stage& s) { s.dep->FBLUE(Stage::K) = std::nextafter(1.0, 2.0); }, true,
       false},
      {"a red limit one bit lower", [](Stage& s) { s.dep->FRED(Stage::K) = std::nextafter(1.0, 0.0); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stage s(0.4);
    s.lte_occupation();
    // Pair (1, 2) takes a fitted collision strength, pair (1, 3) one where
    // the second fit is read.
    auto fits = [](Stage& t) {
      t.w->ion.NCOLT = 1;
      t.col->COLLOW(1, Stage::SLOT) = 1, t.col->COLUP(1, Stage::SLOT) = 2;
      t.col->COLPA(1, Stage::SLOT) = 0.4, t.col->COLPB(1, Stage::SLOT) = 2.0;
      t.col->COLLOW(2, Stage::SLOT) = 1, t.col->COLUP(2, Stage::SLOT) = 3;
      t.col->COLPA(2, Stage::SLOT) = -0.7, t.col->COLPB(2, Stage::SLOT) = 1.5;
    };
    fits(s);
    CollisionalExchange hc, hc_fresh;
    s.run(RateIteration{2, 6, {}}, hc, true);
    ASSERT_EQ(s.w->pairs.made, 1);
    ASSERT_EQ(s.w->pairs.made_boltzmann, 1);
    c.change(s);
    s.run(RateIteration{2, 7, {}}, hc, true);
    EXPECT_EQ(s.w->pairs.made, c.renewed ? 2 : 1);
    EXPECT_EQ(s.w->pairs.made_boltzmann, c.boltzmann_renewed ? 2 : 1);
    // The same set-up on a depth point's work that never held the old values.
    Stage fresh(0.4);
    fresh.lte_occupation();
    fits(fresh);
    c.change(fresh);
    fresh.run(RateIteration{2, 7, {}}, hc_fresh, true);
    EXPECT_TRUE(rates_of(s) == rates_of(fresh));
    // The factors themselves are those of the formulas at the values now.
    const int L = Stage::L;
    const double ne = s.depth->EDENH(L);
    const double t = (s.T(L) - 20000.0) / 10000.0;
    for (int l = 1, p = 1; l < Stage::NL; ++l)
      for (int u = l + 1; u <= Stage::NL; ++u, ++p) {
        const double gl = s.G[l - 1], gu = s.G[u - 1];
        const double boltz = gu / gl * std::exp(-s.HCKT(L) * (s.E[u - 1] - s.E[l - 1]));
        EXPECT_NEAR(s.w->tran.BOLTZ(p), boltz, 1e-14 * boltz) << l << " " << u;
        // Every pair has a line of gf 0.05 p: van Regemorter's rate, but
        // where a fit is read.
        double cvrg = s.dep->COLD(L) * ne / ((s.E[u - 1] - s.E[l - 1]) * gu);
        if (s.NQ[l - 1] == s.NQ[u - 1]) cvrg *= 3.5;
        const double cref = s.dep->COLC(L) * ne / gu;
        double CD = cvrg * (0.05 * p);
        if (l == 1 && u == 2) CD = cref * (0.4 * t + 2.0);
        if (l == 1 && u == 3 && s.w->ion.NCOLT == 2) CD = cref * (-0.7 * t + 1.5);
        EXPECT_EQ(s.w->tran.CDOWN(p), CD) << l << " " << u;
      }
    // The lines' comoving frequencies and interaction limits follow the
    // Doppler shifts of the depth point and the element.
    const StagePairFactors& f = s.w->pairs.slot[Stage::SLOT];
    for (int k = 1; k <= s.NLINES; ++k) {
      const double nu = 1e8 / s.line->LINPA(k, Stage::SLOT);
      EXPECT_EQ(f.FRQL[static_cast<std::size_t>(k - 1)], nu / s.dep->DOPM(L)) << k;
      EXPECT_EQ(f.FRLO[static_cast<std::size_t>(k - 1)], nu / s.dep->FBLUE(Stage::K)) << k;
      EXPECT_EQ(f.FRHI[static_cast<std::size_t>(k - 1)], nu / s.dep->FRED(Stage::K)) << k;
    }
  }
}

// Each slot of a depth point keeps its own factors: a second stage in
// another slot does not renew the first one's, and another ion in the same
// slot does.
TEST(Transitions, PairFactorsAreKeptPerSlotAndIon) {
  Stage s(0.4);
  s.lte_occupation();
  CollisionalExchange hc;
  const RateIteration it{2, 7, {}};
  s.run(it, hc);
  const StageRates first = rates_of(s);
  StageAtDepth other = s.stage();
  other.SLOT = Stage::SLOT + 1;
  other.NLINES = 0;
  s.run_stage(other, it, hc);
  EXPECT_EQ(s.w->pairs.made, 2);
  s.run(it, hc);
  EXPECT_EQ(s.w->pairs.made, 2);
  EXPECT_TRUE(rates_of(s) == first);
  // Another ion in the slot: its own levels, of other weights, and the
  // lines' Einstein coefficients and collision rates of those weights, as
  // a depth point's work that never held the first ion gives them.
  const int G2[Stage::NL] = {2, 6, 4, 8};
  for (int l = 1; l <= Stage::NL; ++l) {
    s.lev->XLEVEL(l, Stage::ION + 1) = s.E[l - 1];
    s.lev->GLEV(l, Stage::ION + 1) = G2[l - 1];
  }
  other = s.stage();
  other.ION = Stage::ION + 1;
  s.run_stage(other, it, hc);
  EXPECT_EQ(s.w->pairs.made, 3);
  const StageRates second = rates_of(s);
  EXPECT_FALSE(second == first);
  s.w = std::make_unique<RateWork>();
  s.run_stage(other, it, hc);
  EXPECT_TRUE(rates_of(s) == second);
}

// The pairs' levels are those of the stage just set up, whatever the number
// of levels of the stage set up before it in the same work.
TEST(Transitions, PairLevelsFollowTheStageSetUp) {
  Stage s(0.4);
  s.lte_occupation();
  CollisionalExchange hc;
  const RateIteration it{2, 7, {}};
  StageAtDepth three = s.stage();
  three.SLOT = Stage::SLOT + 1;
  three.NL = 3;
  three.N = 4;
  three.NLINES = 0;
  for (const StageAtDepth& stage : {s.stage(), three, three, s.stage()}) {
    SCOPED_TRACE(stage.NL);
    s.run_stage(stage, it, hc);
    for (int l = 1, q = 1; l < stage.NL; ++l)
      for (int u = l + 1; u <= stage.NL; ++u, ++q) {
        EXPECT_EQ(s.w->tran.IPLO(q), l);
        EXPECT_EQ(s.w->tran.IPUP(q), u);
      }
  }
}
