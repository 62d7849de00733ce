// \brief The shock X-ray emission as the continuum of the NLTE program takes it.
#include "nlterun/xray/shock_services.hpp"

#include <memory>

#include "nlterun/xray/atomic_data.hpp"
#include "nlterun/xray/shock_emission.hpp"

namespace nlte::xray {

void ShockEmission::read_atomic_data(const std::string& ABDIR) { read_xray_atomic_data(ABDIR, xr_, el_); }

double ShockEmission::compute(const ShockZone& zone, const ShockAbundances& ab, core::OutputChannel& out) {
  // The spectrum work arrays are large and needed only for this one call.
  auto w = std::make_unique<SpectrumWork>();
  double XBAND = 0.0;  // kept when the outermost point is outside the zone: CALETAS stops on it
  CALETAS(zone, ab, XBAND, xr_, *w, out);
  return XBAND;
}

void ShockEmission::FRESH(core::Array1<double>& FREQ, core::Array1<int>& NEFREQ, int& NF,
                          core::Array1<int>& KSAMP) const {
  xray::FRESH({FREQ, NEFREQ, NF, KSAMP}, xr_, T_(1), C2_);
}

}  // namespace nlte::xray
