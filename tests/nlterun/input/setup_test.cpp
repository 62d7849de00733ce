// \brief The depth-point count, the constants of the star, the order of the
// elements and the input-flux check.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "nlterun/input/constants.hpp"
#include "nlterun/input/element_selection.hpp"
#include "nlterun/input/flux_check.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;
using testsupport::stop_of;

// Built from the source directory macro, so INDATR finds its data from any working directory.
const std::string DATADIR = std::string(CORVANE_SOURCE_DIR) + "/data/Ascii-Bin-DataInput/";

// With OPTINT set, SETREAD raises the coarse grids 7, 14 and 21 to 20, 28 and 41 points, and 41
// stays. Without it NTZ0 equals NTZ.
TEST(DepthPointCount, interpolated_counts_and_the_stop) {
  const struct {
    int NTZ;
    bool OPTINT;
    int NTZ0;
  } cases[] = {{7, true, 20}, {14, true, 28}, {21, true, 41}, {41, true, 41},
               {7, false, 7}, {14, false, 14}, {21, false, 21}, {41, false, 41}};
  core::OutputChannel out;
  for (const auto& c : cases) {
    DEPTHCTL d;
    d.NTZ = c.NTZ;
    d.OPTINT = c.OPTINT;
    SETREAD(false, d, out);
    EXPECT_EQ(d.NTZ0, c.NTZ0) << c.NTZ;
  }
  DEPTHCTL bad;
  bad.NTZ = 40;
  const core::Stop s = stop_of([&] { SETREAD(false, bad, out); });
  EXPECT_EQ(s.stop_text(), "WRONG NUMBER OF DEPTH POINTS");
  // The stop text stays fixed while what() also carries the rejected count; the leading blanks are
  // part of the expected layout.
  EXPECT_NE(std::string(s.what()).find("               THE GIVEN NUMBER WAS 40"), std::string::npos) << s.what();
}

TEST(StellarConstants, flux_and_thermal_speed_of_the_star) {
  STARCON sc;
  sc.TEFF = 40000.0;
  TDEPTH td;
  // Differs from TEFF on purpose: HCKT must follow the local temperature, HSTAR and VTH the star's
  // 40000 K.
  td.T(1) = 50000.0;
  SETCONS(MODOPT{}, td, 1, sc);
  // sigma T^4 / 4 pi and sqrt(2 k T / m_H) at 40000 K.
  EXPECT_NEAR(sc.HSTAR, 1.1552616394233592e13, 1e-3);
  EXPECT_NEAR(sc.VTH, 2.569795768725031e6, 1e-8);
  EXPECT_NEAR(sc.HSTAR, sc.SIGMA * std::pow(40000.0, 4) / sc.PI4, 1e-12 * sc.HSTAR);
  EXPECT_DOUBLE_EQ(sc.HCKT(1), 1.4387521282682698 / 50000.0);
}

