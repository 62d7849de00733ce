// \brief The final model of the formal solution from "FINFIELD" and the
// model file: order, velocity gradient, sonic point, Thomson depth, the
// dimension-word stops, and the atomic-dimension check.
#include "formal/model/model_input.hpp"

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/binary_files.hpp"
#include "core/tmodel.hpp"
#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

using formal::FormalModel;
using formal::NDMAX;
namespace tm = core::tmodel;

constexpr double VINF = 2000.0;    // km/s
constexpr double CSOUND = 30.0;    // km/s, the sound speed built into the densities
constexpr double RSTAR = 10.0;     // solar radii
constexpr double TEFF = 40000.0;
constexpr double MDOT = 1e-6;      // solar masses per year
constexpr double N0 = 1e12;        // hydrogen density scale, cm^-3
constexpr double EDENH = 1.2;
constexpr double YHE = 0.1;

// The velocity law of the test wind, v = VINF (1 - 0.99/r), km/s.
double beta_law(double r) { return VINF * (1.0 - 0.99 / r); }
// The radius of file point i (innermost first).
double file_radius(int i) { return std::pow(1.06, i - 1); }

struct ModelFixture : ::testing::Test {
  testsupport::ScratchDir dir{"formal-model"};
  formal::ModelFiles files{dir / "FINFIELD", dir / "TMODEL"};
  core::Array2<double> ABUNR{core::NELEM, NDMAX};
  formal::FORMCTL ctl;
  formal::FORMPAR par;
  core::OutputChannel out;

  ModelFixture() {
    for (int L = 1; L <= NDMAX; ++L) ABUNR(2, L) = YHE;
    std::ofstream(files.finfield) << "   40000.00   3.500 0.1000E+02 0.1000E+00   41\n"
                                  << " 1 0.10000E+01 0.10000E+01\n";
  }

  // Records 6 and 7 of the wind: hydrogen density N0/r^2, densities that
  // make the sound speed at TEFF equal to CSOUND, temperature 0.8 TEFF.
  void write_structure(const std::function<double(double)>& velocity) {
    tm::LineForceTable r6(NDMAX, 121);
    tm::IonisationRanges r7(NDMAX);
    const double KB = 1.3806e-16;
    for (int i = 1; i <= NDMAX; ++i) {
      const double r = file_radius(i), nH = N0 / (r * r);
      r6.RG(i) = r;
      r6.VG(i) = velocity(r);
      r6.RHO(i) = KB * TEFF * ((1.0 + YHE) * nH + EDENH * nH) / std::pow(CSOUND * 1e5, 2);
      r6.T(i) = 0.8 * TEFF;
      r6.TD(i) = r6.WNE(i) = r6.EDENH(i) = 1.0;
      r7.HYDN(i) = nH;
      r7.EDENH(i) = EDENH;
    }
    for (int k = 1; k <= core::NELEM; ++k) r7.ILOW(k) = r7.IMAX(k) = 1;
    tm::TModelFile(files.tmodel).write(r6);
    tm::TModelFile(files.tmodel).write(r7);
  }

  // Record 1: ND1 points from 1.1 times the outermost model radius down to
  // the stellar radius.
  void write_hydro_grid(const std::function<double(double)>& velocity, int ND1 = 199) {
    tm::HydroGrid r1(ND1);
    r1.MDOT = MDOT;
    const double rout = 1.1 * file_radius(NDMAX);
    for (int k = 1; k <= ND1; ++k) {
      r1.R(k) = rout * std::pow(1.0 / rout, (k - 1.0) / (ND1 - 1.0));
      r1.V(k) = velocity(r1.R(k));
    }
    r1.R(ND1) = 1.0;
    tm::TModelFile(files.tmodel).write(r1);
  }

  FormalModel read() { return formal::MODEL(NDMAX, NDMAX, files, ABUNR, true, ctl, par, out); }
};

TEST_F(ModelFixture, depth_order_runs_from_the_outer_boundary_and_units_are_cgs) {
  write_structure(beta_law);
  write_hydro_grid(beta_law);
  const FormalModel m = read();
  EXPECT_DOUBLE_EQ(m.RR(NDMAX), file_radius(1));
  EXPECT_DOUBLE_EQ(m.RR(1), file_radius(NDMAX));
  EXPECT_EQ(m.VEL(1), 1.0);
  EXPECT_DOUBLE_EQ(par.VMAX, beta_law(file_radius(NDMAX)) * 1e5);
  EXPECT_DOUBLE_EQ(ctl.TEFFF, TEFF);
  EXPECT_DOUBLE_EQ(m.GRAVIT, std::pow(10.0, 3.5));
  EXPECT_DOUBLE_EQ(m.RSTARCM, RSTAR * 6.96e10);
  for (int L = 1; L <= NDMAX; ++L) {
    const double r = file_radius(NDMAX + 1 - L);
    EXPECT_DOUBLE_EQ(m.XNH(L), N0 / (r * r));
    EXPECT_DOUBLE_EQ(m.XNE(L), EDENH * N0 / (r * r));
    EXPECT_DOUBLE_EQ(m.TEMP(L), 0.8 * TEFF);
    EXPECT_EQ(m.IDXMOD(L), L);
  }
  EXPECT_EQ(m.TYPE, "HYD");
  // The model table: header, rule and one row per depth.
  EXPECT_NE(out.text().find(" NO     RADIUS"), std::string::npos);
  EXPECT_NE(out.text().find(" " + std::string(99, '=')), std::string::npos);
}

