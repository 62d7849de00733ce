// \brief The wind program run as a process: a start run and runs on the
// records of earlier runs for every option, the model file they write read
// back, the sonic and photospheric points, the mass-loss rate and terminal
// velocity against the analytic approximation of the finite-cone wind, and
// the stops on bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/abundan.hpp"
#include "core/tmodel.hpp"
#include "support/model_run.hpp"
#include "support/smooth_earlier_model.hpp"
#include "support/thomson_model.hpp"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// The analytic approximation of the finite-cone CAK wind of Kudritzki,
// Pauldrach, Puls & Abbott (1989, A&A 219, 205), written out here as
// follows (cgs; x = r/R*, u = -1/r, w = v^2/2, y = dw/du = r^2 v dv/dr):
//  - outside the critical point the gas pressure is neglected, and the
//    momentum equation is the CAK relation  y + g = Z(x) y^alpha  with the
//    effective gravity g = GM(1 - Gamma_e);
//  - the line force is k t^-alpha (n_e/(W 1e11))^delta times the
//    finite-cone factor f(x); with rho = Mdot/(4 pi r^2 v) the depth
//    parameter is t = sigma_ref v_th Mdot/(4 pi y), so that
//    Z(x) = A Mdot^(delta-alpha) f(x) (r^2 v W)^-delta with
//    A = Gamma_ref GM k (sigma_ref v_th/(4 pi))^-alpha (n_e/rho/(4 pi 1e11))^delta;
//  - f(x) = x^2 [1 - (1 - (1-h)/x^2)^(1+alpha)] / ((1+alpha)(1-h)), taken in
//    the limit h -> 0 of the steep velocity rise at the critical point:
//    f(x) = x^2 [1 - (1 - 1/x^2)^(1+alpha)] / (1+alpha);
//  - the ionisation term (n_e/W)^delta is taken along the CAK velocity law
//    v^2 = 2 y_c (1/R - 1/r), y_c = alpha g/(1-alpha);
//  - the critical point x_c is the regular point of the CAK relation:
//    y_c = alpha g/(1-alpha) and Z(x_c) = g^(1-alpha) (1-alpha)^(alpha-1) alpha^-alpha,
//    which fixes Mdot;
//  - outward the velocity follows from the larger root y(x) of the CAK
//    relation, v^2 = v_c^2 + 2 int y du.
// The approximation takes the critical radius as its input; here it is the
// one the run reports. Gamma_ref and sigma_ref belong to n_e/n_H = 1.2, the
// reference of the force multipliers of this system; Gamma_e and n_e/rho to
// fully ionised hydrogen and helium.
struct FiniteConeApproximation {
  double Mdot;  // solar masses per year
  double v;     // km/s at the outer radius
};

