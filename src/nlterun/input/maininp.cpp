// \brief The input driver of the NLTE program.
#include "nlterun/input/maininp.hpp"

#include <array>
#include <cmath>
#include <string>

#include "atomic/abundances.hpp"
#include "atomic/atomic_models.hpp"
#include "atomic/data_files.hpp"
#include "atomic/ion_catalogue.hpp"
#include "atomic/nebula_structure.hpp"
#include "core/fatal.hpp"
#include "core/tmodel.hpp"
#include "fortio/format.hpp"
#include "nlterun/files/model_records.hpp"
#include "nlterun/input/constants.hpp"
#include "nlterun/input/depth_structure.hpp"
#include "nlterun/input/element_selection.hpp"
#include "nlterun/input/flux_check.hpp"
#include "nlterun/input/standard_input.hpp"
#include "nlterun/input/start_model.hpp"

namespace nlte {

namespace {

using core::tmodel::StructureColumns;

// Where the program keeps the structure columns of the model: t, n_e/W and
// density with the model input, radius and velocity in the depth
// structure, the temperature in the run's temperature column.
StructureColumns structure_columns(Options& opt, DEPTHSTR& depth, ModelInput& model) {
  // The initialiser is positional, so its order must follow the members of StructureColumns. The
  // last entry is the start temperature in the option block, not the T_run that MAININP receives.
  return {model.TD, model.WNE, depth.RG, depth.VG, model.RHO, opt.tdepth.T};
}

// The status slots of the reads that the driver checks: a positive status
// stops with all nine slots.
class StatusSlots {
 public:
  // Slots count from 1, so slot n lands in element n-1. Zero and negative codes return to the
  // caller, and slots that were never checked print as zero.
  void check(int slot, const fortio::IoStatus& st) {
    // The code is stored before the test, so the message shows the failing slot next to those
    // already filled.
    IOS_[slot - 1] = st.code;
    if (st.code <= 0) return;
    std::string slots = " IOSTAT = ";
    for (int code : IOS_) slots += fortio::format("(I6)", code);
    core::fatal({" ERROR IN MAININP !", slots, " " + st.message}, "MAININP");
  }

