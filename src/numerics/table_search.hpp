// \brief Interval searches in tabulated functions: the kernels that the wind
// and the supernova-envelope programs share.
#pragma once

#include "core/output_channel.hpp"

namespace numerics {

// Interval of a decreasing table T(1) > T(2) > ... > T(N) that holds X,
// searched forward from the caller's index I: the first J >= I with
// T(J) <= X sets I = max(1, J - 1); when there is none, I is unchanged.
// A start index below 1 starts at 1.
void FINTVL(double X, const double* T, int N, int& I);

// Interval search in a table of knots FMU(1..NFM) that decreases with the
// index (knot 1 outermost), with the start knots of the directional
// searches kept between calls:
//   MODE 0  full search: the innermost i with FMU(i) > U; none (U at or
//           beyond knot 1) prints " ISEARCH DO NOT FIND THE U VALUE" to `out` and
//           gives 1. Both start knots become the result.
//   MODE 1  outward: from ISTO toward knot 1, the first i with FMU(i) > U;
//           none sets LOUT1 and gives 1. With ISNEW, ISTO = result + 1.
//   MODE 2  inward: from ISTI toward knot NFM, the first i with
//           FMU(i) <= U gives i - 1; none sets LOUTN and gives NFM - 1.
//           With ISNEW, ISTI = the knot where the scan stopped.
// Any other MODE stops the program ("ISEARCH"). Start knots outside 1..NFM
// (before the first full search, or after an outward search that reached
// the innermost knot) are taken at the nearest end of the table.
class IntervalSearch {
 public:
  int ISEARCH(int MODE, double U, const double* FMU, int NFM, bool ISNEW, core::OutputChannel& out);

  int ISC = 0;   // scan index of the last full search
  int ISTO = 1;  // start knot of the next outward search
  int ISTI = 1;  // start knot of the next inward search
  bool LOUT1 = false;  // the point lies at or beyond the outermost knot
  bool LOUTN = false;  // the point lies inside the innermost knot
};

}  // namespace numerics
