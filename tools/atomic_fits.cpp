// \brief Conversions of published atomic data into the representations of
// the model-atom files.
#include "atomic_fits.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gsl/gsl_sf_gamma.h>

namespace shipped {

namespace {

constexpr double C2 = 1.4387521282682698;  // hc/k, cm K
constexpr double SAHA = 2.0707e-16;         // (h^2 / 2 pi m k)^(3/2), cgs
constexpr double CLIGHT = 2.997925e10;

double round2(double x) { return std::round(x * 100.0) / 100.0; }

}  // namespace

double seaton_shape(double beta, double s, double x) {
  return beta * std::pow(x, -s) + (1.0 - beta) * std::pow(x, -(s + 1.0));
}

SeatonFit fit_seaton(const std::function<double(double)>& sigma, double xmax) {
  const double s1 = sigma(1.0);
  const double R = sigma(2.0) / s1;
  SeatonFit best;
  best.max_error = 1e300;
  for (int k = 2; k <= 10; ++k) {
    const double s = 0.5 * k;
    // Exact at 2 nu0: sigma(2)/sigma(1) = 2^-(s+1) (1 + beta).
    const double beta = round2(R * std::pow(2.0, s + 1.0) - 1.0);
    // A negative beta would make the cross section negative far from the
    // threshold; the file keeps beta in F6.2.
    if (beta <= 0.0 || beta > 999.99) continue;
    double err = 0.0;
    for (int i = 0; i <= 60; ++i) {
      const double x = std::pow(xmax, i / 60.0);
      const double ref = sigma(x) / s1;
      if (ref <= 0.0) continue;
      err = std::max(err, std::fabs(std::log(seaton_shape(beta, s, x) / ref)));
    }
    if (err < best.max_error) best = {beta, s, err};
  }
  if (best.max_error == 1e300) {
    // A cross section that falls faster than x^-6 towards 2 nu0: the
    // steepest law of the file.
    best = {0.01, 5.0, 0.0};
  }
  return best;
}

double linear_upsilon(double a, double b, double T) {
  const double t = (T - 20000.0) / 10000.0;
  return std::max(a * t + b, b / 10.0);
}

LinearUpsilon fit_upsilon(const std::function<double(double)>& ups) {
  std::vector<double> t, u;
  for (double T = 10000.0; T <= 100000.0 + 1.0; T += 2500.0) {
    t.push_back((T - 20000.0) / 10000.0);
    u.push_back(ups(T));
  }
  const std::size_t n = t.size();
  // Minimax of the relative error by Lawson's reweighted least squares.
  std::vector<double> w(n, 1.0 / static_cast<double>(n));
  double a = 0.0, b = 0.0;
  for (int it = 0; it < 60; ++it) {
    double S = 0, St = 0, Stt = 0, Sy = 0, Sty = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Residual (a t + b)/u - 1: the rows are t/u and 1/u.
      const double p = t[i] / u[i], q = 1.0 / u[i], W = w[i];
      S += W * q * q;
      St += W * p * q;
      Stt += W * p * p;
      Sy += W * q;
      Sty += W * p;
    }
    const double det = Stt * S - St * St;
    if (det == 0.0) break;
    a = (Sty * S - Sy * St) / det;
    b = (Stt * Sy - St * Sty) / det;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      w[i] *= std::fabs((a * t[i] + b) / u[i] - 1.0) + 1e-12;
      sum += w[i];
    }
    for (double& x : w) x /= sum;
  }
  if (!(b > 0.0)) {
    // A constant where the straight line fails.
    double mean = 0.0;
    for (double x : u) mean += x;
    a = 0.0;
    b = mean / static_cast<double>(n);
  }
  LinearUpsilon r{a, b, 0.0};
  for (double T = 10000.0; T <= 100000.0 + 1.0; T += 1000.0)
    r.max_error = std::max(r.max_error, std::fabs(linear_upsilon(a, b, T) / ups(T) - 1.0));
  return r;
}

double gaunt_bf(double n, double x) {
  const double a = std::pow(n, -2.0 / 3.0);
  const double u = x - 1.0;
  return 1.0 + 0.1728 * a * std::pow(x, -2.0 / 3.0) * (u - 1.0) -
         0.0496 * a * a * std::pow(x, -4.0 / 3.0) * (u * u + 4.0 / 3.0 * u + 1.0);
}

double kramers_threshold_mb(double n, double z) { return 7.907 * n / (z * z); }

double recombination_coefficient(double sigma0, double beta, double s, double nu0, double gl, double gu,
                                 double T) {
  // int_nu0^inf nu^-m exp(-b nu) dnu = nu0^(1-m) E_m(u), E_m(u) = u^(m-1)
  // Gamma(1-m, u); the factor exp(u) of the Saha ratio is taken inside.
  const double u = C2 * nu0 / T;
  auto En_scaled = [u](double m) { return std::pow(u, m - 1.0) * gsl_sf_gamma_inc(1.0 - m, u) * std::exp(u); };
  const double integral = nu0 * nu0 * nu0 * (beta * En_scaled(s - 2.0) + (1.0 - beta) * En_scaled(s - 1.0));
  return gl / gu * SAHA * std::pow(T, -1.5) * 8.0 * M_PI * CLIGHT * sigma0 * integral;
}

}  // namespace shipped