FiniteConeApproximation finite_cone_wind(double TEFF, double LOGG, double RSTAR, double Y, double k, double alpha,
                                         double delta, double xc, double xout) {
  const double G = 6.673e-8, c = 2.998e10, Msun = 1.989e33, mH = 1.673e-24, kB = 1.381e-16, pi = 3.141592654;
  const double R = RSTAR * 6.96e10;
  const double M = std::pow(10.0, LOGG) * R * R / G;
  const double L = 4.0 * pi * 5.67e-5 * R * R * std::pow(TEFF, 4);
  const double mu = 1.0 + 4.0 * Y;
  const double sig_ref = 0.39749 * 1.2 / mu, sig_e = 0.39749 * (1.0 + 2.0 * Y) / mu;
  const double Gam_ref = sig_ref * L / (4.0 * pi * G * c * M), Gam_e = sig_e * L / (4.0 * pi * G * c * M);
  const double vth = std::sqrt(2.0 * kB * TEFF / mH);
  const double ne_rho = (1.0 + 2.0 * Y) / (mu * mH);
  const double g = G * M * (1.0 - Gam_e);
  const double A = Gam_ref * G * M * k * std::pow(sig_ref * vth / (4.0 * pi), -alpha) *
                   std::pow(ne_rho / (4.0 * pi * 1e11), delta);
  const double yc = alpha * g / (1.0 - alpha);
  const double Zc = std::pow(g, 1.0 - alpha) * std::pow(1.0 - alpha, alpha - 1.0) * std::pow(alpha, -alpha);
  // Z(x)/A Mdot^(delta-alpha).
  auto shape = [&](double x) {
    const double f = x * x * (1.0 - std::pow(1.0 - 1.0 / (x * x), 1.0 + alpha)) / (1.0 + alpha);
    const double r = x * R;
    const double v = std::sqrt(2.0 * yc * (1.0 / R - 1.0 / r));
    const double W = 0.5 * (1.0 - std::sqrt(1.0 - 1.0 / (x * x)));
    return f * std::pow(r * r * v * W, -delta);
  };
  const double C = Zc / shape(xc);  // A Mdot^(delta - alpha)
  const double Mdot = std::pow(C / A, 1.0 / (delta - alpha));
  auto larger_root = [&](double Z) {
    if (Z <= Zc) return yc;
    double y = 4.0 * yc;
    for (int i = 0; i < 200; ++i) {
      double yn = y - (y + g - Z * std::pow(y, alpha)) / (1.0 - alpha * Z * std::pow(y, alpha - 1.0));
      if (yn < yc) yn = 0.5 * (y + yc);
      if (std::abs(yn - y) < 1e-14 * y) return yn;
      y = yn;
    }
    return y;
  };
  double w = yc * (1.0 / R - 1.0 / (xc * R));
  double u0 = -1.0 / (xc * R), y0 = larger_root(C * shape(xc));
  const int n = 20000;
  for (int i = 1; i <= n; ++i) {
    const double x = xc * std::pow(xout / xc, static_cast<double>(i) / n);
    const double u1 = -1.0 / (x * R), y1 = larger_root(C * shape(x));
    w += 0.5 * (y0 + y1) * (u1 - u0);
    u0 = u1;
    y0 = y1;
  }
  return {Mdot * 3.1558e7 / Msun, std::sqrt(2.0 * w) * 1e-5};
}

class HydroRun : public testing::Test {
 protected:
  // H, He = 0.1, C = 1e-3.
  void write_abundances() {
    core::Array1<double> abu(30);
    abu(1) = 1.0;
    abu(2) = 0.1;
    abu(6) = 1e-3;
    core::abundan::write_uniform(abu, nullptr, dir_ / "ABUNDAN");
  }

  // Records 2 and 3 of an earlier model and records 4 and 5 of its
  // force-multiplier fit.
  void write_earlier_model() {
    core::tmodel::TModelFile tm(dir_ / "TMODEL");
    testsupport::write_smooth_earlier_structure(tm);
    core::tmodel::IntervalPoints r4;
    core::tmodel::ForceMultiplierParams r5;
    const double r7[7] = {1.0055, 1.0155, 1.125, 1.48, 2.95, 5.25, 50.0};
    const double ne7[7] = {1.00, 1.02, 1.08, 1.13, 1.17, 1.19, 1.20};
    for (int i = 1; i <= 7; ++i) {
      r4.TD(i) = 1e-3 / i;
      r4.WNE(i) = 1e11 / i;
      r4.RG(i) = r7[i - 1];
      r4.VG(i) = 100.0 * i;
      r4.RHO(i) = 1e-12 / i;
      r5.EDEN7(i) = ne7[i - 1];
      r5.REDEN7(i) = r7[i - 1];
    }
    r5.CK = 0.1;
    r5.ALPHA = 0.6;
    r5.DELTA = 0.05;
    r5.UE = 0.62;
    for (int i = 1; i <= 6; ++i) {
      r5.CKI(i) = 0.1;
      r5.ALPHAI(i) = 0.6;
      r5.DELTAI(i) = 0.05;
    }
    tm.write(r4);
    tm.write(r5);
  }

  // Dimension words of a record replaced by wrong ones.
  void corrupt_record(int record) {
    std::fstream f(dir_ / "TMODEL", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(record - 1) * 3296);
    const std::int32_t words[2] = {3, 3};
    f.write(reinterpret_cast<const char*>(words), sizeof words);
  }

  ProgramRun run(const std::string& fixture) {
    return run_program(model_, "hydro", slurp(fs::path(CORVANE_SOURCE_DIR) / "tests/e2e/fixtures/hydro" / fixture));
  }

