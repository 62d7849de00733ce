// \brief The input routine of the grey-temperature program.
#include "radtherm/input.hpp"

#include "core/fatal.hpp"
#include "core/tmodel.hpp"
#include "radtherm/element_setup.hpp"
#include "radtherm/standard_input.hpp"
#include "radtherm/start_model.hpp"

namespace radtherm {

ATOMUNITS MAININP(fortio::TextInput& in, const std::optional<std::string>& ABDIR, const RunFiles& files, State& s,
                  Listing& gtout, core::OutputChannel& out) {
  out.print("(/,A)", "========");
  out.print("(A)", "Greytemp");
  out.print("(A,/)", "========");
  read_standard_input(in, ABDIR, s.run, s.star);

  ATOMUNITS units = read_atomic_data(s.run.DATADIR, s.atoms, s.elem, &out);
  const core::Array2<double> EPSDEP = read_abundance_input(s.run.OPTABU, s.elem, files.abundan.string());
  read_flux_table(s.run.DATADIR, s.flux);

  gtout.file = std::make_unique<std::ofstream>(files.gtout, std::ios::trunc);
  if (!*gtout.file)
    core::fatal({" MAININP: CANNOT CREATE THE LISTING " + files.gtout.string()}, "MAININP: GTOUT NOT WRITABLE");
  gtout.channel = std::make_unique<core::OutputChannel>(*gtout.file);

  const core::tmodel::TModelFile tmodel(files.tmodel);
  const core::tmodel::DepthStructure rec2 = tmodel.read_depth_structure();
  s.cs = SETCONS(s.star.TEFF, s.run.OPTOUT, *gtout.channel);
  depth_structure_input(rec2, s.cs, s.star, s.model, s.start, out);
  if (s.run.OPTABU)
    mean_abundances(EPSDEP, rec2, s.star.RSTAR, s.cs, s.atoms.basic.STRING1, s.elem, out);
  MODELL(s.star, s.cs, s.elem, s.atoms.basic.AWEIGHT, s.run.OPTOUT, s.model, s.start, *gtout.channel);
  s.elem.ICALC = INDATR(s.elem.EPSEL, s.atoms.basic.STRING1, *gtout.channel, out);
  check_continuum_elements(s.elem, s.atoms.basic.STRING1);
  return units;
}

}  // namespace radtherm
