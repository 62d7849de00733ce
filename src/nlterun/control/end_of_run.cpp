// \brief The model-file update and the result files of the end of a run.
#include "nlterun/control/end_of_run.hpp"

#include "core/cputime.hpp"
#include "nlterun/files/model_records.hpp"

namespace nlte {

// Updates the model file, runs the formal solution if called for, and then renews or closes the
// unit table. The record update yields the record 6 data that the final fields need, so it comes
// first. A restart skips both but still goes through the later steps.
void STWITFIN(const EndOfRunBlocks& b, const LineForce& force, bool OPTSPEC1, bool OPTBLK, const Subsystems& sub,
              RunFiles& files, core::OutputChannel& out) {
  if (!b.opt.blkpar.OPTNOP) {
    SAMPOPA& opa = b.sampopa;
    const DEPTHSTR& depth = b.setup.depthstr;
    const files::FinalModel model{b.opt.depthctl.NTZ, b.run.T, depth.EDENH, depth.HYDN,
                                  b.ionrange.ILOW,    b.ionrange.IMAX, force.XFM,  force.NX, force.IXFM};
    const auto rec6 = files::update_model_records(files.tmodel, model, {opa.OPAFLUX2, opa.OPAFLUX3, opa.OPAROSH}, out);
    const HopfState& h = b.run.hopf;
    const files::StarSummary star{b.setup.starcon.TEFF, b.setup.starpar.LOGG,  b.setup.starpar.RSTAR,
                                  b.atoms.elemabu.ABUNR(2, 1), b.setup.starpar.MDOT, h.QINFH, h.Q0H, h.GAMH};
    files::write_final_fields(files.units.folder().dir, star, rec6, b.run.T, opa.TAUROS, out);
  }
  core::CPUTIME(out);
  if (OPTSPEC1 != OPTBLK) {
    WORKARR& work = b.work;
    const bool had_slots = work.slots.has_value();
    work.release_slots();
    sub.formal.FORMAL(OPTBLK);
    // Only slots held on entry are obtained again. Their release destroyed the contents, so no
    // earlier table values survive the formal solution.
    if (had_slots) work.obtain_slots();
  }
  if (OPTBLK)
    files.units.SUBREW();
  else
    files.units.SUBCLOS();
}

}  // namespace nlte
