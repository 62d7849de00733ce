// \brief Power-law interpolation of the depth quantities onto the transfer
// grid.
#include "nlterun/grid/integration_grid.hpp"

#include <array>
#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/matrix_vector.hpp"

namespace nlte {

void INTGRID(const core::Array1<double>& A, const core::Array1<double>& B, const core::Array1<double>& C,
             const TransferDepthGrid& dg, int NTZ, int NTZ0, IntegrationGridValues& out) {
  const std::array<const core::Array1<double>*, 3> in = {&A, &B, &C};
  const std::array<core::Array1<double>*, 3> res = {&out.A, &out.B, &out.C};
  // Both grids share these points, so they are copied exactly and not passed through the
  // logarithms.
  for (int q = 0; q < 3; ++q)
    for (int L = 1; L <= NTZ; ++L) (*res[q])(dg.ITR(L)) = (*in[q])(L);

  if (NTZ != NTZ0) {
    for (int q = 0; q < 3; ++q) {
      std::array<double, NDMAX> lg{}, slope{};
      for (int L = 1; L <= NTZ; ++L) {
        const double v = (*in[q])(L);
        // Written as a negation so that a NaN stops here too, before the logarithm.
        if (!(v > 0.0))
          core::fatal({fortio::list_line(" INTGRID: QUANTITY", q + 1, " AT DEPTH", L, " IS", v)},
                      "INTGRID: NON-POSITIVE VALUE TO INTERPOLATE");
        lg[L - 1] = std::log10(v);
      }
      numerics::LINEAR(&dg.LRG(1), lg.data(), slope.data(), NTZ);
      const auto power_law = [&](int L, int j) {
        // The slope is in log10 of the value against log r: from 100 at log r = 1 with slope -2,
        // the value at log r = 1.5 is 100 * 10^-1 = 10.
        return (*in[q])(L) * std::pow(10.0, slope[L - 1] * (dg.LRTR(j) - dg.LRG(L)));
      };
      // The NINS(L) inserted points occupy the indices just below ITR(L) and use the slope of the
      // interval from L to L + 1.
      for (int L = 1; L <= NTZ - 1; ++L)
        for (int m = 1; m <= dg.NINS(L); ++m) (*res[q])(dg.ITR(L) - m) = power_law(L, dg.ITR(L) - m);
      // Indices above ITR(1) lie inside the innermost NLTE point and continue the slope of the
      // first interval.
      for (int m = 1; m <= NTZ0 - dg.ITR(1); ++m) (*res[q])(dg.ITR(1) + m) = power_law(1, dg.ITR(1) + m);
    }
  }
  // S is formed from the interpolated C and B, not interpolated itself. A zero B gives an infinity
  // or NaN and stops the run.
  for (int l = 1; l <= NTZ0; ++l) {
    out.S(l) = out.C(l) / out.B(l);
    if (!std::isfinite(out.S(l)))
      core::fatal({fortio::list_line(" INTGRID: C=", out.C(l), " B=", out.B(l), " AT TRANSFER POINT", l)},
                  "INTGRID: SOURCE FUNCTION UNDEFINED");
  }
}

}  // namespace nlte
