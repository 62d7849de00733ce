// \brief The main program of the NLTE program.
#include "nlterun/control/fmulti.hpp"

#include "core/cputime.hpp"
#include "core/fatal.hpp"
#include "nlterun/control/blocking_passes.hpp"
#include "nlterun/control/end_of_run.hpp"
#include "nlterun/control/start_ionisation.hpp"
#include "nlterun/files/model_records.hpp"
#include "nlterun/files/restart_files.hpp"

namespace nlte {

// Reads the input, fills the state and ends in the normal stop. A restart loads saved occupation
// numbers; otherwise the start ionisation, the iteration and the line force run in turn on the
// shared state. Both paths meet in STWITFIN, which writes the results.
void FMULTI(fortio::TextInput& in, const std::optional<std::string>& ABDIR, const InputFiles& files, State& s,
            const Subsystems& sub, core::OutputChannel& out) {
  core::CPUTIME(out);
  MAININP(in, ABDIR, files, s.opt, s.run.T, s.atoms, s.setup, s.model, out);
  const files::RunFolder folder{files.tmodel.parent_path()};
  if (s.opt.modopt.OPTSIN) {
    // SAMPREAD works on this copy of the window; it goes back into the options before start_from
    // derives the run state from them.
    files::SamplingWindow w{s.opt.blksamp.NSAMP, s.opt.blksamp.WAVBLUE, s.opt.blksamp.WAVRED};
    const files::SampleLimits lim =
        files::SAMPREAD(folder / "OPASAMP", s.opt.depthctl.NTZ, w, s.grid.sampopa.sample, out);
    s.opt.blksamp.NSAMP = w.NSAMP;
    s.opt.blksamp.WAVBLUE = w.WAVBLUE;
    s.opt.blksamp.WAVRED = w.WAVRED;
    s.grid.sampopa.SLFIRST = lim.SLFIRST;
    s.grid.sampopa.SLLAST = lim.SLLAST;
  }
  s.run.start_from(s.opt);
  // The model file changes only once every input has been read.
  files::ResultFiles units(folder, s.opt.modopt.OPTSN);
  RunFiles run{core::tmodel::TModelFile(files.tmodel), units};
  if (s.model.initial_line_force) files::write_initial_line_force(run.tmodel, *s.model.initial_line_force, out);

  if (s.opt.blkpar.OPTNOP) {
    files::RESTORE(folder, s.iter.FLUXCORR, s.iter.occ, out);
  } else {
    const MODOPT& m = s.opt.modopt;
    DEPTHSTR& depth = s.setup.depthstr;
    GROUND1(start_model(s), m.IONISSC, m.OPTOUT, s.model.WNE, depth.EDENH, s.iter.start, sub.rates, out);
    WORKARR& work = s.iter.work;
    work.obtain_continuum_and_transfer(s.opt.dirpar.NCORE);
    if (m.OPTNL) NLTEOCN(pass_blocks(s), sub, run, out);
    // The continuum tables must stay a little longer, because LINEF stops the run without them.
    work.release_transfer();
    if (m.OPTFM) sub.transfer.LINEF(s.iter.force, s.model.ICOUNT);
    work.release_continuum();
  }
  // With OPTBLK false the formal solution runs exactly when OPTSPEC is set, and the unit table is
  // closed.
  STWITFIN(pass_blocks(s).end_of_run(), s.iter.force, s.opt.blkpar.OPTSPEC, false, sub, run, out);
  core::normal_stop("NORMAL");
}

}  // namespace nlte
