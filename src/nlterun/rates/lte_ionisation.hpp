// \brief The LTE ionisation of the start model: partition functions of every
// stage (PARTY) and the ionisation balance of all elements at one depth
// point iterated with the electron density (EQUION), in LTE or with the
// photospheric radiation temperature of each stage's edge.
#pragma once

#include "atomic/atomic_blocks.hpp"
#include "core/array.hpp"
#include "core/output_channel.hpp"

namespace nlte {

// What the LTE ionisation reads: atomic data, the depth structure (1..NTZ)
// and the options. JSTATWK holds the weight of the stage above the highest
// listed one, as a real.
struct LteIonisationInput {
  const atomic::IONTAB& iontab;
  const atomic::IONCAT& ioncat;
  const atomic::LEVDAT& lev;
  const atomic::IONPOT& pot;
  const atomic::ELEMABU& abu;
  const atomic::FLUXTAB& flux;
  const core::Array1<double>& JSTATWK;
  const core::Array1<double>& T;
  const core::Array1<double>& HCKT;
  const core::Array1<double>& WDIL;
  const core::Array1<double>& HYDN;
  int NTZ = 0;
  double TEFF = 0.0;
  double LOGG = 0.0;
  bool OPTLTE = true;  // Saha at the local temperature with n_e = W * WNE
  double TLOW = 0.38;
  bool OPTOUT = false;
  bool OPT1A = false, OPT1B = true, OPT1C = false;  // partition-function mode
};

// The partition functions, the stage data kept between depth points and the
// balance of the current depth point.
struct LteIonisation {
  core::Array3<double> UPART{30, 8, 41};
  core::Array2<double> ELEV1{30, 8}, GLEV1{30, 8};
  core::Array1<int> NSION{30};
  core::Array2<double> PHISAH{30, 8};
  core::Array2<double> LNPHISAH{30, 8};  // ln PHISAH, which cold gas may overflow
  core::Array2<double> RNION{30, 8};  // n(K, I) / n(K, I+1)
  core::Array1<double> SUMPR{30};     // N(K) / n(K, NSION+1)
};

// Whether element K takes part: its highest listed stage has levels.
bool takes_part(const atomic::IONTAB& iontab, int K);

// PARTY: UPART, ELEV1 and GLEV1 of every element that takes part; the
// table at depth point 1 to `out` with OPTOUT.
void PARTY(const LteIonisationInput& in, LteIonisation& ion, core::OutputChannel& out);

// EQUION at depth point L: NSION and PHISAH (at L = 1, or at every point
// with OPTLTE), POPION(L, K, I) = n(K, I)/N(H), FTOP(L, K) the stage above
// NSION, EDENH(L) = n_e/N(H) and WNE(L) = n_e/W of the converged balance.
// No convergence in 1000 passes stops the run.
void EQUION(int L, const LteIonisationInput& in, LteIonisation& ion, core::Array1<double>& WNE,
            core::Array1<double>& EDENH, core::Array3<double>& POPION, core::Array2<double>& FTOP,
            core::OutputChannel& out);

}  // namespace nlte
