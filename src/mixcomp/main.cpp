// \brief Mixcomp: the abundance program; reads its option from standard input
// and writes the abundance file "ABUNDAN" in the current directory.
#include <iostream>

#include "core/fatal.hpp"
#include "fortio/text_input.hpp"
#include "mixcomp/chemcomp.hpp"

int main() {
  core::OutputChannel out(std::cout);
  return core::run_main(out, [&] {
    fortio::TextInput in(std::cin, "standard input");
    mixcomp::CHEMCOMP(in, out);
    return 0;
  });
}
