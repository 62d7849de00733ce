// \brief The ionisation stages that the NLTE problem treats (SETION): per
// depth point three stages around the dominant LTE stage, none for rare
// elements; at the outermost point the element's range for all depths with
// the temperature rules of single elements; after the last element the
// elements switched off by the effective temperature and the ion slots of
// the treated ions.
#pragma once

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/rates/blocks.hpp"

namespace nlte {

// What the stage choice reads: the elements computed in the continuum
// (ICALC, nine), the temperatures and abundances (depth 1 innermost) and
// the options.
struct StageChoiceInput {
  const core::Array1<int>& ICALC;
  const core::Array1<double>& T;
  const atomic::ELEMABU& abu;
  double TEFF = 0.0;
  int NTZ = 0;
  bool OPTLTE = true;
  bool OPTNEB = false;
};

// What it changes besides IONRANGE: the level counts (a removed element's
// row becomes 0 for the run) and the ion slots.
struct StageChoiceTables {
  atomic::IONTAB& iontab;
  atomic::IONCAT& ioncat;
};

// Element K at depth L with NS stages in the LTE balance; IS its dominant
// stage, adjusted in place; S(K) the ratio of the element's total to its
// stage NS+1 and NSK(K) the stage counts of this depth; LREF the reference
// depth. Called for L = 1..NTZ and within a depth for K = 1..30 in order.
// More than 75 treated ions stop with "BURST OF IELNO".
void SETION(int K, int NS, int L, int& IS, int IONISSC, const core::Array1<double>& S, int LREF,
            const core::Array1<int>& NSK, const StageChoiceInput& in, StageChoiceTables& tab, IONRANGE& r,
            core::OutputChannel& out);

}  // namespace nlte
