// \brief The depth structure of the start model: reversal of the file
// order, the mass-loss rate from the continuity equation and the switches
// by TEFF and mass-loss rate.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "radtherm/element_setup.hpp"
#include "radtherm/start_model.hpp"
#include "support/scratch_dir.hpp"

namespace {

using namespace radtherm;

TEST(RadthermStartModel, DepthStructureFromTheModelFile) {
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

TEST(RadthermStartModel, SwitchesAtTheirEdges) {
  const struct {
    double TEFF, HEELEC;
  } he[] = {{24999.0, 1.3}, {25000.0, 2.0}, {50000.0, 2.0}};
  for (const auto& c : he) EXPECT_EQ(helium_electrons(c.TEFF), c.HEELEC) << c.TEFF;
  const struct {
    double STMLR, TMINF;
  } floor[] = {{0.1, 0.75}, {14.999, 0.75}, {15.0, 0.7}, {100.0, 0.7}};
  for (const auto& c : floor) EXPECT_EQ(temperature_floor(c.STMLR), c.TMINF) << c.STMLR;
}

}  // namespace
