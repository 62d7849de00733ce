// \brief The X-ray emissivity of the shocked wind per depth point (CALETAS).
#include "nlterun/xray/shock_emission.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fatal.hpp"
#include "fortio/format.hpp"
#include "numerics/sorting.hpp"

namespace nlte::xray {

namespace {

constexpr double C_LIGHT = 2.997925e10;  // cm/s
constexpr double FOUR_PI = 4.0 * 3.14159265358979323846;

struct Line {
  double wave, emis;
};

// Lines of the last spectrum between 2e-5 and 4000 eV, by increasing energy.
std::vector<Line> emitting_lines(const XRAYDAT& xr) {
  std::vector<double> wave, emis;
  for (int e = 1; e <= NXEL; ++e)
    for (int j = 1; j <= NXLINE; ++j) {
      if (!(xr.XEMIS(e, j) > 0.0)) continue;
      const double E = HC_EV_A / xr.XWAVE(e, j);
      if (E < 2e-5 || E > 4000.0) continue;
      wave.push_back(xr.XWAVE(e, j));
      emis.push_back(xr.XEMIS(e, j));
    }
  std::vector<int> carried(wave.size());
  numerics::SORTH3(static_cast<int>(wave.size()), wave.data(), emis.data(), carried.data(), false);
  std::vector<Line> lines;
  for (std::size_t k = 0; k < wave.size(); ++k) lines.push_back({wave[k], emis[k]});
  return lines;
}

// The spectrum per eV on the shock frequency points: the continuum
// interpolated between bin centres, each line put into the cell of the point
// just below the first point at or above it.
void spectrum_on_points(const XRAYDAT& xr, const SpectrumWork& w, std::vector<double>& Z) {
  const double A = std::pow(10.0, xr.DLEBIN) + 1.0;
  const double B = 0.5 * (std::pow(10.0, 2.0 * xr.DLEBIN) - 1.0) * xr.EBIN0;
  for (int i = 1; i <= xr.NFSH; ++i) {
    const double F = xr.FSH(i);
    const int K = std::clamp(static_cast<int>(std::log10(2.0 * F / (A * xr.EBIN0)) / xr.DLEBIN + 1.0), 1, xr.NBIN - 1);
    const double P = std::pow(10.0, (K - 1) * xr.DLEBIN);
    const double r0 = w.BINEM(K) / w.BINW(K), r1 = w.BINEM(K + 1) / w.BINW(K + 1);
    Z[static_cast<std::size_t>(i)] = r0 + (r1 - r0) * (F - 0.5 * A * xr.EBIN0 * P) / (B * P);
  }
  for (const Line& l : emitting_lines(xr)) {
    const double E = HC_EV_A / l.wave;
    int m = 3;
    while (m <= xr.NFSH && xr.FSH(m) < E) ++m;
    if (m > xr.NFSH) continue;
    Z[static_cast<std::size_t>(m - 1)] += 2.0 * l.emis / (xr.FSH(m) - xr.FSH(m - 2));
  }
}

}  // namespace

void CALETAS(const ShockZone& zone, const ShockAbundances& ab, double& XNORM, XRAYDAT& xr, SpectrumWork& w,
             core::OutputChannel& out) {
  SETSHFR(zone, ab, xr, w, out);
  xr.DLEBIN = DLEBIN_GRID;
  xr.NBIN = NXBIN;
  xr.EBIN0 = EBIN0_GRID;
  std::vector<double> Z(static_cast<std::size_t>(xr.NFSH) + 1);
  for (int L = 1; L <= zone.NTZ; ++L) {
    if (!zone.emits(L)) continue;
    GENSPEC(zone.TSH(L), 1.2 * zone.HYDN(L), ab, xr, w);
    std::fill(Z.begin(), Z.end(), 0.0);
    spectrum_on_points(xr, w, Z);
    // n_e n_H for one steradian, and h in eV s to go from per eV to per Hz.
    const double n = zone.HYDN(L);
    const double factor = n * n * 1.2 / FOUR_PI * 0.00012399 / C_LIGHT;
    for (int i = 1; i <= xr.NFSH; ++i) {
      Z[static_cast<std::size_t>(i)] = Z[static_cast<std::size_t>(i)] / 1e23 * factor;
      xr.XETA(i, L) = Z[static_cast<std::size_t>(i)];
    }
    if (L == zone.NTZ) {
      double sum = 0.0;
      for (int i = 2; i <= xr.NFSH; ++i) {
        if (xr.FSH(i) > 4000.0 || xr.FSH(i - 1) < 200.0) continue;
        const double a = Z[static_cast<std::size_t>(i - 1)], b = Z[static_cast<std::size_t>(i)];
        sum += (xr.FSH(i) - xr.FSH(i - 1)) * (std::min(a, b) + 0.5 * std::fabs(b - a));
      }
      XNORM = sum * C_LIGHT * 1e8 / HC_EV_A;
    }
  }
  if (!(XNORM > 0.0) || !std::isfinite(XNORM))
    core::fatal({fortio::list_line(" CALETAS: X-RAY NORMALISATION", XNORM, "IS NOT POSITIVE"),
                 fortio::list_line(" (THE OUTERMOST POINT EMITS NOTHING IN 200 - 4000 EV OR LIES INSIDE RMIN =",
                                   zone.RMIN, ")")},
                "CALETAS");
  for (int i = 1; i <= xr.NFSH; ++i) xr.FSH(i) = xr.FSH(i) * 1e8 / HC_EV_A;
}

}  // namespace nlte::xray
