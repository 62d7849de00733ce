// \brief Records 2 and 3 of an earlier model made of smooth laws (not a wind
// solution of the star), the start that hydrodynamics runs with the
// continuum force of an earlier model read.
#pragma once

#include <cmath>

#include "core/tmodel.hpp"

namespace testsupport {

// Radii 1.001 to 60 stellar radii, a warm inner photosphere cooling to
// 30 kK, a velocity law turning supersonic and electron densities rising
// outward; written as records 2 and 3 of `tm`.
inline void write_smooth_earlier_structure(core::tmodel::TModelFile& tm) {
  core::tmodel::DepthStructure r2;
  core::tmodel::OpacityStructure r3;
  for (int j = 1; j <= core::tmodel::NDMAX; ++j) {
    const double s = (j - 1.0) / 40.0;
    const double r = 1.001 * std::pow(60.0 / 1.001, s * s);
    r2.TD(j) = 1e-3;
    r2.WNE(j) = 1e10;
    r2.RG(j) = r3.RG(j) = r;
    r2.VG(j) = r3.VG(j) = 2000.0 * std::pow(1.0 - 0.999 / r, 0.8) + 0.01;
    r2.RHO(j) = r3.RHO(j) = 1e-12 / (r * r);
    r2.T(j) = r3.T(j) = j >= 30 ? 30000.0 : 30000.0 + 12000.0 * std::pow(1.0 - s / (29.0 / 40.0), 2);
    r3.OPAFLUX2(j) = 0.3 * (1.0 + 0.3 * std::exp(-10.0 * s));
    r3.OPAFLUX3(j) = r3.OPAFLUX2(j) * (j >= 25 ? 0.05 : 0.5);
    r3.OPAROSH(j) = 0.4 + 2.0 * std::exp(-8.0 * s);
    r3.EDENH(j) = 1.05 + 0.15 * std::tanh(6.0 * s);
    r3.HYDN(j) = 1e12;
  }
  tm.write(r2);
  tm.write(r3);
}

}  // namespace testsupport
