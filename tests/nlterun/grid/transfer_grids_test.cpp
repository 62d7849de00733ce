// \brief The depth grid of the transfer (Thomson opacity, the Thomson depth
// outside the convergence depth, radii and rays), the power-law carry onto
// the integration grid, and the shock emissivity of the shock zone.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "nlterun/grid/continuum_fixture.hpp"
#include "nlterun/grid/integration_grid.hpp"
#include "nlterun/grid/shock_emissivity.hpp"
#include "nlterun/grid/transfer_depth_grid.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;
using gridtest::SIGMA_T;
using testsupport::stop_of;

// Three NLTE points at 1.5, 3 and 6 stellar radii with n_e = k R*/r,
// and a transfer grid of six points: one between each pair, one at 1.
struct WindGrid {
  double RSTAR = 7e11, k = 1e12;
  Options opt;
  DEPTHSTR depth;
  TDEPTH td;
  TransferDepthGrid dg;
  core::OutputChannel out;
  int LCONV = 2;

  WindGrid() {
    opt.depthctl.NTZ = 3;
    opt.depthctl.NTZ0 = 6;
    const double r[] = {1.5, 3.0, 6.0};
    for (int L = 1; L <= 3; ++L) {
      depth.RG(L) = r[L - 1] * RSTAR;
      depth.HYDN(L) = k / r[L - 1] / 1.2;
      depth.EDENH(L) = 1.2;
      td.T(L) = 30000.0;
    }
    const int itr[] = {5, 3, 1};
    for (int L = 1; L <= 3; ++L) dg.ITR(L) = itr[L - 1];
    dg.NINS(1) = dg.NINS(2) = 1;
  }
  void run(int NIT) { SETGRID(RSTAR, td.T, NIT, {opt.depthctl, opt.dirpar, opt.blkpar, opt.optsel}, depth, dg, LCONV, out); }
};

TEST(TransferDepthGrid, thomson_opacity_and_depth_outside_the_convergence_point) {
  WindGrid w;
  w.run(1);
  for (int L = 1; L <= 3; ++L) {
    const double ne = w.depth.HYDN(L) * 1.2;
    EXPECT_NEAR(w.dg.OPAES(L) / (ne * SIGMA_T), 1.0, 1e-3);
    EXPECT_DOUBLE_EQ(w.dg.FFF(L), 1.371e-23 * ne / std::sqrt(30000.0));
  }
  // 0.75 R* sigma n_e(x) integrated over x = R*/r from the outer point to
  // point 2: n_e is linear in x, which the monotone cubic holds exactly.
  const double cst = 0.75 * w.RSTAR * 6.65e-25 * w.k;
  const auto depth_from = [&](double r) { return cst * (std::pow(1.0 / r, 2) - std::pow(1.0 / 6.0, 2)) / 2.0; };
  EXPECT_NEAR(w.dg.FBL1 / depth_from(3.0), 1.0, 1e-9);
  EXPECT_EQ(w.LCONV, 2);
  EXPECT_EQ(w.out.text(), "");
  // RG in stellar radii until SETGSCL.
  EXPECT_DOUBLE_EQ(w.depth.RG(2), 3.0);
  SETGSCL(w.RSTAR, 3, w.depth);
  EXPECT_DOUBLE_EQ(w.depth.RG(2), 3.0 * w.RSTAR);
}

TEST(TransferDepthGrid, convergence_point_moves_inward_once_in_iteration_two) {
  const struct {
    int NIT;
    double k;
    int LCONV_before, LCONV_after;
  } cases[] = {{2, 1e12, 3, 2}, {3, 1e12, 3, 3}, {2, 1e12, 1, 1}, {2, 1e20, 2, 2}};
  for (const auto& c : cases) {
    WindGrid w;
    w.k = c.k;
    for (int L = 1; L <= 3; ++L) w.depth.HYDN(L) *= c.k / 1e12;
    w.LCONV = c.LCONV_before;
    w.run(c.NIT);
    EXPECT_EQ(w.LCONV, c.LCONV_after) << c.NIT << " " << c.k;
    EXPECT_EQ(w.out.text().find(" MODIFICATION!") != std::string::npos, c.LCONV_after != c.LCONV_before);
  }
}

