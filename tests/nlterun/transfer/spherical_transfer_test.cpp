// \brief The spherical continuum transfer against what the physics fixes:
// the dilute field of a uniform disk seen through an empty shell, J = B and
// the diffusion flux at depth in a thick LTE sphere, the constant luminosity
// of a purely scattering grey envelope, the envelope's optical depth, and
// the roles of the two passes; the nebula's small star seen along the
// central ray, and the core and sky a nebula's lines see.
#include "nlterun/transfer/spherical_transfer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "nlterun/blocking/field_parts.hpp"
#include "nlterun/input/depth_structure.hpp"
#include "nlterun/input/escape_tables.hpp"
#include "nlterun/rates/escape_probabilities.hpp"
#include "numerics/integration_weights.hpp"
#include "numerics/vector_lanes.hpp"
#include "ray_grid_fixture.hpp"

namespace {

using namespace nlte;
using transfer_test::RayGridFixture;

// One frequency on a 41-point sphere whose depth points are the grid points.
struct Sphere {
  RayGridFixture g;
  int ND, NTZ;
  SphericalTransfer transfer;
  TransferWork work;
  TransferMoments mom;
  std::unique_ptr<RADFLD> radfld = std::make_unique<RADFLD>();
  std::unique_ptr<FREQGRID> freqgrid = std::make_unique<FREQGRID>();
  HYDGRID hydgrid;
  FrequencyColumns cols;
  core::Array1<int> IXINT{NDMAX};
  core::Array1<double> WDIL{NDMAX};
  core::Array1<double> STHI{NDMAX}, OPAI{NDMAX}, SCRI{NDMAX};     // continuum set
  core::Array1<double> STHIB{NDMAX}, OPAIB{NDMAX}, SCRIB{NDMAX};  // blocked set
  TransferOptions opt{.OPTTHIN = false, .OPTSELF = false};
  TransferFrequency f{.K = 3, .WAVEL = 1000.0, .NITC = 2, .NIT = 5, .LASTIT = 30};
  core::OutputChannel out;

