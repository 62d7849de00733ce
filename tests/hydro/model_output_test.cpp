// \brief The output side of a wind: the line-force reduction of object type
// PCF (its table cuts and the velocity it integrates, against a closed
// form), and the 41 depth points chosen on an analytic beta-law wind
// (velocity, density, gradient and Thomson depth against the law).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "core/output_channel.hpp"
#include "hydro/smodel/depth_points.hpp"
#include "hydro/model_output.hpp"
#include "hydro/wind_report.hpp"
#include "support/stops.hpp"

namespace {

constexpr double RSTAR = 10.0;
constexpr double RPH = RSTAR * 6.96e10;

// The star of the reduction: gravity, radius, sound speed and Thomson
// Eddington factor.
struct ReductionStar {
  hydro::StarParams star;
  hydro::DerivedParams der;
  ReductionStar(double a2, double GAMMA, double GRAV) {
    star.RPHOT = RPH;
    star.GRAV = GRAV;
    der.ASOUND2 = a2;
    der.GAMMA = GAMMA;
  }
};

// A grid of n points from x = xout down to 1 (radius in photospheric
// radii), crowded toward 1 as the hydrodynamic grid is.
core::Array1<double> radii(int n, double xout) {
  core::Array1<double> x(n);
  for (int i = 1; i <= n; ++i) x(i) = 1.0 + (xout - 1.0) * std::pow(static_cast<double>(n - i) / (n - 1), 4);
  return x;
}

TEST(LineForceReduction, table_cut_below_the_critical_t) {
  struct Case {
    double ts;
    int n;
    double t[12], f[12];
  } cases[] = {
      {0.8,
       12,
       {0.8, 0.6, 0.23, 0.093, 0.051, 0.024, 0.016, 0.0091, 0.0075, 0.0049, 0.0032, 0.0022},
       {1.0, 1.0, 0.7, 0.634, 0.59, 0.53, 0.51, 0.48, 0.45, 0.4, 0.39, 0.385}},
      {0.05,
       8,
       {0.05, 0.024, 0.016, 0.0091, 0.0075, 0.0049, 0.0032, 0.0022},
       {1.0, 0.53, 0.51, 0.48, 0.45, 0.4, 0.39, 0.385}},
      // Only the critical t would remain: the last entry joins it.
      {0.0015, 2, {0.0015, 0.001}, {1.0, 0.383}},
      {0.0008,
       12,
       {0.6, 0.23, 0.093, 0.051, 0.024, 0.016, 0.0091, 0.0075, 0.0049, 0.0032, 0.0022, 0.001},
       {1.0, 0.7, 0.634, 0.59, 0.53, 0.51, 0.48, 0.45, 0.4, 0.39, 0.385, 0.383}},
  };
  for (const auto& c : cases) {
    hydro::ReductionTable red;
    const int n = 5;
    core::Array1<double> UH(n), WH(n), TH(n), FCH(n);
    for (int j = 1; j <= n; ++j) {
      UH(j) = 1.5 + (n - j);
      WH(j) = 500.0 + 100.0 * (n - j);
      TH(j) = c.ts * std::pow(0.7, n - j);
      FCH(j) = 3.0;
    }
    const ReductionStar rs(3e12, 0.3, 1e4);
    const auto r = hydro::FMCA(n, rs.star, rs.der, UH, WH, TH, FCH, red);
    for (int k = 1; k <= c.n; ++k) {
      EXPECT_EQ(red.TRED(k), c.t[k - 1]) << c.ts << " " << k;
      EXPECT_EQ(red.FRED(k), c.f[k - 1]) << c.ts << " " << k;
    }
    EXPECT_EQ(r.NNEW, n);
    // At the critical point of a cut table the factor is 1: Eddington factor
    // and velocity stay.
    if (c.ts > 0.001) {
      EXPECT_NEAR(r.GAMNEW(n), FCH(n), 1e-12);
      EXPECT_NEAR(r.VNEW(n), WH(n), 1e-9);
    }
  }
}

TEST(LineForceReduction, velocity_of_a_wind_without_line_force_follows_the_closed_form) {
  // FCH = GAMMA: the reduction has nothing to scale, the net acceleration is
  // (GAMMA - 1) g/x^2 and v^2 = vc^2 + 2 R g (GAMMA - 1)(1/xc - 1/x) + 4 a^2 ln(x/xc).
  const int n = 60;
  const double GAMMA = 1.5, GRAV = 1e4, a2 = 5e12;
  hydro::ReductionTable red;
  core::Array1<double> UH = radii(n, 30.0), WH(n), TH(n), FCH(n);
  for (int j = 1; j <= n; ++j) {
    WH(j) = 800.0;
    TH(j) = 0.3 * UH(n) / UH(j);
    FCH(j) = GAMMA;
  }
  const ReductionStar rs(a2, GAMMA, GRAV);
  const auto r = hydro::FMCA(n, rs.star, rs.der, UH, WH, TH, FCH, red);
  ASSERT_EQ(r.NNEW, n);
  const double xc = UH(n), vc = WH(n) * 1e5;
  for (int j = 1; j <= n; ++j) {
    const double x = UH(j);
    const double v2 = vc * vc + 2.0 * RPH * GRAV * (GAMMA - 1.0) * (1.0 / xc - 1.0 / x) + 4.0 * a2 * std::log(x / xc);
    EXPECT_NEAR(r.VNEW(j) * 1e5, std::sqrt(v2), 2e-4 * std::sqrt(v2)) << j;
    EXPECT_EQ(r.GAMNEW(j), GAMMA);
    const double dvdr = (2.0 * a2 / (x * RPH) + (GAMMA - 1.0) * GRAV / (x * x)) / (r.VNEW(j) * 1e5);
    EXPECT_NEAR(r.DVDRNEW(j), dvdr, 1e-12 * dvdr) << j;
  }
}

// A beta law v = vinf (1 - 0.99/x)^0.8 from 100 photospheric radii to 1.
TEST(DepthPoints, forty_one_points_on_a_beta_law_wind) {
  const double vinf = 2000.0, b = 0.99, beta = 0.8;
  auto v_of = [&](double x) { return vinf * std::pow(1.0 - b / x, beta); };  // km/s
  auto dvdx = [&](double x) { return vinf * beta * std::pow(1.0 - b / x, beta - 1.0) * b / (x * x); };
  const int NDIM = 160;
  core::Array1<double> RH = radii(NDIM, 100.0), VH(NDIM);
  for (int i = 1; i <= NDIM; ++i) VH(i) = v_of(RH(i));
  const double XMLOSS = 1e-6, YHE = 0.1;
  hydro::DepthChoiceParams params;
  params.RMAX = 50.0;
  params.OBJTYPE = "O/B";
  params.RSTAR = RSTAR;
  params.TEFF = 40000.0;
  std::ostringstream outrub;
  core::OutputChannel listing;
  const hydro::DepthGroups groups;  // 9, 18, 7, 5 and 0 points of the 41
  const auto res =
      hydro::SMODEL(groups, NDIM, RH, VH, hydro::DensitySource::wind(XMLOSS, YHE), params, outrub, listing);
  const auto& RMOD = res.RMOD;
  const auto& RHOMOD = res.RHOMOD;
  const auto& VMOD = res.VMOD;
  const auto& TINV = res.TINV;
  const std::string out = listing.text();
  EXPECT_EQ(out.rfind("  TAUM= 200.00", 0), 0u) << out;
  EXPECT_NE(out.find("  NDIM=  160"), std::string::npos) << out;
  EXPECT_NE(outrub.str().find(" ENDGUELTIGE SCHICHTUNG "), std::string::npos);
  EXPECT_NE(outrub.str().find("R2,V2-SCHICHTUNG AUS D. HYDROD. LOESUNG"), std::string::npos);

  EXPECT_EQ(RMOD(41), RPH);
  EXPECT_EQ(RMOD(1), 50.0 * RPH);
  EXPECT_EQ(res.RMAX, 50.0);
  const double CMASS = XMLOSS * 2e33 / (12.56637061 * 3.1558e7);
  for (int K = 1; K <= 41; ++K) {
    if (K > 1) {
      EXPECT_LT(RMOD(K), RMOD(K - 1)) << K;
    }
    const double x = RMOD(K) / RPH;
    const double v = v_of(x) * 1e5;
    EXPECT_NEAR(VMOD(K), v, 2e-3 * v) << K;
    EXPECT_NEAR(RHOMOD(K) * RMOD(K) * RMOD(K) * VMOD(K), CMASS, 1e-12 * CMASS) << K;
    // 1/(dw/du) = 1/(v r^2 dv/dr).
    const double gradv = v * RMOD(K) * RMOD(K) * dvdx(x) * 1e5 / RPH;
    EXPECT_NEAR(TINV(K) * gradv, 1.0, 2e-2) << K;
  }
  // Thomson depth of the model over the density cubic against the law.
  const double KAPPA = 6.655e-25 * (1.0 + 2.0 * YHE) / ((1.0 + 4.0 * YHE) * 1.67333e-24);
  double tau = res.TAUMIN;
  const int m = 200000;
  for (int j = 0; j < m; ++j) {
    const double x0 = 50.0 * std::pow(1.0 / 50.0, static_cast<double>(j) / m);
    const double x1 = 50.0 * std::pow(1.0 / 50.0, static_cast<double>(j + 1) / m);
    const double xm = 0.5 * (x0 + x1);
    tau += KAPPA * CMASS / (xm * xm * RPH * RPH * v_of(xm) * 1e5) * (x0 - x1) * RPH;
  }
  EXPECT_NEAR(res.TAUMAX, tau, 0.01 * tau);
  // The grid leaves in cm and cm/s.
  EXPECT_EQ(RH(NDIM), RPH);
  EXPECT_NEAR(VH(1), v_of(100.0) * 1e5, 1e-9 * VH(1));
}

TEST(DepthPoints, insertion_moves_the_points_inside_it) {
  core::Array1<double> A(5), B(5), C(5);
  for (int i = 1; i <= 4; ++i) A(i) = B(i) = C(i) = i;
  hydro::VINDEX(A, B, C, 5, 2, 2);
  const double want[5] = {1, 2, 2, 3, 4};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(A(i), want[i - 1]);
}

}  // namespace

