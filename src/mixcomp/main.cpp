// \brief Mixcomp: the abundance program; reads its option from standard input
// and writes the abundance file "ABUNDAN" in the current directory.
#include <iostream>

#include "core/fatal.hpp"
#include "core/model_lock.hpp"
#include "fortio/text_input.hpp"
#include "mixcomp/chemcomp.hpp"

int main() {
  core::OutputChannel out(std::cout);
  return core::run_main(out, [&] {
    const core::ModelFolderLock lock;
    fortio::TextInput in(std::cin, "standard input");
    mixcomp::CHEMCOMP(in, out);
    return 0;
  });
}
