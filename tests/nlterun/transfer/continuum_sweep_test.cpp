// \brief The continuum sweep of one iteration on small hydrogen envelopes
// against what the physics fixes: J = B deep inside a thick LTE envelope,
// constant r^2 H and constant luminosity in a purely scattering one, and
// the same listing and fields on one thread and on several.
#include "nlterun/transfer/continuum_sweep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal.hpp"
#include "numerics/blas_threads.hpp"
#include "core/parallel.hpp"
#include "support/scratch_dir.hpp"
#include "sweep_fixture.hpp"

namespace {

using namespace nlte;
using namespace sweeptest;

// Every block a sweep reads, for one envelope, and the sweep itself.
struct SweepRig : SweepState {
  Envelope env;
  core::OutputChannel out;
  std::vector<int> reported;  // frequencies whose report line was asked for
  std::vector<bool> window;   // their supernova blocking-window flags

  explicit SweepRig(Envelope e) : env(std::move(e)) {
    fill(env, {*opt, *sc, *dc, sp, *depth, *ioncat, *basic, grid->slots, grid->ff, rates->alisel});
    run_state.T = opt->tdepth.T;  // the run starts from the envelope's temperatures
  }

  int NTZ() const { return opt->depthctl.NTZ; }

  void run(int NIT = 1, int NITB = 0) {
    flags.NITB = NITB;
    static const atomic::FLUXTAB flux = gridtest::shipped_flux_wavelengths();
    SweepReports reports;
    reports.frequency = [&](const FrequencyReport& f, core::OutputChannel&) {
      reported.push_back(f.K);
      window.push_back(f.SNWIN);
    };
    sweep_once(NIT, flux, {RSTAR, 13.6 * 8065.54, {1, 1}, env.T[0]}, reports, out);
  }
};

// A sweep of the envelope on `threads` threads, the rig first changed by
// `change`: its stop text ("(no stop)" without one) and its listing.
std::pair<std::string, std::string> sweep_stop_and_listing(const Envelope& e, int threads,
                                                           void (*change)(SweepRig&) = nullptr) {
  const int before = core::set_parallel_threads(threads);
  auto s = std::make_unique<SweepRig>(e);
  if (change) change(*s);
  std::string stop = "(no stop)";
  try {
    s->run();
  } catch (const core::Stop& x) {
    stop = x.stop_text();
  }
  core::set_parallel_threads(before);
  return {stop, s->out.text()};
}

TEST(ContinuumSweep, thick_lte_envelope_has_J_equal_B_at_depth) {
  SweepRig s(thick_lte());
  s.run();
  const FREQGRID& fg = s.grid->freqgrid;
  ASSERT_GT(fg.NF, 200);
  int tested = 0;
  for (int K = 1; K <= fg.NF; ++K)
    for (int L = 1; L <= s.NTZ(); ++L) {
      if (fg.TAUCONT(K, L) < 100.0) continue;
      const double B = gridtest::planck(fg.FREQ(K), gridtest::C2 * fg.FREQ(K) / s.env.T[L - 1]);
      ASSERT_NEAR(s.grid->radfld.XJ2(K, L) / B, 1.0, 1e-3) << "K=" << K << " L=" << L << " tau=" << fg.TAUCONT(K, L);
      ++tested;
    }
  EXPECT_GT(tested, fg.NF);
}

TEST(ContinuumSweep, grey_scattering_shell_conserves_r2_H_and_the_luminosity) {
  SweepRig s(scattering_shell());
  s.run();
  const FREQGRID& fg = s.grid->freqgrid;
  const RADFLD& rf = s.grid->radfld;
  ASSERT_GT(fg.NF, 200);
  // The shell is thick in electron scattering, thin in absorption.
  ASSERT_GT(fg.TAUCONT(fg.NF / 2, 1), 1.0);
  const ContinuumOpacity& opa = s.sweep->opacity();
  int tested = 0;
  for (int K = 1; K <= fg.NF; ++K) {
    // Only where the absorption optical depth of the shell is negligible.
    double eps = 0.0;
    for (int L = 1; L <= s.NTZ(); ++L) eps = std::max(eps, 1.0 - opa.SCAF(L, K));
    if (eps * fg.TAUCONT(K, 1) > 1e-4) continue;
    const double core = rf.XH(K, 1);
    ++tested;
    for (int L = 2; L <= s.NTZ(); ++L) {
      const double r = s.env.r[L - 1];
      ASSERT_NEAR(r * r * rf.XH(K, L) / core, 1.0, 1e-2) << "K=" << K << " L=" << L;
    }
  }
  EXPECT_GT(tested, fg.NF / 2);
  // The flux check's luminosity over the nominal one is the same at every radius.
  const auto& LL = s.sweep->flux().LLCORE;
  ASSERT_GT(LL(1), 0.0);
  for (int L = 2; L <= s.NTZ(); ++L) EXPECT_NEAR(LL(L) / LL(1), 1.0, 1e-2) << L;
  for (int L = 1; L <= s.NTZ(); ++L) EXPECT_EQ(s.sc->LLCORE(L), LL(L));
}

TEST(ContinuumSweep, one_thread_and_four_give_the_same_listing_and_fields) {
  // BLAS on the calling thread, as the program runs it: a call outside the
  // parallel loop would otherwise take threads of its own on one loop thread.
  numerics::use_one_blas_thread();
  auto sweep_on = [](int threads) {
    const int before = core::set_parallel_threads(threads);
    auto s = std::make_unique<SweepRig>(thick_lte());
    s->run();
    s->run(2);
    core::set_parallel_threads(before);
    return s;
  };
  const auto a = sweep_on(1), b = sweep_on(4);
  const int NF = a->grid->freqgrid.NF;
  ASSERT_EQ(NF, b->grid->freqgrid.NF);
  EXPECT_EQ(a->out.text(), b->out.text());
  EXPECT_EQ(a->reported, b->reported);
  const auto same = [](const core::Array2<double>& x, const core::Array2<double>& y, int n1, int n2) {
    for (int j = 1; j <= n2; ++j)
      for (int i = 1; i <= n1; ++i)
        if (std::memcmp(&x(i, j), &y(i, j), sizeof(double)) != 0) return false;
    return true;
  };
  const RADFLD &ra = a->grid->radfld, &rb = b->grid->radfld;
  const int NTZ = a->NTZ();
  EXPECT_TRUE(same(ra.XJ, rb.XJ, NF, NTZ));
  EXPECT_TRUE(same(ra.XJ2, rb.XJ2, NF, NTZ));
  EXPECT_TRUE(same(ra.XH, rb.XH, NF, NTZ));
  EXPECT_TRUE(same(a->grid->freqgrid.TAUCONT, b->grid->freqgrid.TAUCONT, NF, NTZ));
  EXPECT_TRUE(same(a->sweep->SFNS(), b->sweep->SFNS(), NTZ, NF));
  EXPECT_EQ(ra.KFIRST, rb.KFIRST);
  EXPECT_EQ(ra.KFIRST, 1);
  for (int L = 1; L <= NTZ; ++L) EXPECT_EQ(a->sweep->flux().LLCORE(L), b->sweep->flux().LLCORE(L));
  EXPECT_EQ(a->FLUXCORR, b->FLUXCORR);
  EXPECT_EQ(a->sweep->TAUSCL(), b->sweep->TAUSCL());
}

TEST(ContinuumSweep, a_stop_inside_the_sweep_leaves_the_same_listing_on_one_thread_and_four) {
  // Cooled to 0.6 TEFF outside, the envelope's emission at the grid's
  // 5 Angstrom end underflows, and carrying it onto the integration points
  // stops the sweep part of the way through the frequencies.
  Envelope cool = thick_lte();
  for (std::size_t L = 0; L < cool.T.size(); ++L) cool.T[L] = std::min(cool.T[L], TEFF * (1.3 - 0.7 * L / 20.0));
  numerics::use_one_blas_thread();
  const auto a = sweep_stop_and_listing(cool, 1), b = sweep_stop_and_listing(cool, 4);
  EXPECT_EQ(a.first, "INTGRID: NON-POSITIVE VALUE TO INTERPOLATE");
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.second, b.second);
  // The frequencies before the stop have their listing: the switch to the
  // diffusion approximation at the inner boundary comes early in the grid.
  EXPECT_NE(a.second.find("DIFFUSION APPROXIMATION IS USED!"), std::string::npos) << a.second;
}