namespace {

// Force multipliers at the depth points: a log force multiplier linear in
// density is carried over exactly by the cubic; one that is not a number on
// the grid stops the run at the first depth point whose interval it reaches,
// unless that point lies beyond KLAST.
struct ForceMultiplierGrid {
  hydro::DepthGrid dg;
  hydro::HydroGrid hyd;
  hydro::WindStructure wind;
  hydro::ModelPoints model;
  ForceMultiplierGrid() {
    wind.NPH = 9;
    for (int i = 1; i <= 9; ++i) {
      hyd.UH(i) = 10.0 - i;  // radii 9 .. 1, outermost first
      wind.RHOH(i) = 1e-14 * i * i;
      hyd.FMH(i) = -0.3 + 2e12 * wind.RHOH(i);
    }
    const double r[] = {8.5, 7.5, 5.5};
    for (int K = 1; K <= 3; ++K) {
      dg.RMOD(K) = r[K - 1];
      dg.RHOMOD(K) = 1e-14 * (10.0 - r[K - 1]) * (10.0 - r[K - 1]);
    }
  }
};

TEST(ForceMultipliers, linear_law_in_density_is_exact_and_zero_beyond_the_last_point) {
  ForceMultiplierGrid g;
  hydro::force_multipliers(g.dg, 3, g.hyd, g.wind, g.model);
  for (int K = 1; K <= 3; ++K) EXPECT_NEAR(g.model.FMLOG41(K), -0.3 + 2e12 * g.dg.RHOMOD(K), 1e-12) << K;
  for (int K = 4; K <= 41; ++K) EXPECT_EQ(g.model.FMLOG41(K), 0.0) << K;
}

TEST(ForceMultipliers, value_that_is_no_number_stops_naming_the_depth_point) {
  ForceMultiplierGrid g;
  g.hyd.FMH(5) = std::nan("");
  const core::Stop s = testsupport::stop_of([&] { hydro::force_multipliers(g.dg, 41, g.hyd, g.wind, g.model); });
  EXPECT_EQ(s.stop_text(), "TOPEN: FORCE MULTIPLIER OF DEPTH POINT 3 IS NOT FINITE");
  // Beyond the last point the value is set to zero whatever it was.
  ForceMultiplierGrid h;
  h.hyd.FMH(5) = std::nan("");
  hydro::force_multipliers(h.dg, 2, h.hyd, h.wind, h.model);
  EXPECT_EQ(h.model.FMLOG41(3), 0.0);
}

}  // namespace

