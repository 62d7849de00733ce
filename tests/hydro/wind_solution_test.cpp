// \brief One wind solution of the reference star: the integrated grid solves
// the wind equation, the trials put the photosphere at the stellar radius,
// and the pieces of the trial loop (Aitken prediction, photospheric depth).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>

#include "core/fatal.hpp"
#include "core/tmodel.hpp"
#include "core/output_channel.hpp"
#include "hydro/critical_point.hpp"
#include "hydro/interval_grid.hpp"
#include "hydro/photosphere.hpp"
#include "hydro/run_control.hpp"
#include "hydro/trials.hpp"
#include "hydro/wind_equation.hpp"
#include "hydro/wind_solution.hpp"
#include "numerics/bounded_interpolation.hpp"
#include "reference_star.hpp"
#include "support/smooth_earlier_model.hpp"
#include "support/stops.hpp"

namespace {

TEST(Aitken, reproduces_a_polynomial_through_its_points) {
  auto p = [](double x) { return 1.0 + 2.0 * x - 3.0 * x * x + 0.5 * x * x * x; };
  const double xa[4] = {0.1, 0.5, 0.9, 1.7};
  const double ya[4] = {p(0.1), p(0.5), p(0.9), p(1.7)};
  EXPECT_NEAR(hydro::AITKEN(xa, ya, 4, 0.3), p(0.3), 1e-13);
  EXPECT_NEAR(hydro::AITKEN(xa, ya, 2, -1.0), ya[0] + (ya[1] - ya[0]) / 0.4 * (-1.1), 1e-13);
  EXPECT_EQ(hydro::AITKEN(xa, ya, 1, 5.0), ya[0]);
  // Equal abscissae: the later pair stands for both.
  const double xd[3] = {1.0, 1.0, 2.0}, yd[3] = {5.0, 7.0, 9.0};
  EXPECT_NEAR(hydro::AITKEN(xd, yd, 3, 0.0), 5.0, 1e-14);
}

// The photospheric point of an integrand 1 + u^2 (R = 1): the optical depth
// from infinity is -u - u^3/3.
TEST(Photosphere, point_where_the_integrated_depth_reaches_the_target) {
  hydro::PhotosphereSearch ps;
  ps.RPHOT = 1.0;
  ps.TDEP = 1.2;
  ps.UC = -0.5;
  core::OutputChannel out;
  const int N = 200;
  core::Array1<double> U(N), F(N), B(N), C(N), D(N);
  for (int i = 1; i <= N; ++i) {
    U(i) = -0.01 * i;
    F(i) = 1.0 + U(i) * U(i);
  }
  numerics::bounded::MONPCF(U.data(), F.data(), B.data(), C.data(), D.data(), N);
  // Newton on -u - u^3/3 = 1.2.
  double ue = -1.0;
  for (int k = 0; k < 50; ++k) ue -= (-ue - ue * ue * ue / 3.0 - 1.2) / (-1.0 - ue * ue);
  EXPECT_NEAR(hydro::PHOTPTS(ps, U, F, B, C, D, N, out), ue, 1e-5);
  // Deeper than the solution reaches: 0, silently in the first pass.
  ps.TDEP = 5.0;
  EXPECT_EQ(hydro::PHOTPTS(ps, U, F, B, C, D, N, out), 0.0);
  EXPECT_EQ(out.text(), "");
  // Later passes say so from the third trial on.
  ps.FIRSTIT = false;
  ps.M = 2;
  EXPECT_EQ(hydro::PHOTPTS(ps, U, F, B, C, D, N, out), 0.0);
  EXPECT_EQ(out.text(), "");
  ps.M = 3;
  EXPECT_EQ(hydro::PHOTPTS(ps, U, F, B, C, D, N, out), 0.0);
  EXPECT_NE(out.text().find("  Given Optical Depth not yet reached - TAU= "), std::string::npos);
  EXPECT_EQ(hydro::PHOTPTS(ps, U, F, B, C, D, 1, out), 0.0);
  // A target inside the first interval; beyond the outermost point the
  // integrand counts as constant.
  ps.TDEP = 0.015;
  const double u1 = U(1);
  double ut = -0.015;
  for (int k = 0; k < 50; ++k) {
    const double tau = -u1 * F(1) + (u1 - ut) + (u1 * u1 * u1 - ut * ut * ut) / 3.0;
    ut -= (tau - 0.015) / (-1.0 - ut * ut);
  }
  EXPECT_NEAR(hydro::PHOTPTS(ps, U, F, B, C, D, N, out), ut, 1e-7);
}

TEST(Photosphere, search_of_a_trial_takes_the_blocks_of_the_run) {
  hydro::StarParams star;
  star.RPHOT = 7e11;
  hydro::PhotosphereParams phot;
  hydro::IntervalGrid grid;
  grid.OPTOB = true;
  hydro::RunControl run;
  run.FIRSTIT = false;
  hydro::CriticalPoint crit;
  crit.UC = -1.0 / (1.3 * 7e11);
  const auto ps = hydro::photosphere_search(star, phot, grid, run, crit, 4, 9);
  EXPECT_EQ(ps.TDEP, 25.0);
  EXPECT_EQ(ps.RPHOT, 7e11);
  EXPECT_EQ(ps.UC, crit.UC);
  EXPECT_FALSE(ps.FIRSTIT);
  EXPECT_EQ(ps.M, 4);
  EXPECT_EQ(ps.MSUM, 9);
}

TEST(Photosphere, target_depth_by_object_type) {
  hydro::PhotosphereParams p;
  hydro::IntervalGrid g;
  EXPECT_EQ(hydro::target_depth(p, g), 1.0);
  g.OPTPN = true;
  EXPECT_EQ(hydro::target_depth(p, g), 5.0);
  g.OPTWR = true;
  EXPECT_EQ(hydro::target_depth(p, g), 100.0);
  g.OPTOB = true;
  EXPECT_EQ(hydro::target_depth(p, g), 25.0);
  p.OPTTAU = true;
  p.TAUPH = 0.67;
  EXPECT_EQ(hydro::target_depth(p, g), 0.67);
}

// The photospheric point of a solution, density and integrand formed from
// (u, w) as the wind integration leaves them, on an isothermal atmosphere
// rho = rho0 exp(-(r - R)/H) that flows with v = Mdot/(4 pi r^2 rho): the
// electron-scattering depth from infinity is kappa rho0 H exp(-(r - R)/H) in
// closed form. The object types decide the target depth: "O/B" with its
// switch off has no depth of its own and takes 1, the OBG/OBR/OBO types 25.
// The electron-number form (n_e/n_H given per point, opacity SIGEREF/1.2 per
// electron) must give the same depth as the constant opacity SIGE when n_e/n_H
// is that of full ionisation.
TEST(Photosphere, point_of_an_exponential_atmosphere_lies_at_the_closed_form_depth) {
  const double RPHOT = 6.96e11, H = 2e9, rho0 = 1e-9, XMDOT = 2e19;  // cm, cm, g/cm^3, g/s
  const double YHE = 0.1, AMEAN = 1.0 + 4.0 * YHE, ne_nh = 1.0 + 2.0 * YHE;
  hydro::DerivedParams der;
  der.SIGEREF = 0.39749 * 1.2 / AMEAN;
  der.SIGE = 0.39749 * ne_nh / AMEAN;
  const double kappa = der.SIGE;
  hydro::IntegrationState integ;
  integ.XMDOT = XMDOT;
  // Points from 1.2 R (tau ~ 1e-30) to 0.97 R (tau ~ 5e3), dense enough for
  // the scale height.
  const int N = 180;
  core::Array1<double> U(N), W(N), RHO(N), CHI(N);
  for (int i = 1; i <= N; ++i) {
    const double r = RPHOT * (1.2 - 0.23 * (i - 1) / (N - 1.0));
    const double rho = rho0 * std::exp(-(r - RPHOT) / H);
    const double v = XMDOT / (4.0 * std::numbers::pi * r * r * rho);
    U(i) = -1.0 / r;
    W(i) = 0.5 * v * v;
  }
  auto radius_of_depth = [&](double tau) { return RPHOT - H * std::log(tau / (kappa * rho0 * H)); };
  struct Case {
    const char* type;
    bool switch_on;
    double tauph, tau;
  } cases[] = {{"O/B", false, 0.67, 1.0}, {"OBG", false, 0.67, 25.0}, {"O/B", true, 25.0, 25.0},
               {"O/B", true, 0.67, 0.67}};
  for (const auto& c : cases) {
    hydro::StarParams star;
    star.RPHOT = RPHOT;
    star.HEELEC = 2.0;
    hydro::IntervalGrid grid;
    hydro::DerivedParams tder;
    tder.VTHERM = 1e6;
    hydro::TGRID(c.type, tder, star, grid);
    hydro::PhotosphereParams phot;
    phot.OPTTAU = c.switch_on;
    phot.TAUPH = c.tauph;
    hydro::CriticalPoint crit;
    crit.UC = -1.0 / (1.05 * RPHOT);
    const auto ps = hydro::photosphere_search(star, phot, grid, hydro::RunControl{}, crit, 1, 1);
    ASSERT_EQ(ps.TDEP, c.tau) << c.type;
    for (const bool model_ne : {false, true}) {
      hydro::RunControl run;
      run.OPTNE = model_ne;
      for (int i = 1; i <= N; ++i) CHI(i) = ne_nh;
      core::OutputChannel out;
      const double u = hydro::PHOTPT(ps, run, der, integ, U, W, N, RHO, CHI, out);
      ASSERT_LT(u, 0.0) << c.type;
      // A small fraction of a scale height: the depth within 1 %.
      EXPECT_NEAR(-1.0 / u, radius_of_depth(c.tau), 0.01 * H) << c.type << " " << model_ne;
      const double r10 = -1.0 / U(10);
      EXPECT_NEAR(RHO(10), rho0 * std::exp(-(r10 - RPHOT) / H), 1e-9 * RHO(10));
    }
  }
}

// The first pass of the reference star: critical-point trials until the
// photosphere (tau = 0.67) lies at the stellar radius.
TEST(WindSolution, grid_solves_the_wind_equation_and_the_photosphere_lies_at_the_stellar_radius) {
  hydrotest::ReferenceStar ref;
  auto& s = *ref.s;
  const double RPHOT = s.star.RPHOT;
  hydro::DETERUC(s.star, s.derived, s.fm, s.run, s.grid, s.crit, s.trials);
  const hydro::TrialBlocks b{s.star, s.run,   s.phot, s.cont, s.fm,     s.derived, s.crit,         s.integ,
                             s.grid, s.model, s.hyd,  s.wind, s.trials, s.fmtab,   s.memory.search};
  const hydro::TrialsResult res = hydro::CAKES(s.star.UINNER, b, ref.out);
  const int NP = res.NP, NTRIAL = res.NTRIAL;
  const std::string out = ref.out.text();
  EXPECT_EQ(out.find("STRANGE"), std::string::npos) << out;
  ASSERT_GE(NTRIAL, 3);
  ASSERT_LE(NP, 199);
  EXPECT_LE(std::abs(RPHOT + 1.0 / s.trials.PP(NTRIAL)), 1.5e-6 * RPHOT);

  const auto& h = s.hyd;
  const int IC = s.integ.ICRIT;
  EXPECT_EQ(h.UH(IC), s.crit.UC);
  EXPECT_EQ(h.WH(IC), s.crit.WC);
  EXPECT_EQ(h.WPH(IC), s.crit.WPC);
  // From the outer boundary inward: u and w decrease, the last point lies
  // below the photosphere.
  for (int i = 2; i <= NP; ++i) {
    EXPECT_LT(h.UH(i), h.UH(i - 1)) << i;
    EXPECT_LT(h.WH(i), h.WH(i - 1)) << i;
  }
  EXPECT_LT(-1.0 / h.UH(NP), RPHOT);
  // The wind equation holds at every grid point to 1e-6 of its terms. Beyond
  // 1e4 stellar radii (X2 <= 1e-8) the line-force factor takes its
  // point-source limit, a step of the factor q^(-2 delta) = 0.995^(-0.1),
  // which the integration carries on as a constant offset of F.
  double worst = 0.0, worst_far = 0.0;
  int far = 0;
  const hydro::WindInputs in = ref.inputs();
  core::OutputChannel listing;
  for (int i = 1; i <= NP; ++i) {
    const auto r = hydro::wind_residual(in, s.memory.search, h.UH(i), h.WH(i), h.WPH(i), listing);
    const double scale = std::max({std::abs(r.inertia), std::abs(r.PHI), std::abs(r.line)});
    const double X2 = std::pow(RPHOT * h.UH(i), 2);
    if (X2 > 1e-8) {
      worst = std::max(worst, std::abs(r.F()) / scale);
    } else {
      ++far;
      worst_far = std::max(worst_far, std::abs(r.F()) / scale);
    }
  }
  EXPECT_LT(worst, 1e-6);
  EXPECT_LT(worst_far, (std::pow(0.995, -0.1) - 1.0) * 1.01);
  EXPECT_LT(far, NP - s.integ.ICRIT);
  // Off the critical point FCN gives du/dw' = -F_w'/(F_u + w' F_w), here by
  // central differences of F, on both sides.
  for (int i : {IC - 10, IC + 10}) {
    const double u = h.UH(i), w = h.WH(i), wp = h.WPH(i);
    auto F = [&](double du, double dw, double dp) {
      return hydro::wind_residual(in, s.memory.search, u + du, w + dw, wp + dp, listing).F();
    };
    const double eu = 1e-6 * std::abs(u), ew = 1e-6 * w, ep = 1e-6 * wp;
    const double Fu = (F(eu, 0, 0) - F(-eu, 0, 0)) / (2 * eu);
    const double Fw = (F(0, ew, 0) - F(0, -ew, 0)) / (2 * ew);
    const double Fp = (F(0, 0, ep) - F(0, 0, -ep)) / (2 * ep);
    hydro::WindIntegration wi;
    wi.IDIR = i < IC ? 1 : 2;
    wi.LHOSP = false;
    double Y[2] = {u, w}, DY[2];
    EXPECT_TRUE(hydro::FCN(in, s.memory.search, wi, wp, Y, DY, ref.out)) << i;
    EXPECT_NEAR(DY[0], -Fp / (Fu + wp * Fw), 1e-6 * DY[0]) << i;
    EXPECT_EQ(DY[1], wp * DY[0]);
  }
  // The mass-loss rate is the one of the eigenvalue at the critical point.
  const auto& d = s.derived;
  EXPECT_NEAR(s.integ.XMDOT, std::pow(d.CAKCON * d.CAKFAC, 1.0 / (s.fm.DELTA - s.fm.ALPHA)), 1e-12 * s.integ.XMDOT);
}

// Records 2 and 3 of an earlier model made of smooth laws.
void write_smooth_earlier_model(const std::filesystem::path& dir) {
  core::tmodel::TModelFile tm(dir / "TMODEL");
  testsupport::write_smooth_earlier_structure(tm);
}

// A steep line force (alpha 0.8-0.9) on a dwarf of 40 kK with the continuum
// force of an earlier model. A few stellar radii out w' = r^2 v dv/dr comes
// within the minimum step of its limit, where du/dw' grows without bound:
// outward steps in w' given up at their minimum length returned their start
// values (also the step repeated to land on a force-multiplier interval
// point), jumped back onto the other branch of u(w') or passed u = 0. The
// grid must stay monotone in radius (the photospheric depth and the
// finite-cone table are interpolated over it); where the steps in w' stall
// the outward grid goes on in u and reaches the model's outer radius (50
// stellar radii), unless the steps in w' crawl (with ever shorter radial
// steps) through all the points of the direction first.
struct SteepCase {
  const char* fm;  // k, alpha, delta
  bool reaches_outer_radius;
};
const SteepCase steep_line_forces[] = {
    {"0.007 0.869 0.126", true},   // the sample star's third job
    {"0.005 0.880 0.126", false},  // the landing step repeated the last radius
    {"0.020 0.900 0.126", false},  // the same
    {"0.005 0.869 0.126", true},   // the grid receded: no extremum next to the finite-cone table's maximum
    {"0.020 0.800 0.126", true},   // a step passed u = 0: the line force at a negative radius
};

hydrotest::ReferenceStar steep_wind_star(const char* fm) {
  return hydrotest::ReferenceStar(std::string("40000. 4.0 10. 0. 50. 'O/B' 0.67 T 'TESTMOD' 'TN'\n") + fm + "\n",
                                  write_smooth_earlier_model);
}

TEST(WindSolution, steep_line_force_keeps_the_grid_monotone_in_radius) {
  for (const SteepCase& c : steep_line_forces) {
    SCOPED_TRACE(c.fm);
    hydrotest::ReferenceStar ref = steep_wind_star(c.fm);
    auto& s = *ref.s;
    EXPECT_EQ(testsupport::stop_text([&] { hydro::mass_loss_iteration(s, ref.out); }), "(no stop)")
        << ref.out.text();
    // The grid of the last pass in radii (stellar radii) and velocities,
    // outermost first, down to the photosphere at the stellar radius.
    const int NP = s.run.NP;
    ASSERT_GE(NP, 20);
    ASSERT_LE(NP, 199);
    const auto& h = s.hyd;
    if (c.reaches_outer_radius) {
      EXPECT_GT(h.UH(1), 50.0);
    }
    for (int i = 2; i <= NP; ++i) {
      EXPECT_LT(h.UH(i), h.UH(i - 1)) << i;
      EXPECT_LT(h.WH(i), h.WH(i - 1)) << i;
    }
    EXPECT_NEAR(s.trials.PP(s.run.NTRIAL), 1.0, 1.5e-6);
    // The knots of the finite-cone table, the grid of the pass it was built
    // from, in u.
    const auto& T = s.fmtab;
    ASSERT_GE(T.NFM, 2);
    for (int i = 2; i <= T.NFM; ++i) EXPECT_LT(T.FMU(i), T.FMU(i - 1)) << i;
  }
}

// The line forces of the sample star's first job with the continuum force
// of an earlier model. The first outward step starts on the critical
// point, where the wind equation is singular; given up unconverged at the
// outward minimum step it left the critical solution by 1e-3 (alpha
// 0.92), and the kink in the finite-cone table built from that grid turned
// the L'Hospital slope of the next pass negative (the table's curvature
// enters it with 1/(1 - alpha) = 12.5): "NO INITIAL POINT(L- HOSPITAL)".
// At alpha 0.94 (1/(1 - alpha) = 16.7) the scatter of the factor over grid
// points 1e-5 stellar radii apart next to the critical point did the same
// in the sample star's model (the finite-cone table's own test shows it).
// Every grid point next to the critical point solves the wind equation,
// and both passes run to their end.
const char* const steep_first_jobs[] = {
    "0.005 0.920 0.258",
    "0.00401 0.940 0.247",
};

TEST(WindSolution, first_step_off_the_critical_point_stays_on_the_solution_for_alpha_near_one) {
  for (const char* fm : steep_first_jobs) {
    SCOPED_TRACE(fm);
    hydrotest::ReferenceStar ref = steep_wind_star(fm);
    auto& s = *ref.s;
    const hydro::WindInputs in = ref.inputs();
    core::OutputChannel listing;
    // The first pass, as the iteration runs it, and the wind equation at the
    // critical point's neighbours on both sides.
    hydro::solve_wind_pass(s, ref.out);
    const auto& h = s.hyd;
    const int IC = s.integ.ICRIT;
    ASSERT_GE(IC, 4);
    ASSERT_GE(s.run.NP, IC + 3);
    for (int i = IC - 3; i <= IC + 3; ++i) {
      if (i == IC) continue;
      const auto r = hydro::wind_residual(in, s.memory.search, h.UH(i), h.WH(i), h.WPH(i), listing);
      const double scale = std::max({std::abs(r.inertia), std::abs(r.PHI), std::abs(r.line)});
      EXPECT_LT(std::abs(r.F()) / scale, 1e-6) << "grid point " << i << ", critical point " << IC;
    }
    // Both passes, the second on the finite-cone table of the first.
    hydrotest::ReferenceStar again = steep_wind_star(fm);
    EXPECT_EQ(testsupport::stop_text([&] { hydro::mass_loss_iteration(*again.s, again.out); }), "(no stop)")
        << again.out.text();
    EXPECT_GT(again.s->integ.XMDOT, 0.0);
  }
}

// The sample star's first-job line force (k 0.00302, alpha 0.971) without
// the electron-density term: the finite-cone wind accelerates almost
// without bound for alpha near 1 (v_inf grows as alpha/(1 - alpha) v_esc),
// and the grid of the first pass ran to 1.5e8 km/s at 4.6 stellar radii,
// which the run reported as a wind model. It stops, naming the point; with
// a line force of ordinary steepness (the reference star) every pass stays
// far below the speed of light.
TEST(WindSolution, a_wind_that_reaches_the_speed_of_light_stops_the_run) {
  hydrotest::ReferenceStar ref = steep_wind_star("0.00302 0.97091 0.0");
  EXPECT_EQ(testsupport::stop_text([&] { hydro::mass_loss_iteration(*ref.s, ref.out); }),
            "HYDRO: WIND FASTER THAN LIGHT");
  hydrotest::ReferenceStar ordinary = steep_wind_star("0.020 0.800 0.126");
  EXPECT_EQ(testsupport::stop_text([&] { hydro::mass_loss_iteration(*ordinary.s, ordinary.out); }), "(no stop)");
}

// The wind equation with u as the abscissa is the slope form turned over:
// dw'/du = 1/(du/dw') and dw/du = w' at every outward point of the
// reference star's wind off the critical point; no right-hand side beyond
// u = 0 or without a velocity.
TEST(WindSolution, radius_form_of_the_wind_equation_inverts_the_slope_form) {
  hydrotest::ReferenceStar ref;
  auto& s = *ref.s;
  hydro::DETERUC(s.star, s.derived, s.fm, s.run, s.grid, s.crit, s.trials);
  const hydro::TrialBlocks b{s.star, s.run,   s.phot, s.cont, s.fm,     s.derived, s.crit,         s.integ,
                             s.grid, s.model, s.hyd,  s.wind, s.trials, s.fmtab,   s.memory.search};
  hydro::CAKES(s.star.UINNER, b, ref.out);
  const auto& h = s.hyd;
  const hydro::WindInputs in = ref.inputs();
  hydro::WindIntegration wi;
  wi.IDIR = 1;
  wi.LHOSP = false;
  core::OutputChannel listing;
  int n = 0;
  for (int i = 1; i <= s.integ.ICRIT - 5; ++i) {
    const double u = h.UH(i), w = h.WH(i), wp = h.WPH(i);
    double Ys[2] = {u, w}, DYs[2];
    if (!hydro::FCN(in, s.memory.search, wi, wp, Ys, DYs, listing)) continue;
    double Yr[2] = {wp, w}, DYr[2];
    ASSERT_TRUE(hydro::FCN_RADIUS(in, s.memory.search, wi, u, Yr, DYr, listing)) << i;
    EXPECT_NEAR(DYr[0] * DYs[0], 1.0, 1e-12) << i;
    EXPECT_EQ(DYr[1], wp) << i;
    ++n;
  }
  EXPECT_GE(n, 50);
  double DY[2];
  const double Y[2] = {h.WPH(1), h.WH(1)};
  EXPECT_FALSE(hydro::FCN_RADIUS(in, s.memory.search, wi, 1e-20, Y, DY, listing));
  const double Y0[2] = {h.WPH(1), 0.0};
  EXPECT_FALSE(hydro::FCN_RADIUS(in, s.memory.search, wi, h.UH(1), Y0, DY, listing));
}

}  // namespace
