// \brief The standard input of the NLTE program, its derived options, the
// consistency tests and the echo.
#include "nlterun/input/standard_input.hpp"

#include <cmath>
#include <string_view>

#include "atomic/data_files.hpp"
#include "core/fatal.hpp"
#include "core/modparam.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "fortio/namelist.hpp"

namespace nlte {

namespace {

const std::string RULE = " " + std::string(99, '=');

// Since this never returns, callers can use the values they read straight after the status test.
[[noreturn]] void stop_bad_input(const fortio::IoStatus& st, std::string_view what) {
  core::fatal({" MAININP: " + st.message, " EXPECTED IN STANDARD INPUT: " + std::string(what)},
              "MAININP: BAD STANDARD INPUT");
}

// Any failed read ends the run with the name of the group, so every group requested must be
// readable from the input, even one whose values are not used later.
void read_group(fortio::Namelist& group, fortio::TextInput& in) {
  if (const auto st = group.read(in); !st) stop_bad_input(st, "THE NAMELIST GROUP " + group.group());
}

// Each name is bound to its option field, so a member the input leaves out keeps the value it had
// before the read. OPT6 can thus override the value set for supernova mode.
void read_basicparam(fortio::TextInput& in, Options& o) {
  MODOPT& m = o.modopt;
  OPTSEL& s = o.optsel;
  BLKPAR& b = o.blkpar;
  fortio::Namelist g("BASICPARAM");
  g.add("OSHOCK", o.shockpar.OSHOCK).add("OSHOCK2", o.shockpar.OSHOCK2).add("OAUGER", s.OAUGER);
  g.add("OPTFM", m.OPTFM).add("OPTNEB", b.OPTNEB).add("OPTELEM", o.nltectl.OPTELEM).add("NTZ", o.depthctl.NTZ);
  g.add("OPTBL1", s.OPTBL1).add("OPTSELF", s.OPTSELF).add("NFLUXM", o.nltectl.NFLUXM).add("OPTSPEC", b.OPTSPEC);
  g.add("OPTLB2", m.OPTLB2).add("OPTBADD", b.OPTBADD).add("NOPTBM", b.NOPTBM).add("OPTLB3", m.OPTLB3);
  g.add("OPTUPQ0", m.OPTUPQ0).add("OPTHOPF", m.OPTHOPF).add("ITEMP", m.ITEMP).add("OPTTHCO", m.OPTTHCO);
  g.add("TLOW", m.TLOW).add("IONISSC", m.IONISSC).add("TMCUT", m.TMCUT).add("OPTNOP", b.OPTNOP);
  g.add("OPT6", m.OPT6).add("IULFOR", b.IULFOR);
  read_group(g, in);
}

// WAVBLUE and WAVRED already hold the default window for TEFF when this runs, so the input needs
// to give them only to depart from it. DLAM is read as a number of sampling steps and becomes a
// wavelength in shift_sampling_window.
void read_enhiblock(fortio::TextInput& in, Options& o) {
  MODOPT& m = o.modopt;
  BLKPAR& b = o.blkpar;
  fortio::Namelist g("ENHIBLOCK");
  g.add("WAVBLUE", o.blksamp.WAVBLUE).add("WAVRED", o.blksamp.WAVRED).add("DLAM", o.nltectl.DLAM);
  g.add("VMICRO", m.VMICRO).add("ATURB", m.ATURB).add("TAUUL", b.TAUUL).add("NSAMP", o.blksamp.NSAMP);
  g.add("ITBLOCK", m.ITBLOCK).add("ITB1", m.ITB1).add("ITB3", m.ITB3).add("RANGE", b.RANGE);
  g.add("TJCH", b.TJCH).add("TAU0B", b.TAU0B).add("TAU0KB", b.TAU0KB).add("TAUKB", b.TAUKB);
  g.add("OPTUL", m.OPTUL).add("OULTLA", b.OULTLA).add("OPTSHIFT", m.OPTSHIFT).add("OPTVOIGT", m.OPTVOIGT);
  g.add("OPTLUM", m.OPTLUM).add("OPTNEGH", m.OPTNEGH).add("OPTCORR", b.OPTCORR).add("ITBMIN", m.ITBMIN);
  g.add("SOPASN", m.SOPASN);
  read_group(g, in);
}

// Values are stored as read; the caller fills in the zero velocities and their temperatures
// afterwards.
void read_enhinps(fortio::TextInput& in, SHOCKPAR& sh) {
  fortio::Namelist g("ENHINPS");
  g.add("TURBVR", sh.TURBVR).add("XLBOLL", sh.XLBOLL).add("BETAS", sh.BETAS).add("VMINM", sh.VMINM);
  g.add("TMINSH", sh.TMINSH).add("VMINSM", sh.VMINSM).add("TMINSM", sh.TMINSM).add("VMINLM", sh.VMINLM);
  g.add("TMINLM", sh.TMINLM).add("VMAXM", sh.VMAXM).add("EDHA", sh.EDHA).add("VTERM", sh.VTERM);
  read_group(g, in);
}

// TRM1 to TRM3 are read as fractions of TEFF and multiplied out by the caller. ICALC is bound as a
// whole array, and its entries are range-checked after the read.
void read_enhispe(fortio::TextInput& in, Options& o) {
  MODOPT& m = o.modopt;
  NLTECTL& n = o.nltectl;
  fortio::Namelist g("ENHISPE");
  g.add("QINFH", m.QINFH).add("Q0H", m.Q0H).add("GAMH", m.GAMH).add("FLUXCT", o.blksamp.FLUXCT);
  g.add("ACC", o.blksamp.ACC).add("WAV1", n.WAV1).add("WAV2", n.WAV2).add("WAV3", n.WAV3);
  g.add("TRM1", n.TRM1).add("TRM2", n.TRM2).add("TRM3", n.TRM3).add("MODEL", n.MODEL);
  g.add("MODSCAL", n.MODSCAL).add("MODSCKM", n.MODSCKM).add("ICALC", o.tdepth.ICALC);
  read_group(g, in);
}

void read_modparam(fortio::TextInput& in, Options& o) {
  MODOPT& m = o.modopt;
  OPTSEL& s = o.optsel;
  NLTECTL& n = o.nltectl;
  // The references are matched by position, not by name. Swapping two logicals in this list would
  // still compile but send the input to the wrong options.
  fortio::Namelist g = core::modparam_group(
      {m.OPTSH1, m.OPTSH2, m.OPTALD, n.OPTPHO, n.OPTCOL, n.OPTDR, m.OPTSOUT, m.OPTSIN, m.OPTABU,
       s.OPTDIL, m.OPTDEP, m.OPTLTE, m.OPTDIFF, m.OPTALI, m.OPTALEX, o.depthctl.OPTINT, s.OPTEXL, m.OPTHOUT,
       m.OPTOUT, m.OPTNL, n.OPTCONT, n.OPTJSIN, s.TAUDUM, m.TAUBIC, m.IBSN});
  read_group(g, in);
}

}  // namespace

// The limits are inclusive and tested in rising order, so exactly 37000 K still takes the first
// window, while 40000 K takes 192.24 to 1262.11. Hotter stars get a window that starts further to
// the blue.
SamplingWindow default_window(double TEFF) {
  if (TEFF <= 37000.0) return {227.84, 1599.0};
  if (TEFF <= 43000.0) return {192.24, 1262.11};
  if (TEFF <= 55000.0) return {160.03, 1000.24};
  if (TEFF <= 70000.0) return {108.85, 1000.24};
  return {89.77, 1000.24};
}

// The order matters: the star's parameters first set defaults, the namelist groups then override
// them, and derived values are formed after the group that supplies their inputs. The groups are
// requested as BASICPARAM, ENHIBLOCK, ENHINPS, ENHINEB, ENHISPE and last the one built by
// modparam_group. The epoch and the radius go back in the result, while TEFF and LOGG are stored
// directly in the caller's blocks.
StarInput read_standard_input(fortio::TextInput& in, const std::optional<std::string>& ABDIR, Options& opt,
                              STARCON& starcon, STARPAR& starpar, core::OutputChannel& out) {
  MODOPT& m = opt.modopt;
  StarInput star;
  opt.blksamp.NSAMP = 1000;
  out.line("");
  out.line("=============================");
  out.line("NLTE RADIATION TRANSFER MODEL");
  out.line("=============================");
  out.line("");

  if (const auto st = fortio::read_list(in, star.OPTLOCAL); !st) stop_bad_input(st, "THE DATA-LOCATION LOGICAL");
  opt.dirpar.ABDIR = atomic::data_prefix(star.OPTLOCAL, ABDIR);
  if (const auto st = fortio::read_list(in, starcon.TEFF, starpar.LOGG, star.RSTAR); !st)
    stop_bad_input(st, "TEFF, LOG G AND R* (SOLAR RADII)");
  // Everything after this divides by TEFF and R*.
  if (!(starcon.TEFF > 0.0) || !(star.RSTAR > 0.0) || !std::isfinite(starcon.TEFF) ||
      !std::isfinite(star.RSTAR) || !std::isfinite(starpar.LOGG))
    core::fatal({fortio::list_line(" MAININP: TEFF=", starcon.TEFF, " LOG G=", starpar.LOGG, " R*=", star.RSTAR)},
                "MAININP: TEFF AND R* MUST BE POSITIVE");

  // A radius above 500 selects supernova mode, and the second number of the line is then an epoch
  // in days: an input of 10000 20 8000 gives EPOCH = 20 and LOGG = 0.001. This must precede the
  // nebula conversion below, whose radius can be millions of solar radii and would pass the same
  // test. OPT6 and OPTABU are only defaults here, as later groups may change them.
  if (star.RSTAR > 500.0) {
    star.EPOCH = starpar.LOGG;
    starpar.LOGG = 0.001;
    m.OPTSN = true;
    opt.dirpar.NCORE = 10;
    m.OPT6 = true;
    m.OPTABU = true;
  }
  const SamplingWindow window = default_window(starcon.TEFF);
  opt.blksamp.WAVBLUE = window.WAVBLUE;
  opt.blksamp.WAVRED = window.WAVRED;

  read_basicparam(in, opt);
  read_enhiblock(in, opt);
  // The microturbulence is a speed: a negative one would leave line
  // profiles without any width where the thermal speed is small.
  if (!(m.VMICRO >= 0.0) || !std::isfinite(m.VMICRO))
    core::fatal({fortio::list_line(" MAININP: VMICRO=", m.VMICRO, " KM/S IN THE GROUP ENHIBLOCK")},
                "MAININP: VMICRO MUST NOT BE NEGATIVE");
  // NSAMP is the divisor in shift_sampling_window, so zero must not get through; the upper limit
  // is the capacity NSAMPMAX.
  if (opt.blksamp.NSAMP < 1 || opt.blksamp.NSAMP > NSAMPMAX)
    core::fatal({fortio::list_line(" MAININP: NSAMP=", opt.blksamp.NSAMP, " OUTSIDE 1 ..", NSAMPMAX)},
                "MAININP: TOO MANY OPACITY-SAMPLING POINTS");
  // Without OPTLB2 there are no blocking iterations. ITBMIN has to be cleared together with
  // ITBLOCK, because its default of 19 would otherwise trip the test that follows.
  if (!m.OPTLB2) {
    m.ITBLOCK = 0;
    opt.blkpar.OPTBADD = false;
    opt.blkpar.OPTSPEC = false;
    m.ITBMIN = 0;
  }
  // Equal values are accepted; the defaults are 25 and 19.
  if (m.ITBLOCK < m.ITBMIN) core::fatal("STOP in MAININP: ITBLOCK < ITBMIN!");
  // The start values are fractions of TEFF and are multiplied exactly once: at 40000 K they run
  // from 34000 K at point 1 to 12000 K at point 7. Other depth grids get their temperatures from
  // the model or nebula file instead.
  if (opt.depthctl.NTZ == 7)
    for (int i = 1; i <= 7; ++i) opt.tdepth.T(i) = starcon.TEFF * opt.tdepth.T(i);

  SHOCKPAR& sh = opt.shockpar;
  read_enhinps(in, sh);
  // The switches fall in a chain: OPTNOP turns OSHOCK off, which turns off OSHOCK2 and OAUGER.
  // Those two default to true, so without this step they would stay on in a run without shocks.
  if (opt.blkpar.OPTNOP) sh.OSHOCK = false;
  if (!sh.OSHOCK) {
    sh.OSHOCK2 = false;
    opt.optsel.OAUGER = false;
  }
  if (sh.VMINLM == 0.0) {
    sh.VMINLM = sh.VMINSM;
    sh.TMINLM = sh.TMINSM;
  }
  // A zero velocity counts as not given. The temperature is replaced along with it, even when the
  // input set TMINSM, so that the two stay a pair.
  if (sh.VMINSM == 0.0) {
    sh.VMINSM = sh.VMINM;
    sh.TMINSM = sh.TMINSH;
  }

  {
    // The group is read whether or not OPTNEB is set, so the input must contain it in every run.
    // Its own scope keeps the name g free.
    fortio::Namelist g("ENHINEB");
    g.add("RNEB", opt.nltectl.RNEB);
    read_group(g, in);
  }
  if (opt.blkpar.OPTNEB) {
    // RNEB is converted from parsec to cm: the default 0.1 gives about 3.09e17 cm.
    const double Rneb = opt.nltectl.RNEB * 3.085678e18;
    // The ratio must be taken while RSTAR still holds the stellar radius, since the next line
    // overwrites it. For 10 solar radii and 0.1 pc it is about 2.3e-6, and RSTAR becomes about
    // 4.43e6 solar radii.
    opt.blkpar.RATNEB = star.RSTAR * 6.96e10 / Rneb;
    star.RSTAR = Rneb / 6.96e10;
    out.print_list("Inner radius of nebula (in solar radii): ", star.RSTAR);
    out.print_list("Ratio of stellar to nebular radius: ", opt.blkpar.RATNEB);
  }

  read_enhispe(in, opt);
  for (int i = 1; i <= NCALC; ++i)
    if (opt.tdepth.ICALC(i) < 1 || opt.tdepth.ICALC(i) > NELEM)
      core::fatal({fortio::list_line(" MAININP: ICALC(", i, ")=", opt.tdepth.ICALC(i))},
                  "MAININP: ICALC NAMES NO ELEMENT");
  // Has to come first, because the three tests below depend on the final ITEMP. With OPTLB3 off,
  // even an ITEMP of 5 in the input becomes 0 and no longer stops the run.
  if (!m.OPTLB3) m.ITEMP = 0;
  // Hopf parameters from the input survive only with ITEMP = 1 and OPTHOPF; otherwise zeros go on
  // to the set-up.
  if (!(m.ITEMP == 1 && m.OPTHOPF)) m.QINFH = m.Q0H = m.GAMH = 0.0;
  if (m.ITEMP != 2) opt.blksamp.FLUXCT = opt.blksamp.ACC = 0.0;
  if (m.ITEMP >= 4) core::fatal("THE PROGRAM DOES NOT RUN WITH THE CHOSEN ITEMP-VALUE");
  NLTECTL& n = opt.nltectl;
  // Without the flux check its wavelengths and temperatures are cleared. Otherwise the fractions
  // become kelvin for KURMOD: the default TRM2 of 0.86 gives 34400 K at TEFF = 40000 K.
  if (n.NFLUXM == 0) {
    n.WAV1 = n.WAV2 = n.WAV3 = 0.0;
    n.TRM1 = n.TRM2 = n.TRM3 = 0.0;
  } else {
    n.TRM1 *= starcon.TEFF;
    n.TRM2 *= starcon.TEFF;
    n.TRM3 *= starcon.TEFF;
  }

  read_modparam(in, opt);
  // IBSN is read by the group just above, so the reset can only follow it. Outside supernova mode
  // any nonzero value is dropped without a message.
  if (!(m.IBSN == 0 || m.OPTSN)) m.IBSN = 0;
  return star;
}

// Called before the window shift, so DLAM appears here as the number of steps from the input.
// Values that read_standard_input derived or reset are shown in their final form.
void echo_run_options(const Options& opt, const STARCON& starcon, const STARPAR& starpar, double RSTAR,
                      core::OutputChannel& out) {
  const MODOPT& m = opt.modopt;
  const BLKPAR& b = opt.blkpar;
  out.line("");
  out.line(RULE);
  out.print("(' TEFF=',F7.0,'  LOG G=',F5.2,'  R/RSUN=',E11.4)", starcon.TEFF, starpar.LOGG, RSTAR);
  out.line(RULE);
  out.print("(' TJCH   =',E11.4,' TAU0B =',E11.4)", b.TJCH, b.TAU0B);
  out.print("(' TAU0KB =',E11.4,' TAUKB =',E11.4,' OULTLA =',L2)", b.TAU0KB, b.TAUKB, b.OULTLA);
  if (!m.OPT1B) out.print_list(" OPT1A =", m.OPT1A, " OPT1B =", m.OPT1B, " OPT1C=", m.OPT1C);
  out.line(RULE);
  out.print_list(" OPTBL1 =", opt.optsel.OPTBL1, " OPTNOP =", b.OPTNOP);
  out.print_list(" OPTLB2 =", m.OPTLB2, " OPTLB3 =", m.OPTLB3);
  if (m.OPTLB3) out.print_list(" OPTNEGH=", m.OPTNEGH, " OPTHOPF=", m.OPTHOPF);
  out.print_list(" OPT6   =", m.OPT6);
  // Shown for ITEMP = 2 only, since both numbers are zeroed for any other value.
  if (m.ITEMP == 2) out.print("(' FLUXCT =',E11.4,'    ACC    =',E11.4)", opt.blksamp.FLUXCT, opt.blksamp.ACC);
  out.print("(' MIN-T. =',E11.4,'    ITEMP  =',I2)", m.TMCUT, m.ITEMP);
  out.line(RULE);
  if (m.OPTLB2) {
    out.print("(' VMIC(km/s)=',E11.4,' ATURB   =',E11.4)", m.VMICRO, m.ATURB);
    out.print("('   WAVBLUE =',E11.4)", opt.blksamp.WAVBLUE);
    out.print("('   WAVRED  =',E11.4)", opt.blksamp.WAVRED);
    out.print("('   DLAM    =',E11.4)", opt.nltectl.DLAM);
    const struct {
      const char* label;
      int value;
    } counts[] = {{"   NSAMP   =", opt.blksamp.NSAMP}, {"   NCORE   =", opt.dirpar.NCORE},
                  {"   ITBLOCK =", m.ITBLOCK},         {"   ITB1    =", m.ITB1},
                  {"   KILL4   =", m.KILL4},           {"   ITB3    =", m.ITB3}};
    for (const auto& c : counts) out.print("(A,I4)", c.label, c.value);
    out.print_list("   OPTSOUT =", m.OPTSOUT, " OPTSIN    =", m.OPTSIN);
    out.print_list("   OPTUL   =", m.OPTUL, " OPTVOIGT  =", m.OPTVOIGT, "   OPTSHIFT=", m.OPTSHIFT);
  }
  out.print_list("   OPTLUM  =", m.OPTLUM, " OPTCORR   =", b.OPTCORR);
  out.line(RULE);
  out.line("");
}

// Moves the window by DLAM sampling steps and keeps its width. With 227.84 to 1599.0, NSAMP = 1000
// and DLAM = 0.5 the shift is 1371.16 * 0.5 / 1000 = 0.68558. DLAM is overwritten with that shift,
// so a second call would take a wavelength for a step count and move the window again.
void shift_sampling_window(NLTECTL& nltectl, BLKSAMP& blksamp) {
  const double s = (blksamp.WAVRED - blksamp.WAVBLUE) * nltectl.DLAM / blksamp.NSAMP;
  nltectl.DLAM = s;
  blksamp.WAVBLUE += s;
  blksamp.WAVRED += s;
}

void check_line_options(const OPTSEL& optsel, const MODOPT& modopt) {
  if (optsel.OPTBLOCK && !optsel.OPTSELF)
    core::fatal({" OPTBLOCK=.TRUE. BUT OPTSELF=.FALSE."}, "OPTBLOCK=.TRUE. BUT OPTSELF=.FALSE. YOU SOD");
  // OPTLB2 is on by default, so an input that switches OPTSELF off must switch OPTLB2 off as well.
  if (modopt.OPTLB2 && !optsel.OPTSELF)
    core::fatal({" OPTLB2=.TRUE. BUT OPTSELF=.FALSE."}, "OPTLB2=.TRUE. BUT OPTSELF=.FALSE. YOU SOD");
}

// Called after the shift and the option checks, so it reports the switches the run will use, which
// may differ from those in the input.
void echo_switches(const Options& opt, core::OutputChannel& out) {
  const MODOPT& m = opt.modopt;
  const OPTSEL& s = opt.optsel;
  const NLTECTL& n = opt.nltectl;
  const SHOCKPAR& sh = opt.shockpar;
  const BLKPAR& b = opt.blkpar;
  out.line(RULE);
  // OSHOCK is already cleared under OPTNOP, so the shock parameters are then left out even if the
  // input asked for shocks.
  if (sh.OSHOCK) {
    out.print("(' TURBV=',E8.2,' LOG(LX/L)=',E9.2,' VMIN=',E8.2,' TMINSH=',E8.2,' VMAX=',E8.2,' BETA=',E8.2)",
              sh.TURBVR, sh.XLBOLL, sh.VMINM, sh.TMINSH, sh.VMAXM, sh.BETAS);
    out.print("(' ED/H=',E8.2,' VTERM=',E8.2)", sh.EDHA, sh.VTERM);
  }
  out.print_list(" OPTDR  =", n.OPTDR, " OPTPHO =", n.OPTPHO, " OPTCOL  =", n.OPTCOL, " OPTCONT=", n.OPTCONT,
                 " OPTJSIN=", n.OPTJSIN);
  out.print_list(" OPTALI =", m.OPTALI, " OPTALEX=", m.OPTALEX, " OPTFF   =", opt.depthctl.OPTFF, " OPTEXL =",
                 s.OPTEXL, " OPTFBIG=", s.OPTFBIG);
  out.print_list(" OSHOCK =", sh.OSHOCK, " OSHOCK2=", sh.OSHOCK2, " OAUGER  =", s.OAUGER);
  out.print_list(" OPTSELF=", s.OPTSELF, " OPTSPEC=", b.OPTSPEC, " OPTBLOCK=", s.OPTBLOCK, " OPTBADD=", b.OPTBADD,
                 " IULFOR  =", b.IULFOR);
  out.print_list(" OPTABU =", m.OPTABU, " OPTLUD =", s.OPTLUD);
  out.print_list(" OPTDIL =", s.OPTDIL, " OPTTHIN=", s.OPTTHIN);
  out.print("(' TAUDUM =',E11.4,' IONISSC =',I4)", s.TAUDUM, m.IONISSC);
  if (s.OPTEXL) {
    out.line("");
    // The count is a literal in this statement and does not follow any option.
    out.print("(' NUMBER OF EXC. LEVELS CONSIDERED AS OPAC. SOURCES =',I4)", 5);
  }
  out.line(RULE);

  // A seven-point model never gets these notes, because they require more than 14 depth points as
  // well as OPTDIFF.
  if (m.OPTDIFF && opt.depthctl.NTZ > 14) {
    out.print_list("DIFFUSION APPROXIMATION COULD BE USED AT INNER ", "BOUNDARY!");
    out.print_list("OPTDIFF IS TRUE!");
    if (m.IBSN != 0 && m.OPTSN)
      out.print_list("OPTION FOR MODIFIED DIFFUSION ", "APPROXIMATION FOR SN:  IBSN = ", m.IBSN);
    if (m.IBSN == 2 || m.IBSN == 3) out.print_list("SOPASN =", m.SOPASN);
    // WAVRED is the shifted red edge. The default windows end at 1599 or below, so with IBSN = 1
    // the warning appears unless the input or the shift moves the edge beyond 4000. It only
    // prints; the run goes on.
    if (m.IBSN == 1 && opt.blksamp.WAVRED <= 4000.0) {
      out.line("");
      out.print_list(" Fnct AICIB: WAVRED =", opt.blksamp.WAVRED, " very small for mod. diffusion approximation!");
      out.print_list(" Are you sure this makes sense? IBSN=", m.IBSN);
      out.line("");
    }
  }
}

}  // namespace nlte
