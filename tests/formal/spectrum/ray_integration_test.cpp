// \brief The ray integration against analytic radiation fields: a sphere of
// constant source function (intensity at every ray point from the formal
// solution of dI/dtau = S - I), a plane slab over a brighter core (the E3
// law of the emergent flux), a line-free point equal to its continuum, and
// the P Cygni profile of an optically thin line in a homologous wind.
#include "formal/spectrum/ray_integration.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/parallel.hpp"
#include "formal/model/lower_boundary.hpp"
#include "formal/spectrum/spectrum_world.hpp"
#include "support/stops.hpp"

namespace {

using namespace formal;

constexpr int N = 41;
constexpr double LAM0 = 5000.0;  // Angstrom
constexpr double TCORE = 12000.0;

// Every moment, record and scalar of two results equal to the last bit.
void expect_same_bits(const PointResult& a, const PointResult& b) {
  EXPECT_EQ(a.HTOT, b.HTOT);
  EXPECT_EQ(a.ITAU1, b.ITAU1);
  EXPECT_EQ(a.LINETAU1, b.LINETAU1);
  EXPECT_EQ(a.OPAMAX, b.OPAMAX);
  EXPECT_EQ(a.IEND, b.IEND);
  for (int L = 1; L <= N; ++L) {
    EXPECT_EQ(a.J(L), b.J(L)) << L;
    EXPECT_EQ(a.HP(L), b.HP(L)) << L;
    EXPECT_EQ(a.HM(L), b.HM(L)) << L;
    EXPECT_EQ(a.KP(L), b.KP(L)) << L;
    EXPECT_EQ(a.KM(L), b.KM(L)) << L;
    EXPECT_EQ(a.NP(L), b.NP(L)) << L;
    EXPECT_EQ(a.NM(L), b.NM(L)) << L;
    EXPECT_EQ(a.D(L), b.D(L)) << L;
    EXPECT_EQ(a.ICEN(L), b.ICEN(L)) << L;
    EXPECT_EQ(a.TAUZONE(L), b.TAUZONE(L)) << L;
    EXPECT_EQ(a.ZONETAU(L), b.ZONETAU(L)) << L;
    EXPECT_EQ(a.ZONELINE(L), b.ZONELINE(L)) << L;
  }
}

// Point 1 of setup s run on two scratches, the second changed by `differ`
// (a switch the result must not depend on), both printing to out; `lines`
// is the count of lines the first one took.
std::pair<PointResult, PointResult> run_on_two_scratches(const SpectrumSetup& s,
                                                         const std::function<void(RayWork&)>& differ,
                                                         core::OutputChannel& out, std::size_t& lines) {
  RayWork first(N), second(N);
  differ(second);
  std::pair<PointResult, PointResult> r{PointResult(N), PointResult(N)};
  formal_point(1, false, s, first, r.first, out);
  formal_point(1, false, s, second, r.second, out);
  lines = first.line.size();
  return r;
}

// Simpson's rule with n (even) intervals.
double simpson(const std::function<double(double)>& f, double a, double b, int n) {
  const double h = (b - a) / n;
  double s = f(a) + f(b);
  for (int i = 1; i < n; ++i) s += f(a + i * h) * (i % 2 ? 4.0 : 2.0);
  return s * h / 3.0;
}

// Optical depth of the wind beyond R1 along the ray of impact parameter p
// from z1 outward, opacity CHI (R1/r)^4, on z = z1 + t/(1 - t).
double wind_cap_depth(double p, double z1, double CHI, double R1) {
  return simpson(
      [&](double t) {
        if (t >= 1.0) return 0.0;
        const double z = z1 + t / (1.0 - t);
        const double r2 = p * p + z * z;
        return CHI * R1 * R1 * R1 * R1 / (r2 * r2) / ((1.0 - t) * (1.0 - t));
      },
      0.0, 1.0, 20000);
}

// A spherical atmosphere of N shells from 1 to R1 (evenly spaced, or
// clustered at both ends) in homologous expansion at 1000 km/s, with a
// continuum of constant opacity CHI (per R*) and source function S.
struct Atmosphere : formaltest::SpectrumWorld {
  Atmosphere(double R1, int NCORE, double CHI, double S, std::vector<double> grid = {LAM0}, bool clustered = false)
      : SpectrumWorld(
            NDMAX, NCORE,
            [=](double t) { return 1.0 + (R1 - 1.0) * (clustered ? 0.5 * (1.0 - std::cos(FCONST::PI * t)) : t); },
            [=](double r) { return r / R1; }, grid, TCORE, 1e8) {
    continuum([=](int) { return CHI; }, [=](int) { return S; });
  }
  PointResult run(int K, bool CONTPASS, core::OutputChannel& out) const {
    RayWork w(N);
    PointResult r(N);
    formal_point(K, CONTPASS, setup(), w, r, out);
    return r;
  }
};

TEST(Lfunc, maps_ray_points_to_depths) {
  struct Case {
    int L, N;
    bool flag;
    int depth;
  };
  for (const Case& c : {Case{5, 10, true, 5}, Case{12, 10, true, 9}, Case{12, 10, false, 8},
                        Case{10, 10, false, 10}, Case{82, 41, true, 1}, Case{42, 41, true, 41}})
    EXPECT_EQ(LFUNC(c.L, c.N, c.flag), c.depth) << c.L << " " << c.N << " " << c.flag;
}

// The half-moments of the ray intensities: outward Ip and inward Im at
// depth L of ray JP, summed with the grid's weights as the formal
// solution sums them.
struct RayMoments {
  core::Array1<double> J{N}, HP{N}, HM{N}, KP{N}, KM{N}, NP{N}, NM{N};
  void add(const RayGrid& g, int L, int JP, double Ip, double Im) {
    J(L) += g.WJ(L, JP) * (Ip + Im) / 2.0;
    HP(L) += g.WH(L, JP) * Ip / 2.0;
    HM(L) += g.WH(L, JP) * Im / 2.0;
    KP(L) += g.WK(L, JP) * Ip / 2.0;
    KM(L) += g.WK(L, JP) * Im / 2.0;
    NP(L) += g.WN(L, JP) * Ip / 2.0;
    NM(L) += g.WN(L, JP) * Im / 2.0;
  }
};

TEST(FormalPoint, constant_source_sphere_gives_the_analytic_intensity_at_every_ray_point) {
  // dI/dtau = S - I with S constant: I = S + (I0 - S) exp(-tau) from the
  // entry point, I0 the core intensity or, at the far end, the intensity of
  // the r^-4 wind outside R1. Every half-moment is then the weighted sum of
  // these intensities.
  const double R1 = 3.0, CHI = 0.4;
  const double S = 0.5 * BNUE2(LAM0, TCORE);
  for (bool block : {true, false}) {
    Atmosphere a(R1, 5, CHI, S);
    a.OPTBLOCK = block;
    core::OutputChannel out;
    const PointResult r = a.run(1, true, out);
    const RayGrid& g = *a.rays;
    const double Ic = BNUE2(LAM0, TCORE);
    RayMoments m;
    auto& [J, HP, HM, KP, KM, NP, NM] = m;
    for (int JP = 1; JP <= g.NP; ++JP) {
      const double p = g.PIMP(JP), z1 = g.ZRAY(1, JP);
      // optical depth of the wind beyond R1 along the ray, chi (R1/r)^4
      const double taucap = wind_cap_depth(p, z1, CHI, R1);
      const double Icap = S * (1.0 - std::exp(-taucap));
      for (int L = 1; L <= g.LMAX(JP); ++L) {
        const double z = g.ZRAY(L, JP);
        const double Iin = Icap + (S - Icap) * (1.0 - std::exp(-CHI * (z1 - z)));  // inward, at -z... mirrored
        const double Iout = g.core_ray(JP) ? S + (Ic - S) * std::exp(-CHI * (z - std::sqrt(1.0 - p * p)))
                                           : S + (Icap - S) * std::exp(-CHI * (z + z1));
        // The inward intensity at depth L on the far branch enters at -z1
        // and travels to -z: the same path z1 - z.
        const double Ip = Iout, Im = Iin;
        if (!block && L > 1) break;
        m.add(g, L, JP, Ip, block ? Im : Icap);
      }
    }
    for (int L = 1; L <= (block ? N : 1); ++L) {
      EXPECT_NEAR(r.J(L), J(L), 1e-9 * Ic) << block << " L " << L;
      EXPECT_NEAR(r.HP(L), HP(L), 1e-9 * Ic) << block << " L " << L;
      EXPECT_NEAR(r.HM(L), HM(L), 1e-9 * Ic) << block << " L " << L;
      EXPECT_NEAR(r.KP(L), KP(L), 1e-9 * Ic) << block << " L " << L;
      EXPECT_NEAR(r.KM(L), KM(L), 1e-9 * Ic) << block << " L " << L;
      EXPECT_NEAR(r.NP(L), NP(L), 1e-9 * Ic) << block << " L " << L;
      EXPECT_NEAR(r.NM(L), NM(L), 1e-9 * Ic) << block << " L " << L;
      EXPECT_EQ(r.D(L), 0.0);
    }
    EXPECT_EQ(r.HTOT, r.HP(1) - r.HM(1));
    // The central ray's outward intensity, what a nebula's disk keeps.
    if (block)
      for (int L = 1; L <= N; ++L) {
        const double z = g.ZRAY(L, 1);
        EXPECT_NEAR(r.ICEN(L), S + (Ic - S) * std::exp(-CHI * (z - 1.0)), 1e-9 * Ic) << "L " << L;
      }
    EXPECT_EQ(out.text(), "");
  }
}

TEST(FormalPoint, opaque_constant_source_sphere_is_isotropic) {
  // Deep inside an opaque sphere of constant S with a core at S the field
  // is S in every direction: J = S, H = 0, K = S/3 wherever the angle
  // weights are exact (every depth but the outermost).
  const double S = BNUE2(LAM0, TCORE);
  Atmosphere a(3.0, 5, 200.0, S);
  core::OutputChannel out;
  const PointResult r = a.run(1, true, out);
  for (int L = 2; L <= N; ++L) {
    EXPECT_NEAR(r.J(L) / S, 1.0, 1e-9) << L;
    EXPECT_NEAR((r.HP(L) - r.HM(L)) / S, 0.0, 1e-9) << L;
    EXPECT_NEAR((r.KP(L) + r.KM(L)) / S, 1.0 / 3.0, 1e-9) << L;
  }
}

TEST(FormalPoint, thin_slab_over_a_bright_core_gives_the_e3_emergent_flux) {
  // A plane slab of optical thickness tau0 and constant S over a core of
  // intensity Ic, under the opaque wind outside it (incoming S): the
  // emergent flux is S/4 + (Ic - S) E3(tau0) per unit of the half-moment
  // H+ (1/2 int I mu dmu). The shell is 1e-4 R* thick, so curvature enters
  // at 1e-4; many core rays resolve the angles.
  const double thick = 1e-4;
  const double Ic = BNUE2(LAM0, TCORE);
  for (double tau0 : {0.1, 1.0, 3.0}) {
    const double S = 0.3 * Ic;
    Atmosphere a(1.0 + thick, 400, tau0 / thick, S);
    core::OutputChannel out;
    const PointResult r = a.run(1, true, out);
    const double E3 = simpson([&](double mu) { return mu > 0.0 ? std::exp(-tau0 / mu) * mu : 0.0; }, 0.0, 1.0,
                              200000);
    const double want = S / 4.0 + (Ic - S) * E3 / 2.0;
    EXPECT_NEAR(r.HP(1) / want, 1.0, 2e-3) << tau0;
  }
}

TEST(FormalPoint, source_linear_in_optical_depth_gives_the_eddington_barbier_flux) {
  // A deep plane slab with S = a + b tau emits I(mu) = a + b mu, so the
  // outward half-flux (1/2) int I mu dmu is a/4 + b/6, whatever the
  // sub-steps: the source is linear in optical depth inside every one.
  const double thick = 1e-4, tau_bottom = 25.0, CHI = tau_bottom / thick;
  const double B = BNUE2(LAM0, TCORE);
  for (const auto& [a, b] : {std::pair{0.2 * B, 0.5 * B}, std::pair{B, 0.0}, std::pair{0.0, B}}) {
    Atmosphere at(1.0 + thick, 400, CHI, 0.0);
    at.continuum([&](int) { return CHI; }, [&, a = a, b = b](int L) { return a + b * CHI * (at.RR(1) - at.RR(L)); });
    core::OutputChannel out;
    const PointResult r = at.run(1, true, out);
    const double want = a / 4.0 + b / 6.0;
    EXPECT_NEAR(r.HP(1) / want, 1.0, 1e-3) << a / B << " " << b / B;
  }
}

TEST(FormalPoint, central_ray_records_its_interval_depths_and_where_it_turns_opaque) {
  // Constant opacity: the central ray (z = r) crosses the shell between
  // depths L and L+1 in the optical depth CHI (RR(L) - RR(L+1)); the depth
  // from the observer passes 1 inside the interval that holds it. An opaque
  // sphere ends the window-mode march in the first interval (depth 10), and
  // its emergent flux is blocking mode's but for exp(-10).
  const double CHI = 0.3, S = BNUE2(LAM0, TCORE);
  Atmosphere a(3.0, 5, CHI, S);
  core::OutputChannel out;
  const PointResult r = a.run(1, true, out);
  double tau = 0.0;
  int first_past_one = 0;
  for (int L = 1; L < N; ++L) {
    const double dt = CHI * (a.RR(L) - a.RR(L + 1));
    EXPECT_NEAR(r.TAUZONE(L), dt, 1e-12) << L;
    EXPECT_EQ(r.ZONELINE(L), 0);
    tau += dt;
    if (first_past_one == 0 && tau > 1.0) first_past_one = L;
  }
  EXPECT_EQ(r.ITAU1, first_past_one);
  EXPECT_EQ(r.IEND, 2 * N);

  Atmosphere opaque(3.0, 5, 400.0, S);
  const PointResult rb = opaque.run(1, true, out);
  opaque.OPTBLOCK = false;
  const PointResult rw = opaque.run(1, true, out);
  EXPECT_EQ(rw.IEND, 1);
  // the window march drops what lies behind optical depth 10, exp(-10)
  EXPECT_NEAR(rw.HP(1) / rb.HP(1), 1.0, 5e-5);
  EXPECT_NEAR(rw.J(1) / rb.J(1), 1.0, 5e-5);
}

TEST(FormalPoint, diffusion_core_shines_with_the_planck_function_and_its_gradient) {
  // Through a transparent atmosphere the core rays carry I = B + G mu, G
  // the temperature gradient times dB/dT over the opacity at the core: the
  // emergent H+ is (B/2 + G/3)/(2 R1^2) from the disk alone.
  const double R1 = 1.5, T41 = 20000.0, T40 = 19000.0, CHIBOT = 50.0;
  Atmosphere a(R1, 300, 1e-12, 0.0, {LAM0}, true);
  a.TEMP(N) = T41;
  a.TEMP(N - 1) = T40;
  for (int c = 1; c <= 2; ++c) a.COPAC(N, c) = CHIBOT;
  const SpectrumSetup base = a.setup();
  SpectrumSetup s = base;
  s.inner.OPTDIFF = true;
  s.inner.FLUXFAC = 1.0;
  RayWork w(N);
  PointResult r(N);
  core::OutputChannel out;
  formal_point(1, true, s, w, r, out);
  const double dT = 1e-3 * T41;
  const double dBdT = (BNUE2(LAM0, T41 + dT) - BNUE2(LAM0, T41 - dT)) / (2.0 * dT);
  const double G = dBdT * (T41 - T40) / (a.RR(N - 1) - a.RR(N)) / CHIBOT;
  const double want = (BNUE2(LAM0, T41) / 2.0 + G / 3.0) / (2.0 * R1 * R1);
  EXPECT_NEAR(r.HP(1) / want, 1.0, 2e-3);
  // FLUXFAC scales the gradient only.
  s.inner.FLUXFAC = 0.0;
  formal_point(1, true, s, w, r, out);
  EXPECT_NEAR(r.HP(1) / (BNUE2(LAM0, T41) / (4.0 * R1 * R1)), 1.0, 2e-3);
}

// A line of the list at wavelength lam with the given opacity and source
// function at every depth, VMAX/VDOP = vratio.
void put_line(Atmosphere& a, std::vector<float>& WLINE, double lam, double opal, double sline, double vratio) {
  const LineOpacityTable& old = *a.lines;
  const int j = old.NLINES + 1;
  LineOpacityTable t(j, N);
  for (int i = 1; i < j; ++i) {
    for (int L = 1; L <= N; ++L) {
      t.OPAL(L, i) = old.OPAL(L, i);
      t.SLINE(L, i) = old.SLINE(L, i);
    }
    t.VRATIO(i) = old.VRATIO(i);
    t.WLSLOT(i) = old.WLSLOT(i);
    t.KEL(i) = old.KEL(i);
    t.IELION(i) = old.IELION(i);
  }
  for (int L = 1; L <= N; ++L) {
    t.OPAL(L, j) = opal;
    t.SLINE(L, j) = sline;
  }
  t.VRATIO(j) = vratio;
  t.WLSLOT(j) = lam;
  t.KEL(j) = 1;
  t.IELION(j) = 11;
  a.lines = std::make_unique<LineOpacityTable>(std::move(t));
  WLINE.push_back(static_cast<float>(lam));
}

void build_index(Atmosphere& a, const std::vector<float>& WLINE, double vratio) {
  core::OutputChannel out;
  const double A = a.par->VMAX / vratio * a.XCORE / FCONST::CLIGHT;
  WavelengthGrid grid;
  grid.NFACT = a.NFACT;
  for (int K = 1; K <= a.NFACT; ++K) grid.WAVEL(K) = a.WAVEL(K);
  *a.index = line_index(grid, std::span<const float>(WLINE), velocity_bin_edges(), a.par->VMAX, A, out);
}

// The emergent H+ of a transparent atmosphere over a diffusion core of
// 20000 K (19000 K one shell out) in the line pass (no lines), where the
// gradient is divided by the bottom opacity; the inner-boundary switches as
// given, the bottom opacity and the supernova opacity ratio the same at
// both ends of the continuum interval.
struct DiffusionCore {
  static constexpr double R1 = 1.5, T41 = 20000.0, T40 = 19000.0;
  Atmosphere a{R1, 300, 1e-12, 0.0, {LAM0}, true};
  DiffusionCore() {
    a.TEMP(N) = T41;
    a.TEMP(N - 1) = T40;
    build_index(a, {}, 30.0);
  }
  double HP(bool window, double COPBOT, double ratio, InnerBoundary inner) {
    a.OPTBLOCK = !window;
    for (int c = 1; c <= 2; ++c) {
      a.COPBOT(c) = COPBOT;
      a.OPRATIO(c) = ratio;
    }
    SpectrumSetup s = a.setup();
    s.inner = inner;
    RayWork w(N);
    PointResult r(N);
    core::OutputChannel out;
    formal_point(1, false, s, w, r, out);
    return r.HP(1);
  }
  // B/2 + G/3 over 2 R1^2 from the disk, G the Planck gradient toward the
  // core over the opacity chi; B/(4 R1^2) without the gradient.
  double with_gradient(double chi) const {
    const double dT = 1e-3 * T41;
    const double dBdT = (BNUE2(LAM0, T41 + dT) - BNUE2(LAM0, T41 - dT)) / (2.0 * dT);
    const double G = dBdT * (T41 - T40) / (a.RR(N - 1) - a.RR(N)) / chi;
    return (BNUE2(LAM0, T41) / 2.0 + G / 3.0) / (2.0 * R1 * R1);
  }
  double without_gradient() const { return BNUE2(LAM0, T41) / (4.0 * R1 * R1); }
};

TEST(FormalPoint, supernova_windows_drop_the_diffusion_gradient_where_absorption_is_below_a_tenth_of_scattering) {
  // IBSN 1: redward of WAVRED a window point whose true absorption at the
  // core is below 0.1 of the electron scattering gets no gradient; a larger
  // ratio, a point blueward of WAVRED, the blocking mode and the other
  // supernova options keep it.
  DiffusionCore d;
  const double CHI = 50.0;
  const InnerBoundary red{true, 1.0, 1, 1.0, 4000.0};   // LAM0 redward of WAVRED
  const InnerBoundary blue{true, 1.0, 1, 1.0, 6000.0};  // LAM0 blueward of WAVRED
  const InnerBoundary none{true, 1.0, 0, 1.0, 4000.0};
  EXPECT_NEAR(d.HP(true, CHI, 0.05, red) / d.without_gradient(), 1.0, 2e-3);
  EXPECT_NEAR(d.HP(true, CHI, 0.2, red) / d.with_gradient(CHI), 1.0, 2e-3);
  EXPECT_NEAR(d.HP(true, CHI, 0.05, blue) / d.with_gradient(CHI), 1.0, 2e-3);
  EXPECT_NEAR(d.HP(false, CHI, 0.05, red) / d.with_gradient(CHI), 1.0, 2e-3);
  EXPECT_NEAR(d.HP(true, CHI, 0.05, none) / d.with_gradient(CHI), 1.0, 2e-3);
  // the gradient is worth telling apart at this tolerance
  EXPECT_GT(d.with_gradient(CHI) / d.without_gradient(), 1.05);
}

TEST(FormalPoint, supernova_blocking_window_divides_the_gradient_by_at_least_fifteen_sopasn) {
  // IBSN 3: a bottom opacity below 15 SOPASN is raised to 15 SOPASN for
  // the gradient; one above it is kept.
  DiffusionCore d;
  const double SOPASN = 0.2;  // 15 SOPASN = 3
  const InnerBoundary sn3{true, 1.0, 3, SOPASN, 4000.0};
  EXPECT_NEAR(d.HP(true, 1.0, 1.0, sn3) / d.with_gradient(3.0), 1.0, 2e-3);
  EXPECT_NEAR(d.HP(false, 1.0, 1.0, sn3) / d.with_gradient(3.0), 1.0, 2e-3);
  EXPECT_NEAR(d.HP(true, 5.0, 1.0, sn3) / d.with_gradient(5.0), 1.0, 2e-3);
  // without the option the small bottom opacity itself divides
  const InnerBoundary plain{true, 1.0, 0, SOPASN, 4000.0};
  EXPECT_NEAR(d.HP(true, 1.0, 1.0, plain) / d.with_gradient(1.0), 1.0, 2e-3);
  EXPECT_GT(d.with_gradient(1.0) / d.with_gradient(3.0), 1.05);
}

TEST(FormalPoint, line_free_points_give_the_continuum_flux_serial_and_parallel_alike) {
  // Points whose lines are out of reach (and a list without lines) give
  // the continuum pass's flux to the last bit; the parallel pass equals
  // the serial one.
  std::vector<double> grid;
  for (int K = 0; K < 12; ++K) grid.push_back(4000.0 + 100.0 * K);
  Atmosphere a(3.0, 5, 0.05, 0.4 * BNUE2(LAM0, TCORE), grid);
  a.par->VMAX = 1e8;
  a.par->COVERV = FCONST::CLIGHT / a.par->VMAX;
  std::vector<float> WLINE;
  put_line(a, WLINE, 4550.0, 50.0, 0.0, 30.0);  // acts near 4500 and 4600 only
  build_index(a, WLINE, 30.0);
  core::OutputChannel out;
  const std::vector<PointResult> cont = formal_pass(a.NFACT, true, a.setup(), out);
  const std::vector<PointResult> line = formal_pass(a.NFACT, false, a.setup(), out);
  for (int K = 1; K <= a.NFACT; ++K) {
    const double w = a.WAVEL(K);
    if (std::abs(w - 4550.0) > 200.0) {
      EXPECT_EQ(line[K - 1].HTOT, cont[K - 1].HTOT) << w;
    }
  }
  const int old = core::set_parallel_threads(1);
  const std::vector<PointResult> serial = formal_pass(a.NFACT, false, a.setup(), out);
  core::set_parallel_threads(old);
  for (int K = 1; K <= a.NFACT; ++K)
    for (int L = 1; L <= N; ++L) {
      EXPECT_EQ(serial[K - 1].J(L), line[K - 1].J(L));
      EXPECT_EQ(serial[K - 1].D(L), line[K - 1].D(L));
    }
}

TEST(FormalPoint, thin_line_in_a_homologous_wind_gives_the_analytic_p_cygni_profile) {
  // v = VMAX r/R1: the surfaces of equal projected velocity are the planes
  // z = R1 u, and the Sobolev optical depth OPAL R1 is the same everywhere.
  // For a thin line (tau), source function S and core intensity Ic, at the
  // plane z = R1 u the profile F/Fc - 1 is tau times
  //   (S/Ic)(pmax^2 - pmin^2) - (min(1, pmax^2) - pmin^2) for z >= 0,
  //   (S/Ic)(pmax^2 - 1) for z < 0 (the core hides the rest),
  // with pmax^2 = R1^2 - z^2 and pmin^2 = max(1 - z^2, 0) (no gas inside the
  // core); nothing where pmax^2 < pmin^2.
  const double R1 = 2.0, tau = 0.01, vratio = 400.0;
  const double Ic = BNUE2(LAM0, TCORE), S = 0.15 * Ic;
  std::vector<double> us;
  std::vector<double> grid;
  // |u| <= 0.8: beyond, the resonance plane cuts rays at their outermost
  // point, where the formal solution continues the wind outside R1 (opacity
  // falling as r^-4, line included), which the analytic wind lacks.
  for (int k = -8; k <= 8; ++k) {
    const double u = 0.1 * k;
    us.push_back(u);
    grid.push_back(LAM0 / (1.0 + u * 1e8 / FCONST::CLIGHT));  // resonance at u: lam_line / lam - 1 = u v/c
  }
  std::vector<double> sorted = grid;
  std::sort(sorted.begin(), sorted.end());
  Atmosphere a(R1, 40, 1e-9, 0.0, sorted, true);
  a.OPTBLOCK = false;
  std::vector<float> WLINE;
  put_line(a, WLINE, LAM0, tau / R1, S, vratio);
  build_index(a, WLINE, vratio);
  core::OutputChannel out;
  const std::vector<PointResult> cont = formal_pass(a.NFACT, true, a.setup(), out);
  const std::vector<PointResult> line = formal_pass(a.NFACT, false, a.setup(), out);
  double worst = 0.0;
  for (int K = 1; K <= a.NFACT; ++K) {
    const double u = (LAM0 / a.WAVEL(K) - 1.0) * a.par->COVERV;
    const double z = R1 * u;
    // The plane meets the wind in the ring pmin < p < pmax; the part in
    // front of the core (p < 1, z > 0) absorbs.
    const double pmax2 = R1 * R1 - z * z;
    const double pmin2 = z >= 0.0 ? std::max(1.0 - z * z, 0.0) : 1.0;
    const double emit = std::max(pmax2 - pmin2, 0.0);
    const double absorb = z >= 0.0 ? std::min(1.0, pmax2) - pmin2 : 0.0;
    const double prof = (S / Ic) * emit - absorb;
    const double got = (line[K - 1].HTOT / cont[K - 1].HTOT - 1.0) / tau;
    worst = std::max(worst, std::abs(got - prof));
    EXPECT_NEAR(got, prof, 0.02) << "u = " << u;
  }
  EXPECT_GT(worst, 0.0);
}

TEST(FormalPoint, sub_steps_in_a_line_core_advance_x_by_the_fraction_of_a_width_its_strength_allows) {
  // In a homologous wind (u = z/R1 on the central ray) with constant width
  // ratio xl, x is linear along the ray: the march lands on the core's
  // entry x = -XCORE and then advances x by exactly fac per sub-step, with
  // fac 0.4, 0.8 or 1.2 as the line's opacity times width ratio kx is at
  // least 100 times the continuum's, at least equal to it, or below it (a
  // thin line, whose sub-steps stay far below DTMAX). The strongest sub-step
  // depth of the line that the central ray records is then dz op at the step
  // end nearest the line centre: (fac/(xl du/dz)) kx exp(-x^2)/sqrt(pi) at
  // x = k fac - XCORE closest to 0.
  const double R1 = 10.0, vratio = 3000.0, opal = 0.002, kx = opal * vratio;
  // The line's resonance plane halfway between two shells (spacing 0.225),
  // its core 0.02 deep in z, far from the shells and the velocity-bin edges.
  const double u = 0.42625;
  struct Case {
    double continuum_over_kx, fac;
  };
  for (const Case& c : {Case{1e-3, 0.4}, Case{0.1, 0.8}, Case{2.0, 1.2}}) {
    Atmosphere a(R1, 5, c.continuum_over_kx * kx, 0.0, {LAM0 / (1.0 + u * 1e8 / FCONST::CLIGHT)});
    ASSERT_NEAR(a.RR(26) - a.RR(27), 0.225, 1e-12);
    std::vector<float> WLINE;
    put_line(a, WLINE, LAM0, opal, 0.5 * BNUE2(LAM0, TCORE), vratio);
    build_index(a, WLINE, vratio);
    core::OutputChannel out;
    const PointResult r = a.run(1, false, out);
    double x = -a.XCORE, nearest = x;
    while (x < a.XCORE) {
      if (std::abs(x) < std::abs(nearest)) nearest = x;
      x += c.fac;
    }
    const double dudz = 1.0 / R1;
    const double want = c.fac / (vratio * dudz) * kx * std::exp(-nearest * nearest) / std::sqrt(FCONST::PI);
    int strongest = 1;
    for (int L = 1; L < N; ++L)
      if (r.ZONETAU(L) > r.ZONETAU(strongest)) strongest = L;
    EXPECT_EQ(strongest, 26) << c.fac;
    EXPECT_EQ(r.ZONELINE(strongest), 1) << c.fac;
    EXPECT_NEAR(r.ZONETAU(strongest) / want, 1.0, 1e-6) << c.fac;
  }
}

}  // namespace

