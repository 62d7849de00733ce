// \brief The line-blocking passes.
#include "nlterun/control/blocking_passes.hpp"

#include "nlterun/control/end_of_run.hpp"
#include "nlterun/control/iteration_phases.hpp"
#include "numerics/integration_weights.hpp"

namespace nlte {

void BLOCKFACT(State& s, const Subsystems& sub, RunFiles& files, core::OutputChannel& out) {
  const BLKPAR& b = s.opt.blkpar;
  int& NBADD = s.run.flags.NBADD;
  if (NBADD == b.NOPTBM) s.iter.pass.LASTBP = true;
  s.model.ICOUNT = false;
  ++NBADD;
  s.opt.optsel.OPTBLOCK = true;
  s.opt.blksamp.HSTAGE = 0;
  LineForce blocking;  // one value, from the first depth point on
  blocking.NX = 1;
  blocking.IXFM = 1;
  blocking.XFM(1) = s.iter.force.XFM(1);
  STWITFIN(s, blocking, false, true, sub, files, out);
  sub.transfer.start_dynamic_blocking();
}

void NLTEOCN(State& s, const Subsystems& sub, RunFiles& files, core::OutputChannel& out) {
  MODOPT& m = s.opt.modopt;
  IterationFlags& f = s.run.flags;
  const BLKPAR& b = s.opt.blkpar;
  int& NITB = s.opt.blksamp.NITB;
  bool& LASTBP = s.iter.pass.LASTBP;
  WORKARR& work = s.iter.work;

  numerics::GWEIGHT(s.iter.WBOOLE);
  work.obtain_slots();
  const int NPASS = m.ITBLOCK + b.NOPTBM + 1;
  NITB = 0;
  for (int pass = 1; pass <= NPASS; ++pass) {
    f.BLKON = m.OPTLB2 && (NITB > 0 || m.OPTSIN);
    if (f.BLKON) s.opt.optsel.OPTBL1 = false;
    f.NEWPASS = true;
    f.TCHANGED = false;
    if (NITB != 0) m.OPT6 = false;
    if (s.opt.nltectl.OPTCONT) TRUCONT(s, sub, files, out);
    f.TCCALL = false;
    f.TCHANGED = false;
    FIXCONT(s, sub, files, out);
    if (m.OPTLB2) {
      work.release_slots();
      sub.transfer.LINEB(LASTBP);
      work.obtain_slots();
    }
    if (NITB == m.ITBLOCK || LASTBP) {
      LASTBP = false;
      if (!b.OPTBADD)
        f.NBADD = b.NOPTBM + 1;
      else if (f.NBADD == 0)
        f.NBADD = 1;
    }
    if (f.NBADD > b.NOPTBM) break;
    if (f.NBADD != 0) BLOCKFACT(s, sub, files, out);
    ++NITB;
  }
  work.release_slots();
}

}  // namespace nlte
