// \brief The depth grid against the geometry of a sphere and the
// continuity equation: dilution, Sobolev anisotropy of a beta velocity law,
// the moments of the core's radiation, mass-loss rate and temperature law.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "fortio/binary.hpp"
#include "fortio/record_file.hpp"
#include "nlterun/input/depth_structure.hpp"
#include "support/scratch_dir.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;
using testsupport::stop_text;

constexpr double RS = 10.0 * 6.96e10;
constexpr double VINF = 2000.0, BETA = 0.8;
constexpr double MDOT = 2e-6 * 1.989e33 / 3.1558e7;  // 2e-6 solar masses per year in g/s

// A beta-law wind of pure hydrogen and helium on 41 points from r = 1
// (exactly) to 100 stellar radii, with the CAK depth parameter
// t = sigma_e v_th rho / (dv/dr).
struct BetaWind {
  MassPerHydrogen mass;
  DEPTHSTR depth;
  core::Array1<double> RHO{NDMAX}, TD{NDMAX};
  double VTH = std::sqrt(165096257.32392684 * 40000.0);
  static double radius(int L) { return std::pow(100.0, (L - 1) / 40.0); }
  static double velocity(double r) { return VINF * std::pow(1.0 - 0.999 / r, BETA); }
  BetaWind() {
    for (int L = 1; L <= NDMAX; ++L) {
      mass.AMU(L) = 1.4;
      mass.ANUM(L) = 1.1;
      mass.SIGEM(L) = 0.476988 / 1.4;
      const double r = radius(L), v = velocity(r);
      depth.RG(L) = r;
      depth.VG(L) = v;
      RHO(L) = MDOT / (4.0 * std::numbers::pi * r * r * RS * RS * v * 1e5);
      const double dvdr = VINF * BETA * std::pow(1.0 - 0.999 / r, BETA - 1.0) * 0.999 / (r * r) * 1e5 / RS;
      TD(L) = mass.SIGEM(L) * VTH * RHO(L) / dvdr;
    }
  }
};