namespace {

// A model of a beta = 1 law on 20 grid points and the 41 depth points, with
// one value spoilt per case: the check refuses it (naming it) or, for the
// unspoilt model, passes.
TEST(NewModelCheck, refuses_unordered_radii_and_non_positive_velocities) {
  const auto law = [](double x) { return 2000.0 * (1.0 - 1.0 / x) + 10.0; };
  core::tmodel::HydroGrid r1(20);
  r1.MDOT = 1e-6;
  for (int i = 1; i <= 20; ++i) {
    r1.R(i) = 1.0 + 49.0 * std::pow((20.0 - i) / 19.0, 3);
    r1.V(i) = law(r1.R(i));
  }
  core::tmodel::DepthStructure r2;
  for (int k = 1; k <= 41; ++k) {
    r2.RG(k) = 1.0 + 49.0 * std::pow((k - 1.0) / 40.0, 3);
    r2.VG(k) = law(r2.RG(k));
    r2.TD(k) = 1.0 / r2.RG(k), r2.WNE(k) = 1e11, r2.RHO(k) = 1e-12, r2.T(k) = 3e4;
  }
  core::tmodel::IntervalPoints r4;
  hydro::RunInput input;
  input.RUNOPT = "TE";
  hydro::RunControl run;
  run.OPTCFT = true;

  struct Case {
    const char* what;
    std::function<void(core::tmodel::HydroGrid&, core::tmodel::DepthStructure&, core::tmodel::IntervalPoints&)> spoil;
    const char* stop;  // nullptr: the model passes
  } cases[] = {
      {"good model", [](auto&, auto&, auto&) {}, nullptr},
      // The radius rises over the first points (outermost first).
      {"record 1 radius rising", [](auto& a, auto&, auto&) { a.R(3) = a.R(2) * 1.01; },
       "HYDRO: RADII OF THE WIND NOT ORDERED"},
      {"record 1 equal radii", [](auto& a, auto&, auto&) { a.R(5) = a.R(4); }, "HYDRO: RADII OF THE WIND NOT ORDERED"},
      {"record 1 velocity zero", [](auto& a, auto&, auto&) { a.V(20) = 0.0; },
       "HYDRO: VELOCITIES OF THE WIND NOT POSITIVE"},
      // The depth points end at 3 R* and then fall back.
      {"record 2 radius falling", [](auto&, auto& b, auto&) { b.RG(30) = 3.0; }, "HYDRO: RADII OF THE WIND NOT ORDERED"},
      {"record 2 velocity negative", [](auto&, auto& b, auto&) { b.VG(1) = -1.0; },
       "HYDRO: VELOCITIES OF THE WIND NOT POSITIVE"},
      {"record 2 density NaN", [](auto&, auto& b, auto&) { b.RHO(7) = std::nan(""); }, "HYDRO: NEW MODEL NOT FINITE"},
      {"record 4 infinite", [](auto&, auto&, auto& c) { c.TD(2) = INFINITY; }, "HYDRO: NEW MODEL NOT FINITE"},
      {"mass-loss rate NaN", [](auto& a, auto&, auto&) { a.MDOT = std::nan(""); },
       "HYDRO: MASS-LOSS RATE NOT POSITIVE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = r1;
    auto b = r2;
    auto d = r4;
    c.spoil(a, b, d);
    const std::string stop = testsupport::stop_text([&] { hydro::check_wind_model(input, run, a, b, d); });
    if (!c.stop) {
      EXPECT_EQ(stop, "(no stop)");
      continue;
    }
    EXPECT_EQ(stop, c.stop);
    const core::Stop s = testsupport::stop_of([&] { hydro::check_wind_model(input, run, a, b, d); });
    ASSERT_EQ(s.reason_lines().size(), 2u);
    // The second line names the earlier records the wind came from.
    EXPECT_NE(s.reason_lines()[1].find("STWITROS"), std::string::npos) << s.reason_lines()[1];
  }
}

}  // namespace
