// \brief The standard input of the grey-temperature program (the NLTE
// program's input file): the data-location logical, TEFF, LOG G and R*, and
// the namelist group MODPARAM, the groups before it passed over.
#pragma once

#include <optional>
#include <string>

#include "atomic/data_files.hpp"
#include "fortio/text_input.hpp"
#include "radtherm/blocks.hpp"

namespace radtherm {

using atomic::data_prefix;

// Reads the logical, TEFF, LOGG and RSTAR, and the group MODPARAM with its
// 25 members, of which OPTABU and OPTOUT take effect. `ABDIR` is the value
// of the environment variable, used only when the logical is false. A
// missing or malformed item, or a member outside the group's list, stops
// with a message naming the item.
void read_standard_input(fortio::TextInput& in, const std::optional<std::string>& ABDIR, RUNCTL& run,
                         STARPAR& star);

}  // namespace radtherm