TEST(DepthFactors, turbulence_follows_the_larger_of_microturbulence_and_the_outer_velocity) {
  STARCON sc;
  sc.TEFF = 40000.0;
  TDEPTH td;
  DEPTHSTR d;
  for (int L = 1; L <= 41; ++L) {
    td.T(L) = 40000.0;
    d.RG(L) = 7e11 * (1.0 + L);
    d.VG(L) = 1e5 * 50.0 * L;  // 50 .. 2050 km/s
    d.HYDN(L) = 1e10;
  }
  // Must run before SETCDEP, which takes the same sc, and fills the VTH used in the expected
  // values below.
  SETCONS(MODOPT{}, td, 41, sc);
  atomic::BASICDAT basic;
  for (int k = 1; k <= 30; ++k) basic.AWEIGHT(k) = 2.0 * k;
  // Unit weight for hydrogen makes its Doppler speed equal VDOPH. The heavier elements move more
  // slowly, so their FRED lies closer to 1, above FMINH.
  basic.AWEIGHT(1) = 1.0;
  atomic::IONPOT ip;
  ip.IONPOT(1, 1) = 109678.0;
  // VMICRO is in km/s, so 10 gives 1e6 cm/s. ATURB scales the outer velocity of 2050 km/s: 0.001
  // gives 2.05e5 cm/s and loses to VMICRO, 0.1 gives 2.05e7 cm/s and wins.
  const struct {
    double VMICRO, ATURB, VTURB;
  } cases[] = {{10.0, 0.0, 1e6}, {10.0, 0.001, 1e6}, {10.0, 0.1, 0.1 * 2050e5}};
  for (const auto& c : cases) {
    MODOPT m;
    m.VMICRO = c.VMICRO;
    m.ATURB = c.ATURB;
    auto dc = std::make_unique<DEPCON>();
    SETCDEP(d, td, sc, m, basic, ip, 41, *dc);
    EXPECT_NEAR(dc->VDOPH, std::hypot(sc.VTH, c.VTURB), 1e-6) << c.ATURB;
    const double DVH = std::hypot(sc.VTH, c.VTURB);
    // The velocity at point 1 less five Doppler widths. In the first case DVH is about 2.76e6
    // cm/s, so 5e6 - 1.38e7 is negative and FBLUE comes out near 1.00029.
    EXPECT_NEAR(dc->FBLUE(1), 1.0 - (50e5 - 5.0 * DVH) / 2.997925e10, 1e-15);
    EXPECT_NEAR(dc->FRED(1), dc->FMINH, 1e-15);  // hydrogen's Doppler speed is VDOPH
    for (int k = 2; k <= 30; ++k) EXPECT_GT(dc->FRED(k), dc->FMINH) << k;
    // The velocity gradient over the thermal speed of hydrogen at TEFF.
    EXPECT_NEAR(dc->VGTH(41, 1), (d.VG(41) / d.RG(41)) / sc.VTH, 1e-12);
  }
}

// Every depth gets the same ratios, so the mean over depth equals the number given.
atomic::ELEMABU abundances(std::initializer_list<std::pair<int, double>> ratios) {
  atomic::ELEMABU e;
  for (int L = 1; L <= 41; ++L)
    for (auto [k, v] : ratios) e.ABUNR(k, L) = v;
  return e;
}

TEST(ElementSelection, orders_by_mass_fraction_group_and_mean_abundance) {
  const auto e = abundances({{1, 1.0}, {2, 0.1}, {6, 3e-4}, {7, 1e-4}, {8, 6e-4}, {10, 1e-4}, {12, 3e-5},
                             {14, 3.2e-5}, {16, 1.5e-5}, {26, 3.1e-5}, {11, 1e-7}});
  atomic::BASICDAT basic;
  auto sc = std::make_unique<STARCON>();
  TDEPTH td;
  core::OutputChannel out;
  const ElementOrder o = INDATR(DATADIR, e, false, false, basic, *sc, td, out);
  // Number ratios decide here, not mass: iron at 3.1e-5 follows silicon at 3.2e-5 although its
  // atoms are heavier. Nitrogen and neon tie at 1e-4 and come out by atomic number.
  const int expect[10] = {1, 2, 8, 6, 7, 10, 14, 26, 12, 16};
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(sc->IELCON(i), expect[i - 1]) << i;
  EXPECT_EQ(o.JABU, 10);  // sodium at 1e-7 lies below the mass-fraction limit
  // ICALC takes the first nine of the ten ordered elements, so sulphur drops out.
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(td.ICALC(i), expect[i - 1]);
  EXPECT_NE(out.text().find("    H   He    O    C    N   Ne   Si   Fe   Mg"), std::string::npos) << out.text();

  // OPTELEM keeps the continuum elements of the input.
  TDEPTH kept;
  INDATR(DATADIR, e, false, true, basic, *sc, kept, out);
  // The computed order would put oxygen (8) third, so carbon here shows that the default list was
  // kept.
  EXPECT_EQ(kept.ICALC(3), 6);
  // Pure hydrogen: one element qualifies even at 1e-6; the note comes once.
  core::OutputChannel pure;
  const ElementOrder h = INDATR(DATADIR, abundances({{1, 1.0}}), false, false, basic, *sc, td, pure);
  EXPECT_EQ(h.JABU, 1);
  EXPECT_EQ(sc->IELCON(1), 1);
  const std::string t = pure.text();
  EXPECT_EQ(t.find("Too few elements"), t.rfind("Too few elements"));
}

