// \brief The NLTE program Nlterun: occupation numbers, radiation field and
// line force of a hot star's wind from standard input, the model file and
// the shipped data.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "core/fatal.hpp"
#include "core/model_lock.hpp"
#include "fortio/text_input.hpp"
#include "nlterun/control/continuum_transfer.hpp"
#include "nlterun/control/fmulti.hpp"
#include "nlterun/control/formal_solution.hpp"
#include "nlterun/control/rate_equations.hpp"
#include "numerics/blas_threads.hpp"

int main() {
  numerics::use_fast_blas_kernels();
  core::OutputChannel out(std::cout);
  return core::run_main(out, [&]() -> int {
    numerics::use_one_blas_thread();
    const core::ModelFolderLock lock;
    std::optional<std::string> ABDIR;
    if (const char* v = std::getenv("ABDIR")) ABDIR = v;
    auto state = std::make_unique<nlte::State>();
    fortio::TextInput in(std::cin, "standard input");
    nlte::NlteRateEquations rates(*state, out);
    nlte::NlteContinuumTransfer transfer(nlte::transfer_blocks(*state), rates, out);
    nlte::NlteFormalSolution formal(nlte::formal_solution_blocks(*state), out);
    // The dynamic blocking reads the blocking grid that the formal solution
    // keeps from its last run in blocking mode.
    const formal::KeptArrays& kept = formal.blocks().kept;
    transfer.use_blocking_grid(
        {[&kept, &s = *state] {
           return nlte::BlockingFactors{s.blocking.dynamic.NFBL, kept.FREQBL, kept.CORRJ, kept.CORRH,
                                        s.opt.blkpar.OPTNEB ? &kept.CONTJ : nullptr};
         },
         {&kept.BFC1, &kept.BFC2, &kept.BFC3, &kept.BFC4}});
    // With OPTSELF the lines' escape probabilities take the overlap of each
    // line with the continuum of the last sweep (its total source function
    // and extinction, and the core and sky intensities of the transfer or,
    // on the blocking grid, of the formal solution).
    const nlte::ContinuumSweep& sweep = transfer.sweep();
    rates.use_overlap_sources({&sweep.SFNS(),
                               &sweep.OPAFS(),
                               &sweep.KJCT1(),
                               &kept.FREQBL,
                               {&kept.BFC1, &kept.BFC2, &kept.BFC3, &kept.BFC4}});
    nlte::FMULTI(in, ABDIR, nlte::InputFiles{}, *state, {rates, transfer, formal, &rates}, out);
  });
}
