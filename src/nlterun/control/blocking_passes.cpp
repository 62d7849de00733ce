// \brief The line-blocking passes.
#include "nlterun/control/blocking_passes.hpp"

#include "numerics/integration_weights.hpp"

namespace nlte {

PassBlocks pass_blocks(State& s) {
  return {s.opt, s.run, s.atoms, s.setup, s.rates, s.grid.sampopa, s.model.ICOUNT, s.iter};
}

PhaseInputs PassBlocks::phase_inputs() const {
  return {opt, run.T, atoms.iontab, atoms.basicdat, setup.starcon, rates.alicount, iter.occ};
}

PhaseTargets PassBlocks::phase_targets() const {
  return {run.flags, setup.depthstr, iter.phase, iter.pass, iter.acc, ICOUNT};
}

EndOfRunBlocks PassBlocks::end_of_run() const { return {opt, run, setup, atoms, rates.ionrange, sampopa, iter.work}; }

// Compares NBADD with NOPTBM before raising it, so LASTBP is set by the call that starts the final
// additional pass, and NBADD then stands at NOPTBM + 1, the value that ends the loop in NLTEOCN.
void BLOCKFACT(const PassBlocks& p, const Subsystems& sub, RunFiles& files, core::OutputChannel& out) {
  const BLKPAR& b = p.opt.blkpar;
  int& NBADD = p.run.flags.NBADD;
  if (NBADD == b.NOPTBM) p.iter.pass.LASTBP = true;
  p.ICOUNT = false;
  ++NBADD;
  p.run.flags.OPTBLOCK = true;
  p.run.hopf.HSTAGE = 0;
  LineForce blocking;  // one value, from the first depth point on
  blocking.NX = 1;
  blocking.IXFM = 1;
  blocking.XFM(1) = p.iter.force.XFM(1);
  STWITFIN(p.end_of_run(), blocking, false, true, sub, files, out);
  sub.transfer.start_dynamic_blocking();
}

void NLTEOCN(const PassBlocks& p, const Subsystems& sub, RunFiles& files, core::OutputChannel& out) {
  const MODOPT& m = p.opt.modopt;
  IterationFlags& f = p.run.flags;
  const BLKPAR& b = p.opt.blkpar;
  int& NITB = f.NITB;
  bool& LASTBP = p.iter.pass.LASTBP;
  WORKARR& work = p.iter.work;
  const PhaseInputs in = p.phase_inputs();
  PhaseTargets to = p.phase_targets();

  numerics::GWEIGHT(p.iter.WBOOLE);
  work.obtain_slots();
  const int NPASS = m.ITBLOCK + b.NOPTBM + 1;
  NITB = 0;
  for (int pass = 1; pass <= NPASS; ++pass) {
    // In the first pass NITB is 0, so blocking is on only if OPTSIN is set as well as OPTLB2.
    f.BLKON = m.OPTLB2 && (NITB > 0 || m.OPTSIN);
    if (f.BLKON) f.OPTBL1 = false;
    f.NEWPASS = true;
    f.TCHANGED = false;
    if (NITB != 0) f.OPT6 = false;
    if (p.opt.nltectl.OPTCONT) TRUCONT(in, to, sub, files, out);
    // FIXCONT starts with both flags down, whatever TRUCONT left in them.
    f.TCCALL = false;
    f.TCHANGED = false;
    FIXCONT(in, to, sub, files, out);
    if (m.OPTLB2) {
      // The work slots are given up while the lines are sampled and must be taken again before the
      // next phase.
      work.release_slots();
      sub.transfer.LINEB(LASTBP);
      work.obtain_slots();
    }
    // LINEB has already received LASTBP, so it can be cleared here. With ITBLOCK = 3, NOPTBM = 2,
    // OPTBADD set and NBADD = 0 at the start, NBADD becomes 1 at NITB = 3, BLOCKFACT raises it to
    // 2 and then 3, and the loop breaks at NITB = 5.
    if (NITB == m.ITBLOCK || LASTBP) {
      LASTBP = false;
      if (!b.OPTBADD)
        f.NBADD = b.NOPTBM + 1;
      else if (f.NBADD == 0)
        f.NBADD = 1;
    }
    if (f.NBADD > b.NOPTBM) break;
    if (f.NBADD != 0) BLOCKFACT(p, sub, files, out);
    ++NITB;
  }
  work.release_slots();
}

}  // namespace nlte
