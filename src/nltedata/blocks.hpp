// \brief The blocks of the NLTE model that the NLTE iteration fills and the
// formal solution reads: the continuum frequency grid (FREQGRID), the line
// tables of the sampling range on it (COMLB4) and the dilution moments with
// the radiation field of the bare core (HYDGRID). Per-depth arrays have the
// depth index first.
#pragma once

#include "core/array.hpp"
#include "core/capacities.hpp"

namespace nlte {

inline constexpr int NFMAX = 4375;  // points of the continuum grid

// The continuum grid in Kayser, ascending in 1..NF.
struct FREQGRID {
  core::Array1<double> FREQ{NFMAX};
  core::Array2<double> TAUCONT{NFMAX, core::NDMAX};  // radial optical depth (frequency, depth), filled by the transfer
  int NF = 0;
  core::Array1<double> FRQLIM{2};  // last point at or longward of 10000 and of 2000 Angstrom
};

// The line tables of the sampling range on the grid and the values the
// formal solution keeps per sampling point.
struct COMLB4 {
  core::Array1<double> FSVAL1{NFMAX}, FSVAL2{NFMAX}, FSVAL3{NFMAX};
  int NSLAST = 0;   // last grid index inside the sampling range
  int NSFIRST = 0;  // first grid index inside the sampling range
  core::Array2<double> FSTAB{core::NDMAX, NFMAX};
  core::Array2<double> ETALB{core::NDMAX, NFMAX};  // line emissivity (depth, grid point)
  core::Array2<double> CHILB{core::NDMAX, NFMAX};  // line opacity (depth, grid point)
};

// The dilution moments resolve the stellar disk, and split the field into
// the disk's and the sky's parts, only where the disk fills more than one
// per cent of the sky (dilution factor W > 0.01): closer to zero the split
// divides by (1 - mu*^2)^3 and keeps no digits.
inline bool disk_resolved(double W) { return W > 0.01; }

// The dilution moments and the radiation field of the bare core.
struct HYDGRID {
  int NJSCAT = 41;  // outermost depth with W > 0.01
  core::Array2<double> DILM{core::NDMAX, 22};  // DILM(L, n + 1) is DILMn at depth L, n = 0..21
  double& dilm(int n, int L) { return DILM(L, n + 1); }
  double dilm(int n, int L) const { return DILM(L, n + 1); }
};

}  // namespace nlte
