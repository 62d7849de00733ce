// \brief The moment equation against what it must conserve and reproduce:
// r^2 H constant through a purely scattering shell, J = B in an isothermal
// thick sphere with an isotropic field, the sphericality factor of the
// Eddington limit, and the choice of the core's diffusion opacity.
#include "nlterun/transfer/moment_equation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ray_grid_fixture.hpp"

namespace {

using transfer_test::RayGridFixture;

// A medium and a ray field on the fixture's grid, with the moment
// equation's inputs and outputs.
struct Problem {
  RayGridFixture g;
  nlte::RayWeights w;
  std::vector<double> STHI, OPAI, SCRI, EOUT, XJR, XKI, XJI, XRHI;
  core::Array2<double> U;
  nlte::MomentWork work;

  Problem(int nd, int ncore, double RMAX)
      : g(nd, ncore, RMAX), w(nlte::WEIGH11(g.grid())), STHI(nd), OPAI(nd), SCRI(nd), EOUT(w.NRAY), XJR(nd),
        XKI(nd), XJI(nd), XRHI(nd + 1), U(w.NRAY, nd) {}

  // u(j,l) = I(j,l) on every ray crossing l, and the moments it gives.
  template <class F>
  void rays(F I) {
    for (int l = 1; l <= g.ND; ++l) {
      XJR[l - 1] = XKI[l - 1] = 0.0;
      for (int j = 1; j <= w.NRL(l); ++j) {
        U(j, l) = I(j, l);
        XJR[l - 1] += w.WJ(l, j) * U(j, l);
        XKI[l - 1] += w.WK(l, j) * U(j, l);
      }
    }
  }
  void solve(const nlte::InnerBoundary& ib, bool SNWIN = false, double TAUSCL = 0.0) {
    nlte::MOMCONT(g.RINT.section(core::Range{1, g.ND}), {.STHI = STHI, .OPAI = OPAI, .SCRI = SCRI}, ib, w,
                  {.UFEAU = U.view(), .EOUT = EOUT, .XJR = XJR, .XKI = XKI}, SNWIN, TAUSCL, false, work, XJI, XRHI);
  }
};

TEST(MomentEquation, pure_scattering_conserves_r2_flux_through_every_interface) {
  for (auto [nd, ncore] : {std::pair{7, 5}, std::pair{41, 5}, std::pair{41, 10}}) {
    Problem p(nd, ncore, 50.0);
    std::mt19937 gen(nd + ncore);
    std::uniform_real_distribution<double> ran(0.2, 1.0);
    for (int l = 0; l < nd; ++l) {
      p.OPAI[l] = 10.0 * ran(gen) / std::pow(p.g.RINT(l + 1), 2);
      p.SCRI[l] = 1.0;
      p.STHI[l] = 0.0;
    }
    for (double& e : p.EOUT) e = 0.1 * ran(gen);
    p.rays([&](int, int) { return ran(gen); });
    p.solve({.XIB = 1.0, .DBDR = 0.3, .HFAC = 1.0});
    const double L0 = p.XRHI[0];
    EXPECT_GT(L0, 0.0);
    for (int i = 0; i <= nd; ++i) EXPECT_NEAR(p.XRHI[i], L0, 1e-10 * L0) << nd << " row " << i + 1;
  }
}

TEST(MomentEquation, isothermal_thick_sphere_with_isotropic_field_has_J_equal_B_at_depth) {
  Problem p(41, 5, 3.0);
  const double B = 2.5;
  for (int l = 0; l < 41; ++l) {
    p.OPAI[l] = 1e4;  // dtau of order 100 per interval near the core
    p.SCRI[l] = 0.3;
    p.STHI[l] = (1.0 - p.SCRI[l]) * B;
  }
  for (double& e : p.EOUT) e = 0.0;
  p.rays([&](int, int) { return B; });
  p.solve({.XIB = B});
  // The Eddington limit: f = 1/3, Q = 1, q = 1/r^2 (1 at the core).
  for (int l = 1; l <= 41; ++l) {
    EXPECT_NEAR(p.work.FEDD(l), 1.0 / 3.0, 1e-14);
    EXPECT_NEAR(p.work.Q(l), 1.0, 1e-12);
    EXPECT_NEAR(p.work.QSPH(l), l < 41 ? 1.0 / std::pow(p.g.RINT(l), 2) : 1.0, 1e-12);
  }
  // Only the escape at the outer boundary pulls J below B.
  EXPECT_LT(p.XJI[0], 0.9 * B);
  for (int l = 5; l <= 41; ++l) EXPECT_NEAR(p.XJI[l - 1], B, 1e-10 * B) << l;
  EXPECT_NEAR(p.XRHI[41], 0.0, 1e-12);
}

TEST(MomentEquation, field_underflowed_in_the_outer_layers_gives_a_finite_solution) {
  // Far in the Wien tail the rays' intensities behind a thick layer fall
  // below the smallest double: 0 at the outer points, a few denormal bits
  // (K already 0) just inside. The Eddington factors there are the
  // isotropic 1/3, and deep inside J = B as before.
  Problem p(41, 5, 3.0);
  const double B = 1e-160;
  for (int l = 0; l < 41; ++l) {
    p.OPAI[l] = 1e4;
    p.SCRI[l] = 0.3;
    p.STHI[l] = l < 5 ? 0.0 : (1.0 - p.SCRI[l]) * B;
  }
  for (double& e : p.EOUT) e = 0.0;
  p.rays([&](int, int l) { return l <= 3 ? 0.0 : B; });
  for (int l : {4, 5}) {
    p.XJR[l - 1] = 5e-322;
    p.XKI[l - 1] = 0.0;
  }
  p.solve({.XIB = B});
  for (int l = 1; l <= 5; ++l) EXPECT_EQ(p.work.FEDD(l), 1.0 / 3.0) << l;
  for (int l = 1; l <= 41; ++l) {
    EXPECT_TRUE(std::isfinite(p.XJI[l - 1]) && p.XJI[l - 1] >= 0.0) << l << " " << p.XJI[l - 1];
    EXPECT_TRUE(std::isfinite(p.XRHI[l - 1])) << l;
  }
  for (int l = 15; l <= 41; ++l) EXPECT_NEAR(p.XJI[l - 1], B, 1e-8 * B) << l;
}

TEST(MomentEquation, core_diffusion_term_takes_tauscl_only_in_the_window) {
  Problem p(21, 5, 10.0);
  for (int l = 0; l < 21; ++l) {
    p.OPAI[l] = 100.0 / std::pow(p.g.RINT(l + 1), 3);
    p.SCRI[l] = 0.5;
    p.STHI[l] = 1.0 / p.g.RINT(l + 1);
  }
  for (double& e : p.EOUT) e = 0.05;
  p.rays([&](int j, int l) { return 1.0 + 0.1 * j / l; });
  const nlte::InnerBoundary ib{.XIB = 1.2, .DBDR = 0.5, .HFAC = 1.0};
  p.solve(ib, false, std::numeric_limits<double>::quiet_NaN());
  const std::vector<double> plain = p.XJI;
  for (double J : plain) EXPECT_TRUE(std::isfinite(J));
  p.solve(ib, true, p.OPAI[20]);
  EXPECT_EQ(p.XJI, plain);
  // A larger diffusion opacity lowers the gradient term and the core flux.
  const double H_core = p.XRHI[21];
  p.solve(ib, true, 10.0 * p.OPAI[20]);
  EXPECT_LT(p.XRHI[21], H_core);
  EXPECT_LT(p.XJI[20], plain[20]);
}

}  // namespace

