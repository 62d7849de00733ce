// \brief The blocking grid's field tables of a nebula far from its star:
// a stellar core of W ~ 1e-12 on the sky and a diffuse field around it must
// come back as the core's and the sky's intensities, not as the rounding of
// the moments blown up by the disk's (1 - mu*^2)^3 ~ 1e-34.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formal/spectrum/blocking_factors.hpp"
#include "nlterun/blocking/field_parts.hpp"
#include "nlterun/input/depth_structure.hpp"

namespace {

using namespace nlte;

// The half-range integrals (1/2) int mu^k dmu over the core's directions
// mu* = 1 - 2W <= mu <= 1, k = 0..4, written in W so that no digits are
// lost to 1 - mu*.
std::array<double, 5> core_integrals(double W) {
  const double W2 = W * W, W3 = W2 * W, W4 = W3 * W;
  return {W, W * (1.0 - W), W * (1.0 - 2.0 * W + 4.0 * W2 / 3.0), W * (1.0 - 3.0 * W + 4.0 * W2 - 2.0 * W3),
          W * (1.0 - 4.0 * W + 8.0 * W2 - 8.0 * W3 + 3.2 * W4)};
}

TEST(NebulaBlockingTables, core_and_sky_intensities_come_back_from_the_moments) {
  // The sample nebula: star-to-nebula radius ratio 2.26e-6, radii from the
  // inner edge of the nebula out to three times that, so W = (Rc/r)^2/4
  // runs from 1.3e-12 down to 1.4e-13 and no point has W > 0.01.
  constexpr int NTZ = 41;
  constexpr double RATNEB = 2.2555820795300092e-06;
  DEPTHSTR depth;
  HYDGRID hyd;
  for (int L = 1; L <= NTZ; ++L) {
    const double r = 1.0 + 0.05 * (L - 1);
    depth.RCRSQ(L) = (RATNEB / r) * (RATNEB / r);
    depth.WDIL(L) = depth.RCRSQ(L) / 4.0;
    depth.MUSTAR(L) = 1.0 - depth.RCRSQ(L) / 2.0;
  }
  core::OutputChannel out;
  dilution_moments(depth, NTZ, hyd, out);
  ASSERT_EQ(hyd.NJSCAT, 41);  // no point inside the dilution limit: the start value stays

  // The field at each depth: the star's disk of constant intensity Istar
  // and a diffuse sky P + Q mu on every other direction. Star and sky give
  // comparable mean intensities (W Istar ~ P).
  constexpr double Istar = 4.0e11;
  auto P = [](int L) { return 0.6 + 0.01 * L; };
  auto Q = [](int L) { return 0.05 - 0.001 * L; };
  constexpr int NFBL = 4, j = 3, jr = NFBL + 1 - j;
  core::Array1<double> MJ(NDMAX), MH(NDMAX), MK(NDMAX), MN(NDMAX);
  core::Array2<double> XJ(NFBL, NDMAX), XH(NFBL, NDMAX);
  std::array<std::array<double, 2>, NTZ + 1> JH{};
  for (int L = 1; L <= NTZ; ++L) {
    const auto q = core_integrals(depth.WDIL(L));
    // The sky's law over the whole sphere, plus the core's excess over it.
    const double p = P(L), s = Q(L), x = Istar - p;
    const double J = p + x * q[0] - s * q[1];
    const double H = s / 3.0 + x * q[1] - s * q[2];
    const double K = p / 3.0 + x * q[2] - s * q[3];
    const double N = s / 5.0 + x * q[3] - s * q[4];
    const int d = NTZ + 1 - L;
    MJ(d) = J;
    MH(d) = H;
    MK(d) = K;
    MN(d) = N;
    XJ(j, d) = J;
    XH(j, d) = H;
    JH[static_cast<std::size_t>(L)] = {J, H};
  }
  formal::KeptArrays kept;
  kept.allocate();
  formal::BLFACTOR(j, {MJ, MH, MK, MN}, NFBL, NTZ, hyd, XJ, XH, kept);

  for (int L = 1; L <= NTZ; ++L) {
    // The tables hold b(core), b(sky), a(core), a(sky) of the two laws.
    EXPECT_NEAR(kept.BFC1(L, jr), 0.0, 1e-9) << "depth " << L;
    EXPECT_NEAR(kept.BFC2(L, jr), Q(L), 1e-9) << "depth " << L;
    EXPECT_NEAR(kept.BFC3(L, jr) / Istar, 1.0, 1e-9) << "depth " << L;
    EXPECT_NEAR(kept.BFC4(L, jr), P(L), 1e-9) << "depth " << L;
    // As the line's continuum terms read them: a physical field, kept as it
    // is, whose J and H are the moments'.
    const std::array<double, 4> c =
        physical_parts({kept.BFC3(L, jr), kept.BFC4(L, jr), kept.BFC1(L, jr), kept.BFC2(L, jr)}, hyd, L);
    const double W = hyd.dilm(7, L), D5 = hyd.dilm(5, L), D6 = hyd.dilm(6, L);
    const double J = c[1] + (c[0] - c[1]) * W + (c[2] - c[3]) * D6;
    const double H = (c[3] + 3.0 * (c[0] - c[1]) * D6 + (c[2] - c[3]) * D5) / 3.0;
    EXPECT_NEAR(J / JH[static_cast<std::size_t>(L)][0], 1.0, 1e-9) << "depth " << L;
    EXPECT_NEAR(H / JH[static_cast<std::size_t>(L)][1], 1.0, 1e-9) << "depth " << L;
    EXPECT_NEAR(c[0] / Istar, 1.0, 1e-9) << "depth " << L;
    EXPECT_NEAR(c[1], P(L), 1e-9) << "depth " << L;
  }
}

// (1/2) int mu^k dmu over the star's disk, mu* = 1 - 2W <= mu <= 1, without
// the loss of digits to 1 - mu*.
double cap_integral(int k, double W) { return -std::expm1((k + 1) * std::log1p(-2.0 * W)) / (2.0 * (k + 1)); }

TEST(NebulaBlockingTables, diffuse_field_peaked_outward_leaves_the_disk_its_own_intensity) {
  // The outer shell of the sample nebula (outer radius 50 inner radii, W
  // down to 5e-16): the star's disk of intensity 1e-2 adds 1e-18 to J,
  // while the shell's own light, 1e-9 and more, is peaked outward. Told
  // from the four moments, its departure from a linear law in K and N went
  // to the disk as an intensity of ~1e10, one rate twelve orders too strong.
  // With the central ray's intensity the disk must keep its own, and the
  // sky a law that is an intensity over its directions and gives back J
  // (and H, where a linear law can carry it).
  constexpr int NTZ = 41;
  constexpr double RATNEB = 2.2555820795300092e-06;
  DEPTHSTR depth;
  HYDGRID hyd;
  for (int L = 1; L <= NTZ; ++L) {
    const double r = 1.0 + 49.0 * (L - 1) / (NTZ - 1.0);
    depth.RCRSQ(L) = (RATNEB / r) * (RATNEB / r);
    depth.WDIL(L) = depth.RCRSQ(L) / 4.0;
    depth.MUSTAR(L) = 1.0 - depth.RCRSQ(L) / 2.0;
  }
  core::OutputChannel out;
  dilution_moments(depth, NTZ, hyd, out);
  ASSERT_LT(hyd.dilm(7, 39), 6e-16);

  constexpr double Istar = 1.0e-2, A = 1.0e-9;
  struct Sky {
    const char* name;
    std::vector<double> coef;  // I(mu) = A sum coef[n] mu^n off the disk
    bool linear_holds_H;       // H/J of the sky within what a linear law holds (1/3)
  };
  // 1 + (1 + mu)^2: H/J = 2/7, but K and N not those of a linear law.
  // (1 + mu)^8: a beam outward, H/J = 0.7.
  const Sky skies[] = {{"1 + (1 + mu)^2", {2.0, 2.0, 1.0}, true},
                       {"(1 + mu)^8", {1.0, 8.0, 28.0, 56.0, 70.0, 56.0, 28.0, 8.0, 1.0}, false}};
  for (const Sky& sky : skies) {
    constexpr int NFBL = 4, j = 2, jr = NFBL + 1 - j;
    core::Array1<double> MJ(NDMAX), MH(NDMAX), MK(NDMAX), MN(NDMAX), IC(NDMAX);
    core::Array2<double> XJ(NFBL, NDMAX), XH(NFBL, NDMAX);
    std::array<std::array<double, 2>, NTZ + 1> JH{};
    for (int L = 1; L <= NTZ; ++L) {
      const double W = depth.WDIL(L);
      std::array<double, 4> m{};
      for (int k = 0; k < 4; ++k) {
        m[static_cast<std::size_t>(k)] = Istar * cap_integral(k, W);
        for (std::size_t n = 0; n < sky.coef.size(); ++n) {
          const int e = k + static_cast<int>(n);
          const double whole = e % 2 == 0 ? 1.0 / (e + 1) : 0.0;
          m[static_cast<std::size_t>(k)] += A * sky.coef[n] * (whole - cap_integral(e, W));
        }
      }
      const int d = NTZ + 1 - L;
      MJ(d) = XJ(j, d) = m[0];
      MH(d) = XH(j, d) = m[1];
      MK(d) = m[2];
      MN(d) = m[3];
      IC(d) = Istar;
      JH[static_cast<std::size_t>(L)] = {m[0], m[1]};
    }
    formal::KeptArrays kept;
    kept.allocate();
    formal::BLFACTOR(j, {MJ, MH, MK, MN, &IC}, NFBL, NTZ, hyd, XJ, XH, kept);

    for (int L = 1; L <= NTZ; ++L) {
      SCOPED_TRACE(std::string(sky.name) + ", depth " + std::to_string(L));
      // The tables hold b(core), b(sky), a(core), a(sky); as the line's
      // continuum terms read them, a(core), a(sky), b(core), b(sky).
      const std::array<double, 4> c =
          physical_parts({kept.BFC3(L, jr), kept.BFC4(L, jr), kept.BFC1(L, jr), kept.BFC2(L, jr)}, hyd, L);
      EXPECT_DOUBLE_EQ(c[0], Istar);
      EXPECT_EQ(c[2], 0.0);
      const double mu = hyd.dilm(15, L);
      EXPECT_GE(c[1] - c[3], 0.0);       // the sky at mu = -1
      EXPECT_GE(c[1] + c[3] * mu, 0.0);  // and at the disk's limb
      const double W = hyd.dilm(7, L), D5 = hyd.dilm(5, L), D6 = hyd.dilm(6, L);
      const double J = c[1] + (c[0] - c[1]) * W + (c[2] - c[3]) * D6;
      const double H = (c[3] + 3.0 * (c[0] - c[1]) * D6 + (c[2] - c[3]) * D5) / 3.0;
      const auto [Jm, Hm] = JH[static_cast<std::size_t>(L)];
      EXPECT_NEAR(J / Jm, 1.0, 1e-9);
      if (sky.linear_holds_H) {
        EXPECT_NEAR(H / Hm, 1.0, 1e-9);
      } else {
        // A beam beyond a linear law: the sky as a (1 + mu), the most
        // outward-peaked intensity a linear law can be.
        EXPECT_NEAR(c[1] - c[3], 0.0, 1e-12 * c[1]);
        EXPECT_GT(c[1], 0.0);
      }
    }
  }
}

}  // namespace
