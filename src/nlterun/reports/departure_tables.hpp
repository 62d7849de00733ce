// \brief The departure-coefficient tables of the NLTE report: for sixteen
// report elements the three most populated stages at the current depth and
// the departure coefficients of their levels, and the count of elements
// (C, N, O, Fe) whose coefficients have settled since the previous call.
#pragma once

#include <array>

#include "core/array.hpp"

namespace nlte {

inline constexpr int NREPEL = 16;   // report elements
inline constexpr int NREPLEV = 50;  // levels per stage in the report

// The first two significant digits of X as a number from 10 to 100.
double DIGIT(double X);

class DepartureTables {
 public:
  // The element numbers of the report columns.
  static constexpr std::array<int, NREPEL> IELDEP = {1, 2, 6, 7, 8, 10, 12, 14, 16, 17, 18, 20, 24, 25, 26, 28};

  // DEPC: element K at depth L with the treated stages ILOW..IMAX, their
  // populations POPSTG (stage J at POPSTG[J-1]), levels per stage
  // NLEVST(K, J), the solution XVEC and LTE populations POPLTE of the
  // element's levels in the order of the rate equations. NCONV counts the
  // settled elements from iteration 4 on.
  void DEPC(int K, int ILOW, int IMAX, int NIT, int L, int& NCONV, const std::array<double, 9>& POPSTG,
            const core::Array2<int>& NLEVST, const core::Array1<double>& HYDN, const core::Array1<double>& POPLTE,
            const core::Array1<double>& XVEC);

  // Stage of rank r (1..3) of report column P; 99 when there is none.
  int DEPST(int P, int r) const { return DEPST_(P, r); }
  // Departure coefficient of level i of the stage of rank r of column P.
  double DEPRAT(int P, int r, int i) const { return DEPRAT_(P, r, i); }

 private:
  core::Array2<int> DEPST_{NREPEL, 3};
  core::Array3<double> DEPRAT_{NREPEL, 3, NREPLEV};
};

}  // namespace nlte
