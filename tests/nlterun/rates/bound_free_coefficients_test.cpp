// \brief Bound-free rates of a transition: detailed balance of every
// transition of the shipped ions in a Planck field, the rate integrals of
// the grid, radiation-temperature and tabulated paths against independent
// quadratures, the path choice, the LTE ratio and edge data, and the
// thermal balance of the heating and cooling terms in LTE.
#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bound_free_fixture.hpp"
#include "fortio/format.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;
using bftest::C2;
using bftest::SAHA;

constexpr double H = 6.6262e-27, C = 2.997925e10, PI4 = 12.566370614359172;

// Adaptive integral of f over [a, infinity).
double quad(const std::function<double(double)>& f, double a) {
  gsl_integration_workspace* w = gsl_integration_workspace_alloc(4000);
  gsl_function F;
  F.function = [](double x, void* p) { return (*static_cast<const std::function<double(double)>*>(p))(x); };
  F.params = const_cast<std::function<double(double)>*>(&f);
  double r = 0.0, err = 0.0;
  gsl_integration_qagiu(&F, a, 0.0, 1e-12, 4000, w, &r, &err);
  gsl_integration_workspace_free(w);
  return r;
}

using bftest::trapezoid;

// The piecewise-linear field of the grid at nu (zero beyond the grid).
double linear_field(const bftest::Field& f, int L, double nu) {
  const FREQGRID& g = *f.fg;
  if (nu >= g.FREQ(g.NF)) return 0.0;
  const double* F = &g.FREQ(1);
  const int k = std::max(1, static_cast<int>(std::upper_bound(F, F + g.NF, nu) - F));
  return f.XJ2(k, L) + (f.XJ2(k + 1, L) - f.XJ2(k, L)) * (nu - g.FREQ(k)) / (g.FREQ(k + 1) - g.FREQ(k));
}

struct Runner {
  bftest::ShippedAtoms& a;
  const bftest::Depths& d;
  bftest::ElementSetup& e;
  std::unique_ptr<atomic::FLUXTAB> flux = bftest::blackbody_flux(35000.0);
  core::OutputChannel out;
  std::unique_ptr<PhotosphericIntensity> ph;
  bftest::RateBlocks b;
  const atomic::TabulatedCrossSections* xs = nullptr;

  Runner(bftest::ShippedAtoms& a_, const bftest::Depths& d_, bftest::ElementSetup& e_) : a(a_), d(d_), e(e_) {
    ph = std::make_unique<PhotosphericIntensity>(*flux, 35000.0, d.T, d.NTZ, out);
  }

  void stage(int J) {
    const int i = a.ioncat.IONNO(e.K, J);
    b.ion.NDRGRP = a.atdr.NDRLEV(i);
    b.ion.NDRTR = a.atdr.NDRTR(i);
    b.IDR = 1;
  }

  BoundFreeWork& run(int J, int I, int ITR, const BoundFreeSwitches& sw) {
    const int i = a.ioncat.IONNO(e.K, J);
    const BoundFreeTransition t{I, e.K, J, i, e.slot(a, J), ITR, I, a.NLEVST(e.K, J) + 1};
    const BoundFreeAtoms atoms{*e.photab, e.up[J], a.lev, a.ionpot, a.NLEVST, a.atdr, xs};
    const BoundFreeRadiation rad{{*e.field.fg, *e.field.bfg, e.field.XJ2, e.field.XJ}, e.KDR, *ph};
    BFRCF(t, sw, atoms, rad, d.view(), {*b.alisel, *b.occ}, b.ion, *b.counts, *b.edge, b.IDR, *b.work, out);
    return *b.work;
  }

  // (n_I/n_u)* from the Saha-Boltzmann equation for level I of stage J and
  // level IUP of the next stage.
  double saha_ratio(int J, int I, int IUP, int L) const {
    const int K = e.K, i = a.ioncat.IONNO(K, J);
    const int inext = J < atomic::KISN ? a.ioncat.IONNO(K, J + 1) : 0;
    const bool known = inext != 0 && a.iontab.NLEVEL(K, J + 1) > 0;
    const double gup = known ? a.lev.GLEV(J < e.JHIGH ? IUP : 1, inext) : a.basic.JSTATWK(K);
    const double Eup = (known && J < e.JHIGH) ? a.lev.XLEVEL(IUP, inext) : 0.0;
    const double nu0 = a.ionpot.IONPOT(K, J) - a.lev.XLEVEL(I, i) + Eup;
    const double ne = d.EDENH(L) * d.HYDN(L);
    return ne * SAHA * std::pow(d.T(L), -1.5) * a.lev.GLEV(I, i) / gup * std::exp(nu0 * C2 / d.T(L));
  }
};

bftest::ShippedAtoms& shipped() {
  static auto a = std::make_unique<bftest::ShippedAtoms>();
  return *a;
}

