// \brief The photospheric input intensity and the radiation temperature of
// an intensity.
#include "nlterun/rates/radiation_field.hpp"

#include <algorithm>
#include <cmath>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "nlterun/grid/continuum_opacity.hpp"

namespace nlte {

namespace {

constexpr double C2 = 1.4387521282682698;          // hc/k (cm K)
constexpr double HC2HALF = 2.977666616996619e-06;  // hc^2/2 (cgs)
constexpr double FOUR_OVER_C = 1.3342562e-10;      // 4/c (s/cm)
constexpr double TWOHC_TRAD = 3.972970127e-16;     // 2hc of the radiation temperature

}  // namespace

int first_flux_point(const atomic::FLUXTAB& flux) {
  for (int i = 1; i <= atomic::NFLUXW; ++i)
    if (flux.FLUXKUR1(i) != 0.0) return i;
  return 0;
}

int flux_interval(const atomic::FLUXTAB& flux, double X) {
  const double* w = &flux.WAVEKUR(1);
  const int n = static_cast<int>(std::upper_bound(w, w + atomic::NFLUXW, X) - w);  // WAVEKUR(1..n) <= X
  return n >= atomic::NFLUXW ? 0 : n;
}

PhotosphericIntensity::PhotosphericIntensity(const atomic::FLUXTAB& flux, double TEFF, const core::Array1<double>& T,
                                             int NTZ, core::OutputChannel& out)
    : flux_(flux) {
  const int N = atomic::NFLUXW;
  ISTART_ = first_flux_point(flux);
  if (ISTART_ == 0) core::fatal({}, "ERROR IN FCN WAVE");
  WLMIN_ = flux.WAVEKUR(ISTART_);
  Tshort_ = NTZ <= 14 ? std::min(TEFF, T(1)) : std::min(TEFF, 0.5 * (T(1) + T(NTZ)));
  WLMAX_ = flux.WAVEKUR(N);
  const double w5 = std::pow(WLMAX_, 5);
  Tlong_ = C2 / (WLMAX_ * std::log1p(HC2HALF / (w5 * flux.FLUXKUR1(N))));
  if (!std::isfinite(Tlong_) || Tlong_ < 0.0)
    core::fatal({fortio::list_line(" EMINT: FLUX AT THE LAST TABLE WAVELENGTH=", flux.FLUXKUR1(N))},
                "EMINT: NO BRIGHTNESS TEMPERATURE BEYOND THE FLUX TABLE");
  out.print("(' T-RAD (L) BELOW  ', F12.2, '(ANGST) IS ', F10.2, '(KK)')", WLMIN_ * 1e8, Tshort_);
  out.print("(' T-RAD (L) BEYOND ', F12.2, '(ANGST) IS ', F10.2, '(KK)')", WLMAX_ * 1e8, Tlong_);
}

double PhotosphericIntensity::EMINT(double X, int& K) const {
  const int N = atomic::NFLUXW;
  if (X <= WLMIN_) {
    K = ISTART_;
    return EDDPLA(X, Tshort_);
  }
  if (X > WLMAX_) {
    K = N;
    return EDDPLA(X, Tlong_);
  }
  auto no_flux = [X]() { core::fatal({fortio::list_line("NO FLUX FOUND, AL=", X)}, "NO FLUX FOUND: EMINT"); };
  if (K == 0) {
    K = flux_interval(flux_, X);  // X > WLMIN, so only X = WLMAX has none
    // The table's last wavelength closes its last interval: the continuum
    // grid has a fixed point at 100 Kayser, exactly where flux tables end
    // (1e6 Angstrom), and the intensity there is the table's own.
    if (K == 0 && X == WLMAX_) K = N - 1;
    if (K == 0) no_flux();
  } else if (K < 1 || K >= N) {
    no_flux();
  }
  return FOUR_OVER_C * X * X * (flux_.FLUXKUR1(K) + flux_.FLUXKUR2(K) * (X - flux_.WAVEKUR(K)));
}

double TRADFUN(double A, double B, double X) {
  const double u = C2 / X;
  const double y = TWOHC_TRAD / (X * X * X * A * B);
  const double ln = y <= 1e-8 ? y - 0.5 * y * y : std::log1p(y);
  return u / ln;
}

}  // namespace nlte