  explicit Sphere(double RMAX, int nd = 41, bool nebula = false) : g(nd, 5, RMAX, nebula), ND(nd), NTZ(nd), work(g.NP) {
    for (int L = 1; L <= NTZ; ++L) {
      IXINT(L) = ND + 1 - L;
      const double r = g.RINT(IXINT(L));
      WDIL(L) = 0.5 * (1.0 - std::sqrt(1.0 - 1.0 / (r * r)));
    }
    freqgrid->FREQ(f.K) = 1e5;
  }
  double r(int l) const { return g.RINT(l); }
  // The medium of both sets: chi(r), scattering fraction s(r), B(r).
  void medium(const std::function<double(double)>& chi, const std::function<double(double)>& s,
              const std::function<double(double)>& B) {
    for (int l = 1; l <= ND; ++l) {
      OPAI(l) = OPAIB(l) = chi(r(l));
      SCRI(l) = SCRIB(l) = s(r(l));
      STHI(l) = STHIB(l) = (1.0 - s(r(l))) * B(r(l));
    }
  }
  void run(const InnerBoundary& ib, const TransferTables& tables = {}) {
    for (int L = 1; L <= NTZ; ++L) {
      const int i = IXINT(L);
      cols.OPAF(L) = OPAI(i);
      cols.SCRF(L) = SCRI(i);
      cols.ETAF(L) = STHI(i) * OPAI(i);
    }
    const core::Range pts{1, ND};
    const TransferSets sets{.continuum = {.STHI = STHI.section(pts), .OPAI = OPAI.section(pts), .SCRI = SCRI.section(pts)},
                            .blocked = {.STHI = STHIB.section(pts), .OPAI = OPAIB.section(pts), .SCRI = SCRIB.section(pts)}};
    const TransferDepths depths{.NTZ = NTZ, .IXINT = IXINT, .WDIL = WDIL, .hydgrid = hydgrid, .cols = cols,
                                .freqgrid = *freqgrid};
    transfer.CONT1(g.grid(), sets, ib, f, opt, depths, work, mom, *radfld, tables, out);
  }
};

TEST(SphericalTransfer, empty_shell_around_a_uniform_disk_gives_the_dilute_field) {
  // No opacity to speak of, no emission: J = W(r) I*, r^2 H = I*/4.
  Sphere s(100.0);
  s.medium([](double r) { return 1e-8 / (r * r); }, [](double) { return 0.0; }, [](double) { return 0.0; });
  s.run({.XIB = 1.0});
  for (int L = 1; L <= s.NTZ; ++L) {
    const double r = s.r(s.IXINT(L));
    // Between the core and the first point above it the limb is smeared
    // by the rule linear in z over the interval from the last core ray.
    EXPECT_NEAR(s.radfld->XJ2(s.f.K, L) / s.WDIL(L), 1.0, L == 2 ? 0.03 : 0.01) << "r=" << r;
    EXPECT_NEAR(r * r * s.radfld->XH(s.f.K, L), 0.25, 0.25 * 0.01) << "r=" << r;
  }
  // The higher moments of the disk, K = (1 - mu*^3)/6 and N = (1 - mu*^4)/8
  // with mu* the cosine of the limb, from the rays.
  for (int l = 1; l <= s.ND - 2; ++l) {
    const double r = s.r(l), mu = std::sqrt(1.0 - 1.0 / (r * r));
    const double K = (1.0 - mu * mu * mu) / 6.0, N = (1.0 - mu * mu * mu * mu) / 8.0;
    EXPECT_NEAR(s.mom.XKI(l) / K, 1.0, 0.01) << "r=" << r;
    EXPECT_NEAR(s.mom.XNI(l) / N, 1.0, 0.01) << "r=" << r;
  }
  EXPECT_EQ(s.out.text(), "");
  // The thin shortcut gives the same field directly.
  s.opt.OPTTHIN = true;
  s.radfld->XJ(s.f.K, 7) = -1.0;
  s.run({.XIB = 2.0});
  for (int L = 1; L <= s.NTZ; ++L) EXPECT_EQ(s.radfld->XJ(s.f.K, L), 2.0 * s.WDIL(L));
}

TEST(SphericalTransfer, nebula_around_a_small_star_carries_its_luminosity) {
  // The nebular geometry: the star, of radius RRATIO in units of the inner
  // radius of the shell, shines in along the central ray alone. Through an
  // empty shell J = I* RRATIO^2/(4 r^2) (the dilution of a distant disk) and
  // r^2 H = I* RRATIO^2/4; a purely scattering shell passes the same r^2 H
  // on and holds more J. The iterated J must stay near the direct
  // solution's, which the moment equation once exceeded by 1/RRATIO^2 when
  // it let the core's light in over the whole empty cavity.
  const double R = 2.26e-6;  // 10 solar radii inside a shell of 0.1 pc
  struct Case {
    double k;         // opacity k/r^2, pure scattering
    double tol_H;     // r^2 H against I* RRATIO^2/4
    double tol_J;     // J of the moment equation against the direct solution's
    bool thin;        // J is the star's diluted intensity
  };
  for (const Case& c : {Case{1e-8, 1e-3, 1e-3, true}, Case{1.0, 0.02, 0.03, false}, Case{10.0, 0.02, 0.08, false}}) {
    Sphere s(50.0, 41, true);
    s.opt.OPTNEB = true;
    s.opt.RRATIO = R;
    s.medium([&](double r) { return c.k / (r * r); }, [](double) { return 1.0; }, [](double) { return 0.0; });
    s.run({.XIB = 1.0});
    for (int L = 1; L <= s.NTZ; ++L) {
      const int l = s.IXINT(L);
      const double r = s.r(l), J = s.radfld->XJ2(s.f.K, L), dilute = R * R / (4.0 * r * r);
      EXPECT_NEAR(r * r * s.radfld->XH(s.f.K, L) / (R * R / 4.0), 1.0, c.tol_H) << "k=" << c.k << " r=" << r;
      EXPECT_NEAR(J / s.work.XJDIR(l), 1.0, c.tol_J) << "k=" << c.k << " r=" << r;
      if (c.thin)
        EXPECT_NEAR(J / dilute, 1.0, 1e-3) << "r=" << r;
      else
        EXPECT_GT(J, dilute) << "k=" << c.k << " r=" << r;
    }
    EXPECT_DOUBLE_EQ(s.mom.XICORE, 1.0);
  }
}

// Mean intensity at radius r in an optically thin shell 1 <= r <= R of
// uniform emissivity chi B, in units of chi B, with nothing outside it: the
// chords to the outer surface of the full sphere, J = (1/2) int_-1^1 L dmu =
// (R + (R^2 - r^2)/r asinh(r/sqrt(R^2 - r^2)))/2, less the empty cavity seen
// from outside, (1 - (r^2 - 1)/r ln((r + 1)/sqrt(r^2 - 1)))/2.
double thin_shell_J(double r, double R) {
  const double a2 = R * R - r * r;
  const double sphere = 0.5 * (R + (a2 > 0.0 ? a2 / r * std::asinh(r / std::sqrt(a2)) : 0.0));
  const double b2 = r * r - 1.0;
  const double cavity = 0.5 * (1.0 - (b2 > 0.0 ? b2 / r * std::log((r + 1.0) / std::sqrt(b2)) : 0.0));
  return sphere - cavity;
}

TEST(SphericalTransfer, nebula_edge_lets_no_light_in) {
  // A nebula ends in vacuum. An optically thin shell (chi R = 5e-3) of
  // uniform thermal emission around a dark star has the analytic field of
  // thin_shell_J: at the outer point only the outward half of the sky is
  // lit, J = chi B R/2. An envelope beyond the edge with the outermost
  // point's source function would add about half as much again there.
  const double R = 50.0, chi = 1e-4;
  Sphere s(R, 41, true);
  s.opt.OPTNEB = true;
  s.opt.RRATIO = 2.26e-6;
  s.medium([&](double) { return chi; }, [](double) { return 0.0; }, [](double) { return 1.0; });
  s.run({.XIB = 0.0});
  // The first-order outer boundary of the rays takes du/dtau over the
  // outermost interval, which leaves J low by about dz/L on every chord
  // (4 % inside, up to 12 % near the edge on this grid, whose outermost
  // interval is 7 % of the radius); light let in would raise J above it.
  for (int L = 1; L <= s.NTZ; ++L) {
    const double r = s.r(s.IXINT(L)), ratio = s.radfld->XJ2(s.f.K, L) / (chi * thin_shell_J(r, R));
    EXPECT_LT(ratio, 1.0) << "r=" << r;
    EXPECT_GT(ratio, r < 0.6 * R ? 0.95 : 0.85) << "r=" << r;
  }
  EXPECT_NEAR(s.radfld->XJ2(s.f.K, s.NTZ) / (chi * R / 2.0), 0.95, 0.05);
  // At the outer point the inward intensity I- = u - du/dtau of every ray,
  // core rays included, vanishes.
  for (int j = 1; j <= s.g.NP - 1; ++j) {
    const double u1 = s.work.UFEAU(j, 1), I_in = u1 - (s.work.UFEAU(j, 2) - u1) / s.work.DTAU(j, 1);
    EXPECT_NEAR(I_in, 0.0, 1e-9 * u1) << "ray " << j;
  }
}

TEST(SphericalTransfer, line_force_tables_of_a_bare_core_match_its_analytic_field) {
  // Through an empty shell the field is the bare core's, whose four
  // line-force values the depth set-up derives analytically (DILM18..21).
  Sphere s(100.0);
  s.medium([](double r) { return 1e-8 / (r * r); }, [](double) { return 0.0; }, [](double) { return 0.0; });
  DEPTHSTR depth;
  for (int L = 1; L <= s.NTZ; ++L) depth.WDIL(L) = s.WDIL(L);
  core::OutputChannel listing;
  dilution_moments(depth, s.NTZ, s.hydgrid, listing);
  s.opt.OPTSELF = true;
  std::array<std::unique_ptr<core::Array2<double>>, 4> xlf;
  TransferTables tables;
  for (int t = 0; t < 4; ++t) {
    xlf[t] = std::make_unique<core::Array2<double>>(NDMAX, NFMAX);
    tables.XLF[t] = xlf[t].get();
  }
  s.run({.XIB = 1.0}, tables);
  // The bare core's values are 0, 0, 0 and 1 (in units of its intensity).
  // The decomposition divides moment differences by (4W(1 - W))^3, which
  // magnifies the quadrature's errors as the dilution falls: the parts
  // that carry that factor are checked near the core only.
  int checked = 0;
  for (int L = 3; L <= s.hydgrid.NJSCAT; ++L) {
    ++checked;
    for (int t = 0; t < 4; ++t) ASSERT_NEAR(s.hydgrid.dilm(18 + t, L), t == 3 ? 1.0 : 0.0, 1e-9);
    EXPECT_NEAR((*xlf[0])(L, s.f.K), 0.0, 0.01) << "L=" << L;
    EXPECT_NEAR((*xlf[2])(L, s.f.K), 0.0, 0.01) << "L=" << L;
    if (s.WDIL(L) >= 0.2) {
      EXPECT_NEAR((*xlf[1])(L, s.f.K), 0.0, 0.15) << "L=" << L;
      EXPECT_NEAR((*xlf[3])(L, s.f.K), 1.0, 0.15) << "L=" << L;
    }
  }
  EXPECT_GT(checked, 10);
}

// J and H of the two laws c = a(core), a(sky), b(core), b(sky) at depth L.
std::array<double, 2> law_moments(const std::array<double, 4>& c, const HYDGRID& h, int L) {
  const double W = h.dilm(7, L), D5 = h.dilm(5, L), D6 = h.dilm(6, L), D8 = h.dilm(8, L), D9 = h.dilm(9, L);
  return {W * c[0] + D6 * c[2] + D9 * c[1] - D6 * c[3], D6 * c[0] + D5 * c[2] / 3.0 - D6 * c[1] + D8 * c[3] / 3.0};
}

TEST(SphericalTransfer, nebula_sky_law_carries_the_field_beyond_the_star) {
  // The laws back from the J and H they carry, at a nebula's dilution and
  // at one where the core fills a tenth of the sky; a sky beyond what a
  // linear law holds keeps its J and touches zero at the end it is
  // brightest away from; a field that is all star has no sky.
  DEPTHSTR depth;
  depth.WDIL(1) = 1.3e-12;
  depth.WDIL(2) = 0.1;
  HYDGRID h;
  core::OutputChannel listing;
  dilution_moments(depth, 2, h, listing);
  for (int L = 1; L <= 2; ++L) {
    const double mu = h.dilm(15, L), Ic = 3.0;
    for (const std::array<double, 4> c : {std::array<double, 4>{Ic, 0.4, 0.0, 0.0}, {Ic, 0.4, 0.0, -0.3}, {Ic, 0.5, 0.0, 0.45}}) {
      const auto [J, H] = law_moments(c, h, L);
      const auto v = nebula_field_laws(J, H, Ic, h, L);
      const std::array<double, 4> got{v[3], v[2], v[1], v[0]};
      for (int n = 0; n < 4; ++n) EXPECT_NEAR(got[n], c[n], 1e-12) << "L " << L << " n " << n;
    }
    struct Beyond {
      double H_over_J;  // of the sky
      double zero_at;   // the end where the law vanishes
    };
    for (const Beyond b : {Beyond{0.9, -1.0}, Beyond{-0.9, mu}}) {
      const double Js = 0.2, J = h.dilm(7, L) * Ic + Js, H = h.dilm(6, L) * Ic + b.H_over_J * Js;
      const auto v = nebula_field_laws(J, H, Ic, h, L);
      const std::array<double, 4> c{v[3], v[2], v[1], v[0]};
      EXPECT_EQ(c[0], Ic);
      EXPECT_NEAR(law_moments(c, h, L)[0], J, 1e-14) << "L " << L;
      EXPECT_NEAR(c[1] + c[3] * b.zero_at, 0.0, 1e-14) << "L " << L;
      EXPECT_GT(c[1] - c[3] * b.zero_at, 0.0) << "L " << L;
    }
    const auto bare = nebula_field_laws(0.999 * h.dilm(7, L) * Ic, 2.0, Ic, h, L);
    EXPECT_EQ(bare, (std::array<double, 4>{0.0, 0.0, 0.0, Ic}));
  }
}

TEST(SphericalTransfer, nebula_lines_see_the_star_along_the_central_ray_and_the_diffuse_sky) {
  // A star of 10 solar radii inside a shell of 0.1 pc fills W ~ 1e-12 of
  // the sky. The core law is the central ray's outward intensity, which
  // in a purely absorbing shell of opacity k/r^2 and source function B is
  // B + (I* - B) exp(-k(1 - 1/r)); the sky carries the rest of the field.
  // A Sobolev line in a thin continuum then sees J (W I* through an empty
  // shell), an optically thick one W I*/tau from the star and J/tau from
  // a sky that the opaque shell has filled with its own light. The split
  // by the angular moments divides by (4W)^3 ~ 1e-34 and gave laws of
  // 1e17 here.
  const double R = 2.26e-6, Istar = 1.0;
  struct Case {
    double k, B;
  };
  // The dilution of the star at the depth points and the escape tables.
  const Sphere geometry(50.0, 41, true);
  DEPTHSTR depth;
  for (int L = 1; L <= geometry.NTZ; ++L) {
    const double r = geometry.r(geometry.IXINT(L)), x = R * R / (r * r);
    depth.WDIL(L) = 0.5 * x / (1.0 + std::sqrt(1.0 - x));
    depth.MUSTAR(L) = 1.0 - 2.0 * depth.WDIL(L);
  }
  core::OutputChannel listing;
  auto muetab = std::make_unique<MUETAB>();
  core::Array1<double> WB{9};
  numerics::GWEIGHT(WB);
  MUEINT(geometry.NTZ, depth, OPTSEL{}, WB, *muetab, listing);
  for (const Case c : {Case{1e-8, 0.0}, Case{5.0, 0.0}, Case{60.0, 1e-3}}) {
    Sphere s(50.0, 41, true);
    s.opt.OPTNEB = true;
    s.opt.OPTSELF = true;
    s.opt.RRATIO = R;
    for (int L = 1; L <= s.NTZ; ++L) s.WDIL(L) = depth.WDIL(L);
    dilution_moments(depth, s.NTZ, s.hydgrid, listing);
    s.medium([&](double r) { return c.k / (r * r); }, [](double) { return 0.0; }, [&](double) { return c.B; });
    std::array<std::unique_ptr<core::Array2<double>>, 4> xlf;
    TransferTables tables;
    for (int t = 0; t < 4; ++t) {
      xlf[t] = std::make_unique<core::Array2<double>>(NDMAX, NFMAX);
      tables.XLF[t] = xlf[t].get();
    }
    s.run({.XIB = Istar}, tables);
    int opaque = 0;
    for (int L = 1; L <= s.NTZ; ++L) {
      SCOPED_TRACE(testing::Message() << "k=" << c.k << " L=" << L);
      const double r = s.r(s.IXINT(L)), W = s.WDIL(L), J = s.radfld->XJ2(s.f.K, L);
      const double e = std::exp(-c.k * (1.0 - 1.0 / r)), Ic = c.B + (Istar - c.B) * e;
      const std::array<double, 4> raw{(*xlf[3])(L, s.f.K), (*xlf[2])(L, s.f.K), (*xlf[1])(L, s.f.K), (*xlf[0])(L, s.f.K)};
      EXPECT_NEAR(raw[0], Ic, 1e-10 * Istar);
      EXPECT_EQ(raw[2], 0.0);
      // The sky: an intensity that carries the rest of J; none where the
      // ray scheme's J falls short of W Ic (by 1e-5 through the empty
      // shell, by its second-order error of up to 2 % in the absorbing one).
      EXPECT_GE(raw[1] - raw[3], -1e-15 * J);
      EXPECT_GE(raw[1] + raw[3] * s.hydgrid.dilm(15, L), -1e-15 * J);
      const double Jlaws = std::max(J, W * Ic);
      EXPECT_NEAR(Jlaws / J, 1.0, c.k < 1.0 ? 1e-4 : 0.025);
      EXPECT_NEAR(law_moments(raw, s.hydgrid, L)[0], Jlaws, 1e-9 * J);
      // What the lines see: no overlap with the continuum (b = 0).
      const std::array<double, 4> parts = physical_parts(raw, s.hydgrid, L);
      LineContinuum lc;
      for (int n = 0; n < 4; ++n) lc.c[n] = parts[n];
      const EscapeDepth d{L, *muetab, depth};
      EXPECT_NEAR(overlap_escape(1e-8, lc, d).BETAC / Jlaws, 1.0, 1e-6);
      if (c.k < 1.0) {
        EXPECT_NEAR(J / (W * Istar), 1.0, 2e-3);
      }
      const double tau = 1e4, thick = overlap_escape(tau, lc, d).BETAC;
      if (c.B == 0.0) {
        EXPECT_NEAR(thick / (plain_escape(tau, d).BETAC * Ic), 1.0, 0.01);
      } else if (e < 1e-20) {
        ++opaque;
        EXPECT_NEAR(thick * tau / J, 1.0, 0.01);
      }
    }
    if (c.B > 0.0) {
      EXPECT_GT(opaque, 10);
    }
  }
}

TEST(SphericalTransfer, thick_lte_sphere_has_J_equal_B_and_H_a_third_of_dB_dtau_at_depth) {
  // chi = k/r^2: radial depth tau = k/r - k/r_out; B linear in tau, the
  // diffusion field entering at the core: I+ = B + mu dB/dtau. At depth the
  // field is B + mu dB/dtau itself: J = B and the Eddington flux is
  // (1/3) dB/dtau = 1/3 at every deep point, the core's included, whether the
  // core's gradient comes in whole or split into DBDR and the flux factor HFAC.
  // The flux of the discrete q-weighted depth scale is second order in the
  // grid's step: 0.3 % low on this 41-point grid out to 20 radii, 0.1 % on
  // one out to 2 radii.
  const double k = 2000.0;
  for (double scattering : {0.0, 0.6})
    for (double HFAC : {1.0, 1.25}) {
      Sphere s(20.0);
      const double rout = s.r(1);
      const auto tau = [&](double r) { return k / r - k / rout; };
      const auto B = [&](double r) { return 1.0 + tau(r); };
      s.medium([&](double r) { return k / (r * r); }, [&](double) { return scattering; }, B);
      // DBDR = -dB/dr = dB/dtau chi at the core (r = 1).
      s.run({.XIB = B(1.0), .DBDR = k / HFAC, .HFAC = HFAC});
      int deep = 0;
      for (int L = 1; L <= s.NTZ; ++L) {
        const double r = s.r(s.IXINT(L));
        if (tau(r) < 20.0) continue;
        ++deep;
        EXPECT_NEAR(s.radfld->XJ2(s.f.K, L) / B(r), 1.0, 1e-3) << "s=" << scattering << " tau=" << tau(r);
        EXPECT_NEAR(s.radfld->XJ(s.f.K, L) / B(r), 1.0, 1e-3) << "s=" << scattering << " tau=" << tau(r);
        EXPECT_NEAR(3.0 * s.radfld->XH(s.f.K, L), 1.0, 5e-3)
            << "s=" << scattering << " HFAC=" << HFAC << " tau=" << tau(r);
      }
      EXPECT_GT(deep, 10);
    }
}

TEST(SphericalTransfer, grey_pure_scattering_conserves_r2_H) {
  for (double k : {1.0, 30.0}) {
    Sphere s(50.0);
    s.medium([&](double r) { return k / (r * r); }, [](double) { return 1.0; }, [](double) { return 0.0; });
    s.run({.XIB = 1.0});
    const double L0 = s.radfld->XH(s.f.K, 1);  // r = 1
    EXPECT_GT(L0, 0.0);
    for (int L = 1; L <= s.NTZ; ++L) {
      const double r = s.r(s.IXINT(L));
      EXPECT_NEAR(r * r * s.radfld->XH(s.f.K, L) / L0, 1.0, 0.01) << "k=" << k << " r=" << r;
    }
    EXPECT_EQ(s.out.text(), "") << k;
  }
}

TEST(SphericalTransfer, direct_solution_is_the_fixed_point_of_the_scattering_rays) {
  // One untested iteration of the first pass: the rays are solved once with
  // the J of the direct solution, and their J must give it back.
  for (double s_ : {0.5, 0.99}) {
    Sphere s(30.0);
    s.medium([](double r) { return 100.0 / (r * r); }, [&](double) { return s_; }, [](double r) { return 1.0 / r; });
    s.f.NITC = 1;
    s.f.NIT = 2;
    s.f.WINBL = true;
    s.run({.XIB = 1.0, .DBDR = 100.0, .HFAC = 1.0});
    for (int l = 1; l <= s.ND; ++l)
      EXPECT_NEAR(s.work.XJR(l), s.work.XJDIR(l), 1e-10 * s.work.XJDIR(l)) << s_ << " l=" << l;
    // The moment equation agrees with it to the accuracy of the scheme.
    for (int l = 1; l <= s.ND; ++l) EXPECT_NEAR(s.mom.XJI(l) / s.work.XJDIR(l), 1.0, 0.02) << s_ << " l=" << l;
  }
}

// The ray rows, their elimination and solutions and the rays' moments run in
// vector lanes, four doubles wide with AVX2, two without: the field must be
// the same to the last bit either way, for thin and thick, scattering and
// absorbing media, in both passes with their tested iterations.
TEST(SphericalTransfer, avx2_and_sse2_lanes_give_the_same_field) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  struct Case {
    double k, s;
  };
  const Case cases[] = {{1e-2, 0.9}, {3.0, 0.5}, {300.0, 0.99}, {1e4, 0.1}};
  const bool before = numerics::wide_vectors();
  for (const Case& c : cases) {
    std::vector<double> bits[2];
    for (int wide = 0; wide < 2; ++wide) {
      numerics::set_wide_vectors(wide == 1);
      Sphere s(50.0);
      s.medium([&](double r) { return c.k / (r * r) * (1.0 + 100.0 * std::exp(-(r - 1.0) * 20.0)); },
               [&](double r) { return c.s / r; }, [](double r) { return 1.0 / std::sqrt(r); });
      for (int l = 1; l <= s.ND; ++l) s.OPAIB(l) *= 1.0 + 0.5 * std::sin(l);  // lines in the second pass
      s.run({.XIB = 1.2, .DBDR = 3.0, .HFAC = 1.0});
      auto& b = bits[wide];
      for (int L = 1; L <= s.NTZ; ++L)
        for (double v : {s.radfld->XJ(s.f.K, L), s.radfld->XJ2(s.f.K, L), s.radfld->XH(s.f.K, L)}) b.push_back(v);
      for (int l = 1; l <= s.ND; ++l)
        for (double v : {s.mom.XJI(l), s.mom.XHI(l), s.mom.XKI(l), s.mom.XNI(l), s.work.XJDIR(l)}) b.push_back(v);
    }
    EXPECT_TRUE(std::memcmp(bits[0].data(), bits[1].data(), bits[0].size() * sizeof(double)) == 0) << c.k;
  }
  numerics::set_wide_vectors(before);
}

