// \brief The inner boundary of the continuum transfer: the diffusion flux of
// a grey LTE atmosphere at depth against (1/3) dB/dtau, the flux factor of
// the Rosseland scale reproducing the nominal flux, when the diffusion
// approximation and the fixed departure coefficient switch on, and the
// damped Planck and photospheric boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "nlterun/transfer/inner_boundary.hpp"
#include "nlterun/transfer/rosseland.hpp"
#include "numerics/integration_weights.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

constexpr double C2 = 1.4387521282682698;
constexpr double TWOHC = 3.97297e-16;
constexpr double SIGMA_SB = 5.670374419e-5;  // CODATA, independent of the program's constants

double planck(double nu, double T) { return TWOHC * nu * nu * nu / std::expm1(C2 * nu / T); }

// A model of NTZ points whose two innermost points are T1 at r = 1 and T2 at
// r = 1 + dr, a grid of NF frequencies from 50 to 5e5 Kayser (even steps)
// and, by default, no edges.
struct Rig {
  int NTZ = 41;
  double T1 = 40000.0, T2 = 39000.0, dr = 0.002;
  std::unique_ptr<DEPTHSTR> depth = std::make_unique<DEPTHSTR>();
  core::Array1<double> T{NDMAX}, HCKT{NDMAX}, HCKT2{NDMAX};
  std::unique_ptr<FREQGRID> fg = std::make_unique<FREQGRID>();
  GRIDLAB lab;
  std::unique_ptr<EdgeList> edges = std::make_unique<EdgeList>();
  std::unique_ptr<atomic::IONCAT> ioncat = std::make_unique<atomic::IONCAT>();
  core::Array1<double> WFREQ{NFMAX};
  Rig() {
    for (int L = 1; L <= NTZ; ++L) {
      depth->RG(L) = 1.0 + dr * (L - 1);
      T(L) = T1 - (T1 - T2) * (L - 1);
      HCKT(L) = C2 / T(L);
      HCKT2(L) = C2 / (T(L) * T(L));
    }
    fg->NF = 2001;
    for (int k = 1; k <= fg->NF; ++k) fg->FREQ(k) = 50.0 + (k - 1) * (5e5 - 50.0) / (fg->NF - 1);
    fg->FRQLIM(1) = fg->FREQ(21);  // the point at 10000 Angstrom
    numerics::FREINT(nullptr, WFREQ.data(), 1, fg->NF, fg->NF, fg->FREQ.data(), 4, "NOI");
  }
  InnerStructure structure() const { return InnerStructure{depth->RG, T, HCKT, HCKT2}; }
  EdgeLabels labels() const { return EdgeLabels{lab.NEFREQ, *edges, *ioncat}; }
  InnerBoundaryCall call(int K, int NIT = 1) const {
    InnerBoundaryCall c;
    c.K = K;
    c.NIT = NIT;
    c.NITC = 1;
    c.NTZ = NTZ;
    c.XLAM = 1.0 / fg->FREQ(K);
    c.TAUTOT = 1e4;
    return c;
  }
};

double photosphere(double) { return 123.0; }

// Runs the sweep of one iteration over every frequency; returns the terms.
std::vector<InnerBoundaryTerms> sweep(InnerBoundaryIntensity& ib, Rig& r, InnerBoundaryCall base, double& BFIX,
                                      core::OutputChannel& out) {
  SweepFlags flags;
  std::vector<InnerBoundaryTerms> terms(r.fg->NF + 1);
  for (int K = 1; K <= r.fg->NF; ++K) {
    base.K = K;
    base.XLAM = 1.0 / r.fg->FREQ(K);
    terms[K] = ib.AICIB(base, r.structure(), *r.fg, r.labels(), flags, BFIX, photosphere, out);
  }
  return terms;
}

