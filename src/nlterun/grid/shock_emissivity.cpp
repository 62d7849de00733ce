// \brief The shock X-ray emissivity on the radius grid.
#include "nlterun/grid/shock_emissivity.hpp"

#include <cmath>

#include "core/fatal.hpp"

namespace nlte {

int shock_zone_start(const HYDPAR& hydpar, const core::Array1<double>& RG, int NTZ) {
  const double RMIN = hydpar.RMIN;
  int i0 = 2;
  while (i0 <= NTZ && !(RG(i0) > RMIN)) ++i0;
  if (i0 > NTZ) core::fatal("RMIN-SHOCK OR RADIUS GRID WRONG!");
  if (i0 == 2) return 2;
  const double f = 0.5 * RMIN + 0.5;
  return RG(i0) >= f * RMIN && RG(i0 - 1) >= RMIN / f ? i0 - 1 : i0;
}

void ETASHM(int IFR, const ShockEmissionInputs& in, ContinuumOpacity& res, core::Array2<double>& ETASH,
            core::Array1<double>& SHRAT) {
  const HYDPAR& hp = in.hydpar;
  const bool detailed = in.shockpar.OSHOCK2;
  if (detailed && in.xray == nullptr)
    core::fatal({" ETASHM: THE SHOCK EMISSION (OSHOCK2) NEEDS THE DETAILED SPECTRA OF THE X-RAY DATA,",
                 " AND NO X-RAY DATA ARE AVAILABLE"},
                "ETASHM: SHOCK SPECTRA MISSING");
  const double WLCM = res.WLCM(IFR);
  const double nu = 1.0 / WLCM;
  const double x = hp.ALPHA / WLCM;
  if (in.EDGNEW) ETASH(1, IFR) = hp.L0 * (std::exp(-x) - std::exp(-x / hp.DMIN)) / x;

  // The shock-frequency interval of nu, searched from the first one: the
  // sweep's frequencies ascend, so this is where a walk carried on from the
  // previous frequency would stand, and the frequencies stay independent.
  int K = 1;
  if (detailed) {
    const int N = in.xray->NSHFRQ();
    while (K < N && nu >= in.xray->SHFRQ(K + 1)) ++K;
  }
  const bool renew = detailed ? in.EDGNEW || in.NIT <= 3 || in.NIT >= 11 : in.EDGNEW;
  for (int L = in.NSH; L <= in.shockpar.ISHK; ++L) {
    if (renew) {
      if (!detailed) {
        ETASH(L, IFR) = in.RSTAR * hp.ETAR(L) * std::exp(-x / hp.D(L));
      } else {
        const XrayServices& xr = *in.xray;
        double e = xr.XETA(K, L);
        if (K < xr.NSHFRQ())
          e += (xr.XETA(K + 1, L) - xr.XETA(K, L)) * (nu - xr.SHFRQ(K)) / (xr.SHFRQ(K + 1) - xr.SHFRQ(K));
        ETASH(L, IFR) = in.RSTAR * hp.FRAYM * e;
      }
    }
    SHRAT(L) = res.ETAC(L, IFR) > 1e-199 ? ETASH(L, IFR) / res.ETAC(L, IFR) : 9.9e198;
    res.ETAC(L, IFR) += ETASH(L, IFR);
    res.ETAF(L, IFR) += ETASH(L, IFR);
  }
}

}  // namespace nlte