// The rays' J and K at every point are the quadrature sums over the rays
// reaching it, each added in ray order from zero: the vector lanes that form
// several points' sums side by side must give each the sum formed alone, bit
// for bit, on every point count (whole sets of eight and four points and the
// points left over) and in either lane build.
TEST(SphericalTransfer, rays_J_and_K_are_the_ray_sums_formed_point_by_point) {
  __builtin_cpu_init();
  const bool before = numerics::wide_vectors();
  for (int nd : {41, 30, 13, 6}) {
    for (int wide = 0; wide < 2; ++wide) {
      if (wide == 1 && !__builtin_cpu_supports("avx2")) continue;
      numerics::set_wide_vectors(wide == 1);
      Sphere s(30.0, nd);
      s.medium([](double r) { return 5.0 / (r * r); }, [](double r) { return 0.7 / r; },
               [](double r) { return 1.0 / std::sqrt(r); });
      s.f.WINBL = true;  // the first pass alone: the rays left in the work arrays are the last solved
      s.run({.XIB = 1.0, .DBDR = 1.0, .HFAC = 1.0});
      const RayWeights& w = s.transfer.weights();
      int differing = 0;
      for (int l = 1; l <= s.ND; ++l) {
        double J = 0.0, K = 0.0;
        for (int j = 1; j <= w.NRL(l); ++j) {
          J += w.WJ(l, j) * s.work.UFEAU(j, l);
          K += w.WK(l, j) * s.work.UFEAU(j, l);
        }
        const bool same_J = std::memcmp(&J, &s.work.XJR(l), sizeof J) == 0;
        const bool same_K = std::memcmp(&K, &s.mom.XKI(l), sizeof K) == 0;
        if (!same_J || !same_K) ++differing;
        EXPECT_TRUE(same_J) << "ND=" << nd << " wide=" << wide << " l=" << l << " " << J << " " << s.work.XJR(l);
        EXPECT_TRUE(same_K) << "ND=" << nd << " wide=" << wide << " l=" << l << " " << K << " " << s.mom.XKI(l);
      }
      EXPECT_EQ(differing, 0) << "ND=" << nd << " wide=" << wide;
    }
  }
  numerics::set_wide_vectors(before);
}

