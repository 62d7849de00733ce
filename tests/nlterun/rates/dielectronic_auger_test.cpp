// \brief Dielectronic recombination against the published fit the shipped
// data encodes and its group bookkeeping; Auger ionisation thresholds,
// targets and rates against a quadrature; Seaton's collisional ionisation
// with its heating terms and their temperature derivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include "bound_free_fixture.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;
using bftest::C2;
using bftest::SAHA;

constexpr double PI4 = 12.566370614359172, H = 6.6262e-27;

using bftest::trapezoid;

// Badnell et al. (2003, A&A 406, 1151), C IV -> C III: alpha(T) =
// T^-1.5 sum c_i exp(-E_i/T). With no radiation the rate per electron of
// the C IV ground level must be exactly that fit at the depth points d. The
// LTE factor is RCJIFUN's: the LTE ratio, and where the threshold is cold
// the Saha factor.
void expect_c_iii_rate_is_badnells_fit(const bftest::Depths& d) {
  const auto atoms = std::make_unique<bftest::ShippedAtoms>();
  bftest::ShippedAtoms& a = *atoms;
  const int i = a.ioncat.IONNO(6, 3), s = a.ioncat.IONSLOT(i), iup = a.ioncat.IONNO(6, 4);
  const double c[6] = {4.673e-07, 1.887e-05, 1.305e-05, 3.099e-03, 3.001e-04, 2.553e-03};
  const double E[6] = {7.233e+02, 2.847e+03, 1.054e+04, 8.915e+04, 2.812e+05, 3.254e+06};
  bftest::Field f;
  f.build(300, 1e4, 1e7, {});
  f.fill(d, [](double, int) { return 0.0; });
  core::Array2<int> KDR(NDRMAX, atomic::NSLOT);
  for (int m = 1; m <= a.atdr.NDRTR(i); ++m) (void)next_grid_frequency(*f.fg, a.atdr.DRPA(m, s), KDR(m, s));
  IONWORK ion;
  ion.NDRGRP = a.atdr.NDRLEV(i);
  ion.NDRTR = a.atdr.NDRTR(i);
  ASSERT_EQ(a.atdr.DRLEV(1, s), 1);
  const double nu0 = a.ionpot.IONPOT(6, 3) - a.lev.XLEVEL(1, i) + a.lev.XLEVEL(1, iup);
  std::vector<double> XLTE(d.NTZ), BOLTZ(d.NTZ);
  for (int L = 1; L <= d.NTZ; ++L) {
    BOLTZ[L - 1] = std::exp(-nu0 * d.HCKT(L));
    const double saha =
        d.EDENH(L) * d.HYDN(L) * SAHA * std::pow(d.T(L), -1.5) * a.lev.GLEV(1, i) / a.lev.GLEV(1, iup);
    XLTE[L - 1] = cold_threshold(BOLTZ[L - 1]) ? saha : saha * std::exp(nu0 * C2 / d.T(L));
  }
  core::Array1<double> RJI(core::NDMAX), RIJ(core::NDMAX);
  int IDR = 1;
  RJIDR(1, s, ion, a.atdr, {*f.fg, f.XJ2, KDR}, d.HCKT, d.NTZ, XLTE, nu0, BOLTZ, RJI, RIJ, IDR);
  for (int L = 1; L <= d.NTZ; ++L) {
    double fit = 0.0;
    for (int n = 0; n < 6; ++n) fit += c[n] * std::exp(-E[n] / d.T(L));
    fit *= std::pow(d.T(L), -1.5);
    EXPECT_NEAR(RJI(L) / (d.EDENH(L) * d.HYDN(L)) / fit, 1.0, 1e-3) << "T " << d.T(L);
    EXPECT_EQ(RIJ(L), 0.0);
  }
}

TEST(Dielectronic, shipped_c_iii_rate_is_badnells_fit) {
  expect_c_iii_rate_is_badnells_fit(bftest::Depths({1e4, 4e4, 1e5}, {1e10, 1e11, 1e12}));
}

TEST(Dielectronic, shipped_c_iii_rate_is_badnells_fit_in_cold_gas) {
  // At 1000 K the C III threshold's Boltzmann factor is 1e-241; at 700 and
  // 500 K it is 0 and the LTE ratio overflows: the rate is formed from the
  // Saha factor and the lines' Boltzmann factors relative to the threshold.
  expect_c_iii_rate_is_badnells_fit(bftest::Depths({1000.0, 700.0, 500.0}, {100.0, 100.0, 100.0}));
}