TEST(ContinuumSweep, a_stop_at_the_outer_radiation_temperature_comes_after_the_frequencys_listing) {
  // Without dilution at the outermost point the outer radiation
  // temperature has no value. It is worked out beside each frequency's
  // transfer, yet its stop must come where the ordered walk reaches it: at
  // the first frequency, after that frequency's listing, with nothing of a
  // later frequency listed, and the same on one thread and on four.
  numerics::use_one_blas_thread();
  const auto undiluted = [](SweepRig& s) { s.depth->WDIL(s.NTZ()) = 0.0; };
  const Envelope env = thick_lte();
  const auto a = sweep_stop_and_listing(env, 1, undiluted), b = sweep_stop_and_listing(env, 4, undiluted);
  EXPECT_EQ(a.first, "RADVAL: NO RADIATION TEMPERATURE AT THE OUTER BOUNDARY");
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.second, b.second);
  // The sweep that runs through lists the same up to the stop, and later
  // the switch of the inner boundary to the diffusion approximation at the
  // grid's Lyman limit, which the stopped one never reaches.
  const auto whole = sweep_stop_and_listing(env, 4);
  EXPECT_EQ(whole.first, "(no stop)");
  EXPECT_EQ(whole.second.substr(0, a.second.size()), a.second);
  EXPECT_NE(whole.second.find("DIFFUSION APPROXIMATION IS USED!"), std::string::npos);
  EXPECT_EQ(a.second.find("DIFFUSION APPROXIMATION IS USED!"), std::string::npos);
}