// The scratch keeps the logarithms of the radii between calls; scratch left
// by a call on another grid of the same size must give what fresh scratch
// gives, bit for bit.
TEST(MomentEquation, scratch_of_another_grid_gives_the_field_of_fresh_scratch) {
  auto medium = [](Problem& p) {
    for (int l = 0; l < p.g.ND; ++l) {
      const double r = p.g.RINT(l + 1);
      p.OPAI[l] = 5.0 / (r * r);
      p.SCRI[l] = 0.5;
      p.STHI[l] = 1.0 / r;
    }
    for (double& e : p.EOUT) e = 0.05;
    p.rays([&](int j, int l) { return 1.0 + 0.01 * j + 0.02 * l; });
  };
  const nlte::InnerBoundary ib{.XIB = 1.0, .DBDR = 0.3, .HFAC = 1.0};
  Problem wide(41, 5, 50.0), narrow(41, 5, 5.0), fresh(41, 5, 5.0);
  medium(wide);
  medium(narrow);
  medium(fresh);
  wide.solve(ib);
  narrow.work = wide.work;
  narrow.solve(ib);
  fresh.solve(ib);
  EXPECT_EQ(narrow.XJI, fresh.XJI);
  EXPECT_EQ(narrow.XRHI, fresh.XRHI);
}
