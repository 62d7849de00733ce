// \brief The abundances per depth point from the abundance file
// "ABUNDAN": one record for all depth points, or one record per depth point.
#pragma once

#include <filesystem>

#include "atomic/atomic_blocks.hpp"

namespace atomic {

// With OPTABU the 41 records of the per-depth layout go to ABUNR(1:30, L),
// innermost point first; otherwise the one record of the uniform layout is
// copied to all 41 depth points. A missing file, too few records or a zoned
// file stop with a message naming the file and the record.
void read_abundances(bool OPTABU, ELEMABU& elemabu, const std::filesystem::path& path = "ABUNDAN");

}  // namespace atomic