TEST(DepthGrid, dilution_is_the_solid_angle_of_the_core_at_every_depth) {
  BetaWind w;
  depth_grid(w.RHO, w.TD, w.mass, RS, RS, w.VTH, 0, 41, w.depth);
  EXPECT_DOUBLE_EQ(w.depth.RG(1), (1.0 + 1e-11) * RS);  // raised off the core
  for (int L = 1; L <= NDMAX; ++L) {
    const double r = L == 1 ? 1.0 + 1e-11 : BetaWind::radius(L);
    const double W = (1.0 - std::sqrt(1.0 - 1.0 / (r * r))) / 2.0;
    EXPECT_NEAR(w.depth.WDIL(L), W, L == 1 ? 1e-10 : 1e-12 * W) << L;
    EXPECT_NEAR(w.depth.MUSTAR(L), 1.0 - 2.0 * w.depth.WDIL(L), 1e-15) << L;
  }
  const struct {
    double X2, W;
  } cases[] = {{1e-9, 2.5e-10}, {1e-8, 2.5e-9}, {1.0, 0.4999999999995}, {4.0, 0.4999999999995}, {0.75, 0.25}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(core_dilution(c.X2).W, c.W) << c.X2;
}

TEST(DepthGrid, sobolev_anisotropy_is_the_logarithmic_velocity_gradient_less_one) {
  BetaWind w;
  depth_grid(w.RHO, w.TD, w.mass, RS, RS, w.VTH, 0, 41, w.depth);
  for (int L = 2; L <= NDMAX; ++L) {
    const double r = BetaWind::radius(L);
    const double dlnv = BETA * 0.999 / (r - 0.999);
    EXPECT_NEAR(w.depth.SIGSOB(L), dlnv - 1.0, 1e-10 * (1.0 + dlnv)) << L;
    EXPECT_NEAR(w.depth.HYDN(L), w.RHO(L) / (1.4 * 1.6726e-24), 1e-12 * w.depth.HYDN(L));
    EXPECT_DOUBLE_EQ(w.depth.VG(L), BetaWind::velocity(r) * 1e5);
  }
}

TEST(DepthGrid, innermost_radius_beyond_the_second_stops) {
  BetaWind w;
  w.depth.RG(2) = 1.0;
  EXPECT_EQ(stop_text([&] { depth_grid(w.RHO, w.TD, w.mass, RS, RS, w.VTH, 0, 41, w.depth); }),
            "HYDTRAN:R-PROBLEM");
}

TEST(DepthGrid, continuity_gives_the_mass_loss_rate_back_and_the_temperature_law_its_bounds) {
  BetaWind w;
  depth_grid(w.RHO, w.TD, w.mass, RS, RS, w.VTH, 0, 41, w.depth);
  STARPAR sp;
  sp.LOGG = 3.6;
  core::OutputChannel out;
  mass_loss_and_temperature_law(w.depth, w.RHO, 40000.0, 41, sp, out);
  EXPECT_NEAR(sp.MDOT, 2.0, 1e-12);
  // (40000 - 43680) 1.12e-5 + 0.27 - (3.6 - 3.75) 0.2 + 0.0178 (2 - 10)
  EXPECT_NEAR(sp.TALPHA, -0.041216 + 0.27 + 0.03 - 0.1424, 1e-12);
  const struct {
    double TEFF, LOGG, TALPHA;
  } cases[] = {{90000.0, 3.75, 0.52}, {10000.0, 3.75, 0.0}, {60000.0, 0.9, 0.0}};
  for (const auto& c : cases) {
    sp.LOGG = c.LOGG;
    mass_loss_and_temperature_law(w.depth, w.RHO, c.TEFF, 41, sp, out);
    EXPECT_EQ(sp.TALPHA, c.TALPHA) << c.TEFF;
  }
  // With 21 points the rate is taken at point 14.
  mass_loss_and_temperature_law(w.depth, w.RHO, 40000.0, 21, sp, out);
  EXPECT_NEAR(sp.MDOT, 2.0, 1e-12);
}

// The moments of unit intensity over the disk, integrated here over mu from
// mu* to 1 by the midpoint rule, and the bare core's field in the
// four-coefficient form: J = H-weight 1, the rest 0.
TEST(DilutionMoments, are_the_moments_of_the_disk_and_describe_the_bare_core) {
  BetaWind w;
  depth_grid(w.RHO, w.TD, w.mass, RS, RS, w.VTH, 0, 41, w.depth);
  auto g = std::make_unique<HYDGRID>();
  core::OutputChannel out;
  dilution_moments(w.depth, 41, *g, out);
  for (int L = 1; L <= NDMAX; ++L) {
    const double m = w.depth.MUSTAR(L);
    double J = 0.0, H = 0.0, K = 0.0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      const double mu = m + (1.0 - m) * (i + 0.5) / n, dmu = (1.0 - m) / n;
      J += 0.5 * dmu;
      H += 0.5 * mu * dmu;
      K += 0.5 * mu * mu * dmu;
    }
    EXPECT_NEAR(g->dilm(7, L), J, 1e-12) << L;
    EXPECT_NEAR(g->dilm(6, L), H, 1e-10) << L;
    EXPECT_NEAR(g->dilm(5, L), 3.0 * K, 1e-9) << L;
    EXPECT_NEAR(g->dilm(8, L), 1.0 - 3.0 * K, 1e-9) << L;
    EXPECT_NEAR(g->dilm(21, L), 1.0, 1e-8) << L;
    for (int c : {18, 19, 20}) EXPECT_NEAR(g->dilm(c, L), 0.0, 1e-8) << L << " " << c;
  }
  EXPECT_GT(g->NJSCAT, 1);
  EXPECT_GT(w.depth.WDIL(g->NJSCAT), 0.01);
  if (g->NJSCAT < 41) {
    EXPECT_LE(w.depth.WDIL(g->NJSCAT + 1), 0.01);
  }
}