namespace {

// A nebula: the shell from the inner radius 1 to R1 around an empty cavity
// with a star of radius RSTAR (units of the inner radius) at its centre,
// shining with the core intensity. The central ray alone carries the star.
struct Nebula : Atmosphere {
  static constexpr double RSTAR = 1e-3;
  Nebula(double R1, double CHI, double S, bool blocking, int NCORE = 5) : Atmosphere(R1, NCORE, CHI, S) {
    OPTBLOCK = blocking;
    nebula_weights(RR, RSTAR, *rays);
  }
  PointResult run_nebula(core::OutputChannel& out) const {
    SpectrumSetup s = setup();
    s.inner.OPTNEB = true;
    RayWork w(N);
    PointResult r(N);
    formal_point(1, true, s, w, r, out);
    return r;
  }
};

TEST(FormalPoint, empty_nebula_sees_the_star_diluted_with_its_flux_conserved) {
  // No opacity in the shell: at every depth J = W(r) I* with W the
  // geometric dilution (1 - sqrt(1 - (R*/r)^2))/2, H = (R*/r)^2 I*/4 (r^2 H
  // constant) and K = J for a point source; the emergent flux of the
  // windows is H at the outer radius. Core rays that stopped on the inner
  // radius as on a stellar surface would give J ~ I*/2 there.
  const double R1 = 10.0, Is = BNUE2(LAM0, TCORE);
  const double x = Nebula::RSTAR;
  Nebula neb(R1, 1e-20, 0.0, true);
  core::OutputChannel out;
  const PointResult r = neb.run_nebula(out);
  for (int L = 1; L <= N; ++L) {
    const double rr = neb.RR(L);
    const double W = 0.5 * (1.0 - std::sqrt(1.0 - x * x / (rr * rr)));
    const double H = x * x / (4.0 * rr * rr) * Is;
    EXPECT_NEAR(r.J(L) / (W * Is), 1.0, 1e-6) << L;
    EXPECT_NEAR((r.HP(L) - r.HM(L)) / H, 1.0, 1e-12) << L;
    EXPECT_NEAR((r.KP(L) + r.KM(L)) / (W * Is), 1.0, 1e-6) << L;
    EXPECT_DOUBLE_EQ(r.ICEN(L), Is) << L;
  }
  Nebula windows(R1, 1e-20, 0.0, false);
  const PointResult e = windows.run_nebula(out);
  EXPECT_NEAR(e.HTOT / (x * x / (4.0 * R1 * R1) * Is), 1.0, 1e-12);
}

TEST(FormalPoint, opaque_nebula_of_constant_source_is_isotropic_down_to_its_cavity) {
  // A shell opaque along every ray with constant source function S: the
  // rays through the cavity bring S back into the shell, so the field is S
  // in every direction but the star's: J = S + (I* - S) W (W ~ 1e-7, below
  // the quadrature's error; the central ray's diffuse share near mu = 1 is
  // given to the star, a loss of (p2/r)^2/8 of J with p2 the second core
  // ray, 2.5e-5 here), at the inner radius as everywhere (the outermost
  // depth aside). H is the star's attenuated light only, (I* - S)
  // exp(-chi (r - 1)) (R*/r)^2/4, below the surface layer. Core rays ending
  // on a stellar surface of intensity I* at the inner radius would give J ~
  // (S + I*)/2 and H ~ (I* - S)/4 there.
  // The outer radius borders on vacuum: there the outward rays carry S (1 -
  // exp(-tau)) with tau the ray's whole path through the shell, S but on the
  // ray that grazes the surface, and the inward ones nothing: J = S/2 and H =
  // S/4 to the quadrature of the outermost depth. The surface's outward
  // flux dies out within a few optical depths; the transfer's interval cut
  // at an optical depth of 10 leaves S exp(-10 n) of it n intervals
  // (here 50 optical depths each) below the surface, under the tolerance
  // from the fourth depth on.
  const double Is = BNUE2(LAM0, TCORE), S = 0.3 * Is, x = Nebula::RSTAR;
  const double CHI = 1e3;
  Nebula neb(3.0, CHI, S, true, 100);
  core::OutputChannel out;
  const PointResult r = neb.run_nebula(out);
  double J1 = 0.0, H1 = 0.0;
  for (int JP = 2; JP <= neb.rays->NP; ++JP) {
    const double z1 = neb.rays->ZRAY(1, JP);
    const double zc = neb.rays->core_ray(JP) ? neb.rays->ZRAY(N, JP) : 0.0;
    const double Ip = S * (1.0 - std::exp(-CHI * 2.0 * (z1 - zc)));
    J1 += neb.rays->WJ(1, JP) * Ip / 2.0;
    H1 += neb.rays->WH(1, JP) * Ip / 2.0;
  }
  const double Ip1 = S + (Is - S) * std::exp(-CHI * (neb.RR(1) - 1.0));  // the central ray
  J1 += neb.rays->WJ(1, 1) * Ip1 / 2.0;
  H1 += neb.rays->WH(1, 1) * Ip1 / 2.0;
  EXPECT_NEAR(r.J(1), J1, 1e-9 * S);
  EXPECT_NEAR(r.HP(1), H1, 1e-9 * S);
  EXPECT_EQ(r.HM(1), 0.0);
  EXPECT_NEAR(J1 / S, 0.5, 0.05);  // the quadrature of the outermost depth: 0.455
  EXPECT_NEAR(H1 / S, 0.25, 0.005);
  for (int L = 2; L <= N; ++L) {
    const double rr = neb.RR(L), D = x * x / (4.0 * rr * rr);
    EXPECT_NEAR(r.J(L) / S, 1.0, 1e-4) << L;
    if (L >= 4) {
      EXPECT_NEAR(r.HP(L) - r.HM(L), (Is - S) * D * std::exp(-CHI * (rr - 1.0)), 1e-3 * (Is - S) * D) << L;
    }
  }
}

TEST(FormalPoint, nebula_shell_borders_on_vacuum_and_gives_the_analytic_intensity_at_every_ray_point) {
  // A thin shell (chi (R1 - 1) = 0.1) of constant source function S around
  // the star: along a ray from its entry at the outer radius, I = S (1 -
  // exp(-tau)) with tau the path through the shell alone (the cavity
  // neither absorbs nor emits); the central ray starts on the star, I = S +
  // (I* - S) exp(-chi (z - 1)). Nothing enters at the outer radius: the
  // inward half-moments vanish there. A star's wind continued beyond R1
  // would bring S (1 - exp(-tau_cap)) in on every ray.
  const double R1 = 3.0, CHI = 0.05;
  const double Is = BNUE2(LAM0, TCORE), S = 0.5 * Is;
  for (bool block : {true, false}) {
    Nebula neb(R1, CHI, S, block);
    core::OutputChannel out;
    const PointResult r = neb.run_nebula(out);
    const RayGrid& g = *neb.rays;
    RayMoments m;
    auto& [J, HP, HM, KP, KM, NP, NM] = m;
    for (int JP = 1; JP <= g.NP; ++JP) {
      const double z1 = g.ZRAY(1, JP);
      // the near and far walls of the cavity (none off the core)
      const double zc = g.core_ray(JP) ? g.ZRAY(N, JP) : 0.0;
      for (int L = 1; L <= (block ? g.LMAX(JP) : 1); ++L) {
        const double z = g.ZRAY(L, JP);
        const double Im = S * (1.0 - std::exp(-CHI * (z1 - z)));
        const double Ip = JP == 1 ? S + (Is - S) * std::exp(-CHI * (z - 1.0))
                                  : S * (1.0 - std::exp(-CHI * ((z1 - zc) + (z - zc))));
        m.add(g, L, JP, Ip, Im);
      }
    }
    for (int L = 1; L <= (block ? N : 1); ++L) {
      SCOPED_TRACE(testing::Message() << "blocking " << block << " L " << L);
      EXPECT_NEAR(r.J(L), J(L), 1e-9 * S);
      EXPECT_NEAR(r.HP(L), HP(L), 1e-9 * S);
      EXPECT_NEAR(r.HM(L), HM(L), 1e-9 * S);
      EXPECT_NEAR(r.KP(L), KP(L), 1e-9 * S);
      EXPECT_NEAR(r.KM(L), KM(L), 1e-9 * S);
      EXPECT_NEAR(r.NP(L), NP(L), 1e-9 * S);
      EXPECT_NEAR(r.NM(L), NM(L), 1e-9 * S);
    }
    EXPECT_EQ(r.HM(1), 0.0) << block;
    EXPECT_EQ(r.KM(1), 0.0) << block;
    EXPECT_EQ(r.NM(1), 0.0) << block;
    EXPECT_EQ(r.HTOT, r.HP(1)) << block;
    EXPECT_EQ(out.text(), "");
  }
}

TEST(NebulaWeights, stop_without_a_star_smaller_than_the_cavity) {
  Atmosphere a(10.0, 5, 1.0, 0.0);
  for (double ratio : {0.0, -1e-3, 1.0, std::nan("")})
    EXPECT_NE(testsupport::stop_text([&] { nebula_weights(a.RR, ratio, *a.rays); }).find("NEBULA"),
              std::string::npos)
        << ratio;
}

}  // namespace

