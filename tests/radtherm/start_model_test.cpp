// \brief The depth structure of the start model: reversal of the file
// order, the mass-loss rate from the continuity equation and the switches
// by TEFF and mass-loss rate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "radtherm/element_setup.hpp"
#include "radtherm/start_model.hpp"
#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

using namespace radtherm;

TEST(RadthermStartModel, depth_structure_from_the_model_file) {
  testsupport::ScratchDir dir("radtherm-start");
  core::tmodel::DepthStructure rec;
  for (int M = 1; M <= NDMAX; ++M) {  // file order: innermost first
    rec.TD(M) = 0.0;
    rec.WNE(M) = 1e14 / M;
    rec.RG(M) = 1.0 + 0.1 * (M - 1);
    rec.VG(M) = 10.0 * M;
    rec.RHO(M) = 1e-11 / (M * M);
    rec.T(M) = 30000.0;
  }
  const core::tmodel::TModelFile file(dir.path() / "TMODEL");
  file.write(rec);
  const auto back = file.read_depth_structure();

  STARPAR star;
  star.TEFF = 40000.0;
  star.LOGG = 3.5;
  star.RSTAR = 12.0;
  core::OutputChannel quiet, out;
  const CONSTS cs = SETCONS(star.TEFF, false, quiet);
  DEPTHMOD model;
  STARTMOD start;
  depth_structure_input(back, cs, star, model, start, out);
  EXPECT_EQ(model.R(1), rec.RG(NDMAX));
  EXPECT_EQ(model.R(NDMAX), 1.0);
  EXPECT_EQ(model.V(1), 410.0);
  EXPECT_EQ(model.WNE(28), rec.WNE(14));
  EXPECT_EQ(model.RHO(28), rec.RHO(14));
  EXPECT_EQ(start.HEELEC, 2.0);

  // Mass-loss rate 4 pi r^2 rho v at file point 14, in 1e-6 Msun per year.
  const double r = 12.0 * 6.96e10 * rec.RG(14);
  const double mdot = 4.0 * std::numbers::pi * r * r * rec.RHO(14) * rec.VG(14) * 1e5;  // g/s
  EXPECT_NEAR(star.STMLR / (mdot * 3.1558e7 / (1.989e33 * 1e-6)), 1.0, 1e-12);
  EXPECT_EQ(start.TMINF, temperature_floor(star.STMLR));
  EXPECT_NE(out.text().find(" STMLR="), std::string::npos);
  EXPECT_NE(out.text().find(" Vterm=    410.00 km/s"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find(" FIT q(TAUR) to NLTE T(R)"), std::string::npos);

  star.LOGG = 0.5;
  star.RSTAR = 12.0;
  core::OutputChannel grey;
  depth_structure_input(back, cs, star, model, start, grey);
  EXPECT_NE(grey.text().find(" PURE GREY STRATIFICATION"), std::string::npos);
}

TEST(RadthermStartModel, switches_at_their_edges) {
  const struct {
    double TEFF, HEELEC;
  } he[] = {{24999.0, 1.3}, {25000.0, 2.0}, {50000.0, 2.0}};
  for (const auto& c : he) EXPECT_EQ(helium_electrons(c.TEFF), c.HEELEC) << c.TEFF;
  const struct {
    double STMLR, TMINF;
  } floor[] = {{0.1, 0.75}, {14.999, 0.75}, {15.0, 0.7}, {100.0, 0.7}};
  for (const auto& c : floor) EXPECT_EQ(temperature_floor(c.STMLR), c.TMINF) << c.STMLR;
}

TEST(RadthermModell, start_model_of_a_constant_thomson_opacity) {
  // A density rising as r^2 makes SIGE rho (R*/r)^2 constant, so the
  // modified Thomson depth grows linearly inward.
  STARPAR star;
  star.TEFF = 40000.0;
  star.RSTAR = 12.0;
  ELEMTAB elem;
  elem.EPSEL(1) = 1.0;
  elem.EPSEL(2) = 0.1;
  core::Array1<double> AWEIGHT(NELEM);
  AWEIGHT(1) = 1.008;
  AWEIGHT(2) = 4.003;
  core::OutputChannel quiet, gtout;
  const CONSTS cs = SETCONS(star.TEFF, false, quiet);
  DEPTHMOD model;
  const double rho0 = 3e-12;  // floor outside, a Thomson depth above 1 inside
  for (int L = 1; L <= NDMAX; ++L) {
    model.R(L) = 1.0 + 0.05 * (NDMAX - L);
    model.RHO(L) = rho0 * model.R(L) * model.R(L);
    model.V(L) = 2000.0 - 10.0 * (L - 5) * (L - 5);  // maximum at point 5
  }
  STARTMOD start;
  start.HEELEC = 2.0;
  start.TMINF = 0.75;
  const double R1 = model.R(1), V1 = model.V(1);
  MODELL(star, cs, elem, AWEIGHT, true, model, start, gtout);

  const double XNEH = 1.2 / (1.4 * 1.673e-24), SIGE = XNEH * 6.65e-25;
  const double AMU = 1.673e-24 * (1.008 + 0.4003);
  const double RSTARCM = 12.0 * 6.96e10;
  EXPECT_DOUBLE_EQ(start.RSTARCM, RSTARCM);
  EXPECT_NEAR(start.TAUOUT / (SIGE * rho0 * R1 * R1 * R1 * RSTARCM / (4.0 * R1 * R1)), 1.0, 1e-13);
  EXPECT_NEAR(model.V(1), V1 / 2000.0, 1e-15);
  EXPECT_DOUBLE_EQ(model.V(5), 1.0);
  EXPECT_NEAR(model.R(1), R1, 1e-14);
  double Tprev = 0.0;
  for (int L = 1; L <= NDMAX; ++L) {
    EXPECT_NEAR(model.XNE(L) / (XNEH * AMU), 1.0, 1e-13) << L;
    EXPECT_NEAR(model.XNH0(L) / (model.RHO(L) / AMU), 1.0, 1e-13) << L;
    const double W = L == NDMAX ? 0.5 : 0.5 * (1.0 - std::sqrt(1.0 - 1.0 / (model.R(L) * model.R(L))));
    const double tau = SIGE * rho0 * RSTARCM * (R1 - model.R(L));
    double T = star.TEFF * std::pow(W + start.TAUOUT + 0.75 * tau, 0.25);
    if (L < NDMAX) T = std::max(T, 0.75 * star.TEFF);
    if (L == NDMAX) T = std::max(T, Tprev);
    EXPECT_NEAR(model.T(L) / T, 1.0, 1e-10) << L;
    EXPECT_DOUBLE_EQ(model.HCKT(L), cs.HCK / model.T(L));
    Tprev = model.T(L);
  }
  EXPECT_GT(model.T(NDMAX), star.TEFF);
  EXPECT_NE(gtout.text().find("  R,V,RHO,TEMP,XNE="), std::string::npos);
}

// Hydrogen and helium by number 1 : 0.1, the gas of the start-model tests.
struct GreyGas {
  ELEMTAB elem;
  core::Array1<double> AWEIGHT{NELEM};
  GreyGas() {
    elem.EPSEL(1) = 1.0;
    elem.EPSEL(2) = 0.1;
    AWEIGHT(1) = 1.008;
    AWEIGHT(2) = 4.003;
  }
};

// A shell with a density rising as r^2 (constant Thomson opacity per
// (R*/r)^2), moving with `v` km/s at every point.
DEPTHMOD shell_model(double v) {
  DEPTHMOD model;
  for (int L = 1; L <= NDMAX; ++L) {
    model.R(L) = 1.0 + 0.05 * (NDMAX - L);
    model.RHO(L) = 3e-12 * model.R(L) * model.R(L);
    model.V(L) = v;
  }
  return model;
}

TEST(RadthermModell, static_shell_keeps_zero_velocity_and_the_temperature_of_a_moving_one) {
  // A nebula's shell has no velocity scale: the grey temperature depends on
  // the density alone, so it must equal that of the same shell in motion,
  // and the velocities stay exactly zero.
  STARPAR star;
  star.TEFF = 40000.0;
  star.RSTAR = 12.0;
  const GreyGas gas;
  core::OutputChannel quiet, gtout_static, gtout_moving;
  const CONSTS cs = SETCONS(star.TEFF, false, quiet);
  STARTMOD start;
  start.HEELEC = 2.0;
  start.TMINF = 0.75;
  DEPTHMOD still = shell_model(0.0), moving = shell_model(1500.0);
  STARTMOD start_moving = start;
  MODELL(star, cs, gas.elem, gas.AWEIGHT, true, still, start, gtout_static);
  MODELL(star, cs, gas.elem, gas.AWEIGHT, true, moving, start_moving, gtout_moving);
  EXPECT_EQ(start.TAUOUT, start_moving.TAUOUT);
  for (int L = 1; L <= NDMAX; ++L) {
    EXPECT_EQ(still.V(L), 0.0) << L;
    EXPECT_EQ(moving.V(L), 1.0) << L;
    EXPECT_TRUE(std::isfinite(still.T(L))) << L;
    EXPECT_EQ(still.T(L), moving.T(L)) << L;
    EXPECT_EQ(still.XNE(L), moving.XNE(L)) << L;
  }
  EXPECT_EQ(gtout_static.text().find("NaN"), std::string::npos) << gtout_static.text();
}

TEST(RadthermStartModel, static_structure_has_no_mass_loss) {
  // Record 2 of a static shell: V = 0 at every point gives STMLR = 0, the
  // floor of a thin wind, and a terminal velocity of zero.
  core::tmodel::DepthStructure rec;
  for (int M = 1; M <= NDMAX; ++M) {
    rec.RG(M) = 1.0 + 0.1 * (M - 1);
    rec.VG(M) = 0.0;
    rec.RHO(M) = 1e-20;
    rec.WNE(M) = 1e4;
    rec.T(M) = 1e4;
  }
  STARPAR star;
  star.TEFF = 40000.0;
  star.LOGG = 4.0;
  star.RSTAR = 10.0;
  core::OutputChannel quiet, out;
  const CONSTS cs = SETCONS(star.TEFF, false, quiet);
  DEPTHMOD model;
  STARTMOD start;
  depth_structure_input(rec, cs, star, model, start, out);
  EXPECT_EQ(star.STMLR, 0.0);
  EXPECT_EQ(start.TMINF, 0.75);
  EXPECT_NE(out.text().find(" Vterm=      0.00 km/s"), std::string::npos) << out.text();
}

TEST(RadthermModell, refuses_a_start_model_without_mass_or_with_a_broken_velocity) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    int L;           // point whose density or velocity is changed (0: none)
    double rho, v;   // its density and velocity
    bool no_gas;     // abundances with no element
    const char* stop;
  } cases[] = {
      {"static shell", 0, 0.0, 0.0, false, "(no stop)"},
      {"one empty point", 17, 0.0, 0.0, false, "MODELL: NO MASS IN THE START MODEL"},
      {"negative density", 41, -1e-12, 0.0, false, "MODELL: NO MASS IN THE START MODEL"},
      {"no element", 0, 0.0, 0.0, true, "MODELL: NO MASS IN THE START MODEL"},
      {"infall everywhere", 0, 0.0, -10.0, false, "MODELL: NO OUTFLOW VELOCITY SCALE IN THE START MODEL"},
      {"velocity not a number", 3, 3e-12, nan, false, "MODELL: NO OUTFLOW VELOCITY SCALE IN THE START MODEL"},
  };
  STARPAR star;
  star.TEFF = 40000.0;
  star.RSTAR = 12.0;
  core::OutputChannel quiet;
  const CONSTS cs = SETCONS(star.TEFF, false, quiet);
  for (const auto& c : cases) {
    GreyGas gas;
    if (c.no_gas) gas.elem.EPSEL(1) = gas.elem.EPSEL(2) = 0.0;
    DEPTHMOD model = shell_model(c.L == 0 ? c.v : 0.0);
    if (c.L > 0) {
      model.RHO(c.L) = c.rho;
      model.V(c.L) = c.v;
    }
    STARTMOD start;
    start.HEELEC = 2.0;
    start.TMINF = 0.75;
    core::OutputChannel gtout;
    EXPECT_EQ(testsupport::stop_text([&] { MODELL(star, cs, gas.elem, gas.AWEIGHT, false, model, start, gtout); }),
              c.stop)
        << c.what;
  }
}

}  // namespace