 private:
  std::array<int, 9> IOS_{};
};

// The model structure: the nebula file, record 4 of the model file for
// seven depth points, or its record 2 (with the temperatures).
void read_model_structure(const InputFiles& files, Options& opt, DEPTHSTR& depth, ModelInput& model,
                          StatusSlots& ios, core::OutputChannel& out) {
  const StructureColumns to = structure_columns(opt, depth, model);
  const auto& T = to.T;
  // The nebula switch takes precedence over NTZ: with OPTNEB the model file is not opened here,
  // whatever the number of depth points.
  if (opt.blkpar.OPTNEB) {
    ios.check(1, atomic::read_stwithdn(files.stwithdn.string(), to.TD, to.WNE, to.RG, to.VG, to.RHO, to.T, out));
    return;
  }
  const core::tmodel::TModelFile tmodel(files.tmodel);
  // The temperatures kept here are the seven fractions of TEFF that read_standard_input has
  // already multiplied out, for example 0.85 * 40000 = 34000 K at the innermost point.
  if (opt.depthctl.NTZ == 7) {
    // Record 4 holds no temperatures: T stays as it is.
    core::tmodel::copy_structure(tmodel.read_interval_points(), to, 7);
    return;
  }
  core::tmodel::copy_structure(tmodel.read_depth_structure(), to, NDMAX);
  // The negated comparison also rejects a NaN, which a plain T <= 0 test would let through. Only
  // the NTZ points in use are tested, although the copy covers NDMAX.
  for (int L = 1; L <= opt.depthctl.NTZ; ++L)
    if (!(T(L) > 0.0))
      core::fatal({fortio::list_line(" MAININP: DEPTH POINT", L, " T=", T(L), " IN ", files.tmodel.string())},
                  "MAININP: THE MODEL FILE HOLDS NO TEMPERATURE STRUCTURE");
}

// The flux of the grid model nearest to the star, checked with NFLUXM and
// scaled to TEFF with MODSCAL = 1.
void read_input_flux(const std::string& ABDIR, double EPOCH, Options& opt, const STARCON& starcon,
                     const STARPAR& starpar, AtomicData& atoms, StatusSlots& ios, core::OutputChannel& out) {
  const bool SN = opt.modopt.OPTSN;
  NLTECTL& n = opt.nltectl;
  if (SN) out.print("(1X,A)", "USING SN-FLUXES");
  const std::string path = atomic::flux_grid_path(ABDIR, SN);
  ios.check(4, atomic::read_flux_grid_parameters(path, atoms.fluxgrid));
  if (SN) out.print("(1X,'Parameters: Teff=',F8.0,'K  Epoch=',F8.0,' d')", starcon.TEFF, EPOCH);
  // In supernova mode the second grid coordinate is the epoch, because read_standard_input has
  // moved the value read as LOG G to EPOCH and left only a placeholder in LOGG. The choice has to
  // precede read_flux_model, which reads the model numbered n.MODEL.
  PHOFLUX(atoms.fluxgrid.TEFFS, starcon.TEFF, atoms.fluxgrid.LOGGS, SN ? EPOCH : starpar.LOGG, n.MODEL,
          atomic::NFLUXMOD, out);
  ios.check(5, atomic::read_flux_model(path, n.MODEL, atoms.fluxgrid, atoms.fluxtab));
  // The TRM values are temperatures by now, as read_standard_input has multiplied them by TEFF.
  // The check works on the flux table before the scaling below.
  if (n.NFLUXM != 0)
    KURMOD({n.WAV1, n.WAV2, n.WAV3, n.TRM1, n.TRM2, n.TRM3}, atoms.fluxgrid.TEFFS, n.MODEL, n.MODSCKM, starcon,
           atoms.fluxtab, out);
  if (n.MODSCAL == 1) {
    // The total flux goes with the fourth power of the effective temperature. A star of 42000 K on
    // a grid model of 40000 K gets 1.05^4, about 1.216, on both flux columns.
    const double scale = std::pow(starcon.TEFF / atoms.fluxgrid.TEFFS(n.MODEL), 4);
    for (int i = 1; i <= atomic::NFLUXW; ++i) {
      atoms.fluxtab.FLUXKUR1(i) *= scale;
      atoms.fluxtab.FLUXKUR2(i) *= scale;
    }
    out.line("");
    out.print_list(" MSCAL=", n.MODSCAL, " MSCKM=", n.MODSCKM, " TEF-SC=", atoms.fluxgrid.TEFFS(n.MODEL));
  } else {
    out.line("");
    out.line(" STARTING MODEL FOR THE ITERATION CYCLE: ");
    out.line(" NO CHECK FOR FLUX CONSERVATION HAS BEEN PERFORMED !");
    out.line(" " + std::string(51, '-'));
    out.line("");
  }
}

}  // namespace

void MAININP(fortio::TextInput& in, const std::optional<std::string>& ABDIR_env, const InputFiles& files, Options& opt,
             const core::Array1<double>& T_run, AtomicData& atoms, SetupBlocks& setup, ModelInput& model,
             core::OutputChannel& out) {
  StarInput star = read_standard_input(in, ABDIR_env, opt, setup.starcon, setup.starpar, out);
  model.OPTLOCAL = star.OPTLOCAL;
  model.ICOUNT = false;
  // The radius is passed separately because starpar.RSTAR is set only on the next line. For a
  // nebula it is already the inner nebular radius in solar radii.
  echo_run_options(opt, setup.starcon, setup.starpar, star.RSTAR, out);
  setup.starpar.RSTAR = star.RSTAR;
  // Comes after the first echo, which therefore prints the window and DLAM as they stood before
  // the shift; echo_switches then sees the shifted window.
  shift_sampling_window(opt.nltectl, opt.blksamp);
  check_line_options(opt.optsel, opt.modopt);
  echo_switches(opt, out);
  out.line(" " + std::string(99, '='));

  const std::string& ABDIR = opt.dirpar.ABDIR;
  StatusSlots ios;
  ios.check(2, atomic::read_generalinfo(ABDIR, atoms.ioncat, atoms.ioncat2, atoms.atdr, atoms.iontab));
  SETREAD(opt.modopt.OPTFM, opt.depthctl, out);
  read_model_structure(files, opt, setup.depthstr, model, ios, out);
  // The reduction needs the structure just read. With OPTNOP the optional is not assigned.
  if (!opt.blkpar.OPTNOP)
    model.initial_line_force =
        files::REDUCE(structure_columns(opt, setup.depthstr, model), opt.depthctl.NTZ, setup.starcon.TEFF, out);
  SETCONS(opt.modopt, opt.tdepth, opt.depthctl.NTZ, setup.starcon);
  read_input_flux(ABDIR, star.EPOCH, opt, setup.starcon, setup.starpar, atoms, ios, out);

  fortio::TextInput atomnl2 = atomic::open_data_text(
      atomic::data_path(ABDIR, std::string(atomic::ATOMIC_DIR) + "atomnl2"), "MAININP", "level lists per ion");
  // Needs the level counts per ion in ioncat, so read_generalinfo must have run before.
  atomic::SUBNL2(atoms.ioncat.NLEVI, atoms.levdat, atomnl2);
  out.print_list("TOTAL NUMBER OF LEVELS = ", atomic::total_levels(atoms.ioncat));
  out.print_list("TOTAL NUMBER OF LINES  = ", atomic::total_lines(atoms.ioncat));
  atomic::read_nl3info(ABDIR, atoms.fluxtab);
  ios.check(6, atomic::read_ionisen(ABDIR, atoms.ionpot));
  atomic::read_abundances(opt.modopt.OPTABU, atoms.elemabu, files.abundan);

  // read_standard_input clears OSHOCK2 when OSHOCK is off. The shock emission goes on reading
  // T_run while the program runs, so that array must outlive setup.shock.
  if (opt.shockpar.OSHOCK2) {
    setup.shock = std::make_unique<xray::ShockEmission>(T_run, opt.modopt.C2);
    setup.shock->read_atomic_data(ABDIR);
  }
  MODOPT& m = opt.modopt;
  if (m.OPTLB3) {
    // The helium abundance comes from elemabu, so read_abundances has to run first. The parameters
    // passed in are zero unless ITEMP is 1 and OPTHOPF is set.
    const HopfParameters h = HOPFPM(setup.starcon.TEFF, setup.starpar.LOGG, atoms.elemabu.ABUNR(2, 1),
                                    {m.QINFH, m.Q0H, m.GAMH}, m.OPTHOPF, out);
    m.QINFH = h.QINFH;
    m.Q0H = h.Q0H;
    m.GAMH = h.GAMH;
  }
  // Copied only after HOPFPM has had its chance to replace them. Without OPTLB3 the three values
  // are zero, since read_standard_input then forces ITEMP to 0 and clears them.
  opt.blksamp.GAMH = m.GAMH;
  opt.blksamp.Q0H = m.Q0H;
  opt.blksamp.QINF0 = m.QINFH;

  INDATR(ABDIR, atoms.elemabu, m.OPTABU, opt.nltectl.OPTELEM, atoms.basicdat, setup.starcon, opt.tdepth, out);
  // Still in solar radii here. HYDTRAN receives this member as the last step of the set-up, after
  // which the radius is in cm.
  model.RSTAR = setup.starpar.RSTAR;
  HYDTRAN(model.RSTAR, model.RHO, model.TD, opt, setup.starcon, {atoms.elemabu, atoms.basicdat, atoms.ionpot},
          files.tmodsn,
          {setup.depthstr, setup.hydgrid, setup.hydpar, setup.starpar, setup.windvel, setup.depcon, setup.muetab,
           setup.shock.get()},
          out);
}

}  // namespace nlte
