// \brief The radial grid and the rays of the continuum transfer.
#include "nlterun/grid/transfer_depth_grid.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/interpolation.hpp"

namespace nlte {

namespace {

// The integral of the monotone cubic through (x_L, y_L) from x_LCONV to
// x_NTZ, taken positive since x = R*/r falls outward.
double thomson_integral(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& B,
                        const std::vector<double>& C, const std::vector<double>& D, int LCONV, int NTZ) {
  // Each interval's cubic integrates exactly to d (y + B d/2 + C d^2/3 + D d^3/4). LCONV = NTZ
  // leaves no interval and gives 0.
  double sum = 0.0;
  for (int i = LCONV; i <= NTZ - 1; ++i) {
    const double d = x[i + 1] - x[i];
    sum += -d * (y[i] + B[i] * d / 2.0 + C[i] * d * d / 3.0 + D[i] * d * d * d / 4.0);
  }
  return sum;
}

void check_transfer_indices(const TransferDepthGrid& dg, int NTZ, int NTZ0) {
  // ITR falls from the innermost depth to 1 at NTZ. With NINS filling every gap, e.g. ITR 5 and 3
  // need NINS = 1, the writes to RTR below stay within 1..NTZ0.
  bool ok = NTZ0 >= NTZ && NTZ0 <= NDMAX && dg.ITR(NTZ) == 1 && dg.ITR(1) <= NTZ0;
  for (int L = 1; ok && L <= NTZ - 1; ++L) ok = dg.NINS(L) == dg.ITR(L) - dg.ITR(L + 1) - 1 && dg.NINS(L) >= 0;
  if (!ok)
    core::fatal({fortio::list_line(" SETGRID: NTZ=", NTZ, " NTZ0=", NTZ0, " ITR(1)=", dg.ITR(1), " ITR(NTZ)=", dg.ITR(NTZ))},
                "SETGRID: TRANSFER GRID INDICES INCONSISTENT");
}

}  // namespace

void SETGRID(double RSTAR, const core::Array1<double>& T, int NIT, const DepthGridOptions& opt, DEPTHSTR& depth,
             TransferDepthGrid& dg, int& LCONV, core::OutputChannel& out) {
  const int NTZ = opt.depthctl.NTZ, NTZ0 = opt.depthctl.NTZ0, NCORE = opt.dirpar.NCORE;
  const bool OPTNEB = opt.blkpar.OPTNEB;
  // The spacing of the core rays divides by NCORE - 1, or by NCORE - 2 with OPTNEB, so smaller
  // counts would divide by zero.
  if (NCORE < (OPTNEB ? 3 : 2))
    core::fatal({fortio::list_line(" SETGRID: NCORE=", NCORE)}, "SETGRID: TOO FEW CORE RAYS");
  if (NTZ < 2) core::fatal({fortio::list_line(" SETGRID: NTZ=", NTZ)}, "SETGRID: TOO FEW DEPTH POINTS");
  check_transfer_indices(dg, NTZ, NTZ0);

  std::vector<double> x(NTZ + 1), y(NTZ + 1), B(NTZ + 1), C(NTZ + 1), D(NTZ + 1);
  for (int L = 1; L <= NTZ; ++L) {
    const double ne = depth.HYDN(L) * depth.EDENH(L);
    dg.FFF(L) = 1.371e-23 * ne / std::sqrt(T(L));
    dg.OPAES(L) = 6.65e-25 * ne;
    // RG stays in stellar radii on return. SETGSCL undoes this, and a second SETGRID before it
    // would divide twice.
    depth.RG(L) /= RSTAR;
    x[L] = 1.0 / depth.RG(L);
    dg.LRG(L) = x[L];
  }
  double c = 0.75 * RSTAR;
  if (opt.optsel.OPTDIL) c *= depth.RG(opt.optsel.NTDIL) * depth.RG(opt.optsel.NTDIL);
  for (int L = 1; L <= NTZ; ++L) y[L] = c * dg.OPAES(L);
  numerics::MONPCF(&x[1], &y[1], &B[1], &C[1], &D[1], NTZ);

  if (LCONV < 1 || LCONV > NTZ)
    core::fatal({fortio::list_line(" SETGRID: LCONV=", LCONV, " NTZ=", NTZ)}, "SETGRID: CONVERGENCE DEPTH OUTSIDE THE GRID");
  double FBL1 = thomson_integral(x, y, B, C, D, LCONV, NTZ);
  // LCONV moves at most once, even if FBL1 is still below 1.25. The caller's index changes too.
  if (NIT == 2 && LCONV > 1 && FBL1 < 1.25) {
    --LCONV;
    out.print_list(" MODIFICATION!");
    out.print("(' FBL1= ',F10.2,' NTM1= ',I3)", FBL1, LCONV);
    out.print_list(" MODIFICATION!");
    FBL1 = thomson_integral(x, y, B, C, D, LCONV, NTZ);
  }
  dg.FBL1 = FBL1;

  for (int L = 1; L <= NTZ; ++L) {
    dg.LRG(L) = std::log10(depth.RG(L));
    dg.RTR(dg.ITR(L)) = depth.RG(L);
    dg.LRTR(dg.ITR(L)) = dg.LRG(L);
  }
  // The last point lands on radius 1: RG(1) = 1.03 with w = 3 gives 1.02, 1.01, 1.00. Without the
  // test, w = 0 would divide by zero.
  if (dg.ITR(1) < NTZ0) {
    const int w = NTZ0 - dg.ITR(1);
    const double h = (depth.RG(1) - 1.0) / w;
    for (int m = 1; m <= w; ++m) {
      dg.RTR(dg.ITR(1) + m) = depth.RG(1) - m * h;
      dg.LRTR(dg.ITR(1) + m) = std::log10(dg.RTR(dg.ITR(1) + m));
    }
  }
  for (int L = 1; L <= NTZ - 1; ++L) {
    const int n = dg.NINS(L);
    // Indices fall outward: radii 2 and 5 with n = 2 give 3 at ITR(L) - 1 and 4 at ITR(L) - 2.
    const double h = (depth.RG(L + 1) - depth.RG(L)) / (n + 1);
    for (int m = 1; m <= n; ++m) {
      dg.RTR(dg.ITR(L) - m) = depth.RG(L) + m * h;
      dg.LRTR(dg.ITR(L) - m) = std::log10(dg.RTR(dg.ITR(L) - m));
    }
  }

  dg.NRAY = NCORE + NTZ0;
  // Sized for NDMAX, so a change of NTZ0 alone needs no new arrays.
  if (dg.PRAY.extent(1) != NCORE + NDMAX) {
    dg.PRAY = core::Array1<double>(NCORE + NDMAX);
    dg.ZRAY = core::Array2<double>(NDMAX, NCORE + NDMAX);
  }
  if (!OPTNEB) {
    // NCORE = 4 gives 0, 0.33, 0.66, 0.99.
    for (int i = 1; i <= NCORE; ++i) dg.PRAY(i) = 0.99 * (i - 1) / (NCORE - 1);
  } else {
    dg.PRAY(1) = 0.0;
    dg.PRAY(2) = 0.001;
    for (int i = 1; i <= NCORE - 2; ++i) dg.PRAY(i + 2) = 0.99 * i / (NCORE - 2);
  }
  // Reversed, so that the impact parameters ascend from the innermost radius outward.
  for (int m = 1; m <= NTZ0; ++m) dg.PRAY(NCORE + m) = dg.RTR(NTZ0 + 1 - m);
  // A tangent ray ends at its own radius, where z = 0; core rays cross all NTZ0 radii.
  for (int j = 1; j <= dg.NRAY; ++j)
    for (int l = 1; l <= std::min(NTZ0, dg.NRAY - j + 1); ++l)
      dg.ZRAY(l, j) = std::sqrt(std::max(0.0, dg.RTR(l) * dg.RTR(l) - dg.PRAY(j) * dg.PRAY(j)));
}

void SETGSCL(double RSTAR, int NTZ, DEPTHSTR& depth) {
  // RSTAR must be the value SETGRID divided by.
  for (int L = 1; L <= NTZ; ++L) depth.RG(L) = RSTAR * depth.RG(L);
}

}  // namespace nlte
