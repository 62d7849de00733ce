// \brief The continuum transfer over the program's state: a sweep of the last
// iteration of a phase prints the continuum report, one line per frequency,
// and leaves the luminosity of the flux check with the set-up; dynamic
// blocking and the line force stop without what the formal solution has to
// give them.
#include "nlterun/control/continuum_transfer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nlterun/transfer/sweep_fixture.hpp"
#include "rates_that_must_not_be_called.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;

// A new temperature makes the sweep renew the LTE start ionisation; the rig
// has no elements to ionise.
struct NoElements : testsupport::RatesThatMustNotBeCalled {
  void PARTY(const core::Array1<double>&, core::Array3<double>&, bool) override {}
  void EQUION(int, core::Array1<double>&, core::Array1<double>&, StartIonisation&, core::Array1<int>&,
              bool) override {}
};

// The LTE balance as the start ionisation calls it: it writes its own
// electron density, here 1.2 per hydrogen nucleus, into the array it is
// given, and counts its calls.
struct LteElectrons : NoElements {
  int calls = 0;
  void EQUION(int L, core::Array1<double>&, core::Array1<double>& NE, StartIonisation&, core::Array1<int>&,
              bool) override {
    ++calls;
    NE(L) = 1.2;
  }
};

struct StateRig {
  sweeptest::Envelope env = sweeptest::thick_lte();
  std::unique_ptr<State> s = std::make_unique<State>();
  LteElectrons rates;
  core::OutputChannel out;
  NlteContinuumTransfer transfer{transfer_blocks(*s), rates, out};

  StateRig() {
    sweeptest::fill(env, {s->opt, s->setup.starcon, s->setup.depcon, s->setup.starpar, s->setup.depthstr,
                          s->atoms.ioncat, s->atoms.basicdat, s->grid.slots, s->grid.ff, s->rates.alisel});
    s->run.T = s->opt.tdepth.T;  // the run starts from the envelope's temperatures
    s->atoms.fluxtab = gridtest::shipped_flux_wavelengths();
    // The shipped table ends at 0.01 cm, exactly on the grid's fixed point of
    // 100 Kayser, where the photospheric intensity has no table interval;
    // the fixture's table reaches a little further.
    s->atoms.fluxtab.WAVEKUR(atomic::NFLUXW) = 0.0125;
    // The photosphere below radiates as a black body of the innermost
    // temperature: Eddington flux per unit wavelength, B_lambda/4.
    for (int i = 1; i <= atomic::NFLUXW; ++i) {
      const double wl = s->atoms.fluxtab.WAVEKUR(i);
      if (wl > 0.0)
        s->atoms.fluxtab.FLUXKUR1(i) = 0.25 * EDDPLA(wl, env.T[0]) * gridtest::C / (wl * wl);
    }
    s->model.RSTAR = sweeptest::RSTAR;
    s->iter.phase.NSLOT = {1, 1};
    s->iter.phase.CONVEL = {"H ", "H "};
  }

  // The first sweep of the first phase, with ITLIMIT = 1: the last of the
  // phase.
  void first_sweep() {
    int LASTIT = 0;
    bool CONVOK = false, TCONV = false, ICOUNT = false, LASTBP = false, SETSW = false;
    const Switches EXSW{};
    transfer.CONTTH(Sweep{1, 1, 1, LASTIT, CONVOK, TCONV, ICOUNT, LASTBP, SETSW, EXSW});
  }
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(NlteContinuumTransfer, last_sweep_of_a_phase_prints_the_report_and_keeps_the_luminosity) {
  StateRig r;
  State& s = *r.s;
  r.first_sweep();
  const std::string text = r.out.text();
  const int NF = s.grid.freqgrid.NF;
  ASSERT_GT(NF, 200);
  EXPECT_EQ(count(text, "CONTINUUM  NITC= 1 NIT= 1"), 1u) << text.substr(0, 2000);
  // The report lines of the frequencies follow in frequency order from the
  // first: a frequency number in the first four columns.
  std::vector<int> shown;
  std::istringstream lines(text.substr(text.find("CONTINUUM  NITC=")));
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 5 && (line[4] == ' ' || line[4] == '*') && line.find_first_not_of(' ') < 4 &&
        line.substr(0, 4).find_first_not_of(" 0123456789") == std::string::npos)
      shown.push_back(std::stoi(line.substr(0, 4)));
  ASSERT_GT(shown.size(), 10u);
  EXPECT_EQ(shown.front(), 1);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) &&
              std::adjacent_find(shown.begin(), shown.end()) == shown.end());
  EXPECT_LE(shown.back(), NF);
  ASSERT_NE(r.transfer.reference_depth(), nullptr);
  // The luminosity of the flux check lands with the set-up, for the
  // temperature correction and the ionisation report.
  for (int L = 1; L <= s.opt.depthctl.NTZ; ++L) EXPECT_GT(s.setup.starcon.LLCORE(L), 0.0) << L;
  EXPECT_NE(r.transfer.TAUSCL(), 15.0);
  // The radii are back in cm.
  EXPECT_DOUBLE_EQ(s.setup.depthstr.RG(1), sweeptest::RSTAR * r.env.r[0]);
}

