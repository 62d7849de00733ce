// \brief The statistics of the reduced line list (CHECK): the lines on
// either side of the switch wavelength and outside the spectrum, and the
// numbers of lines in the overlap intervals of the lines that can act on
// the grid, none of which may exceed IRECL1.
#pragma once

#include <span>

#include "core/output_channel.hpp"

namespace formal {

// What CHECK counted (line indices from 1): I1 the first line above ALMIN,
// I5 the last at or below ANGSTMA, I6 the first above ANGSTMI, IA the last at
// or below ASWITCH; over lines I1..I5 the largest overlap count NMAX and how
// many lines have it (NCOUNT), the smallest count below IRECL1 (NMIN, IRECL1
// when none) at the first line that has it (WMIN, 0 when none), and the
// integer mean AVG.
struct ListStatistics {
  int I1 = 0, I5 = 0, I6 = 0, IA = 0;
  int NMAX = 0, NCOUNT = 0, NMIN = 0, AVG = 0;
  double WMIN = 0.0;
};

// CHECK over the final list WLINE (Angstrom, ascending). Stops: no line
// above ALMIN, "ALMIN NOT FOUND IN ANGST"; an overlap interval of a tested
// line with more than IRECL1 lines, "  DEFINITELY A PROBLEM WITH L200
// SUBROUTINE!!" after naming the line. Fewer than 200 lines only warn.
ListStatistics CHECK(std::span<const float> WLINE, int IRECL1, double ALMIN, double FAC, double ANGSTMA,
                     double ANGSTMI, double ASWITCH, core::OutputChannel& out);

}  // namespace formal
