// \brief Main routine of the wind program: reads the run, decodes its option,
// reads and rewrites the model-file records, derives the stellar quantities
// and the analytic mass-loss rate, and runs the mass-loss iteration.
#include "hydro/run_control.hpp"

#include <cmath>
#include <string>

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

void read_first_record(fortio::TextInput& in, RunInput& input, StarParams& star, PhotosphereParams& phot) {
  std::string objtype, modname, runopt;
  const auto st = fortio::read_list(in, star.TEFF, star.LOGG, star.RSTAR, star.VROT, input.RMAX, objtype, phot.TAUPH,
                                    phot.OPTTAU, modname, runopt);
  check_read(st, "THE RUN PARAMETERS (TEFF, LOG G, R, VROT, RMAX, TYPE, TAUPH, OPTTAU, MODEL NAME, RUN OPTION)");
  input.OBJTYPE = fixed_length(objtype, 3);
  input.MODNAME = fixed_length(modname, 10);
  input.RUNOPT = fixed_length(runopt, 2);
}

// Records 2 and 3 of the earlier model: the 41-point structure in working
// units, and the opacity structure that the continuum tables are made of.
void read_earlier_structure(const core::tmodel::TModelFile& tm, const StarParams& star, ModelPoints& m,
                            ContinuumTables& c, core::OutputChannel& out) {
  const auto r2 = tm.read_depth_structure();
  m.TD41 = r2.TD;
  m.WNE41 = r2.WNE;
  m.R41 = r2.RG;
  m.V41 = r2.VG;
  m.RHO41 = r2.RHO;
  m.T41 = r2.T;
  TTRANS(true, m.R41, m.RHO41, m.V41, m.T41, m.TD41, m.WNE41, m.FMLOG41, star, out);
  const auto r3 = tm.read_opacity_structure(NDMAX);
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
  if (input.OBJTYPE == "W/R") {
    fm.CK = fm.CKI(1);
    fm.ALPHA = fm.ALPHAI(1);
    fm.DELTA = fm.DELTAI(1);
  }
}

void write_parameter_record(const core::tmodel::TModelFile& tm, const StarParams& star, const FmParams& fm,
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
  tm.write(r5);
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
    const auto st = fortio::read_list(in, fm.CK, fm.ALPHA, fm.DELTA);
    check_read(st, "THE FORCE-MULTIPLIER PARAMETERS (CK, ALPHA, DELTA)");
  }
  write_parameter_record(tm, star, fm, s.cont);

  star.ELABU = core::abundan::read_uniform(files.abundan);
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

void mass_loss_iteration(State& s, core::OutputChannel& out) {
  auto& run = s.run;
  run.ITER = 1;
  for (;;) {
    solve_wind_pass(s, out);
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
}

}  // namespace hydro
