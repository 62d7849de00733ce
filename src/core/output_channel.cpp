// \brief The standard-output listing of a program.
#include "core/output_channel.hpp"

#include <iostream>

namespace core {

OutputChannel OutputChannel::standard_output() { return OutputChannel(std::cout); }

}  // namespace core
