// \brief What follows a continuum sweep, on a grey spherical test
// atmosphere with chi_R = k/r^2: the Rosseland scales against their closed
// forms, the temperature correction against the Hopf law, the flux check of
// a flux-conserving field, its band table, and the mean opacities of a grey
// opacity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "nlterun/transfer/flux_checks.hpp"
#include "nlterun/transfer/rosseland.hpp"
#include "nlterun/transfer/temperature_correction.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

constexpr double KGREY = 300.0;  // chi_R = K/r^2 per stellar radius: TAUQ = 100/r^3, TAUROS = 300/r
constexpr double TEFF = 30000.0;
constexpr double SIGMA_SB = 5.670374419e-5;
constexpr double C_KAYSER = 2.99792458e10;

struct GreyModel {
  int NTZ = 41;
  core::Array1<double> R{NDMAX}, T{NDMAX}, RSUMI{NDMAX}, RSUMD{NDMAX};
  std::unique_ptr<SAMPOPA> sampopa = std::make_unique<SAMPOPA>();
  RosselandScale scale;
  FluxCorrection fc;
  GreyModel() {
    for (int L = 1; L <= NTZ; ++L) {
      R(L) = std::pow(30.0, (L - 1.0) / (NTZ - 1.0));
      T(L) = 20000.0 + 1000.0 * (NTZ - L);
      RSUMD(L) = 2.0;
      RSUMI(L) = 2.0 * R(L) * R(L) / KGREY;
    }
  }
  RosselandInput input() const {
    RosselandInput in{NTZ, R, T, RSUMD};
    in.HSTAR = SIGMA_SB * std::pow(TEFF, 4) / (4.0 * std::numbers::pi);
    in.TEFF = TEFF;
    in.LOGG = 4.0;
    in.NIT = 3;
    in.LASTIT = 10;
    return in;
  }
  bool run(const RosselandInput& in, core::OutputChannel& out) {
    return TAUROSC(in, RSUMI, *sampopa, scale, fc, out);
  }
};

TEST(Rosseland, grey_scales_follow_their_closed_forms) {
  GreyModel m;
  core::OutputChannel out;
  EXPECT_FALSE(m.run(m.input(), out));
  for (int L = 1; L <= m.NTZ; ++L) {
    EXPECT_NEAR(m.RSUMI(L), KGREY / (m.R(L) * m.R(L)), 1e-12 * KGREY);  // the mean of a grey opacity is it
    EXPECT_NEAR(m.scale.TAUQ(L) / (100.0 / std::pow(m.R(L), 3)), 1.0, 0.02) << L;
    EXPECT_NEAR(m.sampopa->TAUROS(L) / (KGREY / m.R(L)), 1.0, 0.01) << L;
  }
  // Depth points: the innermost ones at or outside each threshold.
  auto innermost = [&](double lim) {
    int n = m.NTZ;
    for (int L = m.NTZ; L >= 1 && m.scale.TAUQ(L) <= lim; --L) n = L;
    return n;
  };
  EXPECT_EQ(m.scale.NT75, innermost(0.15));
  EXPECT_EQ(m.scale.NT23, innermost(0.6667));
  EXPECT_EQ(m.scale.NT50, innermost(5.0));
  EXPECT_NEAR(m.fc.R23 / std::cbrt(100.0 / 0.6667), 1.0, 0.01);
}

TEST(Rosseland, flux_correction_and_file_and_summary) {
  GreyModel m;
  m.T(1) = 60000.0;
  m.T(2) = 50000.0;
  RosselandInput in = m.input();
  in.NIT = 11;
  in.LASTBP = true;
  const double X = m.RSUMI(1);
  core::OutputChannel out;
  EXPECT_TRUE(m.run(in, out));
  const double want = in.HSTAR / (X * 10000.0 / (m.R(2) - 1.0) / 3.0);
  EXPECT_NEAR(m.fc.FLUXCORR / want, 1.0, 1e-12);
  const std::string text = out.text();
  EXPECT_NE(text.find("TAUROSC: FLUXCORR="), std::string::npos);
  EXPECT_NE(text.find("R(2/3)="), std::string::npos);
  EXPECT_NE(text.find("   should be modified"), std::string::npos);  // R(2/3) = 5.3, far from 1
  in.OPTBL1 = true;
  GreyModel m2;
  core::OutputChannel out2;
  m2.run(in, out2);
  EXPECT_EQ(m2.fc.FLUXCORR, 1.0);
  EXPECT_EQ(out2.text().find("FLUXCORR="), std::string::npos);
}