TEST(SphericalTransfer, frequency_without_source_or_core_light_carries_no_field) {
  // Far in the Wien tail the thermal source and the core's intensity
  // underflow to 0: the field is 0, not the 0/0 of the rays' Eddington
  // factor. Where the blocked set still emits, its pass starts from that 0.
  for (bool blocked_emits : {false, true}) {
    Sphere s(50.0);
    s.medium([](double r) { return 1e-3 / (r * r); }, [](double) { return 1.0; }, [](double) { return 0.0; });
    if (blocked_emits)
      for (int l = 1; l <= s.ND; ++l) {
        s.SCRIB(l) = 0.5;
        s.STHIB(l) = 1e-3;
      }
    s.run({});
    for (int L = 1; L <= s.NTZ; ++L) {
      EXPECT_EQ(s.radfld->XJ(s.f.K, L), 0.0) << L;
      const double J2 = s.radfld->XJ2(s.f.K, L), H = s.radfld->XH(s.f.K, L);
      if (blocked_emits) {
        EXPECT_GT(J2, 0.0) << L;
        EXPECT_LT(J2, 1e-3) << L;
        EXPECT_TRUE(std::isfinite(H)) << L;
      } else {
        EXPECT_EQ(J2, 0.0) << L;
        EXPECT_EQ(H, 0.0) << L;
      }
    }
    EXPECT_EQ(s.mom.XICORE, 0.0);
  }
}

