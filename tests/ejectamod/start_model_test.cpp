// \brief The start model: the Thomson depth of a density law against its
// integral, the inner radius found for a desired depth, and the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/output_channel.hpp"
#include "ejectamod/blocks.hpp"
#include "ejectamod/start_model.hpp"
#include "support/model_run.hpp"
#include "support/stops.hpp"

namespace {

using namespace ejectamod;

constexpr double RS = 6.96e10;
constexpr double T20 = 20.0 * 86400.0;

TEST(ThomsonDepth, power_law_depth_equals_its_integral) {
  // n_e = 6 / (sigma_T RP) (RP / r)^7: the depth from infinity is (RP/r)^6.
  const double RP = 7e14;
  const int N = 250;
  core::Array1<double> r(N), ne(N);
  for (int i = 1; i <= N; ++i) {
    r(i) = RP * (3.0 - 2.0 * (i - 1) / (N - 1.0));
    ne(i) = 6.0 / (6.655e-25 * RP) * std::pow(RP / r(i), 7);
  }
  const core::Array1<double> tau = TAUTHOMSON(r, ne, N);
  EXPECT_NEAR(tau(1) / std::pow(RP / r(1), 6), 1.0, 1e-13);
  for (int i = 1; i <= N; ++i) EXPECT_NEAR(tau(i) / std::pow(RP / r(i), 6), 1.0, 1e-5) << i;
  // The inward integration of the cubic converges as a cubic should: half
  // the step, at least eight times less error.
  auto error_with = [&](int n) {
    core::Array1<double> rr(n), nn(n);
    for (int i = 1; i <= n; ++i) {
      rr(i) = RP * (3.0 - 2.0 * (i - 1) / (n - 1.0));
      nn(i) = 6.0 / (6.655e-25 * RP) * std::pow(RP / rr(i), 7);
    }
    return std::abs(TAUTHOMSON(rr, nn, n)(n) - std::pow(RP / rr(n), 6));
  };
  EXPECT_GT(error_with(61) / error_with(121), 8.0);
}

// An analytic law of one zone for a star of 1e4 solar radii at 20 days.
struct AnalyticRun {
  Envelope env;
  InputValues in;
  explicit AnalyticRun(int law) {
    env.RSTAR = 1e4;
    env.TEFF = 10000.0;
    env.EPOCH = 20.0;
    env.NZ = 1;
    env.RIN = core::Array1<double>(1);
    env.MUEIN = core::Array1<double>(1);
    env.MUEIN(1) = 2.0;
    in.NOPTDLAW = law;
    in.NPOW = 7.0;
    in.TSEC = T20;
    in.VEXP = 2.7e8;
    in.LOGL = 9.0;
  }
  StartModel run(core::OutputChannel& out) { return STARTMODEL(in, env, out); }
};

// The radius that the inconsistency report names (its last number).
double reported_radius(const core::Stop& s) {
  for (const std::string& l : s.reason_lines())
    if (l.find(" , ") != std::string::npos && l.find("change") == std::string::npos) return std::stod(l.substr(l.rfind(',') + 1));
  ADD_FAILURE() << s.what();
  return 0.0;
}

TEST(StartModel, inner_radius_of_the_desired_depth_follows_each_law) {
  // Desired depth 1.1^6 of the power law lies at the stellar radius when
  // unit depth lies at 1.1 of it; 1.1/1.05 at 1.05 of it. The exponential
  // law the same with exp((RP - r)/(v t)).
  const double r0 = 1e4 * RS;
  struct Case {
    int law;
    double RPHOT, RMAXIN, TAUMAX, radius;  // radius of the desired depth, solar radii
  } cases[] = {
      {POWER_LAW, 1.1 * r0, 0.0, std::pow(1.1, 6), 1e4},
      {POWER_LAW, 1.1 * r0, 0.0, std::pow(1.1 / 1.05, 6), 1.05e4},
      {POWER_LAW, 1.1 * r0, 0.0, std::pow(1.1 / 0.9, 6), 0.9e4},
      {EXPONENTIAL, r0 + 0.5 * 2.7e8 * T20, 12.0, std::exp(0.5), 1e4},
      {EXPONENTIAL, r0 + 0.5 * 2.7e8 * T20, 12.0, std::exp(0.5 - 0.1 * r0 / (2.7e8 * T20)), 1.1e4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.law) + " at " + std::to_string(c.radius));
    AnalyticRun run(c.law);
    run.in.RPHOT = c.RPHOT;
    run.in.RMAXIN = c.RMAXIN;
    run.in.TAUMAX = c.TAUMAX;
    core::OutputChannel out;
    if (c.radius == 1e4) {
      const StartModel sm = run.run(out);
      EXPECT_NEAR(sm.RMIN / 1e4, 1.0, 1e-5);
      EXPECT_EQ(sm.R(NDSTART), 1.0);
      EXPECT_NEAR(sm.V(NDSTART), sm.RMIN * RS / T20, 1e-12 * sm.V(NDSTART));
      for (int i = 1; i <= NDSTART; i += 49) EXPECT_NEAR(sm.V(i), sm.R(i) * sm.RMIN * RS / T20, 1e-9 * sm.V(i));
      EXPECT_EQ(testsupport::lines_of(sm.table).size(), static_cast<std::size_t>(NDSTART));
      EXPECT_NE(out.text().find("Rmin:"), std::string::npos);
    } else {
      const core::Stop s = testsupport::stop_of([&] { run.run(out); });
      EXPECT_EQ(s.stop_text(), "Stop in STARTMODEL");
      EXPECT_NEAR(reported_radius(s) / c.radius, 1.0, 1e-5);
    }
  }
}

