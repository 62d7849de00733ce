// \brief The ionisation stages that the continuum treats (SETION): at most
// three consecutive stages around the most populated one, none for rare
// elements and for a few elements chosen by the effective temperature, one
// common range per element and the storage slots of the selected ions.
#pragma once

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "radtherm/blocks.hpp"

namespace radtherm {

// Where SETION stands: element K at depth L, its top stage with a Saha
// factor IS and its most populated stage JPOPMX.
struct StageCall {
  int K = 0;
  int IS = 0;
  int L = 0;
  int JPOPMX = 0;
};

// Called for L = 1..41 and, within a depth, for K = 1..30 in order (only
// elements with levels at stage IS). Writes ILOW(L, K) and IMAX(L, K); at
// L = 41 the common range of the element, and in the call for K = 30 the
// switch-offs by TEFF; at L = 41, K = 30 the slots ISLOT of the selected
// ions. More than 75 selected ions stop with "BURST OF IELNO".
void SETION(const StageCall& at, double TEFF, const ELEMTAB& elem, int LTEFF, int ISTAGE, IONIS& ion,
            core::Array1<int>& ISLOT, core::OutputChannel& out);

}  // namespace radtherm