// The Hopf law of a star is steered by the flux at tau 2/3 (q(infinity) by
// twice its deviation); only a supernova's envelope, above 500 solar radii,
// by the flux at tau 5 (by half of it). The sweep works with the radius in
// cm; the choice is made with the star's radius as read, in solar radii.
TEST(NlteContinuumTransfer, hopf_law_is_steered_at_the_depths_chosen_by_the_radius_in_solar_radii) {
  const struct {
    double RSTAR_RSUN;
    bool star;
  } cases[] = {{10.0, true}, {600.0, false}};
  for (const auto& c : cases) {
    StateRig r;
    State& s = *r.s;
    s.setup.starpar.RSTAR = c.RSTAR_RSUN;
    s.opt.modopt.OPTLB3 = true;  // the Hopf law (ITEMP 1)
    s.run.flags.TCCALL = true;
    s.run.hopf.QINFH = 0.7104;
    s.run.hopf.Q0H = 0.5774;
    s.run.hopf.GAMH = 2.5;
    s.opt.blksamp.QINF0 = 2.0;  // bounds 0.8..4 leave the step free
    s.run.flags.NITB = 6;     // a pass whose first active call updates
    r.first_sweep();
    const RosselandScale& scale = r.transfer.sweep().rosseland();
    const double LL = s.setup.starcon.LLCORE(c.star ? scale.NT23 : scale.NT50);
    const double DA = 1.0 / LL - 1.0;
    ASSERT_GT(DA, 0.01) << c.RSTAR_RSUN;  // the envelope is below its luminosity: q(infinity) rises
    const double DQ = c.star ? 2.0 * DA : 0.5 * DA;
    EXPECT_DOUBLE_EQ(s.run.hopf.QINFH, (1.0 + DQ) * 0.7104) << c.RSTAR_RSUN;
    EXPECT_NE(r.out.text().find("UPDATE OF HOPF-PARAM.  1-QINF: QINF="), std::string::npos);
  }
}

TEST(NlteContinuumTransfer, dynamic_blocking_and_line_force_stop_without_the_formal_solution) {
  StateRig r;
  r.s->blocking.dynamic.NFBL = 10;
  r.s->iter.work.obtain_continuum_and_transfer(5);
  LineForce f;
  bool ICOUNT = false;
  const struct {
    const char* what;
    std::function<void()> call;
    const char* stop;
  } cases[] = {
      {"dynamic blocking", [&] { r.transfer.start_dynamic_blocking(); }, "BLOCKFACT: NO BLOCKING GRID"},
      {"line force on the blocking grid", [&] { r.transfer.LINEF(f, ICOUNT); }, "LINEF: NO BLOCKING GRID"},
  };
  for (const auto& c : cases) EXPECT_EQ(testsupport::stop_text(c.call), c.stop) << c.what;
}

}  // namespace

namespace {

// A temperature correction renews the LTE start ionisation for the new
// temperatures, but the electron densities of the NLTE solution stay: the
// LTE balance's own would replace them after every correction, and the
// iteration could never settle. A correction that leaves T where it was
// (the thermal balance without heating or cooling rates keeps T) renews
// nothing.
TEST(NlteContinuumTransfer, a_temperature_correction_keeps_the_nlte_electron_densities) {
  for (const bool balance : {false, true}) {
    StateRig r;
    State& s = *r.s;
    s.opt.modopt.OPTLB3 = true;
    s.run.flags.TCCALL = true;
    s.run.hopf.QINFH = 0.7104;
    s.run.hopf.Q0H = 0.5774;
    s.run.hopf.GAMH = 2.5;
    s.opt.modopt.ITEMP = balance ? 3 : 1;  // the thermal balance or the Hopf law
    const int NTZ = s.opt.depthctl.NTZ;
    for (int L = 1; L <= NTZ; ++L) s.setup.depthstr.EDENH(L) = 1.1;
    const core::Array1<double> T0 = s.run.T;
    r.first_sweep();
    EXPECT_TRUE(s.run.flags.TCHANGED);
    bool moved = false;
    for (int L = 1; L <= NTZ; ++L) moved = moved || s.run.T(L) != T0(L);
    EXPECT_EQ(moved, !balance);
    EXPECT_EQ(r.rates.calls, balance ? 0 : NTZ) << balance;
    for (int L = 1; L <= NTZ; ++L) EXPECT_EQ(s.setup.depthstr.EDENH(L), 1.1) << L << " " << balance;
  }
}

}  // namespace
