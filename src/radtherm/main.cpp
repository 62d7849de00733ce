// \brief The grey-temperature program Radtherm: the LTE ionisation, mean
// opacities and grey temperature of the wind in the model file, written
// back as the start model of the NLTE program.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "core/fatal.hpp"
#include "core/model_lock.hpp"
#include "fortio/text_input.hpp"
#include "numerics/blas_threads.hpp"
#include "radtherm/greytemp.hpp"

int main() {
  numerics::use_fast_blas_kernels();
  core::OutputChannel out(std::cout);
  numerics::use_one_blas_thread();
  return core::run_main(out, [&] {
    const core::ModelFolderLock lock;
    std::optional<std::string> ABDIR;
    if (const char* v = std::getenv("ABDIR")) ABDIR = v;
    auto state = std::make_unique<radtherm::State>();
    fortio::TextInput in(std::cin, "standard input");
    radtherm::GREYTEMP(*state, in, ABDIR, radtherm::RunFiles{}, out);
    return 0;
  });
}
