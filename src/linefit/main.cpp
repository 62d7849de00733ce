// \brief Linefit: fits the force-multiplier parameters k, alpha and delta to
// the NLTE line force of the model file "TMODEL" and writes them back.
#include <iostream>

#include "core/fatal.hpp"
#include "core/model_lock.hpp"
#include "linefit/fmpara.hpp"
#include "numerics/blas_threads.hpp"

int main() {
  // The fit's least squares run on BLAS: the same kernels as the other
  // programs, whatever the processor's model.
  numerics::use_fast_blas_kernels();
  core::OutputChannel out(std::cout);
  return core::run_main(out, [&] {
    const core::ModelFolderLock lock;
    linefit::FMPARA(out);
    return 0;
  });
}
