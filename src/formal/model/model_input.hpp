// \brief The final model as the formal solution sees it: the check of the
// shipped atomic dimensions (START), the stellar parameters of "FINFIELD"
// and the 41-point structure of the model file, reordered from the outer
// boundary inward, with the velocity gradient of the hydrodynamic fit, the
// sonic point and the Thomson optical depth (MODEL, MODHYD), and its table
// on the listing (PRMODEL).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "formal/model/blocks.hpp"

namespace formal {

// Checks that "Atomic-Models-ASCII/BASICN" under ABDIR declares the 149
// ions, 30 elements and 8 stages the formal solution is built for. The read
// of the group ends at its first member other than IIN, KELN, KISN, LPHN,
// LDRN, IELNO, AWEIGHT, JSTATWK; what was assigned until then is checked.
void START(std::string_view ABDIR);

// Where MODEL reads: "FINFIELD" and the model file "TMODEL" of the run.
struct ModelFiles {
  std::filesystem::path finfield = "FINFIELD";
  std::filesystem::path tmodel = "TMODEL";
};

// The final model in formal depth order (L = 1 outermost, L = 41 the
// stellar radius), cgs.
struct FormalModel {
  std::string TYPE = "HYD";
  double TEFF = 0.0;     // K
  double LOGG = 0.0;     // log10 g (cgs)
  double RSTAR = 0.0;    // solar radii
  double GRAVIT = 0.0;   // g (cm s^-2)
  double RSTARCM = 0.0;  // R* (cm)
  double MDOT = 0.0;     // mass-loss rate (solar masses per year)
  int NSOUND = 0;        // last subsonic point met from inside
  core::Array1<double> RR{NDMAX};     // r/R*
  core::Array1<double> VEL{NDMAX};    // v/VMAX
  core::Array1<double> DVDR{NDMAX};   // d(v/VMAX)/d(r/R*)
  core::Array1<double> RHO{NDMAX};    // g cm^-3
  core::Array1<double> XNE{NDMAX};    // cm^-3
  core::Array1<double> XNH{NDMAX};    // cm^-3
  core::Array1<double> TEMP{NDMAX};   // K
  core::Array1<double> TAUTH{NDMAX};  // Thomson optical depth from outside
  core::Array1<int> IDXMOD{NDMAX};    // IDXMOD(L) = L
};

// Reads the stellar parameters and the model, sets TEFFF of `ctl` and VMAX
// of `par`, and prints the model table when OPTPRINT is set. ND and NDIM
// must both be 41. ABUNR holds the number ratios to hydrogen (element,
// NLTE depth); depth 1 enters the sound speed. OPTNEB: the model is a
// nebula's shell, which may be subsonic at every point.
FormalModel MODEL(int ND, int NDIM, const ModelFiles& files, const core::Array2<double>& ABUNR, bool OPTPRINT,
                  FORMCTL& ctl, FORMPAR& par, core::OutputChannel& out, bool OPTNEB = false);

// The model table, N rows.
void PRMODEL(const FormalModel& m, int N, core::OutputChannel& out);

}  // namespace formal