TEST(SphericalTransfer, run_control_chooses_one_untested_or_up_to_ten_tested_iterations) {
  // In a strongly scattering sphere one iteration does not settle J, so a
  // pass that iterates to convergence ends elsewhere than one that stops
  // after the first.
  struct Case {
    int NITC, NIT;
    bool NEWGRID;
    bool full;
  };
  const Case cases[] = {{2, 4, false, true},  {2, 3, false, false}, {1, 2, false, false}, {1, 2, true, true},
                        {1, 19, false, true}, {1, 29, false, true}, {1, 20, false, false}, {1, 30, false, true}};
  Sphere ref(30.0);
  ref.medium([](double r) { return 100.0 / (r * r); }, [](double) { return 0.99; }, [](double r) { return 1.0 / r; });
  ref.f.WINBL = true;
  const InnerBoundary ib{.XIB = 1.0, .DBDR = 100.0, .HFAC = 1.0};
  ref.run(ib);
  for (const Case& c : cases) {
    Sphere s(30.0);
    s.medium([](double r) { return 100.0 / (r * r); }, [](double) { return 0.99; }, [](double r) { return 1.0 / r; });
    s.f.WINBL = true;
    s.f.NITC = c.NITC;
    s.f.NIT = c.NIT;
    s.f.NEWGRID = c.NEWGRID;
    s.f.LASTIT = 30;
    s.run(ib);
    bool same = true;
    for (int L = 1; L <= s.NTZ; ++L) same &= s.radfld->XJ(s.f.K, L) == ref.radfld->XJ(ref.f.K, L);
    EXPECT_EQ(same, c.full) << c.NITC << " " << c.NIT << " " << c.NEWGRID;
    EXPECT_EQ(s.out.text(), "");
  }
}

