// \brief The standard input: defaults, the values derived from the star and
// from other options, the consistency stops and the echo.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fortio/text_input.hpp"
#include "nlterun/input/standard_input.hpp"
#include "support/model_run.hpp"
#include "support/stops.hpp"

namespace {

using namespace nlte;
using testsupport::stop_text;

struct Read {
  Options opt;
  STARCON sc;
  STARPAR sp;
  StarInput star;
  std::string listing;
};

// The standard input with `star` as its second line and `groups` placed
// into the six groups (BASICPARAM, ENHIBLOCK, ENHINPS, ENHINEB, ENHISPE,
// MODPARAM).
std::string input(const std::string& star, const std::array<std::string, 6>& g = {}) {
  return "T\n" + star + "\n&BASICPARAM " + g[0] + " /\n&ENHIBLOCK " + g[1] + " /\n&ENHINPS " + g[2] +
         " /\n&ENHINEB " + g[3] + " /\n&ENHISPE " + g[4] + " /\n&MODPARAM " + g[5] + " /\n";
}

Read read(const std::string& text) {
  Read r;
  auto in = fortio::TextInput::from_string(text, "INP3");
  core::OutputChannel out;
  r.star = read_standard_input(in, std::nullopt, r.opt, r.sc, r.sp, out);
  r.listing = out.text();
  return r;
}

TEST(NlteStandardInput, defaults_follow_the_star) {
  const Read r = read(input("40000. 3.6 10."));
  EXPECT_EQ(r.opt.dirpar.ABDIR, "./");
  EXPECT_EQ(r.sc.TEFF, 40000.0);
  EXPECT_EQ(r.sp.LOGG, 3.6);
  EXPECT_EQ(r.star.RSTAR, 10.0);
  EXPECT_FALSE(r.opt.modopt.OPTSN);
  EXPECT_EQ(r.opt.blksamp.WAVBLUE, 192.24);
  EXPECT_EQ(r.opt.blksamp.WAVRED, 1262.11);
  EXPECT_EQ(r.opt.modopt.ITBLOCK, 25);
  EXPECT_TRUE(r.opt.optsel.OPTSELF);
  EXPECT_FALSE(r.opt.shockpar.OSHOCK2);  // no shock, so no detailed shock emission
  EXPECT_FALSE(r.opt.optsel.OAUGER);
  // Without ITEMP = 1 and OPTHOPF the Hopf parameters are chosen later.
  EXPECT_EQ(r.opt.modopt.QINFH, 0.0);
  // NFLUXM = 0: no windows.
  EXPECT_EQ(r.opt.nltectl.WAV3, 0.0);
  EXPECT_EQ(r.opt.tdepth.ICALC(9), 16);
  EXPECT_EQ(r.listing.rfind("\n=============================\nNLTE RADIATION TRANSFER MODEL\n", 0), 0u);
}

TEST(NlteStandardInput, sampling_window_by_effective_temperature) {
  const struct {
    double TEFF, blue, red;
  } cases[] = {{30000.0, 227.84, 1599.0},  {37000.0, 227.84, 1599.0},  {37000.5, 192.24, 1262.11},
               {43000.0, 192.24, 1262.11}, {50000.0, 160.03, 1000.24}, {70000.0, 108.85, 1000.24},
               {80000.0, 89.77, 1000.24}};
  for (const auto& c : cases) {
    const auto w = default_window(c.TEFF);
    EXPECT_EQ(w.WAVBLUE, c.blue) << c.TEFF;
    EXPECT_EQ(w.WAVRED, c.red) << c.TEFF;
  }
}

TEST(NlteStandardInput, supernova_mode_above_five_hundred_solar_radii) {
  const Read hot = read(input("40000. 3.6 500."));
  EXPECT_FALSE(hot.opt.modopt.OPTSN);
  const Read sn = read(input("12000. 20. 500.001", {"", "", "", "", "", "IBSN=2"}));
  EXPECT_TRUE(sn.opt.modopt.OPTSN);
  EXPECT_EQ(sn.sp.LOGG, 0.001);
  EXPECT_EQ(sn.star.EPOCH, 20.0);
  EXPECT_EQ(sn.opt.dirpar.NCORE, 10);
  EXPECT_TRUE(sn.opt.modopt.OPT6);
  EXPECT_TRUE(sn.opt.modopt.OPTABU);
  EXPECT_EQ(sn.opt.modopt.IBSN, 2);
  // A hot star keeps no supernova boundary option.
  EXPECT_EQ(read(input("40000. 3.6 10.", {"", "", "", "", "", "IBSN=2"})).opt.modopt.IBSN, 0);
}

TEST(NlteStandardInput, options_derived_from_other_options) {
  // Without line blocking the pass counts are 0, so the ITBMIN test passes.
  const Read nolb = read(input("40000. 3.6 10.", {"OPTLB2=F", "ITBLOCK=5"}));
  EXPECT_EQ(nolb.opt.modopt.ITBLOCK, 0);
  EXPECT_EQ(nolb.opt.modopt.ITBMIN, 0);
  EXPECT_FALSE(nolb.opt.blkpar.OPTSPEC);
  EXPECT_FALSE(nolb.opt.blkpar.OPTBADD);
  // The line force without line blocking is a valid choice: it takes the
  // flux of the continuum transfer.
  const Read fm = read(input("40000. 3.6 10.", {"OPTFM=T OPTLB2=F"}));
  EXPECT_TRUE(fm.opt.modopt.OPTFM);
  EXPECT_EQ(fm.opt.modopt.ITBLOCK, 0);
  // A restart has no shock.
  const Read nop = read(input("40000. 3.6 10.", {"OPTNOP=T OSHOCK=T"}));
  EXPECT_FALSE(nop.opt.shockpar.OSHOCK);
  EXPECT_FALSE(nop.opt.shockpar.OSHOCK2);
  // The third shock zone takes the second's values before the second is defaulted.
  const Read z = read(input("40000. 3.6 10.", {"", "", "VMINM=2.0 TMINSH=0.5"}));
  EXPECT_EQ(z.opt.shockpar.VMINLM, 0.0);
  EXPECT_EQ(z.opt.shockpar.TMINLM, 0.0);
  EXPECT_EQ(z.opt.shockpar.VMINSM, 2.0);
  EXPECT_EQ(z.opt.shockpar.TMINSM, 0.5);
  // Radiation temperatures of the flux check are given as fractions of TEFF.
  const Read f = read(input("40000. 3.6 10.", {"NFLUXM=1"}));
  EXPECT_DOUBLE_EQ(f.opt.nltectl.TRM2, 0.86 * 40000.0);
  // Hopf parameters as given only with ITEMP = 1 and OPTHOPF.
  const Read h = read(input("40000. 3.6 10.", {"OPTHOPF=T", "", "", "", "QINFH=0.9"}));
  EXPECT_EQ(h.opt.modopt.QINFH, 0.9);
  // Seven depth points start from the fixed fractions of TEFF.
  const Read seven = read(input("40000. 3.6 10.", {"NTZ=7"}));
  EXPECT_DOUBLE_EQ(seven.opt.tdepth.T(1), 0.85 * 40000.0);
  EXPECT_DOUBLE_EQ(seven.opt.tdepth.T(7), 0.30 * 40000.0);
  // A nebula of inner radius 1 pc.
  const Read neb = read(input("40000. 3.6 10.", {"OPTNEB=T", "", "", "RNEB=1."}));
  EXPECT_NEAR(neb.star.RSTAR, 3.085678e18 / 6.96e10, 1e-6);
  EXPECT_NEAR(neb.opt.blkpar.RATNEB, 10.0 * 6.96e10 / 3.085678e18, 1e-22);
  // ITEMP = 5 passes when OPTLB3 is off (it becomes 0 first); 3 passes anyway.
  EXPECT_EQ(read(input("40000. 3.6 10.", {"OPTLB3=F ITEMP=5"})).opt.modopt.ITEMP, 0);
  EXPECT_EQ(read(input("40000. 3.6 10.", {"ITEMP=3"})).opt.modopt.ITEMP, 3);
}

TEST(NlteStandardInput, window_moves_by_whole_sampling_steps) {
  Read r = read(input("40000. 3.6 10.", {"", "DLAM=1."}));
  shift_sampling_window(r.opt.nltectl, r.opt.blksamp);
  const double step = (1262.11 - 192.24) / 1000.0;
  EXPECT_NEAR(r.opt.blksamp.WAVBLUE, 192.24 + step, 1e-12);
  EXPECT_NEAR(r.opt.blksamp.WAVRED, 1262.11 + step, 1e-12);
  EXPECT_NEAR(r.opt.nltectl.DLAM, step, 1e-15);
}

TEST(NlteStandardInput, stops_on_bad_input_and_contradictory_options) {
  const struct {
    std::string text, stop;
  } cases[] = {
      {input("40000. 3.6 10.", {"", "ITBLOCK=18"}), "STOP in MAININP: ITBLOCK < ITBMIN!"},
      {input("40000. 3.6 10.", {"ITEMP=4"}), "THE PROGRAM DOES NOT RUN WITH THE CHOSEN ITEMP-VALUE"},
      {input("40000. 3.6 10.", {"OPTSHOCK=T"}), "MAININP: BAD STANDARD INPUT"},
      {input("40000. 3.6 10.", {"", "NSAMP=2001"}), "MAININP: TOO MANY OPACITY-SAMPLING POINTS"},
      {input("40000. 3.6 10.", {"", "", "", "", "ICALC=1,2,31"}), "MAININP: ICALC NAMES NO ELEMENT"},
      {input("0. 3.6 10."), "MAININP: TEFF AND R* MUST BE POSITIVE"},
      {"T\n40000. 3.6 10.\n&BASICPARAM /\n&ENHIBLOCK /\n", "MAININP: BAD STANDARD INPUT"},
  };
  for (const auto& c : cases) EXPECT_EQ(stop_text([&] { read(c.text); }), c.stop) << c.text;

  OPTSEL sel;
  MODOPT m;
  sel.OPTSELF = false;
  EXPECT_EQ(stop_text([&] { check_line_options(sel, m); }), "OPTLB2=.TRUE. BUT OPTSELF=.FALSE. YOU SOD");
  sel.OPTBLOCK = true;
  EXPECT_EQ(stop_text([&] { check_line_options(sel, m); }), "OPTBLOCK=.TRUE. BUT OPTSELF=.FALSE. YOU SOD");
  m.OPTLB2 = false;
  sel.OPTBLOCK = false;
  EXPECT_EQ(stop_text([&] { check_line_options(sel, m); }), "(no stop)");
}

TEST(NlteStandardInput, echo_prints_the_options_in_their_columns) {
  Read r = read(input("40000. 3.6 10.", {"OSHOCK=T OSHOCK2=F", "", "", "", "", ""}));
  core::OutputChannel out;
  echo_run_options(r.opt, r.sc, r.sp, r.star.RSTAR, out);
  echo_switches(r.opt, out);
  const std::string t = out.text();
  for (const char* line : {" TEFF= 40000.  LOG G= 3.60  R/RSUN= 0.1000E+02", "   NSAMP   =1000",
                           " TAU0KB = 0.1000E+01 TAUKB = 0.1000E+04 OULTLA = F",
                           " TURBV=0.10E+00 LOG(LX/L)=-0.64E+01 VMIN=0.10E+01 TMINSH=0.10E+01 VMAX=0.10E+01 BETA=0.40E+00",
                           " NUMBER OF EXC. LEVELS CONSIDERED AS OPAC. SOURCES =   5", " OPTDIFF IS TRUE!"})
    EXPECT_TRUE(testsupport::has_line(t, line)) << line << "\n" << t;
}

// The run starts from the options as read: the temperature, the Hopf
// parameters, the formal solution's upper-level treatment and the switches
// that the passes change later; what the run alone sets starts empty.
TEST(NlteStandardInput, the_run_starts_from_the_options_as_read) {
  const Read r = read(input("40000. 3.6 10.", {"NTZ=7 OPTHOPF=T OPTBL1=F OPT6=T IULFOR=2", "", "", "",
                                               "QINFH=0.9 Q0H=0.5 GAMH=3.0"}));
  auto run = std::make_unique<RunState>();
  run->start_from(r.opt);
  for (int L = 1; L <= 7; ++L) EXPECT_EQ(run->T(L), r.opt.tdepth.T(L)) << L;
  EXPECT_DOUBLE_EQ(run->T(7), 0.30 * 40000.0);
  EXPECT_EQ(run->hopf.QINFH, 0.9);
  EXPECT_EQ(run->hopf.Q0H, 0.5);
  EXPECT_EQ(run->hopf.GAMH, 3.0);
  EXPECT_EQ(run->hopf.HSTAGE, 0);
  EXPECT_EQ(run->IULFOR, 2);
  EXPECT_FALSE(run->flags.OPTBL1);
  EXPECT_TRUE(run->flags.OPT6);
  EXPECT_FALSE(run->flags.OPTBLOCK);
  EXPECT_EQ(run->flags.NITB, 0);
}

}  // namespace
