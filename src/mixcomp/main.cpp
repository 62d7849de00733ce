// \brief Mixcomp: the abundance program; reads its option from standard input
// and writes the abundance file "ABUNDAN" in the current directory.
#include <iostream>

#include "core/fatal.hpp"
#include "fortio/text_input.hpp"
#include "mixcomp/chemcomp.hpp"

int main() {
  return core::run_main([] {
    fortio::TextInput in(std::cin, "standard input");
    mixcomp::CHEMCOMP(in, std::cout);
    return 0;
  });
}