TEST_F(ModelFixture, velocity_gradient_of_the_fit_matches_the_velocity_law) {
  write_structure(beta_law);
  write_hydro_grid(beta_law);
  const FormalModel m = read();
  const double VMAX = beta_law(file_radius(NDMAX));
  for (int L = 1; L <= NDMAX; ++L) {
    const double r = m.RR(L);
    const double exact = VINF * 0.99 / (r * r) / VMAX;  // d(v/VMAX)/d(r/R*)
    // The fit's slope at its last point (the stellar radius) is one-sided.
    const double tol = L == NDMAX ? 3e-2 : 2e-3;
    EXPECT_NEAR(m.DVDR(L), exact, tol * exact) << "L = " << L;
  }
}

TEST_F(ModelFixture, negative_fit_gradients_give_way_to_model_secants_and_zero_stays) {
  write_structure(beta_law);
  struct Case {
    const char* name;
    std::function<double(double)> hydro;
    bool secants;
  };
  const std::vector<Case> cases = {
      {"decelerating fit", [](double r) { return 3000.0 - 10.0 * r; }, true},
      {"flat fit", [](double) { return 1000.0; }, false},
  };
  for (const Case& c : cases) {
    write_hydro_grid(c.hydro);
    const FormalModel m = read();
    auto secant = [&](int L) {
      return (m.VEL(L) - m.VEL(L + 1)) / (m.RR(L) - m.RR(L + 1));
    };
    for (int L = 1; L <= NDMAX; ++L) {
      double expected = 0.0;
      if (c.secants) {
        expected = L == 1 ? secant(1) : L == NDMAX ? secant(NDMAX - 1) : 0.5 * (secant(L - 1) + secant(L));
      }
      EXPECT_NEAR(m.DVDR(L), expected, 1e-9 * std::abs(expected) + 1e-300) << c.name << " L = " << L;
    }
  }
}

TEST_F(ModelFixture, sonic_point_is_the_last_subsonic_point_seen_from_inside) {
  struct Case {
    double cs_at;  // the file point (innermost first) whose velocity is the sound speed
    int NSOUND;
  };
  // The sound speed between file points 3 and 4 makes point 4 (L = 38)
  // the first supersonic one from inside: NSOUND = 39.
  for (const Case& c : std::vector<Case>{{3.5, 39}, {1.5, 41}, {40.5, 2}}) {
    const double rc = 0.5 * (file_radius(static_cast<int>(c.cs_at)) + file_radius(static_cast<int>(c.cs_at) + 1));
    const double scale = CSOUND / beta_law(rc);
    write_structure([&](double r) { return scale * beta_law(r); });
    write_hydro_grid([&](double r) { return scale * beta_law(r); });
    const FormalModel m = read();
    EXPECT_EQ(m.NSOUND, c.NSOUND) << "sound speed at file point " << c.cs_at;
    EXPECT_GT(m.VEL(c.NSOUND - 1) * par.VMAX, CSOUND * 1e5);
    EXPECT_LE(m.VEL(c.NSOUND) * par.VMAX, CSOUND * 1e5);
  }
  // Everything subsonic: stops.
  write_structure([&](double r) { return 0.5 * CSOUND * (1.0 + 0.01 * r); });
  write_hydro_grid([&](double r) { return 0.5 * CSOUND * (1.0 + 0.01 * r); });
  EXPECT_EQ(testsupport::stop_text([&] { read(); }), " ERROR IN SONIC VELOCITY");
  // The same shell as a nebula's: its sonic point lies beyond the grid.
  {
    out = core::OutputChannel();
    const FormalModel m = formal::MODEL(NDMAX, NDMAX, files, ABUNR, true, ctl, par, out, true);
    EXPECT_EQ(m.NSOUND, 0);
    EXPECT_NE(out.text().find("SUBSONIC AT EVERY POINT"), std::string::npos);
  }
  // Supersonic from the innermost point on, as the homologous ejecta of a
  // supernova (v = r/t): the sonic point lies below the grid, every point
  // is supersonic and the innermost marks it.
  for (const double v : {2.0 * CSOUND, 300.0 * CSOUND}) {
    write_structure([&](double r) { return v * r; });
    write_hydro_grid([&](double r) { return v * r; });
    out = core::OutputChannel();
    const FormalModel m = read();
    EXPECT_EQ(m.NSOUND, NDMAX) << v;
    EXPECT_NE(out.text().find("SUPERSONIC FROM THE INNERMOST POINT ON"), std::string::npos) << v;
  }
}