TEST(TransferDepthGrid, radii_and_rays) {
  WindGrid w;
  w.opt.dirpar.NCORE = 5;
  w.run(1);
  const double rtr[] = {6.0, 4.5, 3.0, 2.25, 1.5, 1.0};
  for (int l = 1; l <= 6; ++l) {
    EXPECT_DOUBLE_EQ(w.dg.RTR(l), rtr[l - 1]);
    EXPECT_DOUBLE_EQ(w.dg.LRTR(l), std::log10(rtr[l - 1]));
  }
  EXPECT_EQ(w.dg.NRAY, 11);
  for (int i = 1; i <= 5; ++i) EXPECT_DOUBLE_EQ(w.dg.PRAY(i), 0.99 * (i - 1) / 4.0);
  for (int m = 1; m <= 6; ++m) {
    const int j = 5 + m;
    EXPECT_DOUBLE_EQ(w.dg.PRAY(j), rtr[6 - m]);
    EXPECT_EQ(w.dg.ZRAY(7 - m, j), 0.0);  // tangent at its own radius
    for (int l = 1; l <= 7 - m; ++l)
      EXPECT_NEAR(w.dg.ZRAY(l, j), std::sqrt(rtr[l - 1] * rtr[l - 1] - rtr[6 - m] * rtr[6 - m]), 1e-12);
  }
  // Indices that do not describe the transfer grid stop.
  WindGrid bad;
  bad.dg.NINS(1) = 2;
  EXPECT_EQ(stop_of([&] { bad.run(1); }).stop_text(), "SETGRID: TRANSFER GRID INDICES INCONSISTENT");
}

TEST(IntegrationGrid, power_laws_through_the_nlte_points) {
  WindGrid w;
  w.run(1);
  core::Array1<double> A(NDMAX), B(NDMAX), C(NDMAX);
  const double r[] = {1.5, 3.0, 6.0};
  for (int L = 1; L <= 3; ++L) {
    A(L) = 0.3 * std::pow(r[L - 1], -2.0);
    B(L) = 7.0 * std::pow(r[L - 1], 1.5);
    C(L) = 2.0;
  }
  IntegrationGridValues v;
  INTGRID(A, B, C, w.dg, 3, 6, v);
  for (int l = 1; l <= 6; ++l) {
    const double rr = w.dg.RTR(l);
    EXPECT_NEAR(v.A(l) / (0.3 * std::pow(rr, -2.0)), 1.0, 1e-12) << rr;
    EXPECT_NEAR(v.B(l) / (7.0 * std::pow(rr, 1.5)), 1.0, 1e-12) << rr;
    EXPECT_NEAR(v.C(l), 2.0, 1e-12);
    EXPECT_DOUBLE_EQ(v.S(l), v.C(l) / v.B(l));
  }
  // At the NLTE points the values themselves; with NTZ = NTZ0 nothing else,
  // a zero included.
  EXPECT_EQ(v.B(3), B(2));
  TransferDepthGrid same;
  for (int L = 1; L <= 3; ++L) same.ITR(L) = 4 - L;
  A(2) = 0.0;
  INTGRID(A, B, C, same, 3, 3, v);
  EXPECT_EQ(v.A(2), 0.0);
  WindGrid w2;
  w2.run(1);
  EXPECT_EQ(stop_of([&] { INTGRID(A, B, C, w2.dg, 3, 6, v); }).stop_text(), "INTGRID: NON-POSITIVE VALUE TO INTERPOLATE");
}