TEST(StartModel, zero_desired_depth_takes_the_stellar_radius) {
  AnalyticRun run(POWER_LAW);
  run.in.RPHOT = 1.3 * 1e4 * RS;
  run.in.TAUMAX = 0.0;
  core::OutputChannel out;
  const StartModel sm = run.run(out);
  EXPECT_EQ(sm.RMIN, 1e4);
  EXPECT_EQ(out.text().find("tausum="), std::string::npos);
  // The power law itself at the outer radius, 3 stellar radii.
  const double K = 6.0 / 6.655e-25 * 1.67333e-24 * 2.0 * std::pow(1.3 * 1e4 * RS, 6);
  EXPECT_NEAR(sm.RHO(1) / (K * std::pow(3e4 * RS, -7)), 1.0, 1e-12);
}

TEST(StartModel, stops_when_no_inner_radius_fits) {
  const double r0 = 1e4 * RS;
  struct Case {
    const char* name;
    int law;
    double RPHOT, TAUMAX;
    std::string stop;
  } cases[] = {
      {"unknown law", 5, r0, 1.0, ""},
      {"too thin twice", POWER_LAW, 1.1 * r0, 1e6, "  STARTMODEL: Can't reach desired tau! Giving up."},
      {"outer depth too large", POWER_LAW, 1.1 * r0, 0.002, "STARTMODEL: Tau at outer radius too large!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalyticRun run(c.law);
    run.in.RPHOT = c.RPHOT;
    run.in.TAUMAX = c.TAUMAX;
    core::OutputChannel out;
    EXPECT_EQ(testsupport::stop_text([&] { run.run(out); }), c.stop);
  }
}

TEST(StartModel, table_law_needs_the_inner_radius_inside_the_table) {
  Envelope env;
  env.RSTAR = 1e4;
  env.TEFF = 1e4;
  env.NZ = 3;
  env.RIN = core::Array1<double>(3);
  env.RHOIN = core::Array1<double>(3);
  env.MUEIN = core::Array1<double>(3);
  for (int k = 1; k <= 3; ++k) {
    env.RIN(k) = 2e4 * k;
    env.RHOIN(k) = 1e-13 / k;
    env.MUEIN(k) = 2.0;
  }
  InputValues in;
  in.NOPTDLAW = W7_TABLE;
  in.TSEC = T20;
  core::OutputChannel out;
  EXPECT_EQ(testsupport::stop_text([&] { STARTMODEL(in, env, out); }), "STOP(STARTMODEL): RMIN too small!!!");
  EXPECT_NE(out.text().find("Rstar not within input grid!"), std::string::npos);
}

}  // namespace
