// \brief The forward interval search in a decreasing table and the
// directional interval search with remembered start knots.
#include "numerics/table_search.hpp"

#include <algorithm>
#include <string>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace numerics {

void FINTVL(double X, const double* T, int N, int& I) {
  for (int J = std::max(I, 1); J <= N; ++J) {
    if (T[J - 1] <= X) {
      I = std::max(1, J - 1);
      return;
    }
  }
}

int IntervalSearch::ISEARCH(int MODE, double U, const double* FMU, int NFM, bool ISNEW, core::OutputChannel& out) {
  // Both flags are cleared on entry, so they describe the latest call only.
  LOUT1 = false;
  LOUTN = false;
  // FMU(i), 1-based.
  auto fmu = [FMU](int i) { return FMU[i - 1]; };
  switch (MODE) {
    case 0: {
      for (ISC = NFM; ISC >= 1; --ISC) {
        if (fmu(ISC) > U) {
          ISTI = ISTO = ISC;
          return ISC;
        }
      }
      // A failed scan leaves ISC at 0, which is no knot, hence the reset.
      ISC = 1;
      out.print_list(" ISEARCH DO NOT FIND THE U VALUE");
      ISTI = ISTO = 1;
      return 1;
    }
    case 1: {
      int result = 1;
      bool found = false;
      // The clamp matters because an earlier result of NFM leaves ISTO at NFM + 1.
      for (int i = std::clamp(ISTO, 1, NFM); i >= 1; --i) {
        if (fmu(i) > U) {
          result = i;
          found = true;
          break;
        }
      }
      if (!found) LOUT1 = true;
      if (ISNEW) ISTO = result + 1;
      return result;
    }
    case 2: {
      int i = std::clamp(ISTI, 1, NFM);
      // With FMU = (9, 7, 5, 3), U = 6 and ISTI = 1, the scan stops at knot 3, returns 2 and, with
      // ISNEW, stores ISTI = 3.
      for (; i <= NFM; ++i)
        if (fmu(i) <= U) break;
      int result;
      if (i > NFM) {
        LOUTN = true;
        result = NFM - 1;
        i = NFM;
      } else {
        result = i - 1;
      }
      if (ISNEW) ISTI = i;
      return result;
    }
    default:
      core::fatal({fortio::list_line(" SOMETHING IS WRONG IN ISEARCH")}, "ISEARCH");
  }
}

}  // namespace numerics
