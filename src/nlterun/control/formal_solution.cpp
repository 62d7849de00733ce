// \brief The formal solution over the NLTE program's state.
#include "nlterun/control/formal_solution.hpp"

#include <string>

#include "core/fatal.hpp"
#include "formal/driver/formal.hpp"

namespace nlte {

NlteFormalSolution::NlteFormalSolution(State& s, core::OutputChannel& out) : s_(s), out_(out) {}

void NlteFormalSolution::FORMAL(bool OPTBLK) {
  const Options& opt = s_.opt;
  const MODOPT& m = opt.modopt;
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
                                .FLUXFAC = 1.0,
                                .WAVRED = opt.blksamp.WAVRED,
                                .NCORE = opt.dirpar.NCORE,
                                .WFACLO = 1.0,
                                .WFACHI = 1.0,
                                .ABUNR = s_.atoms.elemabu.ABUNR};
  const COMLB4& comlb4 = s_.grid.comlb4;
  const formal::SampledFluxes sampled{opt.blksamp.NSAMP, o.ISAMP1, s_.grid.sampopa.sample.XSAMP, comlb4.FSVAL1,
                                      comlb4.FSVAL2};
  formal::prepare_model(OPTBLK, o, s_.opt.blkpar.IULFOR, OPTBLK ? &sampled : nullptr, blocks_, out_);
  // The line data read the NLTE run's line factors per depth (the Doppler
  // shift 1 + v/c, the Sobolev optical-depth factor, the sampling shift and
  // escape angle) and its line-window factors, which the state does not
  // hold yet; the frequency loop needs the ray integration.
  core::fatal({" NLTERUN: FORMAL HAS SET UP THE MODEL, THE LOWER BOUNDARY AND THE RAYS, BUT THE LINE FACTORS OF THE "
               "NLTE RUN AND THE RAY INTEGRATION ARE NOT JOINED YET"},
              "NLTERUN: THE FORMAL SOLUTION'S FREQUENCY LOOP IS NOT BUILT YET");
}

}  // namespace nlte
