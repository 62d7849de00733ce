// \brief Nebstruct: reads its standard input like the wind program (Teff,
// log g, R/Rsun, rotation, outer radius, object type, photospheric depth and
// its switch, model name, run option) and the abundance file, and writes the
// static structure of a gaseous nebula: the nebula structure file
// "STWITHDN" and records 1 and 2 of the model file "TMODEL". The outer
// radius is taken in units of the nebula's inner radius.
#include <cmath>
#include <iostream>
#include <string>

#include "companions/nebstruct/nebula_shell.hpp"
#include "core/abundan.hpp"
#include "core/fatal.hpp"
#include "core/model_lock.hpp"
#include "core/paths.hpp"
#include "core/tmodel.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "fortio/text_input.hpp"

namespace {

std::string stwithdn_text(const companions::NebulaShell& s) {
  std::string text;
  const auto five_a_line = [&text](const core::Array1<double>& a) {
    for (int L = 1; L <= 41; L += 5) {
      for (int k = L; k < L + 5 && k <= 41; ++k) text += fortio::format("(E16.8)", a(k));
      text += '\n';
    }
  };
  s.columns().each(five_a_line);
  five_a_line(s.MASS);
  return text;
}

// The shell must be a nebula before anything of it is written: every value
// finite (an input that overflows only in the computation, such as an
// outer radius of 1e300 or a Teff of 1e-300, shows here) and a gas that is
// there (a star too cool to ionise hydrogen has no Stroemgren shell: every
// density would be zero).
void check_shell(const companions::NebulaShell& s) {
  const struct {
    const char* name;
    double v;
  } scalars[] = {{"IONISING PHOTONS", s.Q}, {"INNER RADIUS", s.r_in},     {"OUTER RADIUS", s.r_out},
                 {"HYDROGEN DENSITY", s.nH}, {"ELECTRON DENSITY", s.ne}, {"MASS DENSITY", s.rho},
                 {"OUTER VELOCITY", s.v_out}};
  for (const auto& x : scalars)
    if (!std::isfinite(x.v))
      core::fatal({fortio::list_line(" NEBSTRUCT: THE " + std::string(x.name) + " OF THE SHELL IS", x.v),
                   " NEBSTRUCT: THE STANDARD INPUT GIVES NO NEBULA THAT CAN BE COMPUTED; NOTHING WRITTEN"},
                  "NEBSTRUCT: NON-FINITE NEBULA");
  const struct {
    const char* name;
    const core::Array1<double>* a;
  } arrays[] = {{"R", &s.R},     {"V", &s.V}, {"RHO", &s.RHO}, {"T", &s.T},
                {"TD", &s.TD},   {"WNE", &s.WNE}, {"MASS", &s.MASS}};
  for (const auto& x : arrays)
    for (int L = 1; L <= 41; ++L)
      if (!std::isfinite((*x.a)(L)))
        core::fatal({fortio::list_line(" NEBSTRUCT: " + std::string(x.name) + "(", L, ") =", (*x.a)(L)),
                     " NEBSTRUCT: THE STANDARD INPUT GIVES NO NEBULA THAT CAN BE COMPUTED; NOTHING WRITTEN"},
                    "NEBSTRUCT: NON-FINITE NEBULA");
  if (!(s.Q > 0.0) || !(s.nH > 0.0) || !(s.rho > 0.0) || !(s.v_out > 0.0))
    core::fatal({fortio::list_line(" NEBSTRUCT: IONISING PHOTONS (1/S) =", s.Q, " HYDROGEN DENSITY (CM-3) =", s.nH),
                 " NEBSTRUCT: THE STAR IONISES NO SHELL (TEFF TOO LOW); NOTHING WRITTEN"},
                "NEBSTRUCT: NO IONISED SHELL");
  for (int L = 1; L <= 41; ++L)
    if (!(s.RHO(L) > 0.0) || !(s.WNE(L) > 0.0) || !(s.TD(L) > 0.0) || !(s.V(L) > 0.0) ||
        (L > 1 && !(s.R(L) > s.R(L - 1))))
      core::fatal({fortio::list_line(" NEBSTRUCT: POINT", L, " R =", s.R(L), " V =", s.V(L), " RHO =", s.RHO(L),
                                     " WNE =", s.WNE(L), " TD =", s.TD(L)),
                   " NEBSTRUCT: THE SHELL HAS NO GAS OR NO EXPANSION THERE; NOTHING WRITTEN"},
                  "NEBSTRUCT: NO IONISED SHELL");
}

}  // namespace