namespace {

TEST(FormalPoint, scratch_used_for_other_points_gives_the_fresh_scratch_result_to_the_last_bit) {
  // The scratch keeps per-line values between the sub-steps of a ray
  // (error functions at a sub-step's end, reused at the next one's start):
  // a scratch that has served other points, with other lines in the same
  // slots, must give each point exactly what a fresh one gives. Lines of
  // Sobolev depths 0.03..300 and two Doppler widths, every point reached by
  // several of them, in blocking and window mode.
  std::vector<double> grid;
  for (int K = 0; K < 24; ++K) grid.push_back(4990.0 + 0.8 * K);
  Atmosphere a(3.0, 5, 0.02, 0.4 * BNUE2(LAM0, TCORE), grid);
  std::vector<float> WLINE;
  const double vratio = 50.0;
  for (int l = 0; l < 16; ++l)
    put_line(a, WLINE, 4986.0 + 2.1 * l, 0.03 * std::pow(10.0, 0.3 * (l % 9)), 0.3 * BNUE2(LAM0, TCORE),
             l % 3 == 0 ? 0.5 * vratio : vratio);
  build_index(a, WLINE, 0.5 * vratio);
  for (bool blocking : {true, false}) {
    a.OPTBLOCK = blocking;
    const SpectrumSetup s = a.setup();
    core::OutputChannel out;
    RayWork warm(N);
    int with_lines = 0;
    // Backwards through the grid, then forwards again: every slot changes
    // its line between points.
    for (int pass = 0; pass < 2; ++pass)
      for (int k = 0; k < a.NFACT; ++k) {
        const int K = pass == 0 ? a.NFACT - k : k + 1;
        PointResult used(N), fresh(N);
        formal_point(K, false, s, warm, used, out);
        RayWork w(N);
        formal_point(K, false, s, w, fresh, out);
        SCOPED_TRACE("point " + std::to_string(K) + (blocking ? " blocking" : " window"));
        expect_same_bits(used, fresh);
        if (!w.line.empty()) ++with_lines;
      }
    EXPECT_EQ(with_lines, 2 * a.NFACT);
  }
}

}  // namespace