// A small ion of two groups: level 1 with transitions 1-2, level 3 with
// 3-4 (transition 4 exactly at the strength limit), in a field J(k) = k.
struct SmallIon {
  atomic::ATDR atdr;
  bftest::Field f;
  core::Array2<int> KDR{NDRMAX, atomic::NSLOT};
  IONWORK ion;
  const bftest::Depths d{{20000.0}, {1e11}};
  SmallIon(double Jscale = 1.0) {
    f.build(100, 1e4, 1e6, {});
    f.fill(d, [&](double nu, int) { return Jscale * 1e-6 * nu; });
    const double nu[4] = {2.0e5, 2.5e5, 3.0e5, 3.5e5}, fv[4] = {0.3, 0.05, 0.2, 1e-7};
    for (int m = 1; m <= 4; ++m) {
      atdr.DRPA(m, 1) = nu[m - 1];
      atdr.DRPB(m, 1) = fv[m - 1];
      (void)next_grid_frequency(*f.fg, nu[m - 1], KDR(m, 1));
    }
    atdr.DRLEV(1, 1) = 1;
    atdr.DRFIRST(1, 1) = 1;
    atdr.DRLEV(2, 1) = 3;
    atdr.DRFIRST(2, 1) = 3;
    ion.NDRGRP = 2;
    ion.NDRTR = 4;
  }
  // The resonant photoionisation of transitions `used`: sum of X J.
  double expected_RIJ(std::initializer_list<int> used, double Jscale = 1.0) const {
    double r = 0.0;
    for (int m : used) r += atdr.DRPB(m, 1) * 1.6789084e15 / atdr.DRPA(m, 1) * Jscale * 1e-6 * atdr.DRPA(m, 1);
    return r;
  }
};

TEST(Dielectronic, groups_are_consumed_in_level_order_and_wrap) {
  SmallIon s;
  struct Step {
    int level;
    double RIJ;  // expected after the call
    int IDR;
  };
  const Step steps[] = {{2, 0.0, 1},
                        {1, s.expected_RIJ({1, 2}), 2},
                        {1, 0.0, 2},
                        {3, s.expected_RIJ({3}), 1},  // transition 4 at 1e-7 is not used; back to group 1
                        {1, s.expected_RIJ({1, 2}), 2}};
  int IDR = 1;
  std::vector<double> XLTE{1.0}, BOLTZ{1.0};
  for (const Step& st : steps) {
    core::Array1<double> RJI(core::NDMAX), RIJ(core::NDMAX);
    RJIDR(st.level, 1, s.ion, s.atdr, {*s.f.fg, s.f.XJ2, s.KDR}, s.d.HCKT, 1, XLTE, 0.0, BOLTZ, RJI, RIJ, IDR);
    EXPECT_NEAR(RIJ(1), st.RIJ, 1e-12 * (1.0 + st.RIJ)) << "level " << st.level;
    EXPECT_EQ(IDR, st.IDR) << "level " << st.level;
    EXPECT_EQ(RJI(1) > 0.0, st.RIJ > 0.0);
  }
}

TEST(Dielectronic, negative_rate_stops) {
  SmallIon s(-1.0);
  std::vector<double> XLTE{1e-30}, BOLTZ{1.0};
  core::Array1<double> RJI(core::NDMAX), RIJ(core::NDMAX);
  int IDR = 1;
  const core::Stop st = testsupport::stop_of(
      [&] { RJIDR(1, 1, s.ion, s.atdr, {*s.f.fg, s.f.XJ2, s.KDR}, s.d.HCKT, 1, XLTE, 0.0, BOLTZ, RJI, RIJ, IDR); });
  EXPECT_EQ(st.stop_text(), "RIJ ODER RJI NEGATIV !!!");
  EXPECT_NE(st.reason_lines().at(0).find("3"), std::string::npos);
}

// Carbon with stages 2..5 treated at every depth point, and a grid.
struct AugerCase {
  std::unique_ptr<IONRANGE> range = std::make_unique<IONRANGE>();
  core::Array2<int> NLEVST{core::NELEM, atomic::KISN};
  bftest::Depths d{{40000.0, 20000.0}, {1e11, 1e12}};
  bftest::Field f;
  AugerCase(double top = 3e7) {
    for (int K = 1; K <= core::NELEM; ++K)
      for (int L = 1; L <= d.NTZ; ++L) {
        range->ILOW(L, K) = 2;
        range->IMAX(L, K) = 5;
      }
    for (int J = 1; J <= atomic::KISN; ++J)
      for (int K = 1; K <= core::NELEM; ++K) NLEVST(K, J) = 10 + J;
    f.build(400, 1e5, top, {});
    // A smooth field that vanishes at the last grid point, which the rate
    // leaves out.
    f.fill(d, [&](double nu, int L) { return nu >= f.fg->FREQ(f.fg->NF) ? 0.0 : L * 1e-3 * std::exp(-nu / 1e7); });
  }
  AugerField field() const { return {*f.fg, f.XJ2, *f.bfg, d.NTZ}; }
};