// The summary of the last pass advises changing the stellar radius,
// temperature and gravity only when the radius of Rosseland depth 2/3 lies
// more than 10 % from the innermost point. With chi_R = k/r^2 the second
// scale is close to k/(3 r^3): k = 2 (1.05)^3 puts that radius at 1.05,
// k = 2 (1.2)^3 at 1.2.
TEST(Rosseland, summary_advises_new_stellar_parameters_only_beyond_ten_per_cent) {
  const std::vector<std::string> advice{" " + std::string("   check whether"), "    R    (1)=Rphot/     (R(2/3))",
                                        "    Teff (1)=Teff * sqrt(R(2/3))", "    log g(1)=log g+2*log(R(2/3))",
                                        "    should be modified"};
  struct Case {
    double r23;
    bool advised;
  };
  for (const Case c : {Case{1.05, false}, Case{1.2, true}}) {
    SCOPED_TRACE(c.r23);
    GreyModel m;
    const double k = 2.0 * std::pow(c.r23, 3);
    for (int L = 1; L <= m.NTZ; ++L) m.RSUMI(L) = m.RSUMD(L) * m.R(L) * m.R(L) / k;
    RosselandInput in = m.input();
    in.NIT = 11;
    in.LASTBP = true;
    core::OutputChannel out;
    EXPECT_TRUE(m.run(in, out));
    EXPECT_NEAR(m.fc.R23, c.r23, 0.01 * c.r23);
    const std::string text = out.text();
    ASSERT_NE(text.find("R(2/3)="), std::string::npos);
    std::string block;
    for (const std::string& l : advice) block += l + "\n";
    EXPECT_EQ(text.find(block) != std::string::npos, c.advised) << text;
    EXPECT_EQ(text.find("check whether") != std::string::npos, c.advised) << text;
  }
}

