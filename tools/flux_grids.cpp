// \brief The input-flux grids: Kurucz ATLAS9 model fluxes resampled onto the
// grid's wavelengths for hot stars, blanketed blackbodies for supernovae.
#include "flux_grids.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fortio/format.hpp"

namespace shipped {

namespace {

// Constants of the programs that read the grid.
constexpr double H_PLANCK = 6.6262e-27;
constexpr double C_LIGHT = 2.997925e10;
constexpr double K_BOLTZ = 1.3807e-16;
// sigma / (4 pi) from the same constants, sigma = 2 pi^5 k^4 / (15 h^3 c^2).
const double SIGMA_4PI =
    2.0 * std::pow(M_PI, 4) * std::pow(K_BOLTZ, 4) / (60.0 * std::pow(H_PLANCK, 3) * C_LIGHT * C_LIGHT);

// B_lambda per cm. Zero far out on the Wien tail, where the value would
// underflow; the floor of the written grid takes its place.
double planck_lambda(double lambda_cm, double T) {
  if (T <= 0.0) return 0.0;
  const double x = H_PLANCK * C_LIGHT / (lambda_cm * K_BOLTZ * T);
  if (x > 700.0) return 0.0;
  return 2.0 * H_PLANCK * C_LIGHT * C_LIGHT / std::pow(lambda_cm, 5) / std::expm1(x);
}

// The temperature of the blackbody whose Eddington flux B_lambda/4 equals
// H_lambda (per Angstrom, as the sources give it) at lambda (0 where H is 0).
double brightness_temperature(double lambda_A, double H_per_A) {
  if (H_per_A <= 0.0) return 0.0;
  const double lambda = lambda_A * 1e-8;
  const double B = 2.0 * H_PLANCK * C_LIGHT * C_LIGHT / std::pow(lambda, 5);
  return H_PLANCK * C_LIGHT / (K_BOLTZ * lambda) / std::log1p(0.25 * B / (H_per_A * 1e8));
}

void apply_floor(const std::vector<double>& wave, std::vector<double>& H) {
  const double peak = *std::max_element(H.begin(), H.end());
  for (std::size_t i = 0; i < H.size(); ++i) H[i] = std::max(H[i], FLUX_FLOOR * peak * wave[i] / wave.back());
}

// A model of the grid: its flux with the floor of the far Wien tail, its
// TEFF, its second parameter (log g or epoch) and where it comes from.
void add_model(FluxGrid& g, double TEFF, double second, std::vector<double> H, std::string origin) {
  apply_floor(g.wave, H);
  g.teff.push_back(TEFF);
  g.second.push_back(second);
  g.H.push_back(std::move(H));
  g.origin.push_back(std::move(origin));
}

void scale(std::vector<double>& H, double f) {
  for (double& h : H) h *= f;
}

constexpr double EDGE_H = 1e8 / 109678.7717;  // Angstrom
constexpr double EDGE_HEI = 1e8 / 198310.6664;
constexpr double EDGE_HEII = 1e8 / 438908.8788;

// ATLAS9 leaves a few Angstrom untabulated around each edge (905 and 915 A
// about the Lyman edge, 226.8 and 230 A about the He II edge), and the slope
// between its points next to an edge can belong to a blanketing feature
// rather than to the continuum. The nearest tabulated value on each side is
// therefore held up to the edge, so that the jump sits at the edge instead
// of being smeared over the untabulated gap (which would put He II-ionising
// flux where the model has none).
SourceFlux with_jumps_at_edges(const SourceFlux& src) {
  SourceFlux out = src;
  for (double e : {EDGE_HEII, EDGE_HEI, EDGE_H}) {
    const auto it = std::upper_bound(out.lambda.begin(), out.lambda.end(), e);
    if (it == out.lambda.begin() || it == out.lambda.end() || *(it - 1) == e) continue;
    const std::size_t j = static_cast<std::size_t>(it - out.lambda.begin());  // lambda[j-1] < e < lambda[j]
    const double left = out.H[j - 1], right = out.H[j];
    out.lambda.insert(out.lambda.begin() + j, {e, e});
    out.H.insert(out.H.begin() + j, {left, right});
  }
  return out;
}

// Integral of B_lambda(T)/4 over [a, b] (Angstrom; erg cm^-2 s^-1) by
// Simpson's rule; the grid intervals span a few per cent in lambda, over
// which 256 panels resolve even the steepest Wien tail the grid keeps.
double blackbody_tail_integral(double T, double a, double b) {
  constexpr int n = 256;
  const double h = (b - a) / n;
  double simpson = 0.0;
  for (int k = 0; k <= n; ++k) {
    const double w = (k == 0 || k == n) ? 1.0 : (k % 2 ? 4.0 : 2.0);
    simpson += w * 0.25 * planck_lambda((a + k * h) * 1e-8, T) * 1e-8;
  }
  return simpson * h / 3.0;
}

// Integral of the source flux over [a, b] (Angstrom; erg cm^-2 s^-1).
// Between its tabulated points the source is linear in lambda where ATLAS9
// samples densely (steps below 50 %): the trapezoid rule over its points is
// how its fluxes carry sigma TEFF^4 / (4 pi) to 0.2 %, and a power law,
// lying below the chord everywhere, would lose up to 0.8 % of the flux in
// the blanketed ultraviolet. Over the octave steps of its far-infrared tail
// (10, 20, 40, 80 micron) the source is a power law, exact on the
// Rayleigh-Jeans tail, where a chord would overestimate the convex flux
// between the points by up to a factor 2. Beyond its tabulated range the source continues as the
// blackbody at its own brightness temperature at the nearest tabulated
// point: shortward of ATLAS9's 90.9 A the Wien tail, longward of its 80
// micron the Rayleigh-Jeans tail (lambda^-4, which the last ATLAS9 points
// already follow).
double source_integral(const SourceFlux& s, double a, double b) {
  double sum = 0.0;
  const double first = s.lambda.front(), last = s.lambda.back();
  if (a < first) sum += blackbody_tail_integral(brightness_temperature(first, s.H.front()), a, std::min(b, first));
  if (b > last) sum += blackbody_tail_integral(brightness_temperature(last, s.H.back()), std::max(a, last), b);
  for (std::size_t j = 0; j + 1 < s.lambda.size(); ++j) {
    const double x0 = std::max(a, s.lambda[j]), x1 = std::min(b, s.lambda[j + 1]);
    if (x1 <= x0) continue;
    const double lj = s.lambda[j], Hj = s.H[j], Hk = s.H[j + 1];
    if (Hj <= 0.0 || Hk <= 0.0 || s.lambda[j + 1] < 1.5 * lj) {
      const double slope = (Hk - Hj) / (s.lambda[j + 1] - lj);
      sum += (Hj + slope * (0.5 * (x0 + x1) - lj)) * (x1 - x0);
      continue;
    }
    const double p = std::log(Hk / Hj) / std::log(s.lambda[j + 1] / lj);
    if (std::fabs(p + 1.0) < 1e-10) {
      sum += Hj * lj * std::log(x1 / x0);
    } else {
      sum += Hj * lj / (p + 1.0) * (std::pow(x1 / lj, p + 1.0) - std::pow(x0 / lj, p + 1.0));
    }
  }
  return sum;
}

// The source on the grid, conserving its flux: grid point i stands for the
// interval between the midpoints to its neighbours (the grid's ends for the
// first and last point), and its value is the source's integral over that
// interval divided by the interval's width. These widths are the trapezoid
// weights of the grid, so the trapezoid integral of the row equals the
// source's integral over 5 A .. 1e6 A. Returns H_lambda per cm.
std::vector<double> resample(const SourceFlux& s, const std::vector<double>& wave) {
  const SourceFlux src = with_jumps_at_edges(s);
  const std::size_t n = wave.size();
  std::vector<double> H(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = (i == 0 ? wave[0] : 0.5 * (wave[i - 1] + wave[i])) * 1e8;
    const double b = (i + 1 == n ? wave[n - 1] : 0.5 * (wave[i] + wave[i + 1])) * 1e8;
    H[i] = source_integral(src, a, b) / (b - a) * 1e8;  // per Angstrom -> per cm
  }
  return H;
}

// A hotter model from a cooler one, T0 -> T: every tabulated wavelength keeps
// its radiation temperature in units of TEFF, T_rad(lambda) -> T_rad T/T0.
// The H I, He I and He II jumps stay at their edges and keep their depth in
// radiation temperature, where a homologous shift in lambda T would move them.
SourceFlux radiation_temperatures_scaled(const SourceFlux& s, double T0, double T) {
  SourceFlux out = s;
  for (std::size_t j = 0; j < s.lambda.size(); ++j) {
    const double Trad = brightness_temperature(s.lambda[j], s.H[j]);
    out.H[j] = 0.25 * planck_lambda(s.lambda[j] * 1e-8, Trad * T / T0) * 1e-8;
  }
  return out;
}

std::string atlas9_name(int TEFF, double logg) {
  return fortio::format("('fp00t',I5.5,'g',I2.2,'k2.txt')", TEFF, static_cast<int>(std::lround(10.0 * logg)));
}

}  // namespace

SourceFlux read_atlas9(const std::filesystem::path& dir, int TEFF, double logg) {
  const std::filesystem::path p = dir / atlas9_name(TEFF, logg);
  std::ifstream in(p);
  if (!in) throw std::runtime_error("cannot open " + p.string());
  SourceFlux s;
  for (double l, h; in >> l >> h;) {
    if (!s.lambda.empty() && l <= s.lambda.back()) throw std::runtime_error(p.string() + ": wavelengths not ascending");
    s.lambda.push_back(l);
    s.H.push_back(h);
  }
  if (!in.eof() || s.lambda.size() < 2) throw std::runtime_error("cannot read " + p.string());
  return s;
}

std::vector<double> flux_wavelengths() {
  std::vector<double> w;
  const int nbase = NWAVE - 6;
  const double l0 = std::log10(5.0), l1 = std::log10(1e6);
  for (int i = 0; i < nbase; ++i) w.push_back(std::pow(10.0, l0 + (l1 - l0) * i / (nbase - 1)));
  for (double e : {EDGE_H, EDGE_HEI, EDGE_HEII}) {
    w.push_back(e - 0.02);
    w.push_back(e + 0.02);
  }
  std::sort(w.begin(), w.end());
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (w[i] - w[i - 1] < 0.01) throw std::runtime_error("flux wavelengths too close");
  }
  for (double& x : w) x *= 1e-8;
  return w;
}