TEST(ShockEmissivity, zone_starts_at_the_first_point_outside_rmin_or_just_below_it) {
  const struct {
    double RMIN;
    std::vector<double> RG;
    int NSH;
  } cases[] = {{1.5, {1.0, 1.6, 2.0, 3.0}, 2},      // the first point outside is point 2
               {1.5, {1.0, 1.2, 1.45, 3.0}, 3},     // point below within f RMIN, point above not
               {1.5, {1.0, 1.2, 1.3, 1.6}, 4},      // both close: the zone starts outside
               {1.5, {1.0, 1.05, 1.1, 1.9}, 4}};    // the point below is not within f
  for (const auto& c : cases) {
    HYDPAR hp;
    hp.RMIN = c.RMIN;
    core::Array1<double> RG(NDMAX);
    for (int L = 1; L <= 4; ++L) RG(L) = c.RG[L - 1];
    EXPECT_EQ(shock_zone_start(hp, RG, 4), c.NSH) << c.RG[2] << " " << c.RG[3];
  }
  HYDPAR hp;
  hp.RMIN = 10.0;
  core::Array1<double> RG(NDMAX);
  for (int L = 1; L <= 4; ++L) RG(L) = L;
  EXPECT_EQ(stop_of([&] { shock_zone_start(hp, RG, 4); }).stop_text(), "RMIN-SHOCK OR RADIUS GRID WRONG!");
}

// Detailed spectra at two shock frequencies, linear in depth.
struct TwoPointSpectra : XrayServices {
  void FRESH(core::Array1<double>&, core::Array1<int>&, int&, core::Array1<int>&) const override {}
  int NSHFRQ() const override { return 2; }
  double SHFRQ(int k) const override { return k == 1 ? 1e5 : 3e5; }
  double XETA(int k, int L) const override { return (k == 1 ? 1.0 : 3.0) * L; }
};

TEST(ShockEmissivity, added_to_the_emissivity_of_the_zone) {
  HYDPAR hp;
  hp.ALPHA = 1e-5;
  hp.L0 = 2.0;
  hp.DMIN = 0.5;
  hp.FRAYM = 10.0;
  for (int L = 1; L <= 5; ++L) {
    hp.D(L) = 0.1 * L;
    hp.ETAR(L) = 1e-20 * L;
  }
  SHOCKPAR sp;
  sp.ISHK = 4;
  sp.OSHOCK2 = false;
  auto res = std::make_unique<ContinuumOpacity>();
  core::Array2<double> ETASH(NDMAX, NFMAX);
  core::Array1<double> SHRAT(NDMAX);
  const double nu = 2e5, RSTAR = 7e11;
  for (int L = 1; L <= 5; ++L) res->ETAC(L, 1) = res->ETAF(L, 1) = 1e-3;
  res->WLCM(1) = 1.0 / nu;
  ETASHM(1, {hp, sp, nullptr, RSTAR, 3, true, 1}, *res, ETASH, SHRAT);
  const double x = hp.ALPHA * nu;
  EXPECT_DOUBLE_EQ(ETASH(1, 1), 2.0 * (std::exp(-x) - std::exp(-x / 0.5)) / x);
  for (int L = 1; L <= 5; ++L) {
    const bool zone = L >= 3 && L <= 4;
    const double eta = zone ? RSTAR * 1e-20 * L * std::exp(-x / (0.1 * L)) : 0.0;
    EXPECT_DOUBLE_EQ(res->ETAC(L, 1), 1e-3 + eta) << L;
    EXPECT_DOUBLE_EQ(res->ETAF(L, 1), 1e-3 + eta) << L;
    if (zone) {
      EXPECT_DOUBLE_EQ(SHRAT(L), eta / 1e-3);
    }
  }
  // The detailed spectra: linear in frequency between the shock points.
  sp.OSHOCK2 = true;
  TwoPointSpectra spectra;
  for (int L = 1; L <= 5; ++L) res->ETAC(L, 1) = res->ETAF(L, 1) = 1e-3;
  ETASHM(1, {hp, sp, &spectra, RSTAR, 3, false, 2}, *res, ETASH, SHRAT);
  for (int L = 3; L <= 4; ++L) EXPECT_DOUBLE_EQ(ETASH(L, 1), RSTAR * 10.0 * 2.0 * L);
  EXPECT_EQ(stop_of([&] { ETASHM(1, {hp, sp, nullptr, RSTAR, 3, false, 2}, *res, ETASH, SHRAT); }).stop_text(),
            "ETASHM: SHOCK SPECTRA MISSING");
}

}  // namespace