TEST(InnerBoundaryIntensity, diffusion_flux_of_a_grey_atmosphere_is_a_third_of_dB_dtau) {
  Rig r;
  InnerBoundaryIntensity ib;
  double BFIX = 1.0;
  core::OutputChannel out;
  const auto terms = sweep(ib, r, r.call(1), BFIX, out);
  ASSERT_TRUE(ib.DIFFON());
  // Per frequency: dB/dT (by a central difference) times the temperature
  // drop per radius; B(T(1)) enters undamped.
  for (int K : {21, 200, 1000, 2001}) {
    const double nu = r.fg->FREQ(K), h = 1e-5 * r.T1;
    const double dBdT = (planck(nu, r.T1 + h) - planck(nu, r.T1 - h)) / (2.0 * h);
    EXPECT_NEAR(terms[K].DBDR / (dBdT * (r.T1 - r.T2) / r.dr), 1.0, 1e-7) << K;
    EXPECT_NEAR(terms[K].XIB / planck(nu, r.T1), 1.0, 1e-12) << K;
    EXPECT_EQ(terms[K].HFAC, 1.0);
  }
  // Below FRQLIM(1) the switch is not yet on.
  EXPECT_EQ(terms[20].XIB, 123.0);
  // Frequency-integrated over a grey opacity chi: H = (1/3) dB/dtau with B =
  // sigma T^4 / pi and dtau = chi dr.
  const double chi = 7.0;
  double H = 0.0;
  for (int K = 1; K <= r.fg->NF; ++K) H += r.WFREQ(K) * terms[K].HFAC * terms[K].DBDR / (3.0 * chi);
  // The frequencies below FRQLIM(1), without gradient, hold less than 1e-4 of it.
  const double analytic = (4.0 * SIGMA_SB * std::pow(r.T1, 3) / std::numbers::pi) * (r.T1 - r.T2) / r.dr / (3.0 * chi);
  EXPECT_NEAR(H / analytic, 1.0, 1e-3);
  EXPECT_EQ(out.text(), " DIFFUSION APPROXIMATION IS USED!\n");  // once in the run
  sweep(ib, r, r.call(1, 2), BFIX, out);
  EXPECT_EQ(out.text(), " DIFFUSION APPROXIMATION IS USED!\n");
}

// With the flux factor that the Rosseland scale derives from the same
// opacities, the diffusion flux at the inner boundary carries the nominal
// flux H* (luminosity over (4 pi R*)^2), whatever the opacity's frequency
// dependence.
TEST(InnerBoundaryIntensity, flux_factor_reproduces_the_nominal_flux) {
  Rig r;
  InnerBoundaryIntensity ib;
  double BFIX = 1.0;
  core::OutputChannel out;
  sweep(ib, r, r.call(1), BFIX, out);  // switches the diffusion approximation on
  auto chi = [&](int K) { return 3.0 + 2.0 * std::sin(K * 0.01) + 1e-5 * r.fg->FREQ(K); };
  // The raw Rosseland sum at the innermost point: sum of w dB/dT / chi.
  core::Array1<double> RSUMI(NDMAX), RSUMD(NDMAX);
  for (int L = 1; L <= r.NTZ; ++L) RSUMI(L) = RSUMD(L) = 1.0;
  RSUMI(1) = 0.0;
  for (int K = 1; K <= r.fg->NF; ++K) {
    const double x = C2 * r.fg->FREQ(K) / r.T1;
    const double dBdT = planck(r.fg->FREQ(K), r.T1) * x / r.T1 / -std::expm1(-x);
    RSUMI(1) += r.WFREQ(K) * dBdT / chi(K);
  }
  const double TEFF = 35000.0;
  RosselandInput rin{r.NTZ, r.depth->RG, r.T, RSUMD};
  rin.HSTAR = SIGMA_SB * std::pow(TEFF, 4) / (4.0 * std::numbers::pi);
  rin.TEFF = TEFF;
  rin.NIT = 2;
  rin.LASTIT = 10;
  rin.OPTBL1 = false;
  auto sampopa = std::make_unique<SAMPOPA>();
  RosselandScale scale;
  FluxCorrection fc;
  TAUROSC(rin, RSUMI, *sampopa, scale, fc, out);
  ASSERT_NE(fc.FLUXCORR, 1.0);

  InnerBoundaryCall c = r.call(1, 2);
  c.FLUXCORR = fc.FLUXCORR;
  const auto terms = sweep(ib, r, c, BFIX, out);
  double H = 0.0;
  for (int K = 1; K <= r.fg->NF; ++K) H += r.WFREQ(K) * terms[K].HFAC * terms[K].DBDR / (3.0 * chi(K));
  EXPECT_NEAR(H / rin.HSTAR, 1.0, 1e-10);
}