TEST(SphericalTransfer, envelope_depth_is_the_integral_of_its_opacity_along_the_ray) {
  const double chi = 3.0, r1 = 2.0;
  for (double s : {0.0, 0.4, 1.0})
    for (double p : {0.0, 0.5, 1.5, 1.99}) {
      const double z1 = std::sqrt(r1 * r1 - p * p);
      // Integrate along z from z1 to infinity with z = z1 + t/(1-t).
      double sum = 0.0;
      const int n = 200000;
      for (int i = 0; i < n; ++i) {
        const double t = (i + 0.5) / n, z = z1 + t / (1.0 - t), dz = 1.0 / ((1.0 - t) * (1.0 - t));
        const double x = r1 * r1 / (p * p + z * z);
        sum += chi * x * (s + (1.0 - s) * x) * dz / n;
      }
      EXPECT_NEAR(envelope_depth(chi, s, r1, p, z1), sum, 1e-6 * sum) << s << " " << p;
    }
}

TEST(SphericalTransfer, first_pass_keeps_the_continuum_and_second_the_blocked_field) {
  Sphere s(20.0);
  s.medium([](double r) { return 50.0 / (r * r); }, [](double) { return 0.3; }, [](double r) { return 1.0 / r; });
  for (int l = 1; l <= s.ND; ++l) {
    s.OPAIB(l) = 3.0 * s.OPAI(l);
    s.STHIB(l) = 2.0 * s.STHI(l);
    s.SCRIB(l) = 0.1;
  }
  const InnerBoundary ib{.XIB = 1.0, .DBDR = 5.0, .HFAC = 1.0};
  s.run(ib);
  const auto row = [&](core::Array2<double>& a) {
    std::vector<double> v;
    for (int L = 1; L <= s.NTZ; ++L) v.push_back(a(s.f.K, L));
    return v;
  };
  const auto XJ = row(s.radfld->XJ), XJ2 = row(s.radfld->XJ2);
  EXPECT_NE(XJ, XJ2);
  // The window of the external blocking: no second pass.
  s.f.WINBL = true;
  s.run(ib);
  EXPECT_EQ(row(s.radfld->XJ), XJ);
  EXPECT_EQ(row(s.radfld->XJ2), XJ);
  // The supernova window changes the core's diffusion opacity of the
  // second pass only.
  s.f.WINBL = false;
  s.f.SNWIN = true;
  s.f.TAUSCL = 1.0;
  s.run(ib);
  EXPECT_EQ(row(s.radfld->XJ), XJ);
  EXPECT_GT(s.radfld->XJ2(s.f.K, 1), XJ2[0]);
  EXPECT_DOUBLE_EQ(s.mom.XICORE, 1.0 + 5.0 / 1.0);
}