TEST(InputFluxCheck, black_body_gives_its_temperature_back_and_windows_replace_it) {
  atomic::FLUXTAB ft;
  core::Array1<double> TEFFS(60);
  TEFFS(1) = 30000.0;
  constexpr double TB = 30000.0, TWOHC2 = 1.1910666467986475e-05, HC = 1.9864850635e-16, BK = 1.3807e-16;
  // A quarter of the Planck function per unit wavelength, whose integral is sigma T^4 / 4 pi, the
  // same measure as HSTAR. At 1 micron the exponent is only 0.48, where expm1 avoids cancellation.
  auto bb = [&](double lam, double T) { return 0.25 * TWOHC2 / std::pow(lam, 5) / std::expm1(HC / (BK * lam * T)); };
  for (int J = 1; J <= atomic::NFLUXW; ++J) {
    // Equal ratios between neighbours; the exponent reaches 1 at J = 342.
    ft.WAVEKUR(J) = 5e-7 * std::pow(1e-4 / 5e-7, (J - 1) / 341.0);  // 50 Angstrom to 1 micron, in cm
    ft.FLUXKUR1(J) = bb(ft.WAVEKUR(J), TB);
  }
  STARCON sc;
  sc.TEFF = TB;
  sc.HSTAR = std::pow(TB, 4) * 4.512740778997497e-06;
  core::OutputChannel out;
  // KURMOD changes the table in place, so each call works on a copy and ft stays the reference.
  atomic::FLUXTAB same = ft;
  KURMOD({0, 0, 0, 0, 0, 0}, TEFFS, 1, 1, sc, same, out);
  EXPECT_NE(out.text().find(" HFLUX-M/HFLUX-RI=   1.000"), std::string::npos) << out.text();
  EXPECT_DOUBLE_EQ(TEFFS(1), TB);
  // FLUXKUR2(J) is the slope from J to J + 1, so the last point has none to compare.
  for (int J = 1; J < atomic::NFLUXW; ++J) {
    EXPECT_EQ(same.FLUXKUR1(J), ft.FLUXKUR1(J));
    EXPECT_DOUBLE_EQ(same.FLUXKUR2(J), (ft.FLUXKUR1(J) - ft.FLUXKUR1(J + 1)) / (ft.WAVEKUR(J) - ft.WAVEKUR(J + 1)));
  }
  // Windows: below 300 Angstrom 20000 K, up to 911 Angstrom the model's own
  // temperature (0), which gives back the same flux.
  atomic::FLUXTAB win = ft;
  // Three upper limits in Angstrom, then the three window temperatures. The limit at 375 only
  // splits the range that keeps the model's temperature.
  KURMOD({300.0, 375.0, 911.0, 20000.0, 0.0, 0.0}, TEFFS, 1, 0, sc, win, out);
  for (int J = 1; J <= atomic::NFLUXW; ++J) {
    const double WL = ft.WAVEKUR(J) * 1e8;
    const double want = WL < 300.0 ? bb(ft.WAVEKUR(J), 20000.0) : ft.FLUXKUR1(J);
    EXPECT_NEAR(win.FLUXKUR1(J), want, 1e-9 * want) << WL;
  }
  EXPECT_DOUBLE_EQ(TEFFS(1), TB);
}

}  // namespace