// A nebula whose star (2.26e-6 of the inner radius, as the sample's) fills
// W ~ 1e-12 of the sky: no point reaches W > 0.01, the start value of NJSCAT
// stays, and the bare core still comes out as J-weight 1 and the rest 0
// (the disk's split, divided by (1 - mu*^2)^3 ~ 1e-34, gave 1e8 and more).
TEST(DilutionMoments, describe_the_bare_core_of_a_nebula_far_from_its_star) {
  BetaWind w;
  depth_grid(w.RHO, w.TD, w.mass, RS, 2.2555820795300092e-06 * RS, w.VTH, 0, 41, w.depth);
  auto g = std::make_unique<HYDGRID>();
  core::OutputChannel out;
  dilution_moments(w.depth, 41, *g, out);
  EXPECT_EQ(g->NJSCAT, 41);
  for (int L = 1; L <= 41; ++L) {
    ASSERT_LT(w.depth.WDIL(L), 2e-12) << L;
    EXPECT_NEAR(g->dilm(21, L), 1.0, 1e-8) << L;
    for (int c : {18, 19, 20}) EXPECT_NEAR(g->dilm(c, L), 0.0, 1e-8) << L << " " << c;
  }
}

TEST(DilutionCore, file_gives_the_core_point_and_its_count_is_checked) {
  testsupport::ScratchDir dir("tmodsn");
  auto write = [&](std::int32_t count, std::int32_t ntdil) {
    fortio::SequentialFile f;
    ASSERT_TRUE(f.open(dir.path() / "TMODSN", fortio::SequentialFile::Mode::Write));
    fortio::RecordBuilder rb;
    rb.put_int32(count).put_int32(ntdil);
    ASSERT_TRUE(f.write(rb));
    ASSERT_TRUE(f.close());
  };
  write(41, 5);
  EXPECT_EQ(read_dilution_core(dir.path() / "TMODSN", 41), 5);
  BetaWind w;
  depth_grid(w.RHO, w.TD, w.mass, RS, RS, w.VTH, 5, 41, w.depth);
  for (int L = 1; L <= 4; ++L) EXPECT_EQ(w.depth.WDIL(L), 0.4999999999995) << L;
  EXPECT_EQ(w.depth.WDIL(5), 0.5);
  write(40, 5);
  EXPECT_EQ(stop_text([&] { read_dilution_core(dir.path() / "TMODSN", 41); }), "DIFFERENT DIMENSIONS");
  EXPECT_EQ(stop_text([&] { read_dilution_core(dir.path() / "MISSING", 41); }), "HYDTRAN: BAD FILE TMODSN");
}

TEST(ShockParameters, defaults_put_the_zone_from_the_core_to_the_outer_point) {
  BetaWind w;
  STARCON sc;
  sc.TEFF = 40000.0;
  sc.PI4 = 4.0 * std::numbers::pi;
  sc.HSTAR = std::pow(40000.0, 4) * 4.512740778997497e-06;
  SHOCKPAR sh;
  sh.OSHOCK = true;
  sh.VMINSM = sh.VMINM;
  sh.TMINSM = sh.TMINSH;
  HYDPAR hp;
  core::OutputChannel out;
  shock_parameters(w.depth, w.mass, RS, sc, false, 41, sh, hp, out);
  EXPECT_EQ(hp.RMIN, 1.0);
  EXPECT_EQ(sh.ISHK, 41);
  EXPECT_DOUBLE_EQ(sh.VTERM, BetaWind::velocity(100.0) * 1e5);
  // Lx = 10^-6.4 of 4 pi R^2 sigma TEFF^4.
  EXPECT_NEAR(hp.XRL, std::pow(10.0, -6.4) * 4.0 * std::numbers::pi * RS * RS * 5.670877311541447e-05 *
                          std::pow(40000.0, 4),
              1e-9 * hp.XRL);
  EXPECT_EQ(hp.D(1), 0.0);  // the point on the core has no shock
  EXPECT_GT(hp.TSH(2), 0.0);
  EXPECT_EQ(stop_text([&] { shock_parameters(w.depth, w.mass, RS, sc, true, 41, sh, hp, out); }),
            "OSHOCK AND OPTABU NOT COMPATIBLE YET");
}

}  // namespace