TEST(Auger, which_ions_ionise_and_where_they_go) {
  struct Case {
    int K, IS, IMAX;
    bool flag;
    int AUGLEV;
  };
  for (const Case c : {Case{6, 4, 5, true, 0},        // three electrons: one-electron loss
                       Case{6, 2, 5, true, 13},       // into the ground level of stage 4
                       Case{6, 3, 3, true, 0},        // the highest stage treated
                       Case{6, 5, 5, false, 0},       // two electrons: no K-shell Auger
                       Case{26, 2, 5, false, 0},      // iron is not among the elements
                       Case{1, 1, 1, false, 0}}) {
    AugerCase a;
    for (int L = 1; L <= a.d.NTZ; ++L) a.range->IMAX(L, c.K) = std::max(c.IMAX, 3);
    AugerIonisation aug;
    const AugerRate r = aug.RIJAUG(c.K, c.IS, 1, c.IMAX, *a.range, a.NLEVST, a.field());
    EXPECT_EQ(r.AUGFLAG, c.flag) << c.K << " " << c.IS;
    EXPECT_EQ(r.AUGLEV, c.AUGLEV) << c.K << " " << c.IS;
    EXPECT_EQ(r.rate > 0.0, c.flag) << c.K << " " << c.IS;
  }
}

TEST(Auger, thresholds_lie_near_the_measured_k_edges) {
  // K-shell edges of the neutral atoms (eV); the hydrogenic-screening fit
  // places them within a few per cent. Neon keeps s = 2.5, magnesium on 3.
  struct Case {
    int Z;
    double edge_eV, S;
  };
  for (const Case c : {Case{6, 284.2, 2.5}, Case{8, 543.1, 2.5}, Case{10, 870.2, 2.5}, Case{12, 1303.0, 3.0},
                       Case{14, 1839.0, 3.0}, Case{16, 2472.0, 3.0}}) {
    AugerCase a(1e9);
    for (int L = 1; L <= a.d.NTZ; ++L) a.range->ILOW(L, c.Z) = 1;
    for (int L = 1; L <= a.d.NTZ; ++L) a.range->IMAX(L, c.Z) = 4;
    AugerIonisation aug;
    (void)aug.RIJAUG(c.Z, 1, 1, 4, *a.range, a.NLEVST, a.field());
    EXPECT_NEAR(aug.AUGNU(c.Z, 1) / 8065.54 / c.edge_eV, 1.0, 0.03) << c.Z;
    EXPECT_EQ(aug.AUGS(c.Z, 1), c.S) << c.Z;
    EXPECT_GT(aug.AUGSIG(c.Z, 1), 0.0);
  }
}

TEST(Auger, rate_is_the_photoionisation_integral_of_the_k_shell) {
  // 4 pi/h Int_x sigma J/nu dnu with sigma = AUGSIG (x/nu)^S, J linear
  // between grid points; computed at depth 1 for all depths.
  for (int Z : {6, 12}) {
    AugerCase a;
    AugerIonisation aug;
    const AugerRate r1 = aug.RIJAUG(Z, 3, 1, 5, *a.range, a.NLEVST, a.field());
    const double x = aug.AUGNU(Z, 3), S = aug.AUGS(Z, 3), sig = aug.AUGSIG(Z, 3);
    for (int L = 1; L <= a.d.NTZ; ++L) {
      const FREQGRID& g = *a.f.fg;
      auto Jlin = [&](double nu) {
        const double* F = &g.FREQ(1);
        const int k = std::max(1, static_cast<int>(std::upper_bound(F, F + g.NF, nu) - F));
        if (k >= g.NF) return 0.0;
        return a.f.XJ2(k, L) + (a.f.XJ2(k + 1, L) - a.f.XJ2(k, L)) * (nu - g.FREQ(k)) / (g.FREQ(k + 1) - g.FREQ(k));
      };
      const double exact =
          PI4 / H * trapezoid([&](double nu) { return sig * std::pow(x / nu, S) * Jlin(nu) / nu; }, x, g.FREQ(g.NF),
                              400000);
      const double rate = L == 1 ? r1.rate : aug.RIJAUG(Z, 3, L, 5, *a.range, a.NLEVST, a.field()).rate;
      EXPECT_NEAR(rate / exact, 1.0, 1e-6) << Z << " L " << L;
    }
  }
}