int main() {
  core::OutputChannel out(std::cout);
  return core::run_main(out, [&] {
    const core::ModelFolderLock lock;
    fortio::TextInput in(std::cin, "standard input");
    double TEFF = 0, LOGG = 0, RSTAR = 0, VROT = 0, RMAX = 0, TAUPH = 0;
    std::string OBJTYPE, MODNAME, RUNOPT;
    bool OPTTAU = false;
    if (const auto st = fortio::read_list(in, TEFF, LOGG, RSTAR, VROT, RMAX, OBJTYPE, TAUPH, OPTTAU, MODNAME, RUNOPT);
        !st)
      core::fatal({" NEBSTRUCT: " + st.message,
                   " EXPECTED: TEFF, LOG G, R/RSUN, VROT, RMAX, OBJECT TYPE, TAUPH, OPTTAU, MODEL NAME, RUN OPTION"},
                  "NEBSTRUCT: BAD STANDARD INPUT");
    if (!(TEFF > 0.0) || !(RSTAR > 0.0))
      core::fatal({fortio::list_line(" NEBSTRUCT: TEFF=", TEFF, " R/RSUN=", RSTAR)},
                  "NEBSTRUCT: TEFF AND R MUST BE POSITIVE");
    if (!(RMAX > 1.0))
      core::fatal({fortio::list_line(" NEBSTRUCT: RMAX=", RMAX)},
                  "NEBSTRUCT: THE OUTER RADIUS MUST EXCEED THE INNER ONE (RMAX > 1)");
    const core::Array1<double> ratios = core::abundan::read_uniform();
    const companions::NebulaShell s = companions::nebula_shell(TEFF, RSTAR, RMAX, ratios);
    const double inner_in_stellar = s.r_in / (RSTAR * companions::RSUN);
    if (!(inner_in_stellar > 1.0))
      core::fatal({" NEBSTRUCT: THE INNER RADIUS OF THE NEBULA LIES INSIDE THE STAR"}, "NEBSTRUCT: STAR TOO LARGE");
    check_shell(s);

    out.line(" NEBSTRUCT: EXPANDING HOMOGENEOUS NEBULA FOR " + MODNAME.substr(0, 10));
    out.print("(' IONISING PHOTONS (1/S)  =',E12.4)", s.Q);
    out.print("(' INNER RADIUS (CM)       =',E12.4)", s.r_in);
    out.print("(' OUTER RADIUS (CM)       =',E12.4)", s.r_out);
    out.print("(' HYDROGEN DENSITY (CM-3) =',E12.4)", s.nH);
    out.print("(' ELECTRON DENSITY (CM-3) =',E12.4)", s.ne);
    out.print("(' TEMPERATURE (K)         =',E12.4)", companions::T_NEBULA);
    out.print("(' OUTER VELOCITY (KM/S)   =',E12.4)", 1e-5 * s.v_out);
    out.print("(' NEBULAR MASS (MSUN)     =',E12.4)", s.MASS(41));
    core::check_listing(out);

    // The model file: the grid outermost point first, the depth structure
    // innermost first, radii in units of the inner radius.
    namespace tm = core::tmodel;
    tm::HydroGrid grid(41);
    grid.MDOT = s.MDOT;
    for (int i = 1; i <= 41; ++i) {
      grid.R(i) = s.R(42 - i);
      grid.V(i) = s.V(42 - i);
    }
    tm::DepthStructure depth;
    tm::copy_structure(s.columns(), depth, 41);
    // All or nothing: both records go into a copy of the model file, the
    // structure file is replaced whole, and only then the copy replaces
    // the model file.
    tm::TModelUpdate update{tm::TModelFile()};
    update.file().write(grid);
    update.file().write(depth);
    if (const auto st = core::write_text_whole("STWITHDN", stwithdn_text(s)); !st)
      core::fatal({" NEBSTRUCT: " + st.message}, "NEBSTRUCT: WRITE ERROR");
    update.commit();
    out.line(" NEBSTRUCT: STWITHDN AND TMODEL RECORDS 1, 2 WRITTEN");
    return 0;
  });
}