// A Rosseland sum that cannot be formed stops the sweep's close: an empty
// sum at a depth point, or no diffusion flux at the inner boundary (equal
// temperatures of the two innermost points) for the flux correction.
TEST(Rosseland, empty_sum_or_no_diffusion_flux_stops) {
  struct Case {
    const char* name;
    std::function<void(GreyModel&)> spoil;
    const char* stop_text;
  };
  const std::vector<Case> cases = {
      {"empty sum", [](GreyModel& m) { m.RSUMI(7) = 0.0; }, "TAUROSC: EMPTY ROSSELAND SUM"},
      {"isothermal inner boundary", [](GreyModel& m) { m.T(1) = m.T(2); }, "TAUROSC: NO DIFFUSION FLUX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GreyModel m;
    c.spoil(m);
    core::OutputChannel out;
    const core::Stop s = testsupport::stop_of([&] { m.run(m.input(), out); });
    EXPECT_EQ(s.stop_text(), c.stop_text);
    EXPECT_FALSE(s.reason_lines().empty());
  }
}

TEST(TemperatureCorrection, grey_atmosphere_converges_to_the_hopf_law) {
  GreyModel m;
  core::OutputChannel out;
  m.run(m.input(), out);
  auto opt = std::make_unique<Options>();
  RunState run;
  IterationFlags& flags = run.flags;
  HopfState& hopf = run.hopf;
  flags.TCCALL = true;
  opt->modopt.OPTTHCO = false;
  hopf.QINFH = 0.7104;  // Hopf's q at large and zero depth
  hopf.Q0H = 0.5774;
  hopf.GAMH = 2.5;
  for (int L = 1; L <= m.NTZ; ++L) run.T(L) = 20000.0;
  core::Array1<double> LL(NDMAX), zero(NDMAX), hyd(NDMAX), W(NDMAX);
  for (int L = 1; L <= m.NTZ; ++L) {
    LL(L) = 1.0;  // flux conserved: the Hopf parameters stay
    hyd(L) = 1e12;
    W(L) = 0.5 * (1.0 - std::sqrt(1.0 - 1.0 / (m.R(L) * m.R(L))));
  }
  TfitInput in{m.NTZ, m.scale, m.sampopa->TAUROS, LL, W, hyd, zero, zero};
  in.TEFF = TEFF;
  in.RSTAR = 10.0;
  in.IONPOT11 = 109678.0;
  in.NITB = 6;
  in.NIT = 3;
  in.LASTIT = 3;
  auto starcon = std::make_unique<STARCON>();
  auto depcon = std::make_unique<DEPCON>();
  bool tconv = false;
  TemperatureMemory mem;
  for (int pass = 0; pass < 3; ++pass) TFIT(in, *opt, run, tconv, mem, *starcon, *depcon, out);
  EXPECT_TRUE(flags.TCHANGED);
  EXPECT_EQ(hopf.QINFH, 0.7104);
  for (int L = 1; L <= m.scale.NT75; ++L) {
    const double r = m.R(L), tq = 100.0 / (r * r * r), tr = KGREY / r;
    const double q = 0.7104 + (0.5774 - 0.7104) * std::exp(-2.5 * tq);
    const double hopf = TEFF * std::pow(0.75 * (tq / tr) * (tr + q), 0.25);
    EXPECT_NEAR(run.T(L) / hopf, 1.0, 0.01) << L;
    EXPECT_DOUBLE_EQ(starcon->HCKT(L), opt->modopt.C2 / run.T(L));
  }
  // Deep inside, the Hopf law is the diffusion law T^4 = 3/4 Teff^4 tau.
  EXPECT_NEAR(std::pow(run.T(1) / TEFF, 4) / (0.75 * 100.0), 1.0, 0.03);
  // Without TCCALL nothing changes and TCHANGED is cleared.
  flags.TCCALL = false;
  const double t1 = run.T(1);
  TFIT(in, *opt, run, tconv, mem, *starcon, *depcon, out);
  EXPECT_FALSE(flags.TCHANGED);
  EXPECT_EQ(run.T(1), t1);
}

TEST(TemperatureCorrection, laws_and_thermal_balance) {
  core::Array1<double> T(NDMAX), H(NDMAX), C(NDMAX);
  struct Case {
    double t, h, c, want, netr;
  };
  // TRATE = T (1 + (T/TEFF)^2 (H - C)/(H + C)), limited to 0.5..1.5 T.
  for (const Case k : {Case{15000.0, 3.0, 1.0, 15000.0 * (1.0 + 0.25 * 0.5), 50.0},
                       Case{30000.0, 1.0, 1.0, 30000.0, 0.0}, Case{60000.0, 1.0, 0.0, 60000.0, 123.456789},
                       Case{60000.0, 3.0, 1.0, 90000.0, 50.0}, Case{60000.0, 1.0, 3.0, 30000.0, -50.0}}) {
    T(1) = k.t;
    H(1) = k.h;
    C(1) = k.c;
    const ThermalBalance tb = HCTEMP(1, TEFF, T, H, C);
    EXPECT_DOUBLE_EQ(tb.TRATE(1), k.want) << k.t << " " << k.h << " " << k.c;
    EXPECT_NEAR(tb.NETR(1), k.netr, 1e-9);
  }
  GreyModel m;
  core::OutputChannel out;
  m.run(m.input(), out);
  auto opt = std::make_unique<Options>();
  RunState run;
  IterationFlags& flags = run.flags;
  flags.TCCALL = true;
  opt->modopt.ITEMP = 7;
  core::Array1<double> LL(NDMAX), one(NDMAX), W(NDMAX);
  for (int L = 1; L <= m.NTZ; ++L) {
    LL(L) = one(L) = 1.0;
    run.T(L) = 20000.0;
  }
  TfitInput in{m.NTZ, m.scale, m.sampopa->TAUROS, LL, W, one, one, one};
  in.TEFF = TEFF;
  auto starcon = std::make_unique<STARCON>();
  auto depcon = std::make_unique<DEPCON>();
  bool tconv = false;
  TemperatureMemory mem;
  EXPECT_EQ(testsupport::stop_text([&] { TFIT(in, *opt, run, tconv, mem, *starcon, *depcon, out); }),
            " TFIT: WRONG ITEMP HAS BEEN CHOSEN!");
  // Nebula mode: the thermal balance whatever ITEMP says; balanced rates
  // leave T and report convergence.
  opt->blkpar.OPTNEB = true;
  TfitResult r = TFIT(in, *opt, run, tconv, mem, *starcon, *depcon, out);
  EXPECT_TRUE(tconv);
  EXPECT_EQ(run.T(5), 20000.0);
  // A correction that leaves T where it was asks for no new LTE ionisation,
  // though the temperature-dependent factors are renewed (TCHANGED).
  EXPECT_TRUE(flags.TCHANGED);
  EXPECT_FALSE(r.new_ionisation);
  // Net heating of 1e-3 moves T by (T/TEFF)^2 1e-3 = 4.4e-4 of itself:
  // settled, yet moved; net heating of 1 % moves it by 4.4e-3.
  for (const auto& [heat, settled] : {std::pair{1.002, true}, std::pair{1.02, false}}) {
    core::Array1<double> H(NDMAX);
    for (int L = 1; L <= m.NTZ; ++L) H(L) = heat;
    TfitInput hot{m.NTZ, m.scale, m.sampopa->TAUROS, LL, W, one, H, one};
    hot.TEFF = TEFF;
    for (int L = 1; L <= m.NTZ; ++L) run.T(L) = 20000.0;
    r = TFIT(hot, *opt, run, tconv, mem, *starcon, *depcon, out);
    EXPECT_EQ(tconv, settled) << heat;
    EXPECT_TRUE(r.new_ionisation) << heat;
    EXPECT_GT(run.T(1), 20000.0) << heat;
  }
  for (int L = 1; L <= m.NTZ; ++L) run.T(L) = 20000.0;
  // Law 0: the grey law floored at TMCUT TEFF.
  opt->blkpar.OPTNEB = false;
  opt->modopt.ITEMP = 0;
  TFIT(in, *opt, run, tconv, mem, *starcon, *depcon, out);
  for (int L = 1; L <= m.NTZ; ++L)
    EXPECT_DOUBLE_EQ(run.T(L), std::max(0.75 * TEFF, TEFF * std::pow(0.75 * m.scale.TAUQ(L), 0.25)));
}

// A flux-conserving grey field: H_nu(r) = HSTAR/r^2 times the Planck shape
// of TEFF normalised by its closed-form integral sigma T^4/pi.
struct FluxField {
  int NTZ = 5, NF = 800;
  std::unique_ptr<FREQGRID> fg = std::make_unique<FREQGRID>();
  core::Array1<double> W{NFMAX}, R{NDMAX}, MU{NDMAX}, XHOUT{NFMAX};
  core::Array2<double> XH{NFMAX, NDMAX}, XJ2{NFMAX, NDMAX}, XJ{NFMAX, NDMAX};
  core::Array2<double> S{NDMAX, NFMAX}, CHI{NDMAX, NFMAX};
  core::Array1<int> IXSAMP{NSAMPMAX};
  double HSTAR = SIGMA_SB * std::pow(TEFF, 4) / (4.0 * std::numbers::pi);
  FluxField() {
    fg->NF = NF;
    for (int i = 1; i <= NF; ++i) fg->FREQ(i) = 100.0 * std::pow(3000.0, (i - 1.0) / (NF - 1.0));
    for (int i = 1; i <= NF; ++i) {
      const double lo = i > 1 ? fg->FREQ(i - 1) : fg->FREQ(1), hi = i < NF ? fg->FREQ(i + 1) : fg->FREQ(NF);
      W(i) = 0.5 * (hi - lo) * C_KAYSER;  // trapezoid weights in Hz
    }
    const double h = 6.62607015e-27, k = 1.380649e-16;
    for (int L = 1; L <= NTZ; ++L) {
      R(L) = 1.0 + 0.5 * (L - 1);
      MU(L) = std::sqrt(1.0 - 1.0 / (R(L) * R(L)));
      for (int i = 1; i <= NF; ++i) {
        const double nuHz = fg->FREQ(i) * C_KAYSER;
        const double B = 2.0 * h * nuHz * nuHz * nuHz / (C_KAYSER * C_KAYSER) / std::expm1(h * nuHz / (k * TEFF));
        XH(i, L) = HSTAR / (R(L) * R(L)) * B / (SIGMA_SB * std::pow(TEFF, 4) / std::numbers::pi);
        XJ2(i, L) = 2.0 * XH(i, L);
        S(L, i) = XJ2(i, L);
        CHI(L, i) = 1e-12;
      }
    }
  }
};

TEST(FluxChecks, converged_grey_model_conserves_flux_within_one_percent) {
  FluxField f;
  FluxTestInput in{f.NTZ, f.R, f.MU, 7e11, f.HSTAR, *f.fg, f.W, 0, f.IXSAMP};
  in.NT23 = 2;
  in.NIT = 3;
  in.LASTIT = 10;
  SweepField sf{f.XH, f.XJ2, f.XJ, f.XHOUT, f.S, f.CHI};
  FluxTestState st;
  core::OutputChannel out;
  FLUXTEST(in, sf, st, out);
  for (int L = 1; L <= f.NTZ; ++L) EXPECT_NEAR(st.LLCORE(L), 1.0, 0.01) << L;
  EXPECT_EQ(out.text(), "");  // pass 0, not final: no table
  EXPECT_FALSE(st.ICOUNT);
  // The last iteration of the last pass renormalises exactly and takes
  // the absolute value of negative flux.
  f.XH(10, 3) = -f.XH(10, 3);
  in.NITB = 2;
  in.NITC = 2;
  in.NIT = 11;
  in.LASTBP = true;
  FLUXTEST(in, sf, st, out);
  EXPECT_TRUE(st.ICOUNT);
  for (int L = 1; L <= f.NTZ; ++L) EXPECT_NEAR(st.LLCORE(L), 1.0, 1e-12) << L;
  EXPECT_GT(f.XH(10, 3), 0.0);
  const std::string text = out.text();
  EXPECT_NE(text.find("FLUXRATIOS:"), std::string::npos);
  EXPECT_NE(text.find("EMERGENT FLUX AND MEAN INTENSITY:"), std::string::npos);
  EXPECT_NE(text.find(" FLUXTEST:  0.02500 PERCENT OF THE XHC IS NEGATIVE"), std::string::npos);
  EXPECT_NE(text.find("ABSOLUTE VALUE IS TAKEN FOR LINEF"), std::string::npos);
}

// The band table of a blocking pass: below the sampling range (L-lw), from
// its first point NSFIRST through IXSAMP(KJCT1) (L-BW) and above (L-up). A
// field that puts fixed fractions of the nominal luminosity into the three
// bands at every radius reads back those fractions; a loss put into one band
// shows in that column only; and a spike on either side of each edge lands
// in the band the edge assigns it.
struct BandRow {
  double R = 0, LS = 0, LBW = 0, LLW = 0, LUP = 0;
};

std::vector<BandRow> band_rows(const std::string& text, int NTZ) {
  std::vector<BandRow> rows(NTZ + 1);
  const auto head = text.rfind("L-up/Lc");
  std::size_t at = text.find('\n', head);
  for (int L = 1; L <= NTZ; ++L) {
    at = text.find_first_not_of(" \n", at);
    int n = 0;
    BandRow r;
    if (std::sscanf(text.c_str() + at, "%d %lf %lf %lf %lf %lf", &n, &r.R, &r.LS, &r.LBW, &r.LLW, &r.LUP) != 6 || n != L)
      ADD_FAILURE() << "band row " << L << " unreadable";
    rows[L] = r;
    at = text.find('\n', at);
  }
  return rows;
}

TEST(FluxChecks, band_table_splits_the_luminosity_at_the_sampling_range) {
  FluxField f;
  constexpr int NSFIRST = 201, KJCT1 = 3, BAND_END = 500;
  f.IXSAMP(KJCT1) = BAND_END;
  const double frac[3] = {0.2, 0.7, 0.1};  // lw, BW, up
  auto band = [&](int IF) { return IF < NSFIRST ? 0 : IF <= BAND_END ? 1 : 2; };
  double wsum[3] = {0, 0, 0};
  for (int IF = 1; IF <= f.NF; ++IF) wsum[band(IF)] += f.W(IF);
  auto fill = [&]() {
    for (int L = 1; L <= f.NTZ; ++L)
      for (int IF = 1; IF <= f.NF; ++IF) f.XH(IF, L) = f.HSTAR / (f.R(L) * f.R(L)) * frac[band(IF)] / wsum[band(IF)];
  };
  FluxTestInput in{f.NTZ, f.R, f.MU, 7e11, f.HSTAR, *f.fg, f.W, NSFIRST, f.IXSAMP};
  in.KJCT1 = KJCT1;
  in.NT23 = 0;
  in.NITB = 3;
  in.NITC = 2;
  in.NIT = 11;
  in.LASTIT = 10;
  SweepField sf{f.XH, f.XJ2, f.XJ, f.XHOUT, f.S, f.CHI};
  auto table = [&]() {
    FluxTestState st;
    core::OutputChannel out;
    FLUXTEST(in, sf, st, out);
    return band_rows(out.text(), f.NTZ);
  };

  fill();
  const auto base = table();
  for (int L = 1; L <= f.NTZ; ++L) {
    EXPECT_NEAR(base[L].LLW, 0.2, 1e-5) << L;
    EXPECT_NEAR(base[L].LBW, 0.7, 1e-5) << L;
    EXPECT_NEAR(base[L].LUP, 0.1, 1e-5) << L;
    EXPECT_NEAR(base[L].LS, 1.0, 1e-5) << L;
  }

  // A tenth of the short-wavelength band absorbed outside the third point.
  for (int L = 4; L <= f.NTZ; ++L)
    for (int IF = NSFIRST; IF <= BAND_END; ++IF) f.XH(IF, L) *= 0.9;
  const auto lossy = table();
  for (int L = 1; L <= f.NTZ; ++L) {
    EXPECT_NEAR(lossy[L].LBW, L < 4 ? 0.7 : 0.63, 1e-5) << L;
    EXPECT_NEAR(lossy[L].LLW, 0.2, 1e-5) << L;
    EXPECT_NEAR(lossy[L].LUP, 0.1, 1e-5) << L;
    EXPECT_NEAR(lossy[L].LS, L < 4 ? 1.0 : 0.93, 1e-5) << L;
  }

  // Spikes of 0.05 of the nominal luminosity at the frequencies around the
  // two edges.
  const struct {
    int IF, band;
  } spikes[] = {{NSFIRST - 1, 0}, {NSFIRST, 1}, {BAND_END, 1}, {BAND_END + 1, 2}};
  for (const auto& c : spikes) {
    fill();
    for (int L = 1; L <= f.NTZ; ++L) f.XH(c.IF, L) += 0.05 * f.HSTAR / (f.R(L) * f.R(L)) / f.W(c.IF);
    const auto rows = table();
    for (int L = 1; L <= f.NTZ; ++L) {
      EXPECT_NEAR(rows[L].LLW, 0.2 + (c.band == 0 ? 0.05 : 0.0), 1e-5) << c.IF;
      EXPECT_NEAR(rows[L].LBW, 0.7 + (c.band == 1 ? 0.05 : 0.0), 1e-5) << c.IF;
      EXPECT_NEAR(rows[L].LUP, 0.1 + (c.band == 2 ? 0.05 : 0.0), 1e-5) << c.IF;
      EXPECT_NEAR(rows[L].LS, 1.05, 1e-5) << c.IF;
    }
  }
}

TEST(FluxChecks, mean_opacities_of_a_grey_opacity_equal_it) {
  FluxField f;
  MeanOpacitySums sums;
  core::Array1<double> KAPC(NDMAX), OPAES(NDMAX), DBDT(NDMAX);
  for (int L = 1; L <= f.NTZ; ++L) {
    KAPC(L) = 3e-10 * L;
    OPAES(L) = 1e-10;
  }
  for (int i = 1; i <= f.NF; ++i) {
    for (int L = 1; L <= f.NTZ; ++L) DBDT(L) = f.W(i) * f.XH(i, L) * (1.0 + 0.1 * L);
    FLUXMEAN(f.W(i), i, f.NTZ, f.XH, KAPC, OPAES, DBDT, sums);
  }
  auto sampopa = std::make_unique<SAMPOPA>();
  OPAFLUX(f.NTZ, OPAES, sums, *sampopa);
  for (int L = 1; L <= f.NTZ; ++L) {
    EXPECT_NEAR(sampopa->OPAFLUX3(L) / KAPC(L), 1.0, 1e-12);
    EXPECT_NEAR(sampopa->OPAFLUX2(L) / (KAPC(L) + OPAES(L)), 1.0, 1e-12);
    EXPECT_NEAR(sampopa->OPAROSH(L) / (KAPC(L) + OPAES(L)), 1.0, 1e-12);
  }
}

}  // namespace
