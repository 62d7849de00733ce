// \brief The shock X-ray emission as the continuum of the NLTE program takes
// it: the X-ray atomic data read at the start, the emissivity of the shocked
// wind computed once when the depth structure is set up, and then the shock
// frequency points merged into the continuum grid and the emissivity per
// point and depth.
#pragma once

#include <string>

#include "core/array.hpp"
#include "core/output_channel.hpp"
#include "nlterun/xray/blocks.hpp"
#include "nlterun/xray/plasma_spectrum.hpp"
#include "nlterun/xray/shock_frequencies.hpp"
#include "nlterun/xray/xray_services.hpp"

namespace nlte::xray {

class ShockEmission final : public XrayServices {
 public:
  // T: the temperatures of the depth points (innermost first), read at
  // every merge, so that a corrected temperature structure is seen;
  // C2 = hc/k (cm K).
  ShockEmission(const core::Array1<double>& T, double C2) : T_(T), C2_(C2) {}

  // The X-ray atomic data of the twelve emitting elements (ATREAD).
  void read_atomic_data(const std::string& ABDIR);

  // CALETAS over the shock zone: the shock frequency points and the
  // emissivity XETA per point and depth. Returns the band emissivity of
  // the outermost point between 200 and 4000 eV [erg cm^-3 s^-1 sr^-1];
  // a band emissivity that is not positive and finite stops the run.
  double compute(const ShockZone& zone, const ShockAbundances& ab, core::OutputChannel& out);

  void FRESH(core::Array1<double>& FREQ, core::Array1<int>& NEFREQ, int& NF,
             core::Array1<int>& KSAMP) const override;
  int NSHFRQ() const override { return xr_.NFSH; }
  double SHFRQ(int k) const override { return xr_.FSH(k); }
  double XETA(int k, int L) const override { return xr_.XETA(k, L); }

  const XRAYDAT& data() const { return xr_; }

 private:
  const core::Array1<double>& T_;
  double C2_;
  XRAYDAT xr_;
  ELEMDAT el_;
};

}  // namespace nlte::xray
