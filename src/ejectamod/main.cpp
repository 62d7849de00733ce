// \brief The supernova-envelope program Ejectamod: the envelope of a type Ia
// supernova from standard input, written to the model file and the
// abundance file of the current directory.
#include <iostream>

#include "core/fatal.hpp"
#include "core/model_lock.hpp"
#include "core/paths.hpp"
#include "ejectamod/ejectamod.hpp"
#include "fortio/text_input.hpp"

int main() {
  core::OutputChannel out(std::cout);
  return core::run_main(out, [&] {
    const core::ModelFolderLock lock;
    fortio::TextInput in(std::cin, "standard input");
    const ejectamod::Environment environment{core::env_value("EXDIR"), core::env_value("ABDIR")};
    ejectamod::EJECTAMOD(in, environment, {}, out);
    return 0;
  });
}