namespace {

TEST(FormalPoint, source_linear_in_depth_between_ray_points_gives_the_quadrature_intensity_on_every_ray) {
  // Constant opacity CHI and a source function that varies with radius,
  // linear in optical depth between the points of every ray: from the far
  // end (the r^-4 wind outside R1, whose source is that of the two outer
  // shells, made equal) or the core, I(a) = I(b) exp(-T) +
  // int_0^T S(t) exp(-t) dt over every interval a -> b of optical depth T =
  // CHI (za - zb), the integral by Simpson's rule. Intervals of optical
  // depth from well below one sub-step's 0.3 to several (many sub-steps;
  // below the 10 at which a march closes an interval), with and without
  // lines acting at the point (none near its core on any ray: the line
  // pass gives the continuum pass's field), core and non-core rays.
  const double R1 = 3.0, Ic = BNUE2(LAM0, TCORE);
  auto S_of_r = [&](double r) { return Ic * (0.2 + 0.7 / (r * r)); };
  for (const double CHI : {1.0, 12.0}) {
    Atmosphere a(R1, 5, CHI, 0.0, {LAM0}, true);
    a.continuum([&](int) { return CHI; }, [&](int L) { return S_of_r(a.RR(std::max(L, 2))); });
    // A line in the last velocity bin (u 1..1.2): it acts at the point,
    // but no ray's projected velocity (at most 1) comes within its core.
    std::vector<float> WLINE;
    put_line(a, WLINE, LAM0 * (1.0 + 1.1 / a.par->COVERV), 10.0, Ic, 100.0);
    build_index(a, WLINE, 100.0);
    const RayGrid& g = *a.rays;
    RayMoments m;
    double Tmax = 0.0;
    for (int JP = 1; JP <= g.NP; ++JP) {
      const int LMAX = g.LMAX(JP), NZR = g.NZR(JP);
      const bool core = g.core_ray(JP);
      const double p = g.PIMP(JP), z1 = g.ZRAY(1, JP);
      const double taucap = wind_cap_depth(p, z1, CHI, R1);
      auto S_at = [&](int i) { return S_of_r(a.RR(std::max(LFUNC(i, LMAX, core), 2))); };
      std::vector<double> I(static_cast<std::size_t>(NZR) + 1);
      I[static_cast<std::size_t>(NZR)] = S_at(1) * -std::expm1(-taucap);
      for (int i = NZR - 1; i >= 1; --i) {
        if (core && i == N) {
          I[static_cast<std::size_t>(i)] = Ic;
          continue;
        }
        const double T = CHI * (g.ZRAY(i, JP) - g.ZRAY(i + 1, JP)), Sa = S_at(i), Sb = S_at(i + 1);
        Tmax = std::max(Tmax, T);
        const double emission =
            simpson([&](double t) { return (Sa + (Sb - Sa) * t / T) * std::exp(-t); }, 0.0, T, 4000);
        I[static_cast<std::size_t>(i)] = I[static_cast<std::size_t>(i) + 1] * std::exp(-T) + emission;
      }
      for (int L = 1; L <= LMAX; ++L) {
        const int im = core ? 2 * N + 1 - L : 2 * LMAX - L;
        m.add(g, L, JP, I[static_cast<std::size_t>(L)], I[static_cast<std::size_t>(im)]);
      }
    }
    EXPECT_GT(Tmax, CHI > 1.0 ? 3.0 : 0.3);
    EXPECT_LT(Tmax, 10.0);
    for (bool CONTPASS : {true, false}) {
      core::OutputChannel out;
      RayWork w(N);
      PointResult r(N);
      formal_point(1, CONTPASS, a.setup(), w, r, out);
      SCOPED_TRACE("CHI " + std::to_string(CHI) + (CONTPASS ? " continuum pass" : " line pass"));
      EXPECT_EQ(w.line.size(), CONTPASS ? 0u : 1u);
      for (int L = 1; L <= N; ++L) {
        EXPECT_NEAR(r.J(L), m.J(L), 1e-10 * Ic) << L;
        EXPECT_NEAR(r.HP(L), m.HP(L), 1e-10 * Ic) << L;
        EXPECT_NEAR(r.HM(L), m.HM(L), 1e-10 * Ic) << L;
        EXPECT_NEAR(r.KP(L), m.KP(L), 1e-10 * Ic) << L;
        EXPECT_NEAR(r.NM(L), m.NM(L), 1e-10 * Ic) << L;
        EXPECT_EQ(r.D(L), 0.0) << L;
      }
      EXPECT_EQ(out.text(), "");
    }
  }
}

TEST(FormalPoint, line_beside_a_velocity_bin_edge_absorbs_its_whole_gaussian_on_every_core_ray) {
  // In a homologous wind (u = z/R1 on every ray) a line of constant
  // opacity OPAL crossed over its whole core adds OPAL R1 erf(XCORE) to
  // the optical depth of any ray, whatever its impact parameter. Pure
  // absorption over a core of intensity Ic: the core rays leave with
  // Ic exp(-tau), tau that of two such lines, the others dark. One line's
  // resonance lies just above the bin edge u = 0.4, so that some
  // intervals that reach its core cross the edge or lie wholly in the bin
  // below; the intervals between and beyond the cores are line-free.
  const double R1 = 4.0, CHI = 1e-9, tau = 1.5;
  Atmosphere a(R1, 5, CHI, 0.0);
  std::vector<float> WLINE;
  for (const double ul : {0.405, 0.43})
    put_line(a, WLINE, LAM0 * (1.0 + ul / a.par->COVERV), tau / R1 / 2.0, 0.0, 30.0);
  build_index(a, WLINE, 30.0);
  const RayGrid& g = *a.rays;
  const double Ic = BNUE2(LAM0, TCORE);
  double HP = 0.0;
  for (int JP = 1; JP <= g.NP && g.core_ray(JP); ++JP) {
    const double p = g.PIMP(JP);
    HP += g.WH(1, JP) * Ic * std::exp(-CHI * (g.ZRAY(1, JP) - std::sqrt(1.0 - p * p)) - tau * std::erf(a.XCORE)) / 2.0;
  }
  core::OutputChannel out;
  RayWork w(N);
  PointResult r(N);
  formal_point(1, false, a.setup(), w, r, out);
  ASSERT_EQ(w.line.size(), 2u);
  EXPECT_NEAR(r.HP(1), HP, 1e-9 * HP);
  EXPECT_EQ(out.text(), "");
}

TEST(FormalPoint, dense_line_forest_gives_the_whole_bin_scan_to_the_last_bit_and_the_exact_gaussian_depths) {
  // In a homologous wind (v = VMAX r/R1) the projected velocity is u = z/R1
  // on every ray, linear along every interval, and x = x_l (uline - u) is
  // linear in z: a line of constant opacity OPAL crossed over its whole
  // core adds OPAL R1 erf(XCORE) to the ray's optical depth (the Gaussian
  // over |x| < XCORE), whatever its width. Pure absorption (no source
  // function anywhere): the central ray leaves with the core intensity
  // times exp(-tau). 150 lines crowd one velocity bin (u 0.61..0.79) with
  // a few in the neighbouring ones, of two widths, so that at any position
  // a handful are in their core and the others far from it; the lines
  // scanned near their core only must give what the scan of the whole bin
  // gives, to the last bit, in blocking and window mode.
  const double R1 = 2.0, CHI = 1e-9;
  Atmosphere a(R1, 5, CHI, 0.0, {LAM0});
  const double c = a.par->COVERV;
  std::vector<float> WLINE;
  std::vector<double> us;
  for (int l = 0; l < 150; ++l) us.push_back(0.61 + 0.0012 * l);
  for (double u : {0.53, 0.57, 0.83, 0.9, 0.95}) us.push_back(u);
  std::sort(us.begin(), us.end());
  double tau_lines = 0.0;
  for (std::size_t l = 0; l < us.size(); ++l) {
    // resonance at u: lam_line / lam - 1 = u / COVERV, as float like a list
    const float lam = static_cast<float>(LAM0 * (1.0 + us[l] / c));
    const double tau = 0.01 * std::pow(10.0, 1.7 * static_cast<double>(l % 7) / 6.0);
    put_line(a, WLINE, lam, tau / R1, 0.0, l % 3 == 0 ? 800.0 : 2000.0);
    tau_lines += tau;
  }
  build_index(a, WLINE, 800.0);
  const double Ic = BNUE2(LAM0, TCORE);
  const double tau = CHI * (R1 - 1.0) + tau_lines * std::erf(a.XCORE);
  for (bool blocking : {true, false}) {
    a.OPTBLOCK = blocking;
    core::OutputChannel out;
    std::size_t lines = 0;
    const auto [rn, rw] =
        run_on_two_scratches(a.setup(), [](RayWork& w) { w.scan_whole_bin = true; }, out, lines);
    SCOPED_TRACE(blocking ? "blocking" : "window");
    ASSERT_GT(lines, 150u);
    expect_same_bits(rn, rw);
    double tau_central = 0.0;
    for (int L = 1; L < N; ++L) tau_central += rn.TAUZONE(L);
    EXPECT_NEAR(tau_central, tau, 1e-10 * tau);
    if (blocking) {
      EXPECT_NEAR(rn.ICEN(1), Ic * std::exp(-tau), 1e-10 * Ic * std::exp(-tau));
    }
    EXPECT_EQ(out.text(), "");
  }
}

}  // namespace