double flux_integral(const std::vector<double>& wave, const std::vector<double>& H) {
  double s = 0.0;
  for (std::size_t i = 1; i < wave.size(); ++i) s += 0.5 * (H[i] + H[i - 1]) * (wave[i] - wave[i - 1]);
  return s;
}

// Rows of the grid:
// - TEFF <= 50 kK with a model of that log g in ATLAS9: that model.
// - TEFF <= 50 kK, log g lower than ATLAS9's lowest at that TEFF (a
//   hydrostatic LTE model of lower gravity does not exist there): the model of
//   the nearest gravity that exists at that TEFF, i.e. the lowest. Its flux
//   integral is already sigma TEFF^4 / (4 pi).
// - TEFF 55..70 kK, every log g: the 50 kK log g 5.0 model (the hottest
//   ATLAS9 has) with its radiation temperatures scaled by TEFF / 50 kK, then
//   renormalised to sigma TEFF^4 / (4 pi).
// Shortward of ATLAS9's first wavelength (90.9 A) every row continues as the
// Wien tail at its own brightness temperature at 90.9 A, longward of its
// last (80 micron) up to the grid's 100 micron as the Rayleigh-Jeans tail at
// its brightness temperature at 80 micron. Every row must integrate to
// sigma TEFF^4 / (4 pi) within 1 %, or the generator stops.
FluxGrid hot_star_grid(const std::filesystem::path& atlas9_dir) {
  namespace fs = std::filesystem;
  constexpr int TEFF_ATLAS9_MAX = 50000;
  FluxGrid g;
  g.wave = flux_wavelengths();
  for (int it = 0; it < 12; ++it) {
    for (int ig = 0; ig < 5; ++ig) {
      const int T = 15000 + 5000 * it;
      const double logg = 3.0 + 0.5 * ig;
      std::vector<double> H;
      std::string origin;
      if (T <= TEFF_ATLAS9_MAX) {
        double use = logg;
        while (!fs::exists(atlas9_dir / atlas9_name(T, use)) && use < 5.0) use += 0.5;
        H = resample(read_atlas9(atlas9_dir, T, use), g.wave);
        origin = "ATLAS9 " + atlas9_name(T, use);
        if (use != logg) origin += fortio::format("(' (nearest gravity to log g ',F3.1,')')", logg);
      } else {
        const SourceFlux hottest = read_atlas9(atlas9_dir, TEFF_ATLAS9_MAX, 5.0);
        H = resample(radiation_temperatures_scaled(hottest, TEFF_ATLAS9_MAX, T), g.wave);
        const double f = SIGMA_4PI * std::pow(T, 4) / flux_integral(g.wave, H);
        scale(H, f);
        origin = "ATLAS9 " + atlas9_name(TEFF_ATLAS9_MAX, 5.0) +
                 fortio::format("(' with T_rad scaled by ',F5.3,', renormalised by ',F6.4)",
                                static_cast<double>(T) / TEFF_ATLAS9_MAX, f);
      }
      const double ratio = flux_integral(g.wave, H) / (SIGMA_4PI * std::pow(T, 4));
      if (std::fabs(ratio - 1.0) > 0.01) {
        throw std::runtime_error("flux grid model TEFF " + std::to_string(T) + " log g " + std::to_string(logg) +
                                 " integrates to " + std::to_string(ratio) + " sigma TEFF^4 / (4 pi)");
      }
      add_model(g, T, logg, std::move(H),
                origin + fortio::format("(', integral / sigma TEFF^4/(4 pi) = ',F7.5)", ratio));
    }
  }
  return g;
}

