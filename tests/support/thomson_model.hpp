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

// Records 3 and 5 written after a start run (records 2 and 4 in `tm`) of
// the reference star (helium 0.1, metals 1e-3 by number) whose continuum
// opacity is Thomson scattering only: the opacity structure above on the 41
// points of record 2; k = 0.1, alpha = 0.6, delta = 0.05 in all intervals;
// n_e/n_H = 1.2 at the seven interval points of record 4.
inline void write_thomson_model_records(const core::tmodel::TModelFile& tm) {
  const auto r2 = tm.read_depth_structure();
  const auto r4 = tm.read_interval_points();
  const double AMEAN = 1.0 + 4.0 * 0.1 + 12.0 * 1e-3;
  tm.write(thomson_opacity_structure(r2, AMEAN));
  core::tmodel::ForceMultiplierParams r5;
  r5.CK = 0.1;
  r5.ALPHA = 0.6;
  r5.DELTA = 0.05;
  r5.UE = AMEAN / (1.101 + 1.2);
  for (int i = 1; i <= 6; ++i) {
    r5.CKI(i) = 0.1;
    r5.ALPHAI(i) = 0.6;
    r5.DELTAI(i) = 0.05;
  }
  for (int i = 1; i <= 7; ++i) {
    r5.EDEN7(i) = 1.2;
    r5.REDEN7(i) = r4.RG(i);
  }
  tm.write(r5);
}

}  // namespace testsupport