// Where the blocked set is the continuum's bit for bit (outside the range of
// the sampled lines) the second pass takes the first pass's ray rows and
// pivots instead of building them again. Its field must be the one of rows
// built anew, here forced by a blocked set whose scattering fraction at one
// point is -0 instead of the continuum's 0 (equal in value, not in bits).
// Cases: the blocked set the continuum's, or different in one of its three
// quantities at one point (no reuse allowed then); the supernova window,
// which changes the core's opacity in the second pass alone.
TEST(SphericalTransfer, second_pass_on_the_continuum_medium_gives_the_field_of_rows_built_anew) {
  enum Differs { NONE, OPACITY, SOURCE, SCATTERING };
  struct Case {
    double k;
    Differs d;
    bool tested, SNWIN;
  };
  const Case cases[] = {{1e-2, NONE, true, false},    {3.0, NONE, true, false},      {3e3, NONE, true, false},
                        {3.0, NONE, false, false},    {3.0, OPACITY, true, false},   {3.0, SOURCE, true, false},
                        {3.0, SCATTERING, false, false}, {3.0, NONE, true, true},    {3e3, NONE, false, true}};
  for (const Case& c : cases) {
    std::vector<double> field[2];
    for (int rebuilt = 0; rebuilt < 2; ++rebuilt) {
      Sphere s(50.0);
      s.medium([&](double r) { return c.k / (r * r) * (1.0 + 100.0 * std::exp(-(r - 1.0) * 20.0)); },
               [](double r) { return 0.8 / r; }, [](double r) { return 1.0 / std::sqrt(r); });
      s.SCRI(20) = s.SCRIB(20) = 0.0;
      if (rebuilt) s.SCRIB(20) = -0.0;
      if (c.d == OPACITY) s.OPAIB(7) *= 1.5;
      if (c.d == SOURCE) s.STHIB(33) *= 0.5;
      if (c.d == SCATTERING) s.SCRIB(2) *= 0.5;
      s.f.NITC = c.tested ? 2 : 1;
      s.f.NIT = c.tested ? 5 : 2;
      s.f.SNWIN = c.SNWIN;
      s.f.TAUSCL = 2.0 * s.OPAI(s.ND);
      s.run({.XIB = 1.2, .DBDR = 3.0, .HFAC = 1.0});
      auto& v = field[rebuilt];
      for (int L = 1; L <= s.NTZ; ++L)
        for (double x : {s.radfld->XJ(s.f.K, L), s.radfld->XJ2(s.f.K, L), s.radfld->XH(s.f.K, L)}) v.push_back(x);
      for (int l = 1; l <= s.ND; ++l)
        for (double x : {s.mom.XJI(l), s.mom.XHI(l), s.mom.XKI(l), s.mom.XNI(l)}) v.push_back(x);
      v.push_back(s.mom.XICORE);
    }
    EXPECT_EQ(field[0], field[1]) << c.k << " differs " << c.d << " tested " << c.tested << " SNWIN " << c.SNWIN;
  }
}

}  // namespace