TEST_F(ModelFixture, thomson_depth_integrates_the_electron_density) {
  write_structure(beta_law);
  write_hydro_grid(beta_law);
  const FormalModel m = read();
  const double sigma = 6.65e-25, Rcm = RSTAR * 6.96e10;
  // Beyond the outermost point: the wind at constant speed, n_e/rho fixed,
  // n_e = (n_e/rho) Mdot / (4 pi r^2 v), integrated to infinity.
  const double mdot_cgs = MDOT * 1.989e33 / 3.15576e7;
  const double r1 = m.RR(1) * Rcm, v1 = par.VMAX;
  const double tail = sigma * m.XNE(1) / m.RHO(1) * mdot_cgs / (4.0 * std::numbers::pi * v1 * r1);
  EXPECT_NEAR(m.TAUTH(1), tail, 1e-4 * tail);
  // Inside, n_e = EDENH N0 / r^2: sigma EDENH N0 R* (1/r(L) - 1/r(1)).
  for (int L = 2; L <= NDMAX; ++L) {
    const double exact = tail + sigma * EDENH * N0 * Rcm * (1.0 / m.RR(L) - 1.0 / m.RR(1));
    EXPECT_NEAR(m.TAUTH(L), exact, 3e-4 * exact) << "L = " << L;
    EXPECT_GT(m.TAUTH(L), m.TAUTH(L - 1));
  }
}

TEST_F(ModelFixture, dimension_words_and_missing_files_stop) {
  write_structure(beta_law);
  write_hydro_grid(beta_law, 150);
  const auto good = testsupport::raw(files.tmodel);
  constexpr std::size_t REC = tm::RECORD_BYTES;
  struct Case {
    int record;
    int word;  // 0-based dimension word
    int value;
    const char* stop;
  };
  const std::vector<Case> cases = {
      {6, 3, 411, "WRONG DIMENSION IN STWMIT"},
      {6, 0, 40, "WRONG DIMENSION IN STWMIT"},
      {7, 0, 40, "WRONG DIMENSION IN HYDNO"},
      {7, 1, 143, "WRONG DIMENSION IN HYDNO"},
      {1, 1, 300, "WRONG DIMENSION IN TMODEL"},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    testsupport::set_int(bytes, (c.record - 1) * REC + 4 * c.word, c.value);
    testsupport::put_raw(files.tmodel, bytes);
    EXPECT_EQ(testsupport::stop_text([&] { read(); }), c.stop) << "record " << c.record;
  }
  testsupport::put_raw(files.tmodel, good);
  EXPECT_EQ(testsupport::stop_text([&] { (void)read(); }), "(no stop)");
  for (const std::pair<int, int>& dims : std::vector<std::pair<int, int>>{{40, 41}, {41, 42}})
    EXPECT_EQ(testsupport::stop_text(
                  [&] { formal::MODEL(dims.first, dims.second, files, ABUNR, false, ctl, par, out); }),
              "DIMENSIONS NOT COMPATIBLE");
  std::filesystem::remove(files.finfield);
  const core::Stop s = testsupport::stop_of([&] { read(); });
  EXPECT_NE(std::string(s.what()).find("FINFIELD"), std::string::npos) << s.what();
}

TEST(Start, checks_the_ion_element_and_stage_counts_of_the_atomic_data) {
  testsupport::ScratchDir dir{"formal-start"};
  std::filesystem::create_directories(dir / "Atomic-Models-ASCII");
  struct Case {
    const char* group;
    const char* stop;
  };
  const std::vector<Case> cases = {
      {"&BASICN IIN=149, KELN=30, KISN=8, LPHN=50, LDRN=394, SOLABN=30*1.0, STRING2='a' /", "(no stop)"},
      {"&BASICN IIN=149, KELN=30, KISN=8, IELNO=30*1, AWEIGHT=30*1.0, JSTATWK=30*1 /", "(no stop)"},
      {"&BASICN SOLABN=30*1.0, IIN=149, KELN=30, KISN=8 /", " ERROR IN IION"},
      {"&BASICN IIN=148, KELN=30, KISN=8 /", " ERROR IN IION"},
      {"&BASICN IIN=149, KELN=29, KISN=8 /", " ERROR IN KEL"},
      {"&BASICN IIN=149, KELN=30, KISN=7 /", " ERROR IN KIS"},
      {"no group at all", " ERROR IN IION"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir / "Atomic-Models-ASCII/BASICN") << c.group << "\n";
    EXPECT_EQ(testsupport::stop_text([&] { formal::START(dir.path().string() + "/"); }), c.stop) << c.group;
  }
  std::filesystem::remove(dir / "Atomic-Models-ASCII/BASICN");
  EXPECT_NE(testsupport::stop_text([&] { formal::START(dir.path().string() + "/"); }), "(no stop)");
}

}  // namespace
