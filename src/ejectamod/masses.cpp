// \brief Masses and mean mass per electron: TOTALMASS, TOTALMASS2, GETMUE and
// the atomic weights of the shipped element data.
#include "ejectamod/masses.hpp"

#include <cmath>
#include <vector>

#include "atomic/atomic_blocks.hpp"
#include "atomic/atomic_models.hpp"
#include "core/capacities.hpp"
#include "core/fatal.hpp"
#include "ejectamod/blocks.hpp"
#include "fortio/format.hpp"
#include "numerics/bounded_interpolation.hpp"

namespace ejectamod {

namespace {

constexpr double PI43 = 4.1887902053333335;  // 4 pi / 3
constexpr int NFINE = 10000;

}  // namespace

MassAndEnergy TOTALMASS(const double* R, const double* RHO, const double* V, int N) {
  // The fine grid needs an increasing table: every fine radius must lie in
  // one of its intervals.
  for (int j = 1; j < N; ++j)
    if (!(R[j] > R[j - 1]))
      core::fatal({fortio::list_line(" TOTALMASS: RADIUS", j + 1, "=", R[j], " IS NOT ABOVE RADIUS", j, "=", R[j - 1])},
                  "TOTALMASS: RADII NOT INCREASING");
  std::vector<double> B(N), C(N), D(N);
  numerics::bounded::MONPCF(R, RHO, B.data(), C.data(), D.data(), N);
  std::vector<double> RF(NFINE), VF(NFINE), RHOF(NFINE);
  RF[0] = R[0];
  VF[0] = V[0];
  const double dr = (R[N - 1] - R[0]) / (NFINE - 1);
  const double dv = (V[N - 1] - V[0]) / (NFINE - 1);
  for (int k = 1; k < NFINE; ++k) {
    RF[k] = RF[k - 1] + dr;
    VF[k] = VF[k - 1] + dv;
  }
  RHOF[0] = RHO[0];
  RHOF[NFINE - 1] = RHO[N - 1];
  int j = 0;
  for (int k = 0; k < NFINE - 1; ++k) {
    while (j < N - 2 && RF[k] >= R[j + 1]) ++j;
    const double d = RF[k] - R[j];
    RHOF[k] = RHO[j] + d * (B[j] + d * (C[j] + d * D[j]));
  }
  MassAndEnergy r;
  r.M = PI43 * RF[0] * RF[0] * RF[0] * RHOF[0];
  r.E = 0.5 * r.M * VF[0] * VF[0];
  for (int k = 0; k < NFINE - 1; ++k) {
    const double dM = PI4 * RF[k] * RF[k] * RHOF[k] * (RF[k + 1] - RF[k]);
    r.M += dM;
    r.E += 0.5 * dM * VF[k + 1] * VF[k + 1];
  }
  return r;
}

MassAndEnergy TOTALMASS2(const double* R, const double* RHO, const double* V, int N) {
  // The fit takes no part in the sums; it holds the table to the capacity
  // of the program's monotone fits.
  std::vector<double> B(N), C(N), D(N);
  numerics::bounded::MONPCF(R, RHO, B.data(), C.data(), D.data(), N);
  for (int i = 0; i < N; ++i)
    if (!(R[i] > 0.0) || !std::isfinite(R[i]))
      core::fatal({fortio::list_line(" TOTALMASS2: RADIUS", i + 1, "=", R[i], " IS NOT POSITIVE")},
                  "TOTALMASS2: RADII NOT POSITIVE");
  std::vector<double> rm(N);
  for (int i = 0; i < N - 1; ++i) rm[i] = (std::log10(R[i]) + std::log10(R[i + 1])) / 2.0;
  rm[N - 1] = std::log10(R[N - 1]);
  MassAndEnergy r;
  r.M = PI43 * std::pow(10.0, 3.0 * rm[0]) * RHO[0];
  r.E = 0.5 * r.M * V[0] * V[0];
  for (int i = 0; i < N - 1; ++i) {
    const double dM = PI43 * (std::pow(std::pow(10.0, rm[i + 1]), 3) - std::pow(std::pow(10.0, rm[i]), 3)) * RHO[i + 1];
    r.M += dM;
    r.E += 0.5 * dM * V[i + 1] * V[i + 1];
  }
  return r;
}

core::Array1<double> atomic_weights(const std::string& ABDIR) {
  atomic::BASICDAT basic;
  atomic::BASICR2(ABDIR, basic);
  return basic.AWEIGHT;
}

core::Array1<double> GETMUE(const core::Array2<double>& ABUIN, int NZ, const core::Array1<double>& AWEIGHT) {
  core::Array1<double> MUE(NZ);
  for (int j = 1; j <= NZ; ++j) {
    double SA = 0.0, SN = 0.0;
    for (int k = 1; k <= core::NELEM; ++k) {
      SA += ABUIN(k, j) * AWEIGHT(k);
      SN += ABUIN(k, j);
    }
    // Ratios to hydrogen sum to at least 1; a zone of nothing has no mean
    // mass.
    if (!(SN > 0.0) || !std::isfinite(SA / SN))
      core::fatal({fortio::list_line(" GETMUE: THE ABUNDANCES OF ZONE", j, " SUM TO", SN)},
                  "GETMUE: NO MEAN MASS PER ELECTRON");
    MUE(j) = SA / SN / 1.2;
  }
  return MUE;
}

}  // namespace ejectamod
