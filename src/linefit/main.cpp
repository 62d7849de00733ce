// \brief Linefit: fits the force-multiplier parameters k, alpha and delta to
// the NLTE line force of the model file "TMODEL" and writes them back.
#include <iostream>

#include "core/fatal.hpp"
#include "core/model_lock.hpp"
#include "linefit/fmpara.hpp"

int main() {
  core::OutputChannel out(std::cout);
  return core::run_main(out, [&] {
    const core::ModelFolderLock lock;
    linefit::FMPARA(out);
    return 0;
  });
}
