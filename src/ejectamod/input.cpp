// \brief INPUT of the supernova-envelope program: the two reads of standard
// input, the density table or the model file, the summary of the input, the
// abundance file and the mean mass per electron of every zone.
#include "ejectamod/input.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/abundan.hpp"
#include "core/fatal.hpp"
#include "core/paths.hpp"
#include "ejectamod/density_tables.hpp"
#include "ejectamod/masses.hpp"
#include "ejectamod/model_file_start.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"

namespace ejectamod {

namespace {

constexpr const char* W7_FILE = "Hydro/Hydrodata/W7density.dat";

// A list item that the read left as it was (a null value or a slash) keeps
// this mark, so that a value the run needs is not taken from nowhere.
constexpr double NOT_GIVEN = std::numeric_limits<double>::quiet_NaN();
const std::string NOT_GIVEN_TEXT = "\x7f";

// A character variable of fixed length: longer input is cut, shorter padded.
std::string fixed_length(const std::string& s, std::size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

std::string trimmed(const std::string& s) {
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

void check_read(const fortio::IoStatus& st, const std::string& what) {
  if (st.ok()) return;
  core::fatal({st.message, " EJECTAMOD: STANDARD INPUT ENDS OR IS WRONG IN " + what}, "ERROR IN STANDARD INPUT");
}

struct Item {
  const char* name;
  double v;
};

// Every number of a read given and finite.
void require_numbers(std::initializer_list<Item> items, const char* what) {
  for (const Item& it : items) {
    if (std::isnan(it.v))
      core::fatal({std::string(" EJECTAMOD: ") + it.name + " IS MISSING FROM " + what + " (A NULL VALUE OR A SLASH)"},
                  std::string("EJECTAMOD: ") + it.name + " NOT GIVEN");
    if (!std::isfinite(it.v))
      core::fatal({fortio::list_line(" EJECTAMOD: ", it.name, "=", it.v, " IN STANDARD INPUT")},
                  std::string("EJECTAMOD: ") + it.name + " IS NOT FINITE");
  }
}

[[noreturn]] void stop_not_supernova_input(std::vector<std::string> first) {
  first.push_back(fortio::list_line("You are probably not using a proper SN-INPUT file!"));
  first.push_back(fortio::list_line("*** STOP in INPUT of Ejectamod! ***"));
  core::fatal(std::move(first), "");
}

// The items of the first read as they came.
struct FirstRead {
  double LOGL = NOT_GIVEN;
  std::string DENSLAW = NOT_GIVEN_TEXT, DENSFILE = NOT_GIVEN_TEXT, TMODSW = NOT_GIVEN_TEXT;
};

FirstRead read_first(fortio::TextInput& in, InputValues& v, Envelope& env) {
  FirstRead f;
  env.TEFF = env.EPOCH = env.RSTAR = v.RMAXIN = v.TAUMAX = NOT_GIVEN;
  const auto st = fortio::read_list(in, env.TEFF, env.EPOCH, env.RSTAR, f.LOGL, v.RMAXIN, f.DENSLAW, v.TAUMAX,
                                    env.OPTABU, f.DENSFILE, f.TMODSW);
  check_read(st,
             "THE FIRST RECORD (TEFF, EPOCH, RSTAR, LOGL, RMAXIN, DENSLAW, TAUMAX, OPTABU, DENSFILE, TMODSW)");
  constexpr const char* WHAT = "THE FIRST RECORD";
  require_numbers({{"TEFF", env.TEFF}, {"EPOCH", env.EPOCH}, {"RSTAR", env.RSTAR}, {"LOGL", f.LOGL},
                   {"RMAXIN", v.RMAXIN}, {"TAUMAX", v.TAUMAX}},
                  WHAT);
  for (const auto& [name, text] : {std::pair{"DENSLAW", &f.DENSLAW}, {"DENSFILE", &f.DENSFILE}, {"TMODSW", &f.TMODSW}})
    if (*text == NOT_GIVEN_TEXT)
      core::fatal({std::string(" EJECTAMOD: ") + name + " IS MISSING FROM " + WHAT + " (A NULL VALUE OR A SLASH)"},
                  std::string("EJECTAMOD: ") + name + " NOT GIVEN");
  // The temperature and the radius set the luminosity and every scale.
  for (const Item& it : {Item{"TEFF", env.TEFF}, Item{"RSTAR", env.RSTAR}})
    if (!(it.v > 0.0))
      core::fatal({fortio::list_line(" EJECTAMOD: ", it.name, "=", it.v, " IN STANDARD INPUT")},
                  std::string("EJECTAMOD: ") + it.name + " IS NOT POSITIVE");
  v.LOGL = f.LOGL;
  f.DENSLAW = fixed_length(f.DENSLAW, 3);
  f.DENSFILE = fixed_length(f.DENSFILE, 250);
  f.TMODSW = fixed_length(f.TMODSW, 3);
  return f;
}

void print_summary(const InputValues& v, const Envelope& env, const std::string& shown_file, double vph,
                   double lgL_RT, core::OutputChannel& out) {
  out.line("----------------- INPUT VALUES ----------------");
  out.print("(2X,'Teff: ',F10.2,' K  R/Ro: ',F17.10)", env.TEFF, env.RSTAR);
  out.print("(2X,'Density law: ',A,'   OPTDENS = ',L1,'  OPTABU = ',L1)", v.DENSLAW, env.OPTDENS, env.OPTABU);
  if (env.OPTDENS) out.print("(2X,'External density structure file: ',A)", shown_file);
  out.print("(2X,'Epoch: ',F7.3,'d after expl.')", env.EPOCH);
  if (v.TAUMAX >= 0.01) out.print("(2X,'Desired max. Tau_th: ',F10.5)", v.TAUMAX);
  if (v.NOPTDLAW == POWER_LAW) out.print("(2X,'vphoto: ',E10.3,' -> rphot: ',E10.3)", vph, v.RPHOT);
  if (v.NOPTDLAW == EXPONENTIAL) out.print("(2X,'ve = ',E10.3)", v.VEXP);
  out.print("(2X,'log(L/Lo)= ',F6.2,' from R and Teff)')", lgL_RT);
  if (v.LOGL > 0.5) {
    out.print("(2X,'input log(L/Lo)= ',F6.2)", v.LOGL);
    if (std::abs(lgL_RT - v.LOGL) / v.LOGL >= 0.001) {
      const double L = std::pow(10.0, v.LOGL) * LSUN;
      const double T = std::pow(L / (PI4 * std::pow(env.RSTAR * RSUN, 2) * SIGSB), 0.25);
      const std::string stars(45, '*');
      out.line(stars);
      // A luminosity or radius at the end of the number range gives no
      // temperature to suggest; the advice then names none.
      if (std::isfinite(T))
        out.print("('Correct Teff in input file to ',F8.2,' K')", T);
      else
        out.line("Correct Teff or R/Ro in input file: no finite Teff gives this luminosity");
      out.print("(2X,'to obtain desired luminosity log(L/Lo)=',F6.2)", v.LOGL);
      out.line(stars);
    }
  }
  out.print("(A,/,/)", std::string(47, '-'));
}

// A name as the run builds it, found relative to the data folder.
std::filesystem::path in_folder(const RunFiles& files, const std::string& name) {
  const std::filesystem::path p(name);
  return p.is_absolute() ? p : files.folder / p;
}

// The density table of the start model, into the zones of `env`.
void read_density_table(const FirstRead& f, InputValues& v, Envelope& env, const RunFiles& files,
                        core::OutputChannel& out) {
  DensityTable t;
  if (v.NOPTDLAW == W7_TABLE) {
    const std::string name = core::join_path(env.EXDIR, W7_FILE);
    t = READW7(env.EPOCH * DAY, in_folder(files, name), name, out);
  } else if (v.NOPTDLAW == EXTERNAL_TABLE) {
    const std::string name = "../" + trimmed(f.DENSFILE);
    t = READDENSITY(in_folder(files, name), name, env.EPOCH, out);
    env.NZ = t.NZ;
  }
  env.RIN = core::Array1<double>(env.NZ);
  env.VIN = core::Array1<double>(env.NZ);
  env.RHOIN = core::Array1<double>(env.NZ);
  if (t.NZ == 0) return;  // the analytic laws: one zone of radius, velocity and density 0
  for (int k = 1; k <= env.NZ; ++k) {
    env.RIN(k) = t.R(k);
    env.VIN(k) = t.V(k);
    env.RHOIN(k) = t.RHO(k);
  }
}

// A failed read of "ABUNDAN" in any layout: the program's own lines with the
// I/O status (an early end of the file counts as a failed read), then the
// reader's lines naming the file and the record; the stop has no text.
std::vector<std::string> abundance_read_failure(const fortio::IoStatus& st) {
  return {fortio::list_line("INPUT: *** Error reading abundances! ***"), fortio::list_line("IOS=", st.code)};
}

void read_abundances(const RunFiles& files, Envelope& env) {
  namespace ab = core::abundan;
  const ab::ReadFailureLines failure = abundance_read_failure;
  if (env.OPTABU && !env.OPTTMOD) {
    core::Array2<double> zones = ab::read_zoned(files.abundan(), failure);
    const int NZABU = zones.extent(2);
    if (NZABU != env.NZ)
      core::fatal({fortio::list_line("NZ = ", env.NZ, " NZABU=", NZABU)},
                  "Abundance data does not have then same dimension as density data!");
    env.ABUIN = std::move(zones);
  } else if (env.OPTABU) {
    env.ABUIN = ab::read_per_depth(files.abundan(), NDMAX, failure);
  } else {
    const core::Array1<double> ABU = ab::read_uniform(files.abundan(), failure);
    env.ABUIN = core::Array2<double>(NELEM, env.NZ);
    for (int j = 1; j <= env.NZ; ++j)
      for (int i = 1; i <= NELEM; ++i) env.ABUIN(i, j) = ABU(i);
  }
}

void print_mean_masses(const Envelope& env, core::OutputChannel& out) {
  const std::string hyphens(47, '-');
  if (env.OPTABU) {
    const bool zones = !env.OPTTMOD;
    out.line("");
    out.print_list(zones ? "  NZ      Xmue  " : "  NTP      Xmue ");
    const int step = zones ? 10 : 1;
    for (int j = 1; j <= env.NZ; j += step) out.print("(2X,I3,F10.4)", j, env.MUEIN(j));
    out.line("");
  } else {
    out.print_list(hyphens);
    out.print_list(env.OPTTMOD ? " new Xmue = " : " Xmue = ", env.MUEIN(1), "(mean mass per electron [amu])");
    out.print_list(hyphens);
  }
}

}  // namespace

int density_law_code(const std::string& DENSLAW) {
  if (DENSLAW == "PWR" || DENSLAW == "pwr") return POWER_LAW;
  if (DENSLAW == "EXP" || DENSLAW == "exp") return EXPONENTIAL;
  if (DENSLAW == " W7" || DENSLAW == " w7") return W7_TABLE;
  if (DENSLAW == "EXT" || DENSLAW == "ext") return EXTERNAL_TABLE;
  return 0;
}

InputValues INPUT(fortio::TextInput& stdin_, const Environment& environment, const RunFiles& files, Envelope& env,
                  core::OutputChannel& out) {
  InputValues v;
  const FirstRead f = read_first(stdin_, v, env);
  v.DENSLAW = f.DENSLAW;
  if (env.EPOCH < 5.0) stop_not_supernova_input({fortio::list_line("Something wrong!")});
  v.NOPTDLAW = density_law_code(f.DENSLAW);
  if (v.NOPTDLAW == 0) stop_not_supernova_input({fortio::list_line("Setting ", f.DENSLAW, " unknown!")});
  if (v.NOPTDLAW == POWER_LAW || v.NOPTDLAW == EXPONENTIAL) {
    env.NZ = 1;
    env.OPTABU = false;
  } else if (v.NOPTDLAW == W7_TABLE) {
    env.NZ = NZW7;
  } else {
    env.OPTDENS = true;
  }

  env.OPTTMOD = f.TMODSW != "NO ";
  double ve = 0.0, VPHOTO = 0.0, unused = NOT_GIVEN;
  if (!env.OPTTMOD) {
    ve = VPHOTO = NOT_GIVEN;
    check_read(fortio::read_list(stdin_, ve, VPHOTO, unused), "THE SECOND RECORD (VE, VPHOTO, AND A THIRD VALUE)");
    require_numbers({{"VE", ve}, {"VPHOTO", VPHOTO}}, "THE SECOND RECORD");
  }
  v.VEXP = ve * 1e9;
  const double vph = VPHOTO * 1e9;
  v.TSEC = env.EPOCH * DAY;

  if (env.OPTTMOD) {
    start_from_model_file(files.tmodel(), v, env, out);
  } else {
    env.EXDIR = environment.EXDIR.value_or("");
    read_density_table(f, v, env, files, out);
    // A density file may have brought its own epoch.
    v.TSEC = env.EPOCH * DAY;
    v.NPOW = 7.0;
    v.RPHOT = vph * v.TSEC;
    const double lgL_RT = std::log10(PI4 * std::pow(env.RSTAR * RSUN, 2) * SIGSB * std::pow(env.TEFF, 4) / LSUN);
    // Teff and R/Ro at the ends of the number range give no luminosity.
    if (!std::isfinite(lgL_RT))
      core::fatal({fortio::list_line(" EJECTAMOD: TEFF=", env.TEFF, " R/RO=", env.RSTAR, " GIVE LOG(L/LO)=", lgL_RT)},
                  "EJECTAMOD: NO FINITE LUMINOSITY");
    if (env.LPRINT) print_summary(v, env, trimmed(f.DENSFILE), vph, lgL_RT, out);
  }

  read_abundances(files, env);
  if (!env.OPTTMOD) env.MUEIN = GETMUE(env.ABUIN, env.NZ, atomic_weights(environment.ABDIR.value_or("")));
  if (env.LPRINT) print_mean_masses(env, out);
  return v;
}

}  // namespace ejectamod
