// \brief The overlap-interval reduction (L200): no overlap interval that
// starts at a line up to the upper wavelength of the spectrum may hold more
// than IRECL1 lines, so the formal solution never follows more lines than it
// can at one grid point; the weakest lines of a crowded interval go.
#pragma once

#include <span>
#include <vector>

#include "core/output_channel.hpp"
#include "formal/linelist/line_tables.hpp"

namespace formal {

// Lines in the overlap interval of every line i of `W` (ascending
// wavelengths): the lines k >= i with W(k) <= W(i)*FAC, line i included.
// Entry i-1 belongs to line i; only the first `count` lines are done.
std::vector<int> overlap_counts(std::span<const float> W, double FAC, int count);

// L200: reduces lists.full (the kept list in wavelength order) into
// lists.reduced, with the running force sums FMC of the final list, and
// returns the force sum of the final list (FMSUM as given when no interval
// needs a reduction, the list then being kept as it is). FAC > 1 is the
// overlap factor, ANGSTMA the upper wavelength of the spectrum, SMAX the
// largest line strength of the list. Stops when the subintervals of half an
// overlap width would be 4375 or more: "NI > IX1, RE-DIMENSION DIV IN L200".
double L200(ScratchLists& lists, double FAC, double FMSUM, double ANGSTMA, double SMAX, core::OutputChannel& out);

}  // namespace formal
