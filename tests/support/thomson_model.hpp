// \brief The opacity structure of a star whose continuum opacity is Thomson
// scattering alone, on the depth points of a given structure: what the
// grey-temperature and NLTE programs would leave in the model file for it.
#pragma once

#include "core/tmodel.hpp"

namespace testsupport {

// Flux-mean and Rosseland opacity sigma_e = 0.39749 n_e/n_H per AMEAN
// hydrogen masses (cm^2/g) with n_e/n_H = 1.2; half of it without electron
// scattering in the second flux mean; hydrogen density from the mass density.
inline core::tmodel::OpacityStructure thomson_opacity_structure(const core::tmodel::DepthStructure& r2,
                                                                double AMEAN) {
  const double sige = 0.39749 * 1.2 / AMEAN;
  core::tmodel::OpacityStructure r3;
  for (int j = 1; j <= core::tmodel::NDMAX; ++j) {
    r3.OPAFLUX2(j) = sige;
    r3.OPAFLUX3(j) = 0.5 * sige;
    r3.OPAROSH(j) = sige;
    r3.RG(j) = r2.RG(j);
    r3.VG(j) = r2.VG(j);
    r3.RHO(j) = r2.RHO(j);
    r3.T(j) = r2.T(j);
    r3.EDENH(j) = 1.2;
    r3.HYDN(j) = r2.RHO(j) / (AMEAN * 1.673e-24);
  }
  return r3;
}

}  // namespace testsupport
