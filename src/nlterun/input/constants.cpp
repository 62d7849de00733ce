// \brief Depth-point count, constants and per-depth factors of the set-up.
#include "nlterun/input/constants.hpp"

#include <algorithm>
#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"

namespace nlte {

namespace {

// Fixes the depth counts of the run and precomputes the factors that depend on the star, the
// temperatures and the wind structure. The steps build on each other: SETREAD settles the counts,
// SETCONS fills STARCON from TEFF and T, and SETCDEP combines STARCON with radii, velocities and
// densities into DEPCON. SETCDEP therefore needs SETCONS to have run and the structure to be in
// cgs units already.
constexpr double CLIGHT = 2.997925e10;

}  // namespace

void SETREAD(bool OPTFM, DEPTHCTL& depthctl, core::OutputChannel& out) {
  const int NTZ = depthctl.NTZ;
  if (NTZ != 7 && NTZ != 14 && NTZ != 21 && NTZ != 41) {
    core::fatal({fortio::format("(/,15X,'ERROR !!!  NUMBER OF DEPTH POINTS MUST BE EQUAL TO ONE OF THE "
                                "FOLLOWING NUMBERS:  7  14  21  41  !!!',/,15X,'THE GIVEN NUMBER WAS ',I2)",
                                NTZ)},
                "WRONG NUMBER OF DEPTH POINTS");
  }
  out.print("(/,15X,'NUMBER OF GIVEN DEPTH POINTS: ',I2)", NTZ);
  // 21 and 41 points both lead to 41. Without OPTINT the next line puts the count back to NTZ, so
  // no points are added.
  depthctl.NTZ0 = NTZ == 7 ? 20 : NTZ == 14 ? 28 : 41;
  if (!depthctl.OPTINT) depthctl.NTZ0 = NTZ;
  out.print("(' OPTFM =',L2,'   INTP =',I2,/)", OPTFM, depthctl.NTZ0);
}

void SETCONS(const MODOPT& modopt, const TDEPTH& tdepth, int NTZ, STARCON& starcon) {
  starcon.PI = 3.141592653589793;
  starcon.PI4 = 12.566370614359172;
  starcon.HCKTEFF = modopt.C2 / starcon.TEFF;
  for (int L = 1; L <= NTZ; ++L) starcon.HCKT(L) = modopt.C2 / tdepth.T(L);
  starcon.SIGMA = 5.670877311541447e-05;
  starcon.VTH = std::sqrt(starcon.TEFF * 165096257.32392684);
  starcon.HSTAR = std::pow(starcon.TEFF, 4) * 4.512740778997497e-06;
  starcon.SAHA = 2.0707006857354118e-16;
}

void SETCDEP(const DEPTHSTR& depth, const TDEPTH& tdepth, const STARCON& starcon, const MODOPT& modopt,
             const atomic::BASICDAT& basic, const atomic::IONPOT& ionpot, int NTZ, DEPCON& depcon) {
  const auto& R = depth.RG;
  const auto& V = depth.VG;
  const auto& T = tdepth.T;
  for (int L = 1; L <= NTZ; ++L) {
    // V and R are divisors here and below, so both must be nonzero at every depth up to NTZ.
    depcon.SOBFAC(L) = 2.6540077e-10 * R(L) * depth.HYDN(L) * 1.2 / V(L);
    depcon.ESCN(L) = 6.65e-25 * depth.HYDN(L);
    depcon.DOPM(L) = 1.0 - V(L) / CLIGHT;
    depcon.HCKT2(L) = modopt.C2 / (T(L) * T(L));
    depcon.T15(L) = 1.5 / T(L);
    depcon.RKT2(L) = 7.242702976750924e15 / (T(L) * T(L));
  }
  core::Array1<double> VTHK(NELEM);
  for (int k = 1; k <= NELEM; ++k) VTHK(k) = starcon.VTH / std::sqrt(basic.AWEIGHT(k));
  for (int k = 1; k <= NELEM; ++k)
    for (int L = 1; L <= NTZ; ++L)
      depcon.VGTH(L, k) = (V(L) / R(L)) / (VTHK(k) * std::sqrt(T(L) / starcon.TEFF));
  // V is in cm/s and VMICRO in km/s. VMICRO = 10, ATURB = 0.01 and V(NTZ) = 2e8 give max(1e6, 2e6)
  // = 2e6.
  const double VTURB = std::max(modopt.VMICRO * 1e5, modopt.ATURB * V(NTZ));
  for (int k = 1; k <= NELEM; ++k) {
    const double DV = std::sqrt(VTHK(k) * VTHK(k) + VTURB * VTURB);
    // Five widths DV, thermal and turbulent speeds added in quadrature, widen the frequency range
    // beyond the velocities of the innermost and outermost points.
    depcon.FBLUE(k) = 1.0 - (V(1) - 5.0 * DV) / CLIGHT;
    depcon.FRED(k) = 1.0 - (V(NTZ) + 5.0 * DV) / CLIGHT;
  }
  const double EH = ionpot.IONPOT(1, 1);
  for (int L = 1; L <= NTZ; ++L) {
    const double HCKT = starcon.HCKT(L);
    depcon.COLA(L) = depth.HYDN(L) / std::pow(T(L), 1.5);
    depcon.COLB(L) = 1.55e13 * depth.HYDN(L) / (HCKT * std::sqrt(T(L)));
    depcon.COLC(L) = 8.631e-06 * depth.HYDN(L) / std::sqrt(T(L));
    depcon.COLD(L) = 0.2 * 7.975e-10 * EH * EH * depth.HYDN(L) * std::sqrt(T(L)) * HCKT;
  }
  depcon.SOBH = 3.990989e22 / (1.2 * starcon.VTH);
  depcon.VDOPH = std::sqrt(starcon.VTH * starcon.VTH + VTURB * VTURB);
  // Hydrogen's limits lie symmetrically about 1, both set by the outermost velocity.
  depcon.FMINH = 1.0 - (V(NTZ) + 5.0 * depcon.VDOPH) / CLIGHT;
  depcon.FMAXH = 1.0 + (V(NTZ) + 5.0 * depcon.VDOPH) / CLIGHT;
  for (int L = 1; L <= NTZ; ++L) depcon.DOPP(L) = 1.0 + V(L) / CLIGHT;
}

}  // namespace nlte