TEST(ContinuumSweep, report_lines_follow_the_frequencies_in_the_passes_that_print) {
  // Pass 0 prints every frequency in order; a middle blocking pass none.
  const struct {
    int NITB;
    bool all;
  } cases[] = {{0, true}, {3, false}};
  for (const auto& c : cases) {
    SweepRig s(thick_lte());
    s.run(1, c.NITB);
    const int NF = s.grid->freqgrid.NF;
    if (c.all) {
      ASSERT_EQ(static_cast<int>(s.reported.size()), NF);
      for (int K = 1; K <= NF; ++K) EXPECT_EQ(s.reported[static_cast<std::size_t>(K - 1)], K);
    } else {
      EXPECT_TRUE(s.reported.empty()) << c.NITB;
    }
  }
}

// The blocked extinction at the innermost point CHIC(1, K) of every
// frequency against the threshold TAUSCL, as the three supernova modes use
// it: IBSN 1 has no window, IBSN 3 marks every frequency below the
// threshold, IBSN 2 keeps one window per sweep, from the first frequency at
// or below the threshold to the first one after it at or above it.
std::vector<bool> expected_window(int IBSN, const nlte::ContinuumOpacity& opa, int NF, double TAUSCL) {
  std::vector<bool> w(static_cast<std::size_t>(NF), false);
  bool open = false, opened = false;
  for (int K = 1; K <= NF; ++K) {
    const double chi = opa.CHIC(1, K);
    if (IBSN == 3) {
      w[static_cast<std::size_t>(K - 1)] = chi < TAUSCL;
    } else if (IBSN == 2) {
      if (!opened && chi <= TAUSCL) open = opened = true;
      else if (open && chi >= TAUSCL) open = false;
      w[static_cast<std::size_t>(K - 1)] = open;
    }
  }
  return w;
}

TEST(ContinuumSweep, supernova_mode_keeps_absorption_over_scattering_at_the_core_for_the_formal_solution) {
  // Per frequency of the sweep the true absorption over the electron
  // scattering at the innermost point; outside supernova mode nothing.
  for (const bool OPTSN : {false, true}) {
    SweepRig s(thick_lte());
    s.opt->modopt.OPTSN = OPTSN;
    s.run(1);
    const int NF = s.grid->freqgrid.NF;
    ASSERT_GT(NF, 10);
    const double OPAES = s.grid->depthgrid.OPAES(1);
    ASSERT_GT(OPAES, 0.0);
    for (int K = 1; K <= NF; ++K) {
      const double want = OPTSN ? s.sweep->opacity().KAPC(1, K) / OPAES : 0.0;
      EXPECT_EQ(s.grid->OPRATIO(K), want) << K;
      if (OPTSN) {
        EXPECT_GT(s.grid->OPRATIO(K), 0.0) << K;
      }
    }
  }
}

