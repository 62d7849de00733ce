// \brief The model-file update and the result files of the end of a run.
#include "nlterun/control/end_of_run.hpp"

#include "core/cputime.hpp"
#include "nlterun/files/model_records.hpp"

namespace nlte {

void STWITFIN(State& s, const LineForce& force, bool OPTSPEC1, bool OPTBLK, const Subsystems& sub, RunFiles& files,
              core::OutputChannel& out) {
  if (!s.opt.blkpar.OPTNOP) {
    SAMPOPA& opa = s.grid.sampopa;
    const DEPTHSTR& depth = s.setup.depthstr;
    const files::FinalModel model{s.opt.depthctl.NTZ, s.opt.tdepth.T, depth.EDENH, depth.HYDN,
                                  s.rates.ionrange.ILOW, s.rates.ionrange.IMAX, force.XFM, force.NX, force.IXFM};
    const auto rec6 = files::update_model_records(files.tmodel, model, {opa.OPAFLUX2, opa.OPAFLUX3, opa.OPAROSH}, out);
    const MODOPT& m = s.opt.modopt;
    const files::StarSummary star{s.setup.starcon.TEFF, s.setup.starpar.LOGG,  s.setup.starpar.RSTAR,
                                  s.atoms.elemabu.ABUNR(2, 1), s.setup.starpar.MDOT, m.QINFH, m.Q0H, m.GAMH};
    files::write_final_fields(files.units.folder().dir, star, rec6, s.opt.tdepth.T, opa.TAUROS, out);
  }
  core::CPUTIME(out);
  if (OPTSPEC1 != OPTBLK) {
    WORKARR& work = s.iter.work;
    const bool had_slots = work.slots.has_value();
    work.release_slots();
    sub.formal.FORMAL(OPTBLK);
    if (had_slots) work.obtain_slots();
  }
  if (OPTBLK)
    files.units.SUBREW();
  else
    files.units.SUBCLOS();
}

}  // namespace nlte