namespace {

// The emergent flux of the continuum (XHOUT) is the first pass's, and the
// record of a frequency is whole whatever the work arrays held before: the
// first pass's moments give way to the second pass's wherever one follows.
// Against a run inside the window of the external blocking (first pass
// alone, all its moments formed) and against a fresh sphere, bit for bit.
// Cases: a blocked set that differs from the continuum; one with no source
// and no core light (a dark second pass); a nebula, whose central ray the
// second pass traces again.
TEST(SphericalTransfer, emergent_flux_is_the_first_pass_and_the_record_is_the_second_pass_alone) {
  enum Kind { BLOCKED, DARK_SECOND, NEBULA };
  for (const Kind kind : {BLOCKED, DARK_SECOND, NEBULA}) {
    const auto prepare = [&](Sphere& s, double k) {
      if (kind == NEBULA) {
        s.opt.OPTNEB = true;
        s.opt.OPTSELF = true;
        s.opt.RRATIO = 2.26e-6;
      }
      s.medium([&](double r) { return k / (r * r) * (1.0 + 30.0 * std::exp(-(r - 1.0) * 10.0)); },
               [](double r) { return 0.6 / r; }, [](double r) { return 1.0 / std::sqrt(r); });
      for (int l = 1; l <= s.ND; ++l) {
        s.OPAIB(l) = 2.0 * s.OPAI(l);
        s.STHIB(l) = kind == DARK_SECOND ? 0.0 : 1.5 * s.STHI(l);
      }
    };
    const InnerBoundary ib = kind == DARK_SECOND ? InnerBoundary{} : InnerBoundary{.XIB = 1.1, .DBDR = 2.0, .HFAC = 1.0};
    const auto record = [&](Sphere& s) {
      std::vector<double> v;
      for (int L = 1; L <= s.NTZ; ++L)
        for (double x : {s.radfld->XJ(s.f.K, L), s.radfld->XJ2(s.f.K, L), s.radfld->XH(s.f.K, L)}) v.push_back(x);
      v.push_back(s.radfld->XHOUT(s.f.K));
      for (int l = 1; l <= s.ND; ++l)
        for (double x : {s.mom.XJI(l), s.mom.XHI(l), s.mom.XKI(l), s.mom.XNI(l), s.work.XJR(l), s.work.HRP(l)})
          v.push_back(x);
      if (kind == NEBULA)
        for (int l = 1; l <= s.ND; ++l) v.push_back(s.work.ICEN(l));
      return v;
    };
    const bool nebula = kind == NEBULA;
    Sphere alone(40.0, 41, nebula);
    prepare(alone, 5.0);
    alone.f.WINBL = true;
    alone.run(ib);
    const double first_pass_flux = alone.radfld->XHOUT(alone.f.K);
    ASSERT_EQ(first_pass_flux, alone.mom.XHI(1));
    ASSERT_NE(first_pass_flux, 0.0) << kind;

    Sphere fresh(40.0, 41, nebula), used(40.0, 41, nebula);
    prepare(fresh, 5.0);
    fresh.run(ib);
    EXPECT_EQ(fresh.radfld->XHOUT(fresh.f.K), first_pass_flux) << kind;
    if (kind == DARK_SECOND) {
      EXPECT_EQ(fresh.mom.XHI(1), 0.0);
    }
    // The same frequency after another one (thicker, with light at the core)
    // in the same work arrays.
    prepare(used, 400.0);
    used.run({.XIB = 3.0, .DBDR = 9.0, .HFAC = 1.0});
    prepare(used, 5.0);
    used.run(ib);
    EXPECT_EQ(record(used), record(fresh)) << kind;
  }
}

}  // namespace
