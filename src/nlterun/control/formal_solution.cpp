// \brief The formal solution over the NLTE program's state.
#include "nlterun/control/formal_solution.hpp"

#include "formal/driver/formal.hpp"

namespace nlte {

NlteFormalSolution::NlteFormalSolution(State& s, core::OutputChannel& out) : s_(s), out_(out) {}

void NlteFormalSolution::FORMAL(bool OPTBLK) {
  Options& opt = s_.opt;
  const MODOPT& m = opt.modopt;
  const DEPCON& dc = s_.setup.depcon;
  const LBPREP& lb = s_.blocking.lbprep;
  GridBlocks& g = s_.grid;
  // Supernova mode: the opacity ratio of the last sweep for the supernova
  // test of the diffusion gradient.
  const formal::SweepOpacityRatio opratio{g.freqgrid.FREQ, g.OPRATIO, g.freqgrid.NF};
  // The inner-boundary gradient factor is 1 and the blocking grid starts at
  // the first sampling point: the program sets neither otherwise.
  const formal::FormalOptions o{.ABDIR = opt.dirpar.ABDIR,
                                .folder = ".",
                                .VMICRO = m.VMICRO,
                                .ATURB = m.ATURB,
                                .VINFCM = s_.setup.windvel.VINFCM,
                                .OPTNOP = opt.blkpar.OPTNOP,
                                .OPTALD = m.OPTALD,
                                .ISAMP1 = 1,
                                .SOPASN = m.SOPASN,
                                .IBSN = m.IBSN,
                                .OPTNEB = opt.blkpar.OPTNEB,
                                .FLUXFAC = 1.0,
                                .WAVRED = opt.blksamp.WAVRED,
                                .NCORE = opt.dirpar.NCORE,
                                .WFACLO = dc.FMINH,
                                .WFACHI = dc.FMAXH,
                                .ABUNR = s_.atoms.elemabu.ABUNR,
                                .opratio = m.OPTSN ? &opratio : nullptr};
  const formal::SampledFluxes sampled{opt.blksamp.NSAMP, o.ISAMP1, g.sampopa.sample.XSAMP, g.comlb4.FSVAL1,
                                      g.comlb4.FSVAL2};
  const formal::StrengthField field{s_.iter.occ.OCC,  s_.iter.occ.DEPCO, g.radfld.XJ2,  g.freqgrid,
                                    g.sampopa.sample.XSAMP, g.sampidx.IXSAMP, g.sampidx.OPTLOGS, opt.blksamp.NSAMP,
                                    opt.blksamp.SLSTART, opt.blksamp.SLSTEP, lb.SHIFTF, lb.SOBANG, lb.COLFAC,
                                    dc.DOPP,          dc.SOBFAC,          opt.blkpar.IULFOR, OPTBLK};
  const formal::FormalField ff{g.radfld.XJ, g.radfld.XH, s_.setup.hydgrid, s_.atoms.ioncat, s_.atoms.levdat};
  formal::FORMAL(OPTBLK, o, opt.blkpar.IULFOR, OPTBLK ? &sampled : nullptr, OPTBLK ? &g.comlb4 : nullptr, field, ff,
                 *blocks_, *flines_, opt.blksamp.NFBL, out_);
}

}  // namespace nlte