TEST(ContinuumSweep, supernova_blocking_window_follows_the_innermost_opacity_in_every_mode) {
  // Two set-up sweeps put the threshold TAUSCL = SOPASN x TAUROS(1) at the
  // median of CHIC(1, K), so that the window is neither empty nor the whole
  // grid; the third sweep runs in the mode under test.
  for (const int IBSN : {1, 2, 3}) {
    SweepRig s(thick_lte());
    s.opt->modopt.IBSN = 1;
    s.run(1);
    const int NF = s.grid->freqgrid.NF;
    std::vector<double> chi;
    for (int K = 1; K <= NF; ++K) chi.push_back(s.sweep->opacity().CHIC(1, K));
    std::nth_element(chi.begin(), chi.begin() + NF / 2, chi.end());
    s.opt->modopt.SOPASN = chi[static_cast<std::size_t>(NF / 2)] / s.sweep->TAUSCL();
    s.run(2);
    const double TAUSCL = s.sweep->TAUSCL();
    s.opt->modopt.IBSN = IBSN;
    s.reported.clear();
    s.window.clear();
    s.out.clear();
    const int NITB = s.opt->modopt.ITBLOCK;  // a pass that reports every frequency
    s.run(3, NITB);
    ASSERT_EQ(static_cast<int>(s.window.size()), NF) << IBSN;
    const auto want = expected_window(IBSN, s.sweep->opacity(), NF, TAUSCL);
    int inside = 0, first = 0;
    for (int K = 1; K <= NF; ++K) {
      EXPECT_EQ(s.window[static_cast<std::size_t>(K - 1)], want[static_cast<std::size_t>(K - 1)])
          << "IBSN=" << IBSN << " K=" << K << " CHIC(1)=" << s.sweep->opacity().CHIC(1, K) << " TAUSCL=" << TAUSCL;
      if (want[static_cast<std::size_t>(K - 1)]) {
        ++inside;
        if (first == 0) first = K;
      }
    }
    if (IBSN == 1) {
      EXPECT_EQ(inside, 0);
    } else {
      EXPECT_GT(inside, 0) << IBSN;
      EXPECT_LT(inside, NF) << IBSN;
    }
    // CONTROLIB names the wavelength (Angstrom) where its window opens.
    const bool named = s.out.text().find("SNWAV1=") != std::string::npos;
    EXPECT_EQ(named, IBSN == 2) << s.out.text().substr(0, 2000);
    if (IBSN == 2) {
      const std::string line = s.out.text().substr(s.out.text().find("SNWAV1="));
      EXPECT_NEAR(std::stod(line.substr(7)) / (1e8 / s.grid->freqgrid.FREQ(first)), 1.0, 1e-9) << line;
    }
    // The next threshold is SOPASN times the new innermost Rosseland depth,
    // and OPASNR SOPASN times the innermost Rosseland mean opacity.
    EXPECT_DOUBLE_EQ(s.sweep->TAUSCL(), s.opt->modopt.SOPASN * s.grid->sampopa.TAUROS(1));
    EXPECT_GT(s.sweep->OPASNR(), 0.0);
    EXPECT_TRUE(std::isfinite(s.sweep->OPASNR()));
  }
}

TEST(ContinuumSweep, supernova_opacity_file_gives_the_rosseland_scale_of_the_window) {
  // "OPACITY.DAT" of a supernova sweep: per frequency the wavelength, the
  // extinction at the innermost point and OPASNR, SOPASN times the
  // innermost Rosseland mean opacity of the sweep before (not the window's
  // threshold TAUSCL, SOPASN times the Rosseland depth).
  SweepRig s(thick_lte());
  s.opt->modopt.OPTSN = true;
  s.opt->modopt.SOPASN = 2.0;
  s.run(1);
  const double OPASNR = s.sweep->OPASNR();
  ASSERT_GT(OPASNR, 0.0);
  ASSERT_GT(std::fabs(s.sweep->TAUSCL() / OPASNR - 1.0), 1e-3);
  testsupport::ScratchDir dir("opacity-dat");
  nlte::files::ResultFiles files(nlte::files::RunFolder{dir.path()}, true);
  // The iteration after the last one of phase 2 writes the files.
  s.units = &files;
  s.NITC = 2;
  s.LASTIT = 1;
  s.run(2, s.opt->modopt.ITBLOCK);
  std::ifstream in(dir / "OPACITY.DAT");
  int NTZ = 0, NF = 0;
  in >> NTZ >> NF;
  ASSERT_EQ(NTZ, s.NTZ());
  ASSERT_EQ(NF, s.grid->freqgrid.NF);
  for (int K = 1; K <= NF; ++K) {
    double wl = 0.0, chi = 0.0, opasnr = 0.0;
    ASSERT_TRUE(in >> wl >> chi >> opasnr) << K;
    EXPECT_NEAR(wl * s.grid->freqgrid.FREQ(K) * 1e-8, 1.0, 1e-12) << K;
    EXPECT_NEAR(chi / s.sweep->opacity().CHIC(1, K), 1.0, 1e-12) << K;
    EXPECT_NEAR(opasnr / OPASNR, 1.0, 1e-12) << K;
  }
}

TEST(ContinuumSweep, first_supernova_sweep_runs_without_a_rosseland_mean_of_an_earlier_one) {
  // The first sweep has TAUSCL = 15 and no Rosseland mean yet (OPASNR = 0):
  // window frequencies then count with their own opacity in the Rosseland
  // sum, and the sweep ends with finite scales.
  for (const int IBSN : {2, 3}) {
    SweepRig s(thick_lte());
    s.opt->modopt.IBSN = IBSN;
    s.opt->modopt.SOPASN = 1.0;
    s.run(1);
    EXPECT_TRUE(std::isfinite(s.grid->sampopa.TAUROS(1))) << IBSN;
    EXPECT_GT(s.sweep->TAUSCL(), 0.0) << IBSN;
    EXPECT_TRUE(std::isfinite(s.sweep->TAUSCL())) << IBSN;
  }
}

}  // namespace