TEST(InnerBoundaryIntensity, diffusion_switch) {
  struct Case {
    int NTZ, NITC, NIT;
    bool OPT6;
    double TAUTOT;
    bool on;
  };
  const std::vector<Case> cases = {
      {41, 1, 1, false, 1.0, true},    // TAUTOT reaches TAUBIC = 1
      {41, 1, 1, false, 0.99, false},  // thin at 10000 Angstrom
      {21, 1, 1, false, 5.0, true},
      {14, 1, 1, false, 5.0, false},  // never with 14 points or fewer
      {7, 1, 1, false, 5.0, false},
      {41, 2, 1, false, 5.0, false},  // only in the first iteration of phase 1
      {41, 1, 2, false, 5.0, false},
      {41, 2, 10, true, 5.0, true},  // or at the restart iteration with OPT6
      {41, 2, 10, false, 5.0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.NTZ << " " << k.NITC << " " << k.NIT << " " << k.TAUTOT);
    Rig r;
    InnerBoundaryIntensity ib;
    double BFIX = 0.8;
    InnerBoundaryCall c = r.call(21, k.NIT);
    c.NTZ = k.NTZ;
    c.NITC = k.NITC;
    c.OPT6 = k.OPT6;
    c.TAUTOT = k.TAUTOT;
    SweepFlags flags;
    core::OutputChannel out;
    const InnerBoundaryTerms t = ib.AICIB(c, r.structure(), *r.fg, r.labels(), flags, BFIX, photosphere, out);
    EXPECT_EQ(ib.DIFFON(), k.on);
    EXPECT_EQ(flags.THINOFF, k.on);
    EXPECT_EQ(BFIX, k.on ? 1.0 : 0.8);
    EXPECT_EQ(t.XIB == 123.0, !k.on);
    // Not at another frequency.
    InnerBoundaryIntensity other;
    c.K = 22;
    other.AICIB(c, r.structure(), *r.fg, r.labels(), flags, BFIX, photosphere, out);
    EXPECT_FALSE(other.DIFFON());
  }
}

// Without the diffusion approximation, a thick model switches at an edge
// whose optical depth at LCONV2 jumps by more than 20 %.
TEST(InnerBoundaryIntensity, fixed_departure_coefficient_at_an_edge) {
  struct Case {
    double rel;  // (tau(K) - tau(K-1)) / tau(K) at LCONV2 across the edge
    double TAUTOT;
    bool OPTNEB;
    bool thick;
  };
  const std::vector<Case> cases = {
      {0.21, 50.0, false, true}, {0.2, 50.0, false, false}, {0.21, 0.5, false, false},
      {0.21, 2.0, false, true},  {0.21, 50.0, true, false},  // a nebula keeps the photosphere
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rel << " " << k.TAUTOT << " " << k.OPTNEB);
    Rig r;
    r.NTZ = 14;  // no diffusion approximation
    for (int K = 1; K <= r.fg->NF; ++K) r.lab.NEFREQ(K) = K >= 600 ? 2 : K >= 300 ? 1 : 0;
    r.edges->EDBDEP(1) = 0.5;
    r.edges->EDBDEP(2) = 2.0;
    for (int K = 1; K <= r.fg->NF; ++K) r.fg->TAUCONT(K, 3) = K < 300 ? 10.0 : 10.0 / (1.0 - k.rel);
    InnerBoundaryIntensity ib;
    double BFIX = 1.0;
    InnerBoundaryCall c = r.call(1);
    c.NTZ = r.NTZ;
    c.LCONV2 = 3;
    c.TAUTOT = k.TAUTOT;
    c.OPTNEB = k.OPTNEB;
    core::OutputChannel out;
    const auto t = sweep(ib, r, c, BFIX, out);
    EXPECT_EQ(t[299].XIB, 123.0);
    if (k.thick) {
      EXPECT_EQ(BFIX, 0.5);  // the saved coefficient of the edge that passed
      const double damp = k.TAUTOT < 30.0 ? 1.0 - 0.5 * std::exp(-1.732 * k.TAUTOT) : 1.0;
      for (int K : {300, 599, 600, 2001}) {
        EXPECT_NEAR(t[K].XIB / (planck(r.fg->FREQ(K), r.T1) / 0.5 * damp), 1.0, 1e-12) << K;
        EXPECT_EQ(t[K].DBDR, 0.0);
        EXPECT_EQ(t[K].HFAC, 0.0);
      }
    } else {
      EXPECT_EQ(t[300].XIB, 123.0);
      EXPECT_EQ(t[2001].XIB, 123.0);
    }
  }
}