  static std::string last_line(const std::string& out) {
    std::string s = out;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s.substr(s.rfind('\n') + 1);
  }

  // Records 1, 2 and 4 of a finished run read back by the model-file
  // readers, with the properties of every wind model, and the report and
  // "OUTRUB" free of values that could not be computed.
  void expect_readable_wind_model(const std::string& out, double RSTAR = 10.0) {
    for (const char* bad : {"NaN", "nan", "Infinity", "Inf "}) EXPECT_EQ(out.find(bad), std::string::npos) << bad;
    for (const char* text : {"STELLAR WIND MODEL FOR TESTMOD", "  SINGULAR", "  SONIC", "  PHOTOSPHERICAL",
                             "41  ITERATION POINTS FOR F.M. CALCULATIONS"})
      EXPECT_NE(out.find(text), std::string::npos) << text;
    const std::string outrub = slurp(dir_ / "OUTRUB");
    EXPECT_NE(outrub.find(" ENDGUELTIGE SCHICHTUNG "), std::string::npos);
    EXPECT_EQ(outrub.find("NaN"), std::string::npos);
    const core::tmodel::TModelFile tm(dir_ / "TMODEL");
    const auto r1 = tm.read_hydro_grid();
    const int n = r1.ND1();
    ASSERT_GE(n, 10);
    EXPECT_GT(r1.MDOT, 0.0);
    EXPECT_EQ(r1.R(n), 1.0);  // the photospheric row, outermost point first
    for (int i = 2; i <= n; ++i) {
      EXPECT_LT(r1.R(i), r1.R(i - 1)) << i;
      EXPECT_LT(r1.V(i), r1.V(i - 1)) << i;
    }
    const auto r2 = tm.read_depth_structure();
    EXPECT_NEAR(r2.RG(1), 1.0, 1e-12);
    EXPECT_NEAR(r2.RG(41), 50.0, 1e-9);
    for (int k = 2; k <= 41; ++k) {
      EXPECT_GT(r2.RG(k), r2.RG(k - 1)) << k;
      EXPECT_GT(r2.VG(k), r2.VG(k - 1)) << k;
      EXPECT_LT(r2.RHO(k), r2.RHO(k - 1)) << k;
    }
    // Continuity: Mdot = 4 pi r^2 rho v with 2e33 g per solar mass.
    for (int k = 1; k <= 41; ++k) {
      const double r = r2.RG(k) * RSTAR * 6.96e10, v = r2.VG(k) * 1e5;
      EXPECT_NEAR(4.0 * 3.141592654 * r * r * r2.RHO(k) * v * 3.1558e7 / 2e33, r1.MDOT, 1e-6 * r1.MDOT) << k;
    }
    tm.read_interval_points();
  }

  // The radius of the last trial critical point of the report.
  static double critical_radius(const std::string& out) {
    const auto p = out.rfind("S.P.=");
    return std::stod(out.substr(p + 5, 12));
  }

  // Records 3 and 5 as the NLTE run and the force-multiplier fit would leave
  // them after the start run, for a star whose continuum opacity is
  // Thomson scattering only: flux-mean opacity sigma_e = 0.39749 n_e/n_H per
  // AMEAN hydrogen masses with n_e/n_H = 1.2, on the 41 points of record 2;
  // the same k, alpha, delta in all intervals; n_e/n_H = 1.2 at the seven
  // interval points of record 4.
  void write_thomson_model_records() {
    const core::tmodel::TModelFile tm(dir_ / "TMODEL");
    testsupport::write_thomson_model_records(tm);
  }

  ModelDir model_{"e2e-hydro"};
  const fs::path dir_ = model_.data();
};

