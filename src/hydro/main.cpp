// \brief The wind program hydro: the stationary radiation-driven wind of a
// hot star, from standard input and the model file to the written model.
#include <iostream>
#include <memory>

#include "core/fatal.hpp"
#include "core/model_lock.hpp"
#include "fortio/text_input.hpp"
#include "hydro/run_control.hpp"

int main() {
  core::OutputChannel out(std::cout);
  return core::run_main(out, [&] {
    const core::ModelFolderLock lock;
    auto state = std::make_unique<hydro::State>();
    fortio::TextInput in(std::cin, "standard input");
    hydro::STATHYDRO(*state, in, out);
    return 0;
  });
}