TEST(Auger, threshold_beyond_the_grid_gives_no_rate_and_dimensions_stop) {
  AugerCase low(2e6);  // the carbon K edge (2.3e6 Kayser) above FREQ(NF-2)
  AugerIonisation aug;
  const AugerRate r = aug.RIJAUG(6, 2, 1, 5, *low.range, low.NLEVST, low.field());
  EXPECT_FALSE(r.AUGFLAG);
  EXPECT_EQ(r.rate, 0.0);

  AugerCase wide;
  wide.range->ILOW(1, 8) = 1;  // five stages at depth 1
  EXPECT_EQ(testsupport::stop_text([&] { AugerIonisation().RIJAUG(8, 2, 1, 5, *wide.range, wide.NLEVST, wide.field()); }),
            "CHANGE 2 DIM. OF RIJAU");
  AugerCase uneven;
  uneven.range->IMAX(uneven.d.NTZ, 8) = 4;
  EXPECT_EQ(
      testsupport::stop_text([&] { AugerIonisation().RIJAUG(8, 2, 1, 5, *uneven.range, uneven.NLEVST, uneven.field()); }),
      "CHANGE 3 DIM. OF RIJAU");
}

// Depth points beyond the first read the Auger rates through the const
// face: the rate, flag and target of the call that may write, bit for bit,
// also where the threshold lies beyond the grid; the constants filled alone
// (as depth point 1 fills them for the stages only deeper points treat)
// give the same flag; constants that nobody filled stop the run, and their
// fill stops on the dimensions as the call does.
TEST(Auger, depth_points_beyond_the_first_read_what_depth_point_1_computed) {
  for (const double top : {1e9, 2e6}) {
    AugerCase a(top);
    AugerIonisation writes, reads;
    (void)writes.RIJAUG(8, 3, 1, 5, *a.range, a.NLEVST, a.field());
    (void)reads.RIJAUG(8, 3, 1, 5, *a.range, a.NLEVST, a.field());
    const AugerIonisation& ro = reads;
    for (int L = 2; L <= a.d.NTZ; ++L) {
      const AugerRate w = writes.RIJAUG(8, 3, L, 5, *a.range, a.NLEVST, a.field());
      const AugerRate r = ro.rate(8, 3, L, 5, *a.range, a.NLEVST, a.field());
      EXPECT_EQ(w.rate, r.rate) << top << " L " << L;
      EXPECT_EQ(w.AUGFLAG, r.AUGFLAG) << top << " L " << L;
      EXPECT_EQ(w.AUGLEV, r.AUGLEV) << top << " L " << L;
    }
    AugerIonisation filled;
    filled.constants(8, 4, *a.range, a.d.NTZ);
    EXPECT_EQ(std::as_const(filled).rate(8, 4, 2, 5, *a.range, a.NLEVST, a.field()).AUGFLAG,
              AugerIonisation().RIJAUG(8, 4, 2, 5, *a.range, a.NLEVST, a.field()).AUGFLAG);
  }
  AugerCase a;
  EXPECT_EQ(testsupport::stop_text([&] { (void)AugerIonisation().rate(8, 3, 2, 5, *a.range, a.NLEVST, a.field()); }),
            "RIJAUG: AUGER CONSTANTS READ BEFORE DEPTH POINT 1 FILLED THEM");
  a.range->ILOW(1, 8) = 1;
  EXPECT_EQ(testsupport::stop_text([&] { AugerIonisation().constants(8, 2, *a.range, a.d.NTZ); }),
            "CHANGE 2 DIM. OF RIJAU");
}

