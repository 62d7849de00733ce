// \brief Main routine of the wind program: reads the run, decodes its option,
// reads and rewrites the model-file records, derives the stellar quantities
// and the analytic mass-loss rate, and runs the mass-loss iteration.
#include "hydro/run_control.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "core/abundan.hpp"
#include "core/fatal.hpp"
#include "core/tmodel.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "hydro/continuum_tables.hpp"
#include "hydro/interval_grid.hpp"
#include "hydro/line_force.hpp"
#include "hydro/wind_solution.hpp"

namespace hydro {

namespace {

constexpr double G_GRAV = 6.673e-8;
constexpr double C_LIGHT = 2.998e10;
constexpr double L_SUN = 3.82e33;
constexpr double R_SUN = 6.96e10;

// A character variable of fixed length: longer input is cut, shorter padded.
std::string fixed_length(const std::string& s, std::size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

void check_read(const fortio::IoStatus& st, const char* what) {
  if (st.ok()) return;
  core::fatal({st.message, std::string(" HYDRO: STANDARD INPUT ENDS OR IS WRONG IN ") + what},
              "ERROR IN STANDARD INPUT");
}

// A list item that the read left as it was (a null value or a slash)
// keeps this mark, so that a value the run needs cannot be taken from the
// input unnoticed.
constexpr double NOT_GIVEN = std::numeric_limits<double>::quiet_NaN();
const std::string NOT_GIVEN_TEXT = "\x7f";

void require_given(bool given, const char* item, const char* what) {
  if (given) return;
  core::fatal({std::string(" HYDRO: ") + item + " IS MISSING FROM " + what + " (A NULL VALUE OR A SLASH)"},
              std::string("HYDRO: ") + item + " NOT GIVEN");
}

void require_positive(double v, const char* item) {
  if (v > 0.0 && std::isfinite(v)) return;
  core::fatal({fortio::list_line(" HYDRO: ", item, "=", v, " IN STANDARD INPUT")},
              std::string("HYDRO: ") + item + " IS NOT POSITIVE");
}

void read_first_record(fortio::TextInput& in, RunInput& input, StarParams& star, PhotosphereParams& phot) {
  std::string objtype = NOT_GIVEN_TEXT, modname = NOT_GIVEN_TEXT, runopt = NOT_GIVEN_TEXT;
  star.TEFF = star.LOGG = star.RSTAR = star.VROT = input.RMAX = phot.TAUPH = NOT_GIVEN;
  const auto st = fortio::read_list(in, star.TEFF, star.LOGG, star.RSTAR, star.VROT, input.RMAX, objtype, phot.TAUPH,
                                    phot.OPTTAU, modname, runopt);
  check_read(st, "THE RUN PARAMETERS (TEFF, LOG G, R, VROT, RMAX, TYPE, TAUPH, OPTTAU, MODEL NAME, RUN OPTION)");
  constexpr const char* WHAT = "THE RUN PARAMETERS";
  const struct {
    const char* name;
    double v;
  } numbers[] = {{"TEFF", star.TEFF}, {"LOGG", star.LOGG}, {"RSTAR", star.RSTAR},
                 {"VROT", star.VROT}, {"RMAX", input.RMAX}, {"TAUPH", phot.TAUPH}};
  for (const auto& n : numbers) require_given(!std::isnan(n.v), n.name, WHAT);
  require_given(objtype != NOT_GIVEN_TEXT, "OBJTYPE", WHAT);
  require_given(modname != NOT_GIVEN_TEXT, "MODNAME", WHAT);
  require_given(runopt != NOT_GIVEN_TEXT, "RUNOPT", WHAT);
  for (const auto& n : numbers)
    if (!std::isfinite(n.v))
      core::fatal({fortio::list_line(" HYDRO: ", n.name, "=", n.v, " IN STANDARD INPUT")},
                  std::string("HYDRO: ") + n.name + " IS NOT FINITE");
  // The temperature and the radius set the luminosity and every scale of
  // the wind; a wind that ends inside the star has no depth points.
  require_positive(star.TEFF, "TEFF");
  require_positive(star.RSTAR, "RSTAR");
  if (!(input.RMAX > 1.0))
    core::fatal({fortio::list_line(" HYDRO: RMAX=", input.RMAX, " STELLAR RADII IN STANDARD INPUT")},
                "HYDRO: RMAX IS NOT BEYOND THE STAR");
  input.OBJTYPE = fixed_length(objtype, 3);
  input.MODNAME = fixed_length(modname, 10);
  input.RUNOPT = fixed_length(runopt, 2);
}

// An earlier record whose values the wind depends on: `ok` false at item i
// stops the run naming the record, the item and its value.
template <class Ok>
void check_earlier(const core::Array1<double>& a, const char* item, std::string_view tag, const char* condition,
                   Ok ok) {
  for (int i = 1; i <= a.extent(1); ++i) {
    if (ok(a, i)) continue;
    core::fatal({fortio::list_line(" HYDRO: ", item, "(", i, ")=", a(i), " OF THE EARLIER MODEL RECORD ",
                                   std::string(tag), " IS ", condition)},
                std::string("HYDRO: ") + item + " OF " + std::string(tag) + " " + condition);
  }
}

const auto positive = [](const core::Array1<double>& a, int i) { return a(i) > 0.0 && std::isfinite(a(i)); };
const auto increasing = [](const core::Array1<double>& a, int i) {
  return std::isfinite(a(i)) && (i == 1 || a(i) > a(i - 1));
};
const auto decreasing_positive = [](const core::Array1<double>& a, int i) {
  return a(i) > 0.0 && std::isfinite(a(i)) && (i == 1 || a(i) < a(i - 1));
};

// Records 2 and 3 of the earlier model: the 41-point structure in working
// units, and the opacity structure that the continuum tables are made of.
void read_earlier_structure(const core::tmodel::TModelFile& tm, const StarParams& star, ModelPoints& m,
                            ContinuumTables& c, core::OutputChannel& out) {
  const auto r2 = tm.read_depth_structure();
  using core::tmodel::DepthStructure;
  using core::tmodel::OpacityStructure;
  check_earlier(r2.RG, "R", DepthStructure::TAG, "NOT INCREASING", increasing);
  check_earlier(r2.VG, "V", DepthStructure::TAG, "NOT POSITIVE", positive);
  check_earlier(r2.RHO, "RHO", DepthStructure::TAG, "NOT POSITIVE", positive);
  check_earlier(r2.T, "T", DepthStructure::TAG, "NOT POSITIVE", positive);
  m.TD41 = r2.TD;
  m.WNE41 = r2.WNE;
  m.R41 = r2.RG;
  m.V41 = r2.VG;
  m.RHO41 = r2.RHO;
  m.T41 = r2.T;
  TTRANS(true, m.R41, m.RHO41, m.V41, m.T41, m.TD41, m.WNE41, m.FMLOG41, star, out);
  const auto r3 = tm.read_opacity_structure(NDMAX);
  check_earlier(r3.RG, "R", OpacityStructure::TAG, "NOT INCREASING", increasing);
  check_earlier(r3.RHO, "RHO", OpacityStructure::TAG, "NOT POSITIVE", positive);
  check_earlier(r3.T, "T", OpacityStructure::TAG, "NOT POSITIVE", positive);
  check_earlier(r3.EDENH, "EDENH", OpacityStructure::TAG, "NOT POSITIVE", positive);
  c.OPAFLUX2 = r3.OPAFLUX2;
  c.OPAFLUX3 = r3.OPAFLUX3;
  c.OPAROSH = r3.OPAROSH;
  c.RG = r3.RG;
  c.VG = r3.VG;
  c.RHOG = r3.RHO;
  c.TEFFG = r3.T;
  c.EDENH = r3.EDENH;
  c.HYDN = r3.HYDN;
  c.ROSX1 = r3.C1;
  c.ROSX2 = r3.C2;
}

// Records 4 and 5: the seven interval points and the force-multiplier
// parameters of the earlier run.
void read_earlier_parameters(const core::tmodel::TModelFile& tm, const RunInput& input, StarParams& star, FmParams& fm,
                             ModelPoints& m, ContinuumTables& cont) {
  const auto r4 = tm.read_interval_points();
  // The interval points run outward, where t falls.
  check_earlier(r4.TD, "T", core::tmodel::IntervalPoints::TAG, "NOT DECREASING", decreasing_positive);
  m.TD7 = r4.TD;
  m.WNE7 = r4.WNE;
  m.R7 = r4.RG;
  m.V7 = r4.VG;
  m.RHO7 = r4.RHO;
  const auto r5 = tm.read_force_multiplier_params();
  fm.CK = r5.CK;
  fm.ALPHA = r5.ALPHA;
  fm.DELTA = r5.DELTA;
  star.UE = r5.UE;
  fm.CKI = r5.CKI;
  fm.ALPHAI = r5.ALPHAI;
  fm.DELTAI = r5.DELTAI;
  fm.RPARX = r5.RPARX;
  cont.EDEN7 = r5.EDEN7;
  cont.REDEN7 = r5.REDEN7;
  if (fm.DELTA == 0.0 && fm.CK == 0.0 && fm.ALPHA == 0.0) core::normal_stop("No HD required");
  using core::tmodel::ForceMultiplierParams;
  check_earlier(cont.EDEN7, "EDEN7", ForceMultiplierParams::TAG, "NOT POSITIVE", positive);
  check_earlier(cont.REDEN7, "REDEN7", ForceMultiplierParams::TAG, "NOT INCREASING", increasing);
  if (input.OBJTYPE == "W/R") {
    fm.CK = fm.CKI(1);
    fm.ALPHA = fm.ALPHAI(1);
    fm.DELTA = fm.DELTAI(1);
  }
}

core::tmodel::ForceMultiplierParams parameter_record(const StarParams& star, const FmParams& fm,
                                                     const ContinuumTables& cont) {
  core::tmodel::ForceMultiplierParams r5;
  r5.CK = fm.CK;
  r5.ALPHA = fm.ALPHA;
  r5.DELTA = fm.DELTA;
  r5.UE = star.UE;
  r5.CKI = fm.CKI;
  r5.ALPHAI = fm.ALPHAI;
  r5.DELTAI = fm.DELTAI;
  r5.RPARX = fm.RPARX;
  r5.EDEN7 = cont.EDEN7;
  r5.REDEN7 = cont.REDEN7;
  return r5;
}

// Quantities that the wind solution divides by or raises to powers: a value
// that is not finite stops the run here, named.
void check_derived(const DerivedParams& d, const FmParams& fm, const StarParams& star) {
  const struct {
    const char* name;
    double v;
  } items[] = {{"VESC", d.VESC},     {"ASOUND2", d.ASOUND2}, {"GM", d.GM},        {"DENFAC", d.DENFAC},
               {"CAKCON", d.CAKCON}, {"CAKFAC", d.CAKFAC},   {"GLFAC", d.GLFAC},  {"AMDOT", d.AMDOT},
               {"GAMMA0", d.GAMMA0}, {"SIGEREF", d.SIGEREF}, {"GAMFAC", d.GAMFAC}};
  for (const auto& it : items) {
    if (std::isfinite(it.v)) continue;
    core::fatal({fortio::list_line(" HYDRO: ", it.name, " CANNOT BE COMPUTED FROM CK=", fm.CK, " ALPHA=", fm.ALPHA,
                                   " DELTA=", fm.DELTA, " UE=", star.UE, " GAMMA=", d.GAMMA)},
                std::string("HYDRO: ") + it.name + " IS NOT FINITE");
  }
}

}  // namespace

bool decode_run_option(const std::string& RUNOPT, RunControl& run, FmParams& fm) {
  if (RUNOPT != "NO" && RUNOPT != "TN" && RUNOPT != "YE" && RUNOPT != "TE" && RUNOPT != "YI" && RUNOPT != "TI")
    return false;
  run.OPTCFT = RUNOPT == "TN" || RUNOPT == "TE" || RUNOPT == "TI";
  run.OPTNE = RUNOPT == "YE" || RUNOPT == "TE" || RUNOPT == "YI" || RUNOPT == "TI";
  run.OPTFMI = RUNOPT == "YI" || RUNOPT == "TI";
  if (run.OPTFMI) fm.IFMINT = 1;
  return true;
}

void stellar_quantities(StarParams& star, DerivedParams& der) {
  der.VTHERM = std::sqrt(2.0 * BOLTZ * star.TEFF / AMH);
  star.GRAV = std::pow(10.0, star.LOGG);
  star.RPHOT = star.RSTAR * R_SUN;
  star.STMASS = star.GRAV * star.RPHOT * star.RPHOT / (G_GRAV * SUNM);
  star.XLUM = 4.0 * PI * 5.67e-5 * star.RPHOT * star.RPHOT * std::pow(star.TEFF, 4) / L_SUN;
  const double vr = star.VROT * 1e5 * star.RPHOT;
  star.VROT = vr * vr;
}

void analytic_mass_loss(const RunControl& run, const FmParams& fm, StarParams& star, DerivedParams& der,
                        core::OutputChannel& out) {
  const double L = star.XLUM * L_SUN;
  const double M = star.STMASS * SUNM;
  const double ALPHA = fm.ALPHA;
  const double DELTA = fm.DELTA;
  const double CK = fm.CK;
  const bool model_based = run.OPTNE || run.OPTCFT;
  if (!model_based) {
    star.UE = (1.0 + 4.0 * star.YHE) / (2.0 + star.YHE + star.HEELEC * star.YHE);
    out.print_list(" UE=", star.UE);
    star.AMEAN = 1.0 + 4.0 * star.YHE;
  }
  der.SIGEREF = 0.39749 * 1.2 / star.AMEAN;
  der.GAMMA0 = der.SIGEREF * L / (4.0 * PI * G_GRAV * C_LIGHT * M);
  const double Z = (1.0 + star.HEELEC * star.YHE) / star.AMEAN;
  der.SIGE = 0.39749 * Z;
  der.GAMMA = der.SIGE * L / (4.0 * PI * G_GRAV * C_LIGHT * M);
  if (der.GAMMA > 1.0) {
    core::fatal({fortio::list_line(" GAMMA(TH.)=", der.GAMMA, " KLEMPNER!")}, "KLEMPNER");
  }
  if (der.GAMMA > 0.9) out.print_list(" GAMMA(TH.)=", der.GAMMA, " DANGER!");
  der.VESC = std::sqrt((1.0 - der.GAMMA) * 1.3346e-7 * M / star.RPHOT) * 1e-5;
  der.ASOUND2 = BOLTZ * star.TEFF / (star.UE * AMH);
  const double Q = std::pow(der.SIGEREF * der.VTHERM / (4.0 * PI), ALPHA);
  // Both variants evaluate the finite-cone and gravity factor with the
  // gravity reduced by the continuum.
  const double F = std::pow(1.36e7 * star.RPHOT * star.RPHOT, DELTA) *
                   std::pow((1.0 - der.GAMMA) * G_GRAV * M, 1.0 - ALPHA) * std::pow(1.0 - ALPHA, ALPHA - 1.0) *
                   std::pow(ALPHA, -ALPHA) * (ALPHA + 1.0) * 0.9;
  if (model_based) {
    der.GM = G_GRAV * M;
    const double B = der.GAMMA0 * G_GRAV * M * CK;
    const double D = Z / (AMH * 1e11);
    const double X = std::pow(2.0 * PI / D, DELTA) * Q / (std::pow(2.0, -DELTA / 2.0) * B);
    der.CAKFAC = (1.0 - std::pow(0.1, ALPHA + 1.0)) * F;
    der.AMDOT = std::pow(der.CAKFAC * X, 1.0 / (DELTA - ALPHA)) * 3.1558e13 / SUNM;
    der.DENFAC = 1.0 / (star.AMEAN * AMH * 1e11);
    der.CAKCON = std::pow(2.0 * PI / der.DENFAC, DELTA) * Q / (std::pow(2.0, -DELTA / 2.0) * B);
    der.GLFAC = B / CK;
  } else {
    der.GM = (1.0 - der.GAMMA) * G_GRAV * M;
    der.GLFAC = der.GAMMA0 * G_GRAV * M * CK;
    der.DENFAC = Z / (AMH * 1e11);
    der.CAKCON = Q * std::pow(2.0 * PI / der.DENFAC, DELTA) / (std::pow(2.0, -DELTA / 2.0) * der.GLFAC);
    der.CAKFAC = (1.0 - std::pow(0.1, ALPHA + 1.0)) * F;
    der.AMDOT = std::pow(der.CAKCON * der.CAKFAC, 1.0 / (DELTA - ALPHA)) * 3.1558e13 / SUNM;
  }
}

void print_pass_header(const std::string& RUNOPT, core::OutputChannel& out) {
  if (RUNOPT == "YI" || RUNOPT == "TI") {
    const char* tail = RUNOPT == "YI" ? "Correct THOMSON-GAMMA" : "Correct Continuum Force";
    out.print("(20X,A,A)", "HYDRODYNAMICS WITH VARIABEL F.M.PARAMETRIZATION - ", tail);
    out.print("(20X,A)", std::string(72, '='));
  } else {
    const char* text = RUNOPT == "NO"   ? "STANDARD HYDRODYNAMICS - Constant  THOMSON-GAMMA  "
                       : RUNOPT == "YE" ? "STANDARD HYDRODYNAMICS - Correct   THOMSON-GAMMA  "
                                        : "STANDARD HYDRODYNAMICS - Correct Continuum Force  ";
    out.print("(20X,A)", text);
    out.print("(20X,A)", std::string(48, '='));
  }
  out.print("(2X,A)", "TEST COMMENT");
}

void setup_run(State& s, fortio::TextInput& in, const RunFiles& files, core::OutputChannel& out) {
  auto& star = s.star;
  auto& der = s.derived;
  auto& run = s.run;
  auto& fm = s.fm;

  out.print("(/,A,/,A,/,A,/)", "=============", "HYDRODYNAMICS", "=============");
  read_first_record(in, s.input, star, s.phot);
  if (!decode_run_option(s.input.RUNOPT, run, fm)) core::fatal({}, "THIS IS NOT A BLACK BOX(1)!");
  star.UINNER = -1.0 / (1.001 * star.RSTAR * R_SUN);

  out.print("(/,15X,'TEFF=',F7.0,' LOG(G)=',F5.2,' RPHOT/RSUN=',F6.2,' VROT(KM/S)=',F6.1)", star.TEFF, star.LOGG,
            star.RSTAR, star.VROT);
  stellar_quantities(star, der);
  TGRID(s.input.OBJTYPE, der, star, s.grid);

  const core::tmodel::TModelFile tm(files.tmodel);
  if (run.OPTCFT) read_earlier_structure(tm, star, s.model, s.cont, out);
  if (run.OPTNE) {
    read_earlier_parameters(tm, s.input, star, fm, s.model, s.cont);
    if (s.input.RUNOPT == "TE") run.OPTNE = false;
  } else {
    fm.CK = fm.ALPHA = fm.DELTA = NOT_GIVEN;
    const auto st = fortio::read_list(in, fm.CK, fm.ALPHA, fm.DELTA);
    check_read(st, "THE FORCE-MULTIPLIER PARAMETERS (CK, ALPHA, DELTA)");
    constexpr const char* WHAT = "THE FORCE-MULTIPLIER PARAMETERS";
    require_given(!std::isnan(fm.CK), "CK", WHAT);
    require_given(!std::isnan(fm.ALPHA), "ALPHA", WHAT);
    require_given(!std::isnan(fm.DELTA), "DELTA", WHAT);
  }
  // Record 5 as this run found or read it; it is written with the wind, so
  // that a run that stops on the way leaves the earlier model as it was.
  s.record5 = parameter_record(star, fm, s.cont);

  star.ELABU = core::abundan::read_uniform(files.abundan);
  // The abundances are numbers per hydrogen nucleus: without hydrogen the
  // mean molecular weight and the electron number have no reference.
  if (!(star.ELABU(1) > 0.0) || !std::isfinite(star.ELABU(1)) || !(star.ELABU(2) >= 0.0) ||
      !std::isfinite(star.ELABU(2)))
    core::fatal({fortio::list_line(" HYDRO: ", files.abundan.string(), " GIVES H=", star.ELABU(1), " HE=", star.ELABU(2))},
                "HYDRO: NO HYDROGEN IN ABUNDAN");
  star.YHE = star.ELABU(2);
  out.print("(15X,'RPHOT=',E9.3,' M/MS=',F10.3,' LOG(L/LS)=',F6.3,' YHE=',E8.2,/)", star.RPHOT, star.STMASS,
            std::log10(star.XLUM), star.YHE);

  if (fm.DELTA == 0.0) fm.DELTA = 1e-7;
  out.print("(2X,'F.M.-Mean Values: CK=',E9.3,' ALPHA=',F6.3,' DELTA=',F8.3,/)", fm.CK, fm.ALPHA, fm.DELTA);

  run.NPASS = 2;
  der.GM = G_GRAV * SUNM * star.STMASS;
  der.GAMFAC = star.XLUM * L_SUN / (4.0 * PI * G_GRAV * C_LIGHT * star.STMASS * SUNM);
  if (run.OPTNE || run.OPTCFT) {
    const CftmodResult t = CFTMOD(run, star, der, s.cont, out);
    star.AMEAN = t.AMEAN;
    star.UE = t.UE;
    star.UINNER = t.UINNER;
  }
  if (run.OPTNE && !run.OPTCFT && !(star.UE > 0.0))
    core::fatal({fortio::list_line(" HYDRO: THE MEAN MOLECULAR WEIGHT UE=", star.UE, " OF STWPARA IS NOT POSITIVE")},
                "HYDRO: NO MEAN MOLECULAR WEIGHT");

  fm.ALPHAF = fm.ALPHA;
  if (run.OPTFMI && fm.ALPHAI(6) - fm.ALPHA > 0.1) fm.ALPHAF = fm.ALPHAI(6);

  analytic_mass_loss(run, fm, star, der, out);
  check_derived(der, fm, star);

  out.print_list(" =========");
  out.print_list(" OPTCFT=", run.OPTCFT);
  out.print_list(" =========");
}

namespace {

// The wind equation is that of a non-relativistic flow. With the finite-cone
// line force and alpha near 1 its solution accelerates almost without bound
// (the terminal velocity grows as alpha/(1 - alpha) times the escape
// velocity; Kudritzki et al. 1989, A&A 219, 205), and a grid that reaches
// the speed of light is no wind model: the pass stops there with the point
// and the force-multiplier parameters named, instead of writing that model.
void check_below_light_speed(const State& s) {
  const auto& h = s.hyd;
  for (int i = 1; i <= s.run.NP; ++i) {
    const double v = std::sqrt(2.0 * std::max(h.WH(i), 0.0));
    if (v < C_LIGHT) continue;
    core::fatal({fortio::list_line(" HYDRO: WIND VELOCITY", v * 1e-5, " (KM/S) AT R=", -1.0 / (s.star.RPHOT * h.UH(i)),
                                   " REACHES THE SPEED OF LIGHT; CK=", s.fm.CK, " ALPHA=", s.fm.ALPHA,
                                   " DELTA=", s.fm.DELTA)},
                "HYDRO: WIND FASTER THAN LIGHT");
  }
}

}  // namespace

void mass_loss_iteration(State& s, core::OutputChannel& out) {
  auto& run = s.run;
  run.ITER = 1;
  for (;;) {
    solve_wind_pass(s, out);
    check_below_light_speed(s);
    run.MDOTS(run.ITER) = s.integ.XMDOT;
    if (!run.FIRSTIT && std::abs(run.MDOTS(run.ITER - 1) - run.MDOTS(run.ITER)) / std::abs(run.MDOTS(run.ITER)) <= 1e-4)
      run.OPTCONV = true;
    if (!run.OPTCONV) FMPLNC(run.NP, s.hyd, s.integ, s.star, s.derived, s.fm, run, s.fmtab, out);
    if (run.OPTCONV || run.ITER == run.NPASS) run.OPTLAST = true;
    report_wind_pass(s, out);
    run.FIRSTIT = false;
    if (run.OPTCONV || run.ITER >= run.NPASS) break;
    ++run.ITER;
  }
}

void STATHYDRO(State& s, fortio::TextInput& in, core::OutputChannel& out, const RunFiles& files) {
  setup_run(s, in, files, out);
  mass_loss_iteration(s, out);
  out.print_list("");
  write_wind_model(s, {files.tmodel, files.outrub}, out);
  core::tmodel::TModelFile(files.tmodel).write(s.record5);
}

}  // namespace hydro