// The reference star: Teff 40000 K, log g 3.6, R = 10 Rsun, He/H = 0.1.
// By hand: M = g R^2/G = 14.530 Msun, log L/Lsun = 5.364; with option NO
// UE = (1 + 4Y)/(2 + Y + 2Y) = 0.6086956...
TEST_F(HydroRun, option_NO_prints_the_stellar_quantities_and_rewrites_record_5) {
  write_abundances();
  const ProgramRun r = run("run_NO.inp");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n=============\nHYDRODYNAMICS\n=============\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("               TEFF= 40000. LOG(G)= 3.60 RPHOT/RSUN= 10.00 VROT(KM/S)=   0.0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("               RPHOT=0.696E+12 M/MS=    14.530 LOG(L/LS)= 5.364 YHE=0.10E+00\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  F.M.-Mean Values: CK=0.100E+00 ALPHA= 0.600 DELTA=   0.050\n"), std::string::npos);
  EXPECT_NE(r.out.find("UE=  0.6086956521739"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("OPTCFT= F"), std::string::npos);
  const auto r5 = core::tmodel::TModelFile(dir_ / "TMODEL").read_force_multiplier_params();
  EXPECT_EQ(r5.CK, 0.1);
  EXPECT_EQ(r5.ALPHA, 0.6);
  EXPECT_EQ(r5.DELTA, 0.05);
}

// An earlier model made up of smooth laws (not a wind solution of this star).
TEST_F(HydroRun, every_option_runs_to_the_end_on_a_synthetic_earlier_model) {
  struct Case {
    const char* fixture;
    const char* optcft;
  } cases[] = {{"run_TN.inp", "OPTCFT= T"}, {"run_YE.inp", "OPTCFT= F"}, {"run_TE.inp", "OPTCFT= T"},
               {"run_YI.inp", "OPTCFT= F"}, {"run_TI.inp", "OPTCFT= T"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    write_abundances();
    write_earlier_model();
    const ProgramRun r = run(c.fixture);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.optcft), std::string::npos) << r.out;
    expect_readable_wind_model(r.out);
    const bool cft = std::string(c.optcft).back() == 'T';
    EXPECT_EQ(r.out.find("ATTENTION C-T: T-Mod=") != std::string::npos, cft) << r.out;
    EXPECT_NE(r.out.find("F.M.-Mean Values: CK=0.100E+00 ALPHA= 0.600 DELTA=   0.050"), std::string::npos);
  }
}

TEST_F(HydroRun, start_run_writes_a_wind_model_with_its_sonic_and_photospheric_points) {
  write_abundances();
  const ProgramRun r = run("run_NO.inp");
  ASSERT_EQ(r.status, 0) << r.out;
  expect_readable_wind_model(r.out);
  // The sonic point carries exactly the isothermal sound speed of
  // Teff = 40000 K with UE = (1 + 4Y)/(2 + 3Y) = 1.4/2.3.
  const double CSOUND = std::sqrt(1.381e-16 * 40000.0 / (1.4 / 2.3 * 1.673e-24)) * 1e-5;
  const auto r1 = core::tmodel::TModelFile(dir_ / "TMODEL").read_hydro_grid();
  int sonic = 0;
  for (int i = 1; i <= r1.ND1(); ++i)
    if (std::abs(r1.V(i) - CSOUND) <= 1e-12 * CSOUND) sonic = i;
  ASSERT_GT(sonic, 1);
  EXPECT_GT(r1.V(sonic - 1), CSOUND);
  EXPECT_LT(r1.V(sonic + 1), CSOUND);
  // The report's sonic row shows it.
  EXPECT_TRUE(has_line(r.out, "   =============================================================================="
                              "===============================  SONIC"));
}

TEST_F(HydroRun, thomson_wind_agrees_with_the_finite_cone_approximation) {
  write_abundances();
  const ProgramRun r = run("run_NO.inp");
  ASSERT_EQ(r.status, 0) << r.out;
  const double xc = critical_radius(r.out);
  const auto r1 = core::tmodel::TModelFile(dir_ / "TMODEL").read_hydro_grid();
  const auto r2 = core::tmodel::TModelFile(dir_ / "TMODEL").read_depth_structure();
  const auto a = finite_cone_wind(40000.0, 3.6, 10.0, 0.1, 0.1, 0.6, 0.05, xc, r2.RG(41));
  EXPECT_NEAR(r1.MDOT, a.Mdot, 0.2 * a.Mdot) << xc;
  EXPECT_NEAR(r2.VG(41), a.v, 0.2 * a.v) << xc;
}

// The production cycle after the start run: records 3 and 5 of a Thomson
// model on the start run's structure, then every option on them. The
// continuum force is the same as in the start run, so the wind is too.
TEST_F(HydroRun, every_option_on_the_start_model_gives_the_start_wind) {
  write_abundances();
  const ProgramRun r0 = run("run_NO.inp");
  ASSERT_EQ(r0.status, 0) << r0.out;
  const double mdot0 = core::tmodel::TModelFile(dir_ / "TMODEL").read_hydro_grid().MDOT;
  write_thomson_model_records();
  const std::string model = slurp(dir_ / "TMODEL");
  for (const char* opt : {"TN", "YE", "TE", "YI", "TI"}) {
    SCOPED_TRACE(opt);
    put_text(dir_ / "TMODEL", model);
    const ProgramRun r = run(std::string("run_") + opt + ".inp");
    ASSERT_EQ(r.status, 0) << r.out;
    expect_readable_wind_model(r.out);
    const auto r1 = core::tmodel::TModelFile(dir_ / "TMODEL").read_hydro_grid();
    EXPECT_NEAR(r1.MDOT, mdot0, 0.03 * mdot0);
  }
}

// Object types with their own paths: the nebula nuclei (finite-cone limits,
// photospheric depth 5), PCF (the outer wind recomputed with the reduced
// line force: a second table), OBG and OBO (their depth-point groups, depth
// 25), W/R with rotation (depth 100).
TEST_F(HydroRun, object_types_run_to_the_end) {
  struct Case {
    const char* fixture;
    double RSTAR;
    int tables;
  } cases[] = {{"type_CPN.inp", 0.3, 1},
               {"type_PCF.inp", 0.3, 2},
               {"type_OBG.inp", 10.0, 1},
               {"type_OBO.inp", 10.0, 1},
               {"type_WR.inp", 10.0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    fs::remove(dir_ / "TMODEL");
    write_abundances();
    const ProgramRun r = run(c.fixture);
    ASSERT_EQ(r.status, 0) << r.out;
    expect_readable_wind_model(r.out, c.RSTAR);
    int singular = 0;
    for (const auto& line : lines_of(r.out)) singular += line.find("  SINGULAR") != std::string::npos;
    EXPECT_EQ(singular, c.tables);
  }
}

TEST_F(HydroRun, stops_on_bad_input) {
  struct Case {
    const char* fixture;
    int corrupt;  // record with wrong dimension words, 0 for none
    bool model;
    const char* stop;
  } cases[] = {
      {"bad_option.inp", 0, false, "THIS IS NOT A BLACK BOX(1)!"},
      {"bad_type.inp", 0, false, " WRONG TYP"},
      {"over_eddington.inp", 0, false, "KLEMPNER"},
      {"short.inp", 0, false, "ERROR IN STANDARD INPUT"},
      {"run_TN.inp", 2, true, "WRONG DIMENSION IN STWITHD1"},
      {"run_TN.inp", 3, true, "WRONG DIMENSION IN STWITROS"},
      {"run_YE.inp", 4, true, "WRONG DIMENSION IN STWITHD"},
      {"run_YE.inp", 5, true, "WRONG DIMENSION IN STWPARA"},
      // Depth 0.67 for OBO: its log-depth group runs past the photosphere.
      {"obo_shallow.inp", 0, false, "SMODEL: DEPTH POINTS OUT OF ORDER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.stop);
    fs::remove(dir_ / "TMODEL");
    write_abundances();
    if (c.model) write_earlier_model();
    if (c.corrupt) corrupt_record(c.corrupt);
    const ProgramRun r = run(c.fixture);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.out), c.stop) << r.out;
  }
  // The Eddington factor of the stop is printed with its line.
  const ProgramRun r = run("over_eddington.inp");
  EXPECT_NE(r.out.find("GAMMA(TH.)="), std::string::npos);
  EXPECT_NE(r.out.find("KLEMPNER!"), std::string::npos);
}

// The initial cycle: Linefit found no line force and left record 5 with
// zero parameters, so there is no new wind to compute.
TEST_F(HydroRun, zero_force_multipliers_end_the_run_normally) {
  write_abundances();
  write_earlier_model();
  core::tmodel::TModelFile(dir_ / "TMODEL").write(core::tmodel::ForceMultiplierParams{});
  const ProgramRun r = run("run_YE.inp");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(last_line(r.out), "No HD required");
}

TEST_F(HydroRun, missing_abundance_file_stops_with_its_name) {
  const ProgramRun r = run("run_NO.inp");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ABUNDAN"), std::string::npos) << r.out;
}

// A stopped run: status 1, the stop text, no number that could not be
// computed in the listing or in "OUTRUB", and the model file as it was
// before the run, byte for byte.
void expect_clean_stop(const ProgramRun& r, const std::string& stop, const std::string& model_before,
                       const fs::path& dir) {
  EXPECT_EQ(r.status, 1) << r.out;
  std::string s = r.out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  EXPECT_EQ(s.substr(s.rfind('\n') + 1), stop) << r.out;
  for (const char* bad : {"NaN", "nan", "Inf"}) {
    EXPECT_EQ(r.out.find(bad), std::string::npos) << bad << "\n" << r.out;
    if (fs::exists(dir / "OUTRUB")) {
      EXPECT_EQ(slurp(dir / "OUTRUB").find(bad), std::string::npos) << bad;
    }
  }
  EXPECT_TRUE(slurp(dir / "TMODEL") == model_before) << "TMODEL changed by a stopped run";
}

// An earlier model whose interval points are not ordered in t, or whose
// electron densities are not positive: the run stops naming the record and
// item before it computes a wind from them.
TEST_F(HydroRun, broken_earlier_model_never_becomes_a_written_model) {
  struct Case {
    const char* fixture;
    int record;
    int item;
    double value;
    const char* stop;
    const char* names;  // what the reason lines name
  } cases[] = {
      {"run_TI.inp", 4, 7, 1.7337e-4, "HYDRO: T OF STWITHD NOT DECREASING", "RECORD STWITHD IS NOT DECREASING"},
      {"run_YE.inp", 4, 7, 1.7337e-4, "HYDRO: T OF STWITHD NOT DECREASING", "RECORD STWITHD IS NOT DECREASING"},
      {"run_TE.inp", 3, 25, 0.0, "HYDRO: EDENH OF STWITROS NOT POSITIVE", "RECORD STWITROS IS NOT POSITIVE"},
      {"run_TE.inp", 3, 25, -1.2, "HYDRO: EDENH OF STWITROS NOT POSITIVE", "RECORD STWITROS IS NOT POSITIVE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.names + " " + std::to_string(c.value));
    fs::remove(dir_ / "OUTRUB");
    write_abundances();
    write_earlier_model();
    const core::tmodel::TModelFile tm(dir_ / "TMODEL");
    if (c.record == 4) {
      auto r4 = tm.read_interval_points();
      r4.TD(c.item) = c.value;
      tm.write(r4);
    } else {
      auto r3 = tm.read_opacity_structure();
      r3.EDENH(c.item) = c.value;
      tm.write(r3);
    }
    const std::string before = slurp(dir_ / "TMODEL");
    const ProgramRun r = run(c.fixture);
    expect_clean_stop(r, c.stop, before, dir_);
    EXPECT_NE(r.out.find(c.names), std::string::npos) << r.out;
  }
}

// A Rosseland opacity of the earlier model so large that the optical depth
// of the new wind overflows: no Rosseland scale, a stop instead of NaN in the
// report.
TEST_F(HydroRun, overflowing_rosseland_depth_stops_the_run) {
  write_abundances();
  write_earlier_model();
  const core::tmodel::TModelFile tm(dir_ / "TMODEL");
  auto r3 = tm.read_opacity_structure();
  r3.OPAROSH(18) = 1e300;
  tm.write(r3);
  const std::string before = slurp(dir_ / "TMODEL");
  const ProgramRun r = run("run_TE.inp");
  expect_clean_stop(r, "TRANSFM: ROSSELAND DEPTH NOT FINITE - CHECK THE OPACITIES OF THE EARLIER MODEL (STWITROS)",
                    before, dir_);
}

// Inputs that leave no wind to compute or no depth points to place: RMAX = 0,
// and a W/R star whose small RMAX puts its depth points out of order.
TEST_F(HydroRun, nothing_that_cannot_be_computed_reaches_a_file) {
  struct Case {
    const char* fixture;
    const char* stop;
  } cases[] = {
      {"rmax_zero.inp", "HYDRO: RMAX IS NOT BEYOND THE STAR"},
      {"wr_small_rmax.inp", "SMODEL: DEPTH POINTS OUT OF ORDER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    fs::remove(dir_ / "OUTRUB");
    write_abundances();
    write_earlier_model();
    const std::string before = slurp(dir_ / "TMODEL");
    const ProgramRun r = run(c.fixture);
    expect_clean_stop(r, c.stop, before, dir_);
    EXPECT_FALSE(fs::exists(dir_ / "OUTRUB")) << slurp(dir_ / "OUTRUB");
  }
}

// A start run whose force-multiplier parameters are missing (a slash) stops
// before any record is written; the next run on the model still finds the
// earlier parameters and computes a wind.
TEST_F(HydroRun, stopped_run_leaves_every_record_of_the_earlier_model) {
  write_abundances();
  write_earlier_model();
  const std::string before = slurp(dir_ / "TMODEL");
  const ProgramRun r = run("no_parameters.inp");
  expect_clean_stop(r, "HYDRO: CK NOT GIVEN", before, dir_);
  const ProgramRun next = run("run_YE.inp");
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_EQ(next.out.find("No HD required"), std::string::npos);
}

// Items that no run can use are refused as they are read, named.
TEST_F(HydroRun, impossible_input_is_refused_at_the_read) {
  struct Case {
    const char* fixture;
    const char* stop;
    const char* reason;
  } cases[] = {
      {"teff_zero.inp", "HYDRO: TEFF IS NOT POSITIVE", "TEFF="},
      {"teff_negative.inp", "HYDRO: TEFF IS NOT POSITIVE", "TEFF="},
      {"rstar_zero.inp", "HYDRO: RSTAR IS NOT POSITIVE", "RSTAR="},
      {"rstar_null.inp", "HYDRO: RSTAR NOT GIVEN", "RSTAR"},
      {"alpha_null.inp", "HYDRO: ALPHA NOT GIVEN", "ALPHA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    write_abundances();
    write_earlier_model();
    const std::string before = slurp(dir_ / "TMODEL");
    const ProgramRun r = run(c.fixture);
    expect_clean_stop(r, c.stop, before, dir_);
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("LOG(L/LS)"), std::string::npos) << r.out;
  }
}

TEST_F(HydroRun, abundances_without_hydrogen_are_refused) {
  write_earlier_model();
  core::abundan::write_uniform(core::Array1<double>(30), nullptr, dir_ / "ABUNDAN");
  const std::string before = slurp(dir_ / "TMODEL");
  const ProgramRun r = run("run_NO.inp");
  expect_clean_stop(r, "HYDRO: NO HYDROGEN IN ABUNDAN", before, dir_);
}

// The dense wind of a 45000 K star with k = 0.5: its critical point falls
// inside the photosphere, and the stop shows both radii.
TEST_F(HydroRun, dense_wind_stop_prints_the_radii_it_compared) {
  write_abundances();
  write_earlier_model();
  const std::string before = slurp(dir_ / "TMODEL");
  const ProgramRun r = run("dense_wind.inp");
  expect_clean_stop(r, "UKRIT IS MUCH TOO LESS", before, dir_);
  EXPECT_NE(r.out.find("CRITICAL RADIUS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PHOTOSPHERIC RADIUS"), std::string::npos) << r.out;
}

// "OUTRUB" on a device that is full: the run stops naming the file, and the
// model file keeps its earlier records.
TEST_F(HydroRun, full_disk_for_the_report_stops_the_run) {
  write_abundances();
  write_earlier_model();
  fs::create_symlink("/dev/full", dir_ / "OUTRUB");
  const std::string before = slurp(dir_ / "TMODEL");
  const ProgramRun r = run("run_NO.inp");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("OUTRUB"), std::string::npos) << r.out;
  EXPECT_TRUE(slurp(dir_ / "TMODEL") == before);
}

}  // namespace