TEST(CollisionalIonisation, seaton_rate_detailed_balance_and_heating_derivatives) {
  // C = 1.55e13 n_e T^-1/2 gbar alpha0 exp(-u)/u with gbar 0.1, 0.2, 0.3
  // for stages 1, 2 and above; the energy rates' temperature derivatives
  // against centred differences of the rates themselves.
  const double alpha0 = 4e-18, nu0 = 3e5;
  struct Case {
    int IS;
    double gbar;
  };
  for (const Case c : {Case{1, 0.1}, Case{2, 0.2}, Case{3, 0.3}, Case{7, 0.3}}) {
    auto at = [&](double T, CollisionalHeating& h, double& RIJ, double& RJI) {
      const bftest::Depths d({T}, {1e12});
      const double ne = d.EDENH(1) * d.HYDN(1);
      std::vector<double> expu{std::exp(-nu0 * C2 / T)};
      std::vector<double> xlte{ne * SAHA * std::pow(T, -1.5) * 2.0 * std::exp(nu0 * C2 / T)};
      core::Array1<double> rji(core::NDMAX), rij(core::NDMAX);
      rij(1) = 1.0;  // the rates are added to
      CIJBF(c.IS, alpha0, nu0, expu, xlte, d.view().collisions(), rji, rij, h, true);
      RIJ = rij(1) - 1.0;
      RJI = rji(1);
      return xlte[0];
    };
    const double T = 30000.0;
    CollisionalHeating h, hp, hm;
    double RIJ, RJI, a1, a2, a3, a4;
    const double xlte = at(T, h, RIJ, RJI);
    const double u = nu0 * C2 / T, ne = 1.1e12;
    const double Cs = 1.55e13 * ne / std::sqrt(T) * c.gbar * alpha0 * std::exp(-u) / u;
    EXPECT_NEAR(RIJ / Cs, 1.0, 1e-12) << c.IS;
    EXPECT_NEAR(RJI / (Cs * xlte), 1.0, 1e-12) << c.IS;
    EXPECT_NEAR(h.HCOL(1) / (H * 2.997925e10 * nu0 * Cs), 1.0, 1e-12) << c.IS;
    EXPECT_NEAR(h.HREC(1) / (h.HCOL(1) * xlte), 1.0, 1e-12) << c.IS;
    const double dT = 1.0;
    at(T + dT, hp, a1, a2);
    at(T - dT, hm, a3, a4);
    EXPECT_NEAR(h.DHCOL(1) / ((hp.HCOL(1) - hm.HCOL(1)) / (2 * dT)), 1.0, 1e-6) << c.IS;
    EXPECT_NEAR(h.DHREC(1) / ((hp.HREC(1) - hm.HREC(1)) / (2 * dT)), 1.0, 1e-6) << c.IS;
  }
}

TEST(CollisionalIonisation, cold_gas_recombination_is_the_saha_factor_times_seatons_rate) {
  // The 80 eV Mg III edge at 1300 and 1200 K: exp(-u) is 1e-311 and 0, and
  // the caller's factor is the Saha factor S = n_e SAHA T^-1.5 g_I/g_u. The
  // recombination rate is Seaton's rate without its exp(-u) times S:
  // 1.55e13 n_e T^-1/2 gbar alpha0 S/u, and its energy rate h c nu0 times it.
  const double alpha0 = 2.5e-18, nu0 = 646400.0;
  const bftest::Depths d({1300.0, 1200.0}, {100.0, 100.0});
  std::vector<double> expu(d.NTZ), saha(d.NTZ);
  for (int L = 1; L <= d.NTZ; ++L) {
    expu[L - 1] = std::exp(-nu0 * d.HCKT(L));
    saha[L - 1] = d.EDENH(L) * d.HYDN(L) * SAHA * std::pow(d.T(L), -1.5) * 0.5;
    ASSERT_TRUE(cold_threshold(expu[L - 1]));
  }
  core::Array1<double> RJI(core::NDMAX), RIJ(core::NDMAX);
  CollisionalHeating h;
  CIJBF(3, alpha0, nu0, expu, saha, d.view().collisions(), RJI, RIJ, h, true);
  for (int L = 1; L <= d.NTZ; ++L) {
    const double T = d.T(L), u = nu0 * C2 / T, ne = d.EDENH(L) * d.HYDN(L);
    const double R = 1.55e13 * ne / std::sqrt(T) * 0.3 * alpha0 / u * saha[L - 1];
    EXPECT_GT(RJI(L), 0.0) << T;
    EXPECT_NEAR(RJI(L) / R, 1.0, 1e-12) << T;
    EXPECT_NEAR(h.HREC(L) / (H * 2.997925e10 * nu0 * R), 1.0, 1e-12) << T;
    EXPECT_NEAR(h.DHREC(L) / (-h.HREC(L) / T), 1.0, 1e-12) << T;
    EXPECT_LT(RIJ(L), 1e-300);
  }
}

}  // namespace
