// \brief The control file of a formal-solution call and the choices of the
// set-up that follow from it and from the mode.
#include "formal/driver/control_file.hpp"

#include <cmath>
#include <string>

#include "core/fatal.hpp"
#include "fortio/list_read.hpp"
#include "fortio/text_input.hpp"
#include "nltedata/whole_file.hpp"

namespace formal {

namespace {

// Turns the control file and the run mode into the settings of a formal-solution call.
// read_control_file parses the first line in both modes; blocking mode then takes its window count
// and turbulence from the run, while window mode reads them from the remaining lines. Velocities
// are brought to cm/s before report_turbulence prints them and rejects an unknown law. The two
// choose functions set flags in the same FORMCTL, for lines without an upper level and for the
// lower boundary.
constexpr const char* EXPECTED =
    "a line with STRMIN1, STRMIN2, ASWITCH and the resolution or window count; for the windows, one line per "
    "window (lower and upper wavelength, resolution) and the turbulence line (VTMAX, VTMIN, IVTVAR)";

[[noreturn]] void bad_control_file(const std::filesystem::path& path, const std::string& detail) {
  nlte::files::bad_input_file(path, "FORMAL", detail, EXPECTED);
}

void require(const fortio::IoStatus& st, const std::filesystem::path& path) {
  if (!st.ok()) bad_control_file(path, st.message);
}

void print_velocity(core::OutputChannel& out, const char* fmt, double v) { out.print(fmt, v / 1e5); }

void report_turbulence(const ControlValues& v, core::OutputChannel& out) {
  switch (v.IVTVAR) {
    case 0:
      print_velocity(out, "(' CONSTANT TURBULENT VELOCITY = ',E9.2,' KM/S')", v.VTMAX);
      break;
    case 1:
    case 2:
    case 3:
    case 4: {
      static const char* const LAW[] = {" TURBULENT VELOCITY PROP. TO VELOCITY ",
                                        " Turbulent velocity according to new method",
                                        " Turbulent velocity step at v(r) = vsound",
                                        " Turbulent velocity step at v(r) = vturbmin"};
      // The case labels limit IVTVAR to 1 to 4, which keeps the index within the four texts.
      out.print_list(LAW[v.IVTVAR - 1]);
      print_velocity(out, "(' MAXIMUM VALUE = ',E9.2,' KM/S')", v.VTMAX);
      print_velocity(out, "(' MINIMUM VALUE = ',E9.2,' KM/S')", v.VTMIN);
      out.print_list(" ATTENTION! LINE-STRENGTHS ETC. CALCULATED WITH VT-MAX");
      break;
    }
    default:
      // The law number is tested here, after the rest of the file has been read, so a wrong one
      // stops the run in the report.
      core::fatal({fortio::list_line(" FORMAL: IVTVAR =", v.IVTVAR)}, " WRONG INPUT IVTVAR");
  }
  out.line("");
}

}  // namespace

ControlValues read_control_file(const std::filesystem::path& path, const ControlRun& run, FORMCTL& ctl,
                                core::OutputChannel& out) {
  fortio::TextInput in(path);
  if (!in.is_open()) bad_control_file(path, "the file cannot be opened");
  ControlValues v;
  v.IOPTION = run.OPTBLOCK ? 3 : 4;

  std::string first;
  if (!in.next_line(first)) bad_control_file(path, "the file is empty");
  // Values beyond column 80 are ignored.
  if (first.size() > 80) first.resize(80);
  const std::string what = path.filename().string() + ", line 1";
  // The line is read twice. This pass demands three values; the next one asks for four and stops
  // only on an error, so that a missing fourth value leaves X at its default.
  require(fortio::read_list_text(first, what, ctl.STRMIN1, ctl.STRMIN2, ctl.ASWITCH), path);
  double X = 2.0;  // a line of three values asks for two windows
  if (const fortio::IoStatus st = fortio::read_list_text(first, what, ctl.STRMIN1, ctl.STRMIN2, ctl.ASWITCH, X);
      st.error())
    bad_control_file(path, st.message);
  // The fourth value serves as resolution and window count: X = 3 gives RESOL = -3 and, in window
  // mode, three windows. Blocking mode replaces it by -1.
  v.RESOL = -X;
  if (ctl.STRMIN1 > ctl.STRMIN2)
    core::fatal({fortio::list_line(" FORMAL: STRMIN1 =", ctl.STRMIN1, " STRMIN2 =", ctl.STRMIN2)},
                " STRMIN1 > STRMIN2");

  if (run.OPTBLOCK) {
    out.print_list(" OPTION = 3 : STANDARD CALCULATION, WITH");
    out.print_list("              FREQUENCY GRID GIVEN BY FMULTI.");
    out.print_list("              LINE-FORCE NOT CALCULATED.");
    out.line("");
    v.RESOL = -1.0;
    ctl.NWIN = 1;
    v.VTMIN = run.VMICRO * 1e5;
    // The maximum keeps VTMAX from falling below VTMIN. VMICRO = 20 km/s, ATURB = 0.05 and VINFCM
    // = 1e8 give 2e6 and 5e6 cm/s, so VTMAX is 5e6; with ATURB = 0.01 both are 2e6.
    v.VTMAX = std::max(run.ATURB * run.VINFCM, v.VTMIN);
    v.IVTVAR = 1;
  } else {
    out.line("");
    out.print_list(" OPTION = 4 : EMERGENT FLUX ONLY, WITH GIVEN");
    out.print_list("              LAMBDA-MIN,LAMBDA-MAX,AVERAGE RESOLUTION.");
    out.line("");
    // Sign and fraction are dropped, so -2.7 asks for two windows. The limit is tested on the
    // double, before the conversion to int, and keeps the window arrays within bounds.
    const double nwin = std::abs(std::trunc(X));
    if (nwin > NWINMAX)
      core::fatal({fortio::list_line(" FORMAL:", nwin, " WINDOWS ASKED FOR, AT MOST", NWINMAX)},
                  "FORMAL: TOO MANY WINDOWS IN " + path.filename().string());
    ctl.NWIN = static_cast<int>(nwin);
    for (int i = 1; i <= ctl.NWIN; ++i)
      require(fortio::read_list(in, ctl.WINLO(i), ctl.WINHI(i), ctl.WINRES(i)), path);
    // Lower end of the first window and upper end of the last, which span the whole range when the
    // windows are listed in ascending order. With no windows both keep their initial values.
    if (ctl.NWIN > 0) {
      v.ANGSTMI = ctl.WINLO(1);
      v.ANGSTMA = ctl.WINHI(ctl.NWIN);
    }
    require(fortio::read_list(in, v.VTMAX, v.VTMIN, v.IVTVAR), path);
    // The file gives VTMAX as a fraction of VINFCM but VTMIN in km/s, hence the different factors.
    v.VTMAX *= run.VINFCM;
    v.VTMIN *= 1e5;
  }

  out.print("(' MIN. LINESTRENGTH FOR LAMBDA > ',E9.2,' = ',E9.2)", ctl.ASWITCH, ctl.STRMIN1);
  out.print("(' MIN. LINESTRENGTH FOR LAMBDA < ',E9.2,' = ',E9.2)", ctl.ASWITCH, ctl.STRMIN2);
  if (!run.OPTBLOCK) out.print("(' LAMBDA-MIN = ',E9.2,'   LAMBDA-MAX = ',E9.2)", v.ANGSTMI, v.ANGSTMA);
  out.print("(' AVERAGE RESOLUTION = ',E9.2)", v.RESOL);
  out.line("");
  report_turbulence(v, out);
  return v;
}

void choose_upper_level_treatment(bool OPTNOP, bool OPTBLOCK, int& IULFOR, FORMCTL& ctl, core::OutputChannel& out) {
  // At most one of these flags is set below. IULFOR 0 and 1 leave all three false, so ignored
  // lines and lines with S = 0 differ only in IULFOR itself.
  ctl.OPTEXDEP = ctl.OPTSBNU = ctl.OPTTWOLV = false;
  auto extrapolated = [&] {
    out.print_list("Lines without upper level use extrapolated departure coefficient");
    ctl.OPTEXDEP = true;
  };
  auto two_level = [&] {
    out.print_list("Lines without upper level use two-level approximation");
    ctl.OPTTWOLV = true;
  };
  // Writes the replacement into the caller's variable, so that later code sees the treatment
  // actually chosen.
  auto use = [&](int value) {
    IULFOR = value;
    out.print_list("Using IULFOR = ", value);
  };
  // Must come before the two-level branch, which would otherwise accept IULFOR = 4 although OPTNOP
  // means there is no radiation field for it.
  if (OPTNOP && IULFOR == 4) {
    out.print_list("Don't have radiation field for two-level approximation");
    use(3);
    extrapolated();
  } else if (OPTBLOCK || IULFOR == 4) {
    // Blocking mode gets here with other values too: IULFOR = 2 selects the two-level
    // approximation and remains 2.
    two_level();
  } else {
    switch (IULFOR) {
      case 3:
        extrapolated();
        break;
      case 2:
        out.print_list("Lines without upper level use S = Bnu(T)");
        ctl.OPTSBNU = true;
        break;
      case 1:
        out.print_list("Lines without upper level use S = 0");
        break;
      case 0:
        out.print_list("Lines without upper level are ignored");
        break;
      default:
        out.print_list("Illegal value IULFOR = ", IULFOR);
        // An illegal value falls back on the best match for the run: 7 becomes 3 with OPTNOP and 4
        // without.
        if (OPTNOP) {
          use(3);
          extrapolated();
        } else {
          use(4);
          two_level();
        }
    }
  }
}

void choose_lower_boundary(FORMCTL& ctl, core::OutputChannel& out) {
  out.print_list(" OPTFORM = ", true, " OPTSOBO = ", false, " OPTETLA = ", false, " OPTSING = ", false);
  out.line("");
  // The three trailing blanks are part of the value and fill it to six characters.
  ctl.BOUNDOPT = "VUR   ";
  out.print_list(" FMULTI NLTE-FLUXES USED AS LOWER BOUNDARY");
  ctl.OPTNLFLX = true;
  out.line("");
}

}  // namespace formal