TEST(BoundFreeCoefficients, planck_field_balances_every_transition_of_the_shipped_ions) {
  // J = B(T) with dilution 1: photoionisation plus collisional ionisation
  // balance recombination (radiative, dielectronic, collisional) for every
  // level and transition: n*_I RIJ = n*_u RJI.
  bftest::ShippedAtoms& a = shipped();
  const bftest::Depths d({60000.0, 40000.0, 25000.0}, {1e10, 1e12, 1e14});
  core::OutputChannel out;
  int checked = 0, with_dr = 0;
  for (int K = 1; K <= core::NELEM; ++K) {
    if (a.ioncat.IONNO(K, 1) == 0 || a.ioncat.IONSLOT(a.ioncat.IONNO(K, 1)) == 0) continue;
    bftest::ElementSetup e(K, a, d, out);
    Runner r(a, d, e);
    for (int J = 1; J <= e.JHIGH; ++J) {
      r.stage(J);
      if (r.b.ion.NDRGRP > 0) ++with_dr;
      const int s = e.slot(a, J);
      for (int I = 1; I <= a.NLEVST(K, J); ++I)
        for (int k = 1; k <= e.photab->MERKL(I, s); ++k) {
          BoundFreeSwitches sw;
          sw.NIT = 5;
          sw.LASTIT = 20;
          const BoundFreeWork& w = r.run(J, I, k, sw);
          for (int L = 1; L <= d.NTZ; ++L) {
            const double ratio = w.RJI(L) / (w.RIJ(L) * r.saha_ratio(J, I, w.IUP, L));
            ASSERT_NEAR(ratio, 1.0, 1e-6) << "K " << K << " J " << J << " I " << I << " k " << k << " L " << L;
          }
          ++checked;
        }
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_GT(with_dr, 20);
}

TEST(BoundFreeCoefficients, grid_rate_matches_a_fine_quadrature_of_the_cross_section) {
  // A diluted field (not LTE) on the hydrogen grid: RIJ = 4 pi/h Int sigma J/nu dnu
  // over the grid's field; no electrons, so no collisional share.
  bftest::ShippedAtoms& a = shipped();
  bftest::Depths d({30000.0, 20000.0}, {1e11, 1e12});
  for (int L = 1; L <= d.NTZ; ++L) d.EDENH(L) = 0.0;
  core::OutputChannel out;
  bftest::ElementSetup e(1, a, d, out);
  e.field.fill(d, [&](double nu, int L) { return (L == 1 ? 0.4 : 0.05) * bftest::planck(nu, 38000.0); });
  Runner r(a, d, e);
  r.stage(1);
  for (int I : {1, 2, 5}) {
    const BoundFreeWork& w = r.run(1, I, 1, BoundFreeSwitches{});
    const PhotoTransition tr = PHOTOCS1(I, 1, d.NTZ, e.slot(a, 1), *e.photab);
    auto sigma = [&](double nu) {
      const double x = tr.FQKT / nu;
      return tr.SIG0 * (tr.BETA * std::pow(x, tr.S) + (1.0 - tr.BETA) * std::pow(x, tr.S + 1.0));
    };
    for (int L = 1; L <= d.NTZ; ++L) {
      const double top = e.field.fg->FREQ(e.field.fg->NF);
      const double rate =
          PI4 / H * trapezoid([&](double nu) { return sigma(nu) * linear_field(e.field, L, nu) / nu; }, tr.FQKT, top,
                              400000);
      EXPECT_NEAR(w.RIJ(L) / rate, 1.0, 1e-4) << "I " << I << " L " << L;
    }
  }
}

TEST(BoundFreeCoefficients, path_choice_prints_the_radiation_temperature_of_edges_beyond_the_grid) {
  // The hydrogen ground edge as the last-but-one grid point takes the
  // radiation-temperature path and prints its line; the n = 2 edge inside
  // the grid does not; a forced radiation temperature prints nothing.
  bftest::ShippedAtoms& a = shipped();
  const bftest::Depths d({40000.0, 30000.0}, {1e11, 1e12}, 0.5);
  core::OutputChannel out;
  bftest::ElementSetup e(1, a, d, out);
  const double nu1 = PHOTOCS1(1, 1, d.NTZ, e.slot(a, 1), *e.photab).FQKT;
  const double nu2 = PHOTOCS1(2, 1, d.NTZ, e.slot(a, 1), *e.photab).FQKT;
  e.field.build(200, 100.0, 0.9 * nu1, {nu1, nu2, 1.5 * nu1});
  e.field.fill(d, [&](double nu, int L) { return bftest::planck(nu, d.T(L)); });
  PHOTOCS(a.NLEVST(1, 1), 1, 1, 1, a.ioncat.IONNO(1, 1), e.slot(a, 1), false, true, {1, d.NTZ, d.HCKT, false, true},
          a.ionpot, a.lev, a.basic, e.up[1], *e.field.fg, *e.work, *e.photab);
  ASSERT_EQ(e.field.fg->FREQ(e.field.fg->NF - 1), nu1);
  struct Case {
    int I;
    bool FORCETR;
    bool line;
    bool planck_path;
  };
  for (const Case c : {Case{1, false, true, true}, Case{2, false, false, false}, Case{1, true, false, true},
                       Case{2, true, false, true}}) {
    std::ostringstream os;
    Runner r(a, d, e);
    core::OutputChannel listing(os);
    r.stage(1);
    BoundFreeSwitches sw;
    sw.FORCETR = c.FORCETR;
    const int i = a.ioncat.IONNO(1, 1);
    const BoundFreeTransition t{c.I, 1, 1, i, e.slot(a, 1), 1, c.I, 3};
    const BoundFreeAtoms atoms{*e.photab, e.up[1], a.lev, a.ionpot, a.NLEVST, a.atdr, nullptr};
    const BoundFreeRadiation rad{{*e.field.fg, *e.field.bfg, e.field.XJ2, e.field.XJ}, e.KDR, *r.ph};
    r.b.work->TRAD = 0.0;
    BFRCF(t, sw, atoms, rad, d.view(), {*r.b.alisel, *r.b.occ}, r.b.ion, *r.b.counts, *r.b.edge, r.b.IDR, *r.b.work,
          listing);
    EXPECT_EQ(os.str().find(" TRAD=") != std::string::npos, c.line) << c.I << " " << c.FORCETR;
    if (c.line) {
      EXPECT_EQ(os.str().substr(0, 15), " K=  1 IS=  1 I");
    }
    EXPECT_EQ(r.b.work->TRAD > 0.0, c.planck_path);
    if (c.planck_path) {
      // Short of the flux table the photosphere radiates as a black body of
      // min(TEFF, T(1)); the diluted field's RIJ is the same at every depth.
      EXPECT_NEAR(r.b.work->TRAD / 35000.0, 1.0, 1e-3);
    }
  }
}

TEST(BoundFreeCoefficients, planck_integrals_match_the_exponential_integral_for_every_exponent) {
  // WINT(j) = 4 pi Int sigma/(h nu) 2h nu^3/c^2 exp(-h nu/kT) dnu (Hz), i.e.
  // 8 pi c Int sigma nu^2 exp(-b nu) dnu in Kayser; the continued fractions
  // (s < 2.5, half-integers) hold to their truncation at these u, the
  // integer orders to the accuracy of E_n, the other exponents exactly:
  // also those between 3 and 6, where the exponential integral of the
  // truncated order s - 2 would be 2 to 10 % high.
  struct Case {
    double s, tol;
  };
  const double nu0 = 2.0e5, beta = 1.4, alpha0 = 3e-18;
  const bftest::Depths d({30000.0, 15000.0}, {1e11, 1e12}, 0.3);
  for (const Case c : {Case{1.0, 1e-3}, Case{1.5, 1e-3}, Case{2.0, 1e-3}, Case{2.4999, 1e-3}, Case{2.5, 5e-3},
                       Case{3.0, 2e-5}, Case{3.5, 5e-3}, Case{4.0, 2e-5}, Case{4.5, 5e-3}, Case{5.0, 2e-5},
                       Case{2.75, 1e-9}, Case{6.5, 1e-9}, Case{3.3, 1e-9}, Case{4.7, 1e-9}, Case{5.2, 1e-9}}) {
    std::vector<double> expu(d.NTZ);
    core::Array1<double> XLTE(core::NDMAX), WINT(core::NDMAX + 1), RJI(core::NDMAX), RIJ(core::NDMAX);
    for (int L = 1; L <= d.NTZ; ++L) {
      expu[L - 1] = std::exp(-nu0 * d.HCKT(L));
      XLTE(L) = 2.0;
    }
    const double TRAD = 45000.0;
    RJIWC(alpha0, beta, c.s, nu0, TRAD, d.view(), expu, XLTE, WINT, RJI, RIJ);
    auto exact = [&](double T) {
      const double b = C2 / T;
      return 2.0 * PI4 * C * quad(
                                 [&](double nu) {
                                   const double x = nu0 / nu;
                                   return alpha0 * (beta * std::pow(x, c.s) + (1 - beta) * std::pow(x, c.s + 1)) *
                                          nu * nu * std::exp(-b * nu);
                                 },
                                 nu0);
    };
    EXPECT_NEAR(WINT(1) / exact(TRAD), 1.0, c.tol) << "s " << c.s;
    for (int L = 1; L <= d.NTZ; ++L) {
      EXPECT_NEAR(WINT(L + 1) / exact(d.T(L)), 1.0, c.tol) << "s " << c.s << " L " << L;
      EXPECT_DOUBLE_EQ(RJI(L), WINT(L + 1) * 2.0);
      EXPECT_DOUBLE_EQ(RIJ(L), WINT(1) * 0.3);
    }
  }
}

TEST(BoundFreeCoefficients, planck_path_in_cold_gas_is_the_saha_factor_times_the_relative_integral) {
  // The 80 eV Mg III edge at 1300, 1200 and 700 K (u = 715, 775 and 1329;
  // exp(-u) subnormal or 0): the caller's factor is the Saha factor S, and
  // RJI = S 8 pi c Int sigma nu^2 exp(-b (nu - nu0)) dnu for every branch of
  // the integrals (continued fractions, half-integer recurrence, integer
  // orders, the incomplete gamma function).
  const double nu0 = 646400.0, beta = 1.4, alpha0 = 2.5e-18, S = 3.7e-21;
  const bftest::Depths d({1300.0, 1200.0, 700.0}, {100.0, 100.0, 100.0});
  struct Case {
    double s, tol;
  };
  for (const Case c : {Case{1.5, 1e-9}, Case{2.5, 1e-9}, Case{4.5, 1e-6}, Case{3.0, 1e-9}, Case{3.3, 1e-9}}) {
    std::vector<double> expu(d.NTZ);
    core::Array1<double> XLTE(core::NDMAX), WINT(core::NDMAX + 1), RJI(core::NDMAX), RIJ(core::NDMAX);
    for (int L = 1; L <= d.NTZ; ++L) {
      expu[L - 1] = std::exp(-nu0 * d.HCKT(L));
      ASSERT_TRUE(cold_threshold(expu[L - 1]));
      XLTE(L) = S;
    }
    RJIWC(alpha0, beta, c.s, nu0, 45000.0, d.view(), expu, XLTE, WINT, RJI, RIJ);
    for (int L = 1; L <= d.NTZ; ++L) {
      const double b = C2 / d.T(L);
      const double exact = 2.0 * PI4 * C * S * quad([&](double nu) {
        const double x = nu0 / nu;
        return alpha0 * (beta * std::pow(x, c.s) + (1 - beta) * std::pow(x, c.s + 1)) * nu * nu *
               std::exp(-b * (nu - nu0));
      }, nu0);
      EXPECT_GT(RJI(L), 0.0) << "s " << c.s << " T " << d.T(L);
      EXPECT_NEAR(RJI(L) / exact, 1.0, c.tol) << "s " << c.s << " T " << d.T(L);
    }
  }
}

TEST(BoundFreeCoefficients, cold_mg_iii_ground_level_recombines_with_its_saha_factor) {
  // The Mg III ground level at 1300 and 1200 K and n_H = 100: the LTE
  // ratio, exp(+hc nu0/kT) large, overflows, and RCJIFUN hands on the Saha
  // factor n_e SAHA T^-1.5 g_I/g_u. The recombination rate into the level
  // is the quadrature of the spontaneous radiative recombination, Seaton's
  // collisional rate and the dielectronic sum, each with that factor.
  bftest::ShippedAtoms& a = shipped();
  const bftest::Depths d({1300.0, 1200.0}, {100.0, 100.0});
  core::OutputChannel out;
  // The grid resolves kT/hc = 830 cm^-1 above the 80 eV edge.
  std::vector<double> fine;
  for (int k = 1; k <= 1200; ++k) fine.push_back(645000.0 + 25.0 * k);
  bftest::ElementSetup e(12, a, d, out, 400, atomic::KISN, fine);
  Runner r(a, d, e);
  r.stage(3);
  BoundFreeSwitches sw;
  sw.NIT = 5;
  sw.LASTIT = 20;
  const BoundFreeWork& w = r.run(3, 1, 1, sw);
  const int i = a.ioncat.IONNO(12, 3);
  const PhotoTransition tr = PHOTOCS1(1, 1, d.NTZ, e.slot(a, 3), *e.photab);
  ASSERT_GT(tr.FQKT, 6.4e5);
  ASSERT_LT(tr.FQKT, e.field.fg->FREQ(e.field.fg->NF - 1));
  auto sigma = [&](double nu) {
    const double x = tr.FQKT / nu;
    return tr.SIG0 * (tr.BETA * std::pow(x, tr.S) + (1.0 - tr.BETA) * std::pow(x, tr.S + 1.0));
  };
  for (int L = 1; L <= d.NTZ; ++L) {
    const double T = d.T(L), ne = d.EDENH(L) * d.HYDN(L), u = tr.FQKT * C2 / T;
    ASSERT_TRUE(cold_threshold(tr.BOLTZ[L - 1]));
    const double S = ne * SAHA * std::pow(T, -1.5) * a.lev.GLEV(1, i) / w.GUP;
    EXPECT_NEAR(w.XLTE(L) / S, 1.0, 1e-12) << T;
    const double radiative = S * PI4 / H * quad([&](double nu) {
      return sigma(nu) * TWOHC_GRID * nu * nu * nu * std::exp(-C2 / T * (nu - tr.FQKT)) / nu;
    }, tr.FQKT);
    const double collisional = 1.55e13 * ne / std::sqrt(T) * 0.3 * tr.SIG0 / u * S;
    // Dielectronic recombination through the stabilising lines of the
    // ground level's group (the ion's only one), the field negligible there:
    // S sum f 4 pi (pi e^2/m c)/(h nu) 2hc nu^3 exp(-hc (nu - nu0)/kT).
    double dielectronic = 0.0;
    const int slot = e.slot(a, 3);
    ASSERT_EQ(r.b.ion.NDRGRP, 1);
    ASSERT_EQ(a.atdr.DRLEV(1, slot), 1);
    for (int m = a.atdr.DRFIRST(1, slot); m <= r.b.ion.NDRTR; ++m) {
      const double nu = a.atdr.DRPA(m, slot), f = a.atdr.DRPB(m, slot);
      if (f > 1e-7)
        dielectronic += f * 1.6789084e15 / nu * TWOHC_GRID * nu * nu * nu * std::exp(-C2 / T * (nu - tr.FQKT));
    }
    dielectronic *= S;
    EXPECT_GT(radiative, 0.0);
    EXPECT_GT(dielectronic, 0.0);
    EXPECT_NEAR(w.RJI(L) / (radiative + collisional + dielectronic), 1.0, 2e-3) << T;
    EXPECT_GE(w.RIJ(L), 0.0);
  }
}

TEST(BoundFreeCoefficients, negative_planck_integral_stops) {
  const bftest::Depths d({30000.0}, {1e11});
  std::vector<double> expu{std::exp(-1e5 * d.HCKT(1))};
  core::Array1<double> XLTE(core::NDMAX), WINT(core::NDMAX + 1), RJI(core::NDMAX), RIJ(core::NDMAX);
  XLTE(1) = 1.0;
  const core::Stop s = testsupport::stop_of([&] { RJIWC(1e-18, -1e4, 3.0, 1e5, 30000.0, d.view(), expu, XLTE, WINT, RJI, RIJ); });
  EXPECT_EQ(s.stop_text(), "RIJ ODER RJI NEGATIV !!!");
  ASSERT_EQ(s.reason_lines().size(), 3u);
  EXPECT_NE(s.reason_lines()[0].find("STOP"), std::string::npos);
  EXPECT_NE(s.reason_lines()[2].find("XRAD="), std::string::npos);
}

// The set-up of an ion's photoionisation data stops on more "atompho"
// entries than its lists hold (106 at most) and on a threshold that is not
// positive (an ionisation energy below the level's own energy), with the
// lines that name the ion, the level and the two energies.
TEST(BoundFreeCoefficients, photoionisation_set_up_stops_on_too_many_data_and_a_threshold_not_above_zero) {
  struct Case {
    const char* name;
    std::function<void(bftest::ShippedAtoms&)> run;
    const char* stop_text;
    std::vector<std::string> lines;
  };
  const int K = 1, J = 1;
  const std::vector<Case> cases = {
      {"107 photoionisation entries",
       [&](bftest::ShippedAtoms& a) {
         const int i = a.ioncat.IONNO(K, J);
         a.ioncat2.NPHI(i) = 107;
         core::OutputChannel out;
         PhotoSources src{a.files, a.phoslot, a.atompho, a.atomlev};
         (void)PHINIT(i, a.ioncat.IONSLOT(i), 1, PhotoIteration{}, true, a.ioncat, a.ioncat2, src, *a.photab, *a.work,
                      out);
       },
       "NUMBER OF PH-DATA IS TOO LARGE",
       {fortio::list_line(" ION N=", 1, " NPH=", 107)}},
      {"ionisation energy below the level",
       [&](bftest::ShippedAtoms& a) {
         const int i = a.ioncat.IONNO(K, J);
         ASSERT_GT(a.lev.XLEVEL(2, i), 0.0);
         a.ionpot.IONPOT(K, J) = 0.5 * a.lev.XLEVEL(2, i);
         a.work->NPH = 0;
         a.work->NDES = 0;
         NextIon up;  // the ground level of the proton at energy 0
         (void)BETASFR(K, J, 2, 2, true, i, a.ioncat.IONSLOT(i), a.ionpot, a.lev, up, *a.work);
       },
       "FQKT<=0",
       {"FQKT IN BETASFR LESS OR EQUAL 0!", fortio::list_line("K=", 1, " IS=", 1, " I=", 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bftest::ShippedAtoms a;
    ASSERT_EQ(a.ioncat.IONNO(K, J), 1);
    const core::Stop s = testsupport::stop_of([&] { c.run(a); });
    EXPECT_EQ(s.stop_text(), c.stop_text);
    ASSERT_GE(s.reason_lines().size(), c.lines.size());
    for (std::size_t n = 0; n < c.lines.size(); ++n) EXPECT_EQ(s.reason_lines()[n], c.lines[n]);
  }
}

TEST(BoundFreeCoefficients, tabulated_cross_section_balances_and_integrates_its_table) {
  // A 20-point table of Kramers' law for hydrogen's ground level, its
  // frequencies on grid points: detailed balance in a Planck field, and
  // RIJ against a fine quadrature of the smooth law.
  bftest::ShippedAtoms& a = shipped();
  const bftest::Depths d({40000.0, 25000.0}, {1e11, 1e13});
  core::OutputChannel out;
  bftest::ElementSetup e(1, a, d, out);
  atomic::TabulatedCrossSections xs;
  xs.NXS = 2;
  const double nu0 = PHOTOCS1(1, 1, d.NTZ, e.slot(a, 1), *e.photab).FQKT;
  std::vector<double> extra;
  for (int j = 1; j <= 2; ++j) {
    xs.XSLEV(j) = j;
    for (int k = 1; k <= 20; ++k) {
      const double nuK = nu0 / (j * j) * (1.0 + 0.025 * (k - 1));
      xs.XSFREQ(k, j) = nuK * 2.997925e10 / 3.2898e15;
      xs.XSSIG(k, j) = 6.3e-18 * j * std::pow(nu0 / (j * j) / nuK, 3);
      extra.push_back(xs.XSFREQ(k, j) * 3.2898e15 / 2.997925e10);
    }
  }
  e.field.build(300, 100.0, 30.0 * nu0, extra);
  e.field.fill(d, [&](double nu, int L) { return bftest::planck(nu, d.T(L)); });
  PHOTOCS(a.NLEVST(1, 1), 1, 1, 1, a.ioncat.IONNO(1, 1), e.slot(a, 1), false, true, {1, d.NTZ, d.HCKT, false, true},
          a.ionpot, a.lev, a.basic, e.up[1], *e.field.fg, *e.work, *e.photab);
  Runner r(a, d, e);
  r.xs = &xs;
  r.stage(1);
  r.b.ion.OXS = true;
  r.b.ion.NXS = 2;
  r.b.ion.IXS = 1;
  for (int I = 1; I <= 2; ++I) {
    const BoundFreeWork& w = r.run(1, I, 1, BoundFreeSwitches{});
    const double lo = xs.XSFREQ(1, I) * 3.2898e15, hi = xs.XSFREQ(20, I) * 3.2898e15;
    for (int L = 1; L <= d.NTZ; ++L) {
      // The collisional share balances by itself; take it out of RIJ.
      const PhotoTransition tr = PHOTOCS1(I, 1, d.NTZ, e.slot(a, 1), *e.photab);
      const double ne = d.EDENH(L) * d.HYDN(L), u = tr.FQKT * d.HCKT(L);
      const double coll = 1.55e13 * ne / std::sqrt(d.T(L)) * 0.1 * tr.SIG0 * std::exp(-u) / u;
      EXPECT_NEAR(w.RJI(L) / (w.RIJ(L) * r.saha_ratio(1, I, 1, L)), 1.0, 1e-6) << I << " " << L;
      const double rate = PI4 * trapezoid(
                                    [&](double nuHz) {
                                      const double nuK = nuHz / 2.997925e10;
                                      const double sig = 6.3e-18 * I * std::pow(nu0 / (I * I) / nuK, 3);
                                      return sig * bftest::planck(nuK, d.T(L)) / (H * nuHz);
                                    },
                                    lo, hi, 200000);
      EXPECT_NEAR((w.RIJ(L) - coll) / rate, 1.0, 2e-3) << I << " " << L;
    }
  }
  EXPECT_EQ(r.b.ion.IXS, 1);  // both tables used, back to the first
  EXPECT_TRUE(r.b.edge->EDGEXS(1, 1));  // the ground level's rates come from its table
  r.b.ion.IXS = 2;
  EXPECT_EQ(testsupport::stop_text([&] { r.run(1, 1, 1, BoundFreeSwitches{}); }), " MISSING LEVEL - BFRCF");
}

TEST(BoundFreeCoefficients, tabulated_recombination_sum_of_cold_gas_is_taken_relative_to_the_threshold) {
  // A table of Kramers' law up to 10 kT/hc above an 80 eV edge at 1300 and
  // 1200 K, no field: exp(-h nu/kT) underflows at every point, and relative
  // to the threshold's factor the sum is Int sigma/(h nu) 2h nu^3/c^2
  // exp(-h (nu - nu0)/kT) dnu over the table.
  const double nu0 = 646400.0, CL = 2.997925e10, RY = 3.2898e15;
  const bftest::Depths d({1300.0, 1200.0}, {100.0, 100.0});
  bftest::Field f;
  f.build(200, 0.5 * nu0, 2.0 * nu0, {});
  f.fill(d, [](double, int) { return 0.0; });
  atomic::TabulatedCrossSections xs;
  xs.NXS = 1;
  xs.XSLEV(1) = 1;
  auto sig = [&](double nuK) { return 2.5e-18 * std::pow(nu0 / nuK, 3); };
  const int n = atomic::TabulatedCrossSections::NXSPTS;
  for (int k = 1; k <= n; ++k) {
    const double nuK = nu0 + 9000.0 * (k - 1) / (n - 1);
    xs.XSFREQ(k, 1) = nuK * CL / RY;
    xs.XSSIG(k, 1) = sig(nuK);
  }
  const double lo = xs.XSFREQ(1, 1) * RY, hi = xs.XSFREQ(n, 1) * RY;
  for (int L = 1; L <= d.NTZ; ++L) {
    ASSERT_LT(RJIPHEX(xs, 1, L, *f.fg, f.XJ2, d.HCKT).S1, 1e-300);
    const TabulatedSums t = RJIPHEX(xs, 1, L, *f.fg, f.XJ2, d.HCKT, lo / CL);
    const double exact = trapezoid(
        [&](double nuHz) {
          const double nuK = nuHz / CL;
          return sig(nuK) / (H * nuHz) * 1.32524e-26 * nuHz * nuHz * nuHz / (CL * CL) *
                 std::exp(-(nuK - lo / CL) * d.HCKT(L));
        },
        lo, hi, 200000);
    // The table's own weights with a step of half kT/hc: 1 %.
    EXPECT_NEAR(t.S1 / exact, 1.0, 2e-2) << d.T(L);
    EXPECT_EQ(t.S2, 0.0);
  }
}

TEST(BoundFreeCoefficients, helium_ground_levels_in_early_iterations_have_collisional_rates_only) {
  bftest::ShippedAtoms& a = shipped();
  const bftest::Depths d({40000.0, 25000.0}, {1e11, 1e13});
  core::OutputChannel out;
  bftest::ElementSetup e(2, a, d, out);
  Runner r(a, d, e);
  BoundFreeSwitches sw;
  sw.EARLY = true;
  for (int J = 1; J <= 2; ++J) {
    r.stage(J);
    const BoundFreeWork& w = r.run(J, 1, 1, sw);
    const PhotoTransition tr = PHOTOCS1(1, 1, d.NTZ, e.slot(a, J), *e.photab);
    for (int L = 1; L <= d.NTZ; ++L) {
      // Seaton: 1.55e13 n_e T^-1/2 gbar alpha0 exp(-u)/u.
      const double ne = d.EDENH(L) * d.HYDN(L), u = tr.FQKT * C2 / d.T(L);
      const double Cs = 1.55e13 * ne / std::sqrt(d.T(L)) * (J == 1 ? 0.1 : 0.2) * tr.SIG0 * std::exp(-u) / u;
      EXPECT_NEAR(w.RIJ(L) / Cs, 1.0, 1e-12) << J << " " << L;
      EXPECT_NEAR(w.RJI(L) / (Cs * r.saha_ratio(J, 1, w.IUP, L)), 1.0, 1e-9) << J << " " << L;
    }
  }
}

TEST(BoundFreeCoefficients, edge_data_and_operator_level_counts) {
  // With the renewal switch, level 1 sets LEVEXK = min(levels, 5) - 1 and
  // the first transitions of levels 1..5 write their edges in an NLTE
  // iteration; without it the count stays as stored; levels above the
  // fifth never write.
  bftest::ShippedAtoms& a = shipped();
  const bftest::Depths d({40000.0}, {1e12});
  core::OutputChannel out;
  bftest::ElementSetup e(6, a, d, out);
  Runner r(a, d, e);
  const int J = 3, i = a.ioncat.IONNO(6, J);
  r.stage(J);
  BoundFreeSwitches sw;
  sw.SW[1] = true;
  sw.NITC = 1;
  for (int I = 1; I <= 7; ++I) r.run(J, I, 1, sw);
  EXPECT_EQ(r.b.counts->LEVEXK(6, J), std::min(a.NLEVST(6, J), 5) - 1);
  for (int I = 1; I <= 5; ++I) {
    const double EIP = a.ionpot.IONPOT(6, J) - a.lev.XLEVEL(I, i) + a.lev.XLEVEL(1, a.ioncat.IONNO(6, J + 1));
    EXPECT_DOUBLE_EQ(r.b.edge->EDGEIP(I, J), EIP) << I;
    EXPECT_DOUBLE_EQ(r.b.edge->EDGEFQ(I, J), PHOTOCS1(I, 1, d.NTZ, e.slot(a, J), *e.photab).FQKT) << I;
    EXPECT_DOUBLE_EQ(r.b.edge->EDGESG(I, J),
                     a.lev.GLEV(I, i) * SAHA / a.lev.GLEV(1, a.ioncat.IONNO(6, J + 1)));
  }
  // Without renewal a stored count of 1 limits the edges to levels 1 and 2.
  r.b.counts->LEVEXK(6, J) = 1;
  *r.b.edge = EDGEDAT{};
  sw.SW[1] = false;
  for (int I = 1; I <= 4; ++I) r.run(J, I, 1, sw);
  EXPECT_EQ(r.b.counts->LEVEXK(6, J), 1);
  EXPECT_GT(r.b.edge->EDGEFQ(2, J), 0.0);
  EXPECT_EQ(r.b.edge->EDGEFQ(3, J), 0.0);
  // The fixed-field pass (NITC = 0) writes no edges.
  *r.b.edge = EDGEDAT{};
  sw.NITC = 0;
  r.run(J, 1, 1, sw);
  EXPECT_EQ(r.b.edge->EDGEFQ(1, J), 0.0);
}

TEST(BoundFreeCoefficients, heating_balances_cooling_in_lte) {
  // LTE populations in a Planck field: photoionisation heating equals
  // recombination cooling and collisional ionisation cooling equals
  // collisional recombination heating; the sums land in arrays 1-4, 7-10.
  bftest::ShippedAtoms& a = shipped();
  const bftest::Depths d({40000.0, 25000.0}, {1e11, 1e13});
  core::OutputChannel out;
  bftest::ElementSetup e(2, a, d, out);
  Runner r(a, d, e);
  r.stage(1);
  BoundFreeSwitches sw;
  sw.HCFLAG = true;
  const int i = a.ioncat.IONNO(2, 1);
  core::Array3<double> sums(core::NELEM, core::NDMAX, 12);
  for (int I = 1; I <= 3; ++I) {
    const int LUPP = a.NLEVST(2, 1) + 1;
    const BoundFreeWork& probe = r.run(1, I, 1, BoundFreeSwitches{});
    const int gup = probe.GUP, IUP = probe.IUP;
    for (int L = 1; L <= d.NTZ; ++L) {
      const double nup = 1.0, nlow = r.saha_ratio(1, I, IUP, L);
      r.b.occ->OCC(I, 2, L) = nlow / (1.2 * a.lev.GLEV(I, i) * d.HYDN(L));
      r.b.occ->OCC(LUPP, 2, L) = nup / (1.2 * gup * d.HYDN(L));
    }
    const BoundFreeWork& w = r.run(1, I, 1, sw);
    for (int L = 1; L <= d.NTZ; ++L) {
      EXPECT_NEAR(w.sums(L, 1) / w.sums(L, 2), 1.0, 1e-6) << I << " " << L;
      EXPECT_NEAR(w.sums(L, 5) / w.sums(L, 6), 1.0, 1e-9) << I << " " << L;
      EXPECT_EQ(w.sums(L, 3), 0.0);
      EXPECT_NEAR(w.sums(L, 4), -1.5 * w.sums(L, 2) / d.T(L), 1e-9 * std::abs(w.sums(L, 2)));
    }
    add_thermal_sums(2, d.NTZ, w, sums);
  }
  for (int L = 1; L <= d.NTZ; ++L) {
    EXPECT_GT(sums(2, L, 1), 0.0);
    EXPECT_GT(sums(2, L, 10), 0.0);
    EXPECT_EQ(sums(2, L, 5), 0.0);
    EXPECT_EQ(sums(2, L, 6), 0.0);
    EXPECT_EQ(sums(1, L, 1), 0.0);
  }
}

TEST(BoundFreeCoefficients, operator_correction_follows_the_listed_departure_coefficients) {
  // Hydrogen's ground level listed as entry 1 of the continuum sources at
  // an optically thick edge: unchanged departure coefficients leave the
  // rates as without the list; a change alters the recombination only, and
  // not in iteration 1, in the fixed-field pass, or with the correction off.
  bftest::ShippedAtoms& a = shipped();
  const bftest::Depths d({40000.0, 25000.0}, {1e11, 1e13});
  core::OutputChannel out;
  bftest::ElementSetup e(1, a, d, out);
  for (int i = 1; i <= e.field.fg->NF; ++i)
    for (int L = 1; L <= d.NTZ; ++L) e.field.fg->TAUCONT(i, L) = 5.0 * (d.NTZ - L + 1);
  e.field.fill(d, [&](double nu, int L) { return 0.3 * bftest::planck(nu, d.T(L)); });
  Runner r(a, d, e);
  r.stage(1);
  auto rates = [&](bool listed, double b0, int NIT, int NITC, bool OPTALI, double lte = 1.0) {
    ALISEL& s = *r.b.alisel;
    s.ITHRK(1, 1) = listed ? 1 : 0;
    s.NSTSEL(1) = 1;
    s.ISTTHR(1) = 1;
    for (int L = 1; L <= d.NTZ; ++L) {
      s.OCCG(1, 1, L) = 2.0;
      s.OCCLG(1, 1, L) = lte;
      s.OCCOG(1, 1, L) = b0;
      s.OCCLOG(1, 1, L) = 1.0;
    }
    BoundFreeSwitches sw;
    sw.NIT = NIT;
    sw.NITC = NITC;
    sw.LASTIT = 20;
    sw.OPTALI = OPTALI;
    const BoundFreeWork& w = r.run(1, 1, 1, sw);
    return std::pair{w.RIJ(1), w.RJI(1)};
  };
  const auto plain = rates(false, 1.5, 5, 1, true);
  struct Case {
    bool listed;
    double b0;
    int NIT, NITC;
    bool OPTALI, changed;
  };
  for (const Case c : {Case{true, 2.0, 5, 1, true, false}, Case{true, 1.5, 5, 1, true, true},
                       Case{true, 1.5, 1, 1, true, false}, Case{true, 1.5, 5, 0, true, false},
                       Case{true, 1.5, 5, 1, false, false}}) {
    const auto got = rates(c.listed, c.b0, c.NIT, c.NITC, c.OPTALI);
    EXPECT_DOUBLE_EQ(got.first, plain.first) << c.b0 << " " << c.NIT << " " << c.NITC;
    EXPECT_EQ(std::abs(got.second / plain.second - 1.0) > 1e-8, c.changed) << c.b0 << " " << c.NIT << " " << c.NITC;
  }
  // An LTE population that has overflowed (cold gas cooling below the
  // point where exp(hc nu0/kT) is a double) leaves no departure coefficient
  // to correct with: the rates are those without the list.
  const auto cold = rates(true, 1.5, 5, 1, true, std::numeric_limits<double>::infinity());
  EXPECT_EQ(cold.first, plain.first);
  EXPECT_EQ(cold.second, plain.second);
}

TEST(BoundFreeCoefficients, data_listed_ahead_are_those_that_the_set_up_renews) {
  // Carbon set up at one set of temperatures on one grid; then the
  // temperatures change, the grid is rebuilt, or both. The transitions as
  // listed ahead of the set-up must carry, bit for bit, what PHOTOCS leaves
  // in the tables for each case, and at a depth point other than 1 the
  // temperatures renew nothing. At depth point 1 the tables belong to the
  // new temperatures and the new grid whether or not the change was
  // announced: an ion set up only in the pass at fixed field meets the
  // corrections after they were cleared.
  bftest::ShippedAtoms& a = shipped();
  const bftest::Depths d({40000.0, 30000.0, 20000.0}, {1e11, 1e12, 1e13});
  const bftest::Depths hot({41000.0, 30500.0, 19000.0}, {1e11, 1e12, 1e13});
  core::OutputChannel out;
  bftest::ElementSetup e(6, a, d, out, 300);
  bftest::Field grid;
  grid.build(700, 0.3 * e.field.fg->FREQ(1), 1.1 * e.field.fg->FREQ(e.field.fg->NF), {});
  const PHOTAB before = *e.photab;
  struct Case {
    int L;
    bool TCHANGED, EDGNEW;
  };
  for (const Case c : {Case{1, true, false}, Case{1, false, true}, Case{1, true, true}, Case{1, false, false},
                       Case{2, true, true}}) {
    PHOTAB after = before;
    const PhotoDepth pd{c.L, d.NTZ, hot.HCKT, c.TCHANGED, c.EDGNEW};
    int transitions = 0;
    for (int J = 1; J <= e.JHIGH; ++J) {
      const int i = a.ioncat.IONNO(6, J), s = e.slot(a, J);
      PHOTOCS(a.NLEVST(6, J), 6, J, e.JHIGH, i, s, false, true, pd, a.ionpot, a.lev, a.basic, e.up[J], *grid.fg,
              *e.work, after);
      for (int l = 1; l <= a.NLEVST(6, J); ++l)
        for (int k = 1; k <= before.MERKL(l, s); ++k, ++transitions) {
          std::vector<double> boltz;
          const PhotoTransition want = PHOTOCS1(l, k, d.NTZ, s, after);
          const PhotoTransition got = PHOTOCS1_renewed(l, k, s, pd, *grid.fg, before, boltz);
          const auto bits = [](std::span<const double> x, std::span<const double> y) {
            return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
          };
          EXPECT_TRUE(want.KUP == got.KUP && want.IFRT == got.IFRT) << J << " " << l << " " << k;
          EXPECT_TRUE(bits({&want.SIG0, 1}, {&got.SIG0, 1}) && bits({&want.BETA, 1}, {&got.BETA, 1}) &&
                      bits({&want.S, 1}, {&got.S, 1}) && bits({&want.FQKT, 1}, {&got.FQKT, 1}) &&
                      bits({&want.PL3, 1}, {&got.PL3, 1}))
              << J << " " << l << " " << k;
          EXPECT_TRUE(bits(want.EDWA, got.EDWA) && bits(want.EDWB, got.EDWB)) << J << " " << l << " " << k;
          EXPECT_TRUE(bits(want.BOLTZ, got.BOLTZ)) << J << " " << l << " " << k;
          if (c.L != 1) continue;
          for (int L = 1; L <= d.NTZ; ++L)
            EXPECT_DOUBLE_EQ(want.BOLTZ[static_cast<std::size_t>(L - 1)], std::exp(-want.FQKT * hot.HCKT(L)))
                << J << " " << l << " " << k << " L=" << L;
          EXPECT_TRUE(grid.fg->FREQ(want.IFRT) <= want.FQKT && want.FQKT < grid.fg->FREQ(want.IFRT + 1))
              << J << " " << l << " " << k;
        }
    }
    EXPECT_GT(transitions, 20);
  }
}

}  // namespace