// With the diffusion approximation on but without its gradient term the
// boundary is B(T(1)), damped below TAUTOT = 30.
TEST(InnerBoundaryIntensity, planck_boundary_without_gradient_term) {
  for (double TAUTOT : {1.0, 10.0, 29.9, 30.0, 100.0}) {
    Rig r;
    InnerBoundaryIntensity ib;
    double BFIX = 1.0;
    InnerBoundaryCall c = r.call(21);
    c.OPTDIFF = false;
    c.TAUTOT = TAUTOT;
    SweepFlags flags;
    core::OutputChannel out;
    const auto t = ib.AICIB(c, r.structure(), *r.fg, r.labels(), flags, BFIX, photosphere, out);
    const double damp = TAUTOT < 30.0 ? 1.0 - 0.5 * std::exp(-1.732 * TAUTOT) : 1.0;
    EXPECT_NEAR(t.XIB / (planck(r.fg->FREQ(21), r.T1) * damp), 1.0, 1e-12) << TAUTOT;
    EXPECT_EQ(t.DBDR, 0.0);
    EXPECT_EQ(t.HFAC, 0.0);
    EXPECT_EQ(out.text(), "");
  }
}

TEST(InnerBoundaryIntensity, departure_coefficient_messages_after_iteration_thirteen) {
  struct Case {
    int NIT;
    bool NEWGRID;
    bool printed;
  };
  for (const Case& k : std::vector<Case>{{14, false, true}, {13, false, false}, {20, true, false}}) {
    Rig r;
    r.lab.NEFREQ(300) = 1;
    r.edges->EDBDEP(1) = 0.5;
    r.edges->EDSYM(1) = "HE";
    r.edges->EDION(1) = 3;
    r.edges->EDLEV(1) = 1;
    r.ioncat->IONSTG(3) = 2;
    InnerBoundaryIntensity ib;
    double BFIX = 0.75;
    InnerBoundaryCall c = r.call(300, k.NIT);
    c.NTZ = 14;
    c.OPT6 = true;  // refresh in every iteration
    SweepFlags flags;
    flags.NEWGRID = k.NEWGRID;
    flags.LDEPNEW = true;
    r.fg->TAUCONT(300, 1) = 1.0;
    r.fg->TAUCONT(299, 1) = 1.0;
    core::OutputChannel out;
    ib.AICIB(c, r.structure(), *r.fg, r.labels(), flags, BFIX, photosphere, out);
    EXPECT_FALSE(flags.LDEPNEW);
    const std::string text = out.text();
    EXPECT_EQ(text.empty(), !k.printed);
    if (k.printed) {
      // The old coefficient, then the edge (helium, stage 2, level 1) with its new one.
      EXPECT_NE(text.find("OLD DEPARTURE COEFFICIENT = "), std::string::npos);
      EXPECT_NE(text.find("0.75"), std::string::npos);
      const auto second = text.find("NEW FIXED DEPARTURE COEFF. AT EDGE HE");
      ASSERT_NE(second, std::string::npos);
      EXPECT_LT(text.find("2", second), text.find(" LEVEL NO. ", second));
      EXPECT_NE(text.find("DEP. COEFF. =   0.5", second), std::string::npos);
      EXPECT_NE(text.find("NIT=", second), std::string::npos);
    }
  }
}

}  // namespace
