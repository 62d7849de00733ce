// \brief The formal solution over the NLTE program's state.
#include "nlterun/control/formal_solution.hpp"

#include "formal/driver/formal.hpp"

namespace nlte {

// Runs the formal solution on views of the program's state. The bundle of references built here is
// kept by NlteFormalSolution, and each FORMAL call repacks it into the option, field and flux
// records that the solver takes. Results return through the references, while the solver's own
// blocks persist in the object between calls.
FormalSolutionBlocks formal_solution_blocks(State& s) {
  GridBlocks& g = s.grid;
  return {s.opt,      s.run.IULFOR, s.blocking.dynamic.NFBL, s.atoms,   s.setup,   s.blocking.lbprep, g.freqgrid,
          g.sampopa,  g.sampidx,           g.comlb4,            g.OPRATIO, g.radfld, s.iter.occ};
}

// Copies the bundle but not what it refers to, so the state and the output channel must outlive
// this object.
NlteFormalSolution::NlteFormalSolution(const FormalSolutionBlocks& b, core::OutputChannel& out) : b_(b), out_(out) {}

void NlteFormalSolution::FORMAL(bool OPTBLK) {
  const Options& opt = b_.opt;
  const MODOPT& m = opt.modopt;
  const DEPCON& dc = b_.setup.depcon;
  const LBPREP& lb = b_.lbprep;
  const FREQGRID& freq = b_.freqgrid;
  // Not const like its neighbours, because the solver writes XJ and XH back into the state.
  RADFLD& rad = b_.radfld;
  // Supernova mode: the opacity ratio of the last sweep for the supernova
  // test of the diffusion gradient.
  const formal::SweepOpacityRatio opratio{freq.FREQ, b_.OPRATIO, freq.NF};
  // The inner-boundary gradient factor is 1 and the blocking grid starts at
  // the first sampling point: the program sets neither otherwise.
  const formal::FormalOptions o{.ABDIR = opt.dirpar.ABDIR,
                                .folder = ".",
                                .VMICRO = m.VMICRO,
                                .ATURB = m.ATURB,
                                .VINFCM = b_.setup.windvel.VINFCM,
                                .OPTNOP = opt.blkpar.OPTNOP,
                                .OPTALD = m.OPTALD,
                                .ISAMP1 = 1,
                                .SOPASN = m.SOPASN,
                                .IBSN = m.IBSN,
                                .OPTNEB = opt.blkpar.OPTNEB,
                                .RATNEB = opt.blkpar.RATNEB,
                                .FLUXFAC = 1.0,
                                .WAVRED = opt.blksamp.WAVRED,
                                .NCORE = opt.dirpar.NCORE,
                                .WFACLO = dc.FMINH,
                                .WFACHI = dc.FMAXH,
                                .ABUNR = b_.atoms.elemabu.ABUNR,
                                .opratio = m.OPTSN ? &opratio : nullptr};
  const COMLB4& comlb4 = b_.comlb4;
  const core::Array1<double>& XSAMP = b_.sampopa.sample.XSAMP;
  // Takes ISAMP1 from the options above, so both agree on the first sampling point. It is built in
  // either mode but handed over only with OPTBLK.
  const formal::SampledFluxes sampled{opt.blksamp.NSAMP, o.ISAMP1, XSAMP, comlb4.FSVAL1, comlb4.FSVAL2};
  const formal::StrengthField field{b_.occ.OCC,          b_.occ.DEPCO,       rad.XJ2,   freq,      XSAMP,
                                    b_.sampidx.IXSAMP,   b_.sampidx.OPTLOGS, opt.blksamp.NSAMP,   b_.sampidx.SLSTART,
                                    b_.sampidx.SLSTEP,  lb.SHIFTF,          lb.SOBANG, lb.COLFAC, dc.DOPP,
                                    dc.SOBFAC,           b_.IULFOR,          OPTBLK};
  const formal::FormalField ff{rad.XJ, rad.XH, b_.setup.hydgrid, b_.atoms.ioncat, b_.atoms.levdat};
  // For the spectral windows the sampled fluxes and COMLB4 go in as null pointers. IULFOR and NFBL
  // are the state's own variables, so values set in blocking mode reach the later sweeps.
  formal::FORMAL(OPTBLK, o, b_.IULFOR, OPTBLK ? &sampled : nullptr, OPTBLK ? &comlb4 : nullptr, field, ff, *blocks_,
                 *flines_, b_.NFBL, out_);
}

}  // namespace nlte
