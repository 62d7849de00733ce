// \brief The standard input of the grey-temperature program.
#include "radtherm/standard_input.hpp"

#include <cmath>
#include <string_view>

#include "atomic/data_files.hpp"
#include "core/fatal.hpp"
#include "core/modparam.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "fortio/namelist.hpp"

namespace radtherm {

namespace {

// Being noreturn, it ends the run at the point of failure, so callers carry on without an else
// branch. The status message says what went wrong, `what` names the item expected.
[[noreturn]] void stop_bad_input(const fortio::IoStatus& st, std::string_view what) {
  core::fatal({" GREYTEMP: " + st.message, " EXPECTED IN STANDARD INPUT: " + std::string(what)},
              "GREYTEMP: BAD STANDARD INPUT");
}

}  // namespace

void read_standard_input(fortio::TextInput& in, const std::optional<std::string>& ABDIR, RUNCTL& run,
                         STARPAR& star) {
  bool local_data = true;
  // The reads follow the order of the items in the input, so moving one would assign the wrong
  // values.
  if (const auto st = fortio::read_list(in, local_data); !st) stop_bad_input(st, "THE DATA-LOCATION LOGICAL");
  run.DATADIR = data_prefix(local_data, ABDIR);

  if (const auto st = fortio::read_list(in, star.TEFF, star.LOGG, star.RSTAR); !st)
    stop_bad_input(st, "TEFF, LOG G AND R* (SOLAR RADII)");
  const struct {
    const char* name;
    double v;
  } numbers[] = {{"TEFF", star.TEFF}, {"RSTAR", star.RSTAR}};
  // The negated comparison also catches NaN, for which v > 0 is false; isfinite adds plus
  // infinity.
  for (const auto& n : numbers)
    if (!(n.v > 0.0) || !std::isfinite(n.v))
      core::fatal({fortio::list_line(" GREYTEMP: ", n.name, "=", n.v, " IN STANDARD INPUT")},
                  std::string("GREYTEMP: ") + n.name + " IS NOT POSITIVE");
  // The Stefan-Boltzmann flux sigma TEFF^4 must exist.
  if (!std::isfinite(star.TEFF * star.TEFF * star.TEFF * star.TEFF))
    core::fatal({fortio::list_line(" GREYTEMP: TEFF=", star.TEFF, " IN STANDARD INPUT")},
                "GREYTEMP: TEFF**4 OVERFLOWS");
  // LOGG is a logarithm, so zero and negative values are allowed and only a non-finite one stops.
  if (!std::isfinite(star.LOGG))
    core::fatal({fortio::list_line(" GREYTEMP: LOGG=", star.LOGG, " IN STANDARD INPUT")},
                "GREYTEMP: LOGG IS NOT FINITE");

  // The members of the NLTE program's group: all are accepted, two act.
  bool OPTSH1 = false, OPTSH2 = false, OPTALD = false, OPTPHO = false, OPTCOL = false, OPTDR = false,
       OPTSOUT = false, OPTSIN = false, OPTDIL = false, OPTDEP = false, OPTLTE = false, OPTDIFF = false,
       OPTALI = false, OPTALEX = false, OPTINT = false, OPTEXL = false, OPTHOUT = false, OPTNL = false,
       OPTCONT = false, OPTJSIN = false;
  double TAUDUM = 0.0, TAUBIC = 0.0;
  int IBSN = 0;
  // Set before the read so that a member absent from the group leaves its switch off.
  run.OPTABU = run.OPTOUT = false;
  // The members are matched by position: 22 logicals, two reals and one integer. Exchanging two
  // logicals here would compile and set the wrong switch.
  fortio::Namelist modparam = core::modparam_group(
      {OPTSH1, OPTSH2,  OPTALD, OPTPHO,  OPTCOL, OPTDR,      OPTSOUT, OPTSIN, run.OPTABU,
       OPTDIL, OPTDEP,  OPTLTE, OPTDIFF, OPTALI, OPTALEX,    OPTINT,  OPTEXL, OPTHOUT,
       run.OPTOUT, OPTNL, OPTCONT, OPTJSIN, TAUDUM, TAUBIC, IBSN});
  // Only run.OPTABU and run.OPTOUT outlive the function; the other members are locals, read so
  // that their names are accepted.
  if (const auto st = modparam.read(in); !st) stop_bad_input(st, "THE NAMELIST GROUP MODPARAM");
}

}  // namespace radtherm