namespace {

TEST(FormalPoint, reciprocal_linear_continuum_gives_the_analytic_depths_and_intensity_over_many_sub_steps) {
  // An opacity whose reciprocal is linear in r, chi = C/(A + B r): on the
  // central ray (z = r) every interval follows the law exactly, and its
  // optical depth is C ln((A + B ra)/(A + B rb))/B. With a source function
  // constant along the ray, the ray leaves the core with
  // Ic exp(-tau) + S (1 - exp(-tau)). The opacity (2..100 per R*) makes
  // every inner interval several sub-steps long, so the depths from the
  // interval's start and the attenuation carried from sub-step to sub-step
  // are both tested against the closed form. A rising and a falling law
  // (B < 0: the opacity grows outward) alike, and one so nearly constant
  // (opacity ratios within 1e-7 of 1) that a logarithm of the rounded ratio
  // over an unmatched difference of the opacities would be wrong from the
  // ninth digit; its depths come from log1p of the ratio's exact excess.
  const double R1 = 3.0, C = 10.0, Ic = BNUE2(LAM0, TCORE), S = 0.4 * Ic;
  const struct {
    double A, B;
  } laws[] = {{-1.9, 2.0}, {2.0, -0.6}, {0.5, 1e-8}};
  for (const auto& law : laws) {
    const double A = law.A, B = law.B;
    Atmosphere a(R1, 5, 0.0, S);
    a.continuum([&](int L) { return C / (A + B * a.RR(L)); }, [&](int) { return S; });
    a.OPTBLOCK = true;
    core::OutputChannel out;
    const PointResult r = a.run(1, true, out);
    SCOPED_TRACE(testing::Message() << "A = " << A << ", B = " << B);
    double tau = 0.0;
    for (int L = 1; L < N; ++L) {
      const double dt = C * std::log1p(B * (a.RR(L) - a.RR(L + 1)) / (A + B * a.RR(L + 1))) / B;
      ASSERT_GT(dt, 0.0);
      EXPECT_NEAR(r.TAUZONE(L), dt, 1e-13 * dt) << L;
      tau += dt;
    }
    EXPECT_GT(tau, 5.0);
    const double I = Ic * std::exp(-tau) + S * -std::expm1(-tau);
    EXPECT_NEAR(r.ICEN(1), I, 1e-13 * I);
    EXPECT_EQ(out.text(), "");
  }
}

}  // namespace

