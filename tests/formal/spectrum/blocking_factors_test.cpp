// \brief Blocking factors against a radiation field made of two linear limb
// laws, one on the stellar disk and one off it, whose coefficients they must
// give back, and the ratios to the continuum of a line-free point.
#include "formal/spectrum/blocking_factors.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/stops.hpp"

namespace {

constexpr int ND = 41;

// The disk's dilution moments at a depth whose limb lies at mu* = mu.
void set_dilution(nlte::HYDGRID& hyd, int L, double mu) {
  const double m2 = mu * mu, m3 = m2 * mu, m4 = m2 * m2;
  double* D[16];
  for (int k = 0; k <= 15; ++k) D[k] = &hyd.dilm(k, L);
  *D[0] = *D[2] = (2.0 / 3.0) * (1.0 + m3) / (1.0 - m2);
  *D[1] = (2.0 / 3.0) * (1.0 - m3) / (1.0 - m2);
  *D[3] = 2.0 * mu;
  *D[4] = 24.0 / (3.0 + 8.0 * mu + 6.0 * m2 - m4);
  *D[5] = (1.0 - m3) / 2.0;
  *D[6] = (1.0 - m2) / 4.0;
  *D[7] = (1.0 - mu) / 2.0;
  *D[8] = (1.0 + m3) / 2.0;
  *D[9] = (1.0 + mu) / 2.0;
  *D[10] = 32.0 * mu;
  *D[11] = 8.0 * (1.0 - 5.0 * m2);
  *D[12] = 8.0 * (1.0 + 3.0 * m2);
  *D[13] = 32.0 * m3;
  *D[14] = std::pow(1.0 - m2, 3);
  *D[15] = mu;
}

// I(mu) = P1 + Q1 mu on the disk (mu >= mu*), P2 + Q2 mu off it.
struct LimbLaws {
  double P1, Q1, P2, Q2;
};

// The half-range moments (1/2) int I mu^k dmu, k = 0..3, integrated exactly.
std::array<double, 4> moments(const LimbLaws& f, double mu) {
  std::array<double, 4> m{};
  auto I = [](double p, double q, int k, double a, double b) {
    auto F = [&](double x) { return p * std::pow(x, k + 1) / (k + 1) + q * std::pow(x, k + 2) / (k + 2); };
    return F(b) - F(a);
  };
  for (int k = 0; k < 4; ++k) m[k] = 0.5 * (I(f.P2, f.Q2, k, -1.0, mu) + I(f.P1, f.Q1, k, mu, 1.0));
  return m;
}

struct World {
  nlte::HYDGRID hyd;
  core::Array1<double> MJ{ND}, MH{ND}, MK{ND}, MN{ND};
  core::Array2<double> XJ{10, ND}, XH{10, ND};
  formal::KeptArrays kept;
  std::vector<LimbLaws> laws = std::vector<LimbLaws>(ND + 1);
  World(int NJSCAT) {
    hyd.NJSCAT = NJSCAT;
    kept.allocate();
    for (int L = 1; L <= ND; ++L) {
      const double r = 1.0 + 0.05 * (L - 1);  // NLTE depth L = 1 at the core
      const double mu = std::sqrt(1.0 - 1.0 / (r * r));
      set_dilution(hyd, L, std::max(mu, 0.05));
      const bool beamed = L > NJSCAT;
      LimbLaws f{1.0 + 0.1 * L, beamed ? 0.0 : 0.5 - 0.01 * L, 0.2 + 0.02 * L, -0.3 + 0.005 * L};
      laws[static_cast<std::size_t>(L)] = f;
      const auto m = moments(f, std::max(mu, 0.05));
      const int d = ND + 1 - L;
      MJ(d) = m[0];
      MH(d) = m[1];
      MK(d) = m[2];
      MN(d) = m[3];
    }
  }
};

TEST(Blfactor, gives_back_the_limb_laws_on_and_off_the_disk) {
  for (int NJSCAT : {0, 20, 41}) {
    World w(NJSCAT);
    for (int d = 1; d <= ND; ++d) {
      w.XJ(3, d) = 2.0 * w.MJ(d);
      w.XH(3, d) = 4.0 * w.MH(d);
    }
    formal::BLFACTOR(3, {w.MJ, w.MH, w.MK, w.MN}, 10, ND, w.hyd, w.XJ, w.XH, w.kept);
    const int jr = 8;
    for (int L = 1; L <= ND; ++L) {
      const LimbLaws& f = w.laws[static_cast<std::size_t>(L)];
      EXPECT_NEAR(w.kept.BFC1(L, jr), f.Q1, 1e-9) << NJSCAT << " L " << L;
      EXPECT_NEAR(w.kept.BFC2(L, jr), f.Q2, 1e-9) << NJSCAT << " L " << L;
      EXPECT_NEAR(w.kept.BFC3(L, jr), f.P1, 1e-9) << NJSCAT << " L " << L;
      EXPECT_NEAR(w.kept.BFC4(L, jr), f.P2, 1e-9) << NJSCAT << " L " << L;
      EXPECT_DOUBLE_EQ(w.kept.CORRJ(jr, L), 0.5);
      // The continuum J the factor refers to, in NLTE depth order: the
      // line J is CORRJ times it.
      EXPECT_EQ(w.kept.CONTJ(jr, L), w.XJ(3, ND + 1 - L));
      EXPECT_DOUBLE_EQ(w.kept.CORRJ(jr, L) * w.kept.CONTJ(jr, L), w.MJ(ND + 1 - L));
      if (w.MH(ND + 1 - L) > 0.0) {
        EXPECT_DOUBLE_EQ(w.kept.CORRH(jr, L), 0.25);
      }
    }
    // No other column is touched.
    for (int L = 1; L <= ND; ++L) EXPECT_EQ(w.kept.BFC3(L, 3), 0.0);
  }
}

TEST(Blfactor, line_free_point_has_unit_ratios_and_nonpositive_continuum_flux_gives_zero) {
  World w(41);
  for (int d = 1; d <= ND; ++d) {
    w.XJ(1, d) = w.MJ(d);
    w.XH(1, d) = d == 5 ? 0.0 : (d == 6 ? -1.0 : w.MH(d));
  }
  formal::BLFACTOR(1, {w.MJ, w.MH, w.MK, w.MN}, 10, ND, w.hyd, w.XJ, w.XH, w.kept);
  for (int L = 1; L <= ND; ++L) {
    const int d = ND + 1 - L;
    EXPECT_EQ(w.kept.CORRJ(10, L), 1.0) << L;
    EXPECT_EQ(w.kept.CORRH(10, L), d == 5 || d == 6 ? 0.0 : 1.0) << L;
  }
  w.XJ(1, 7) = 0.0;
  const std::string stop = testsupport::stop_text(
      [&] { formal::BLFACTOR(1, {w.MJ, w.MH, w.MK, w.MN}, 10, ND, w.hyd, w.XJ, w.XH, w.kept); });
  EXPECT_NE(stop.find("CONTINUUM MEAN INTENSITY NOT POSITIVE"), std::string::npos) << stop;
}

}  // namespace