FluxGrid supernova_grid() {
  FluxGrid g;
  g.wave = flux_wavelengths();
  for (int it = 0; it < 12; ++it) {
    for (int ie = 0; ie < 5; ++ie) {
      const double T = 6000.0 + 1000.0 * it;
      const double epoch = 10.0 + 5.0 * ie;
      // Metal lines blanket the ultraviolet, more so as the envelope thins.
      const double lb = 2500.0 * std::pow(epoch / 20.0, 0.3);
      std::vector<double> H(g.wave.size()), bb(g.wave.size());
      for (std::size_t i = 0; i < g.wave.size(); ++i) {
        const double wa = g.wave[i] * 1e8;
        bb[i] = 0.25 * planck_lambda(g.wave[i], T);
        H[i] = bb[i] * std::exp(-(lb / wa) * (lb / wa));
      }
      // The blackbody's flux on the grid, which the blanketing removed.
      scale(H, flux_integral(g.wave, bb) / flux_integral(g.wave, H));
      add_model(g, T, epoch, std::move(H), "blanketed blackbody");
    }
  }
  return g;
}

std::vector<double> flux_slopes(const std::vector<double>& wave, const std::vector<double>& H) {
  std::vector<double> s(wave.size());
  for (std::size_t i = 0; i + 1 < wave.size(); ++i) s[i] = (H[i] - H[i + 1]) / (wave[i] - wave[i + 1]);
  s.back() = s[s.size() - 2];
  return s;
}

}  // namespace shipped