namespace {

TEST(FormalPoint, interval_started_from_its_predecessors_end_gives_the_fresh_start_to_the_last_bit) {
  // An interval marched to its end hands its end state (x, width ratios
  // and opacities of the lines it keeps) to the next interval of the ray.
  // A forest of broad lines with a source function on both sides of u = 0,
  // so that lines sit in their cores at the ray points, on the near and
  // the far half of every ray, with gaps that leave some intervals without
  // a line (their start state is not marched, and the next interval's
  // cannot come from them); Doppler widths that shrink inward (the width
  // ratio grows with depth), so that the reach of the cores changes from
  // one interval to the next, and with it the run of lines kept at the
  // same u. Opacities that fall outward, so that an end's opacity is the
  // harmonic law's end value only when that law gives its ends exactly.
  // The results must be those of every start evaluated afresh, to the last
  // bit, in blocking and window mode, on a thin and on a thick continuum
  // (intervals closed at their optical-depth cut).
  for (const double CHI : {1e-6, 600.0}) {
    const double R1 = 2.0;
    Atmosphere a(R1, 5, CHI, 0.2 * BNUE2(LAM0, TCORE));
    a.continuum([&](int L) { return CHI / (a.RR(L) * a.RR(L)); }, [&](int) { return 0.2 * BNUE2(LAM0, TCORE); });
    for (int L = 1; L <= N; ++L) a.DOPRAT(1, L) = 0.6 + 1.4 * (L - 1) / (N - 1.0);
    const double c = a.par->COVERV;
    std::vector<float> WLINE;
    for (int l = 0; l < 120; ++l) {
      const double u = -0.95 + 0.016 * l;
      if ((u > -0.3 && u < -0.12) || (u > 0.2 && u < 0.42)) continue;
      const float lam = static_cast<float>(LAM0 * (1.0 + u / c));
      const double tau = 0.02 * std::pow(10.0, 2.0 * static_cast<double>(l % 5) / 4.0);
      put_line(a, WLINE, lam, tau / R1, (0.1 + 0.05 * (l % 4)) * BNUE2(LAM0, TCORE), l % 3 == 0 ? 40.0 : 100.0);
    }
    // Line opacities falling outward like the density.
    for (int j = 1; j <= a.lines->NLINES; ++j)
      for (int L = 1; L <= N; ++L) a.lines->OPAL(L, j) /= a.RR(L) * a.RR(L);
    build_index(a, WLINE, 40.0);
    for (bool blocking : {true, false}) {
      a.OPTBLOCK = blocking;
      core::OutputChannel out;
      std::size_t lines = 0;
      const auto [rc, rf] =
          run_on_two_scratches(a.setup(), [](RayWork& w) { w.carry_interval_start = false; }, out, lines);
      SCOPED_TRACE(testing::Message() << (blocking ? "blocking" : "window") << ", continuum " << CHI);
      ASSERT_GT(lines, 90u);
      expect_same_bits(rc, rf);
      // The lines take part: the central ray's depth is not the continuum's.
      if (CHI < 1.0) {
        double tau = 0.0;
        for (int L = 1; L < N; ++L) tau += rc.TAUZONE(L);
        EXPECT_GT(tau, 1.0);
      }
    }
  }
}

}  // namespace
