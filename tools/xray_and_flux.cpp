// \brief Flux grids, X-ray atomic data and the explosion-model density table
// of the synthetic data set.
#include "xray_and_flux.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace shipped {

namespace {

// Constants of the programs that read the grid.
constexpr double H_PLANCK = 6.6262e-27;
constexpr double C_LIGHT = 2.997925e10;
constexpr double K_BOLTZ = 1.3807e-16;

double planck_lambda(double lambda_cm, double T) {
  const double x = H_PLANCK * C_LIGHT / (lambda_cm * K_BOLTZ * T);
  if (x > 700.0) return 0.0;
  return 2.0 * H_PLANCK * C_LIGHT * C_LIGHT / std::pow(lambda_cm, 5) / std::expm1(x);
}

double trapezoid(const std::vector<double>& x, const std::vector<double>& y) {
  double s = 0.0;
  for (std::size_t i = 1; i < x.size(); ++i) s += 0.5 * (y[i] + y[i - 1]) * (x[i] - x[i - 1]);
  return s;
}

double clamp(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

// Rescales a model so that it carries the flux of the blackbody on the grid.
void normalise(const std::vector<double>& wave, double T, std::vector<double>& H) {
  std::vector<double> bb(wave.size());
  for (std::size_t i = 0; i < wave.size(); ++i) bb[i] = 0.25 * planck_lambda(wave[i], T);
  const double f = trapezoid(wave, bb) / trapezoid(wave, H);
  for (double& h : H) h *= f;
}

constexpr double EDGE_H = 1e8 / 109678.7717;   // Angstrom
constexpr double EDGE_HEI = 1e8 / 198310.6664;
constexpr double EDGE_HEII = 1e8 / 438908.8788;

}  // namespace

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

FluxGrid hot_star_grid() {
  FluxGrid g;
  g.wave = flux_wavelengths();
  for (int it = 0; it < 12; ++it) {
    for (int ig = 0; ig < 5; ++ig) {
      const double T = 15000.0 + 5000.0 * it;
      const double logg = 3.0 + 0.5 * ig;
      const double s = (T - 15000.0) / 55000.0;
      // Colour temperatures beyond the edges: the deeper the jump, the
      // cooler and the denser the atmosphere.
      const double tH = clamp(0.62 + 0.30 * s - 0.03 * (logg - 4.0), 0.55, 0.97);
      const double tHeI = clamp(0.85 + 0.12 * s, 0.80, 0.98);
      const double tHeII = clamp(0.55 + 0.30 * s, 0.50, 0.90);
      std::vector<double> H(g.wave.size());
      for (std::size_t i = 0; i < g.wave.size(); ++i) {
        const double wa = g.wave[i] * 1e8;
        double Tl = T;
        if (wa < EDGE_H) Tl *= tH;
        if (wa < EDGE_HEI) Tl *= tHeI;
        if (wa < EDGE_HEII) Tl *= tHeII;
        H[i] = 0.25 * planck_lambda(g.wave[i], Tl);
      }
      normalise(g.wave, T, H);
      g.teff.push_back(T);
      g.second.push_back(logg);
      g.H.push_back(std::move(H));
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
      std::vector<double> H(g.wave.size());
      for (std::size_t i = 0; i < g.wave.size(); ++i) {
        const double wa = g.wave[i] * 1e8;
        H[i] = 0.25 * planck_lambda(g.wave[i], T) * std::exp(-(lb / wa) * (lb / wa));
      }
      normalise(g.wave, T, H);
      g.teff.push_back(T);
      g.second.push_back(epoch);
      g.H.push_back(std::move(H));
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

double ionisation_ev(const IonisationTable& t, int Z, int J) {
  if (t.has(Z, J)) return t.ev[Z][J];
  const int N = Z - J + 1;
  // Highest tabulated member of the isoelectronic sequence: stage 9 of
  // element N + 8.
  const int Zt = N + 8;
  if (Zt > NELEM || !t.has(Zt, 9)) throw std::runtime_error("no isoelectronic reference");
  const int n0 = N <= 2 ? 1 : (N <= 10 ? 2 : 3);
  const double s = Zt - n0 * std::sqrt(t.ev[Zt][9] / RYD_EV);
  return RYD_EV * (Z - s) * (Z - s) / (n0 * n0);
}

namespace {

int xray_shell(int N) { return N <= 2 ? 1 : (N <= 10 ? 2 : 3); }
int xray_valence(int N) {
  if (N <= 2) return N;
  if (N <= 10) return N - 2;
  if (N <= 18) return N - 10;
  return N - 18;
}

}  // namespace

std::vector<XrayIon> xray_element(const IonisationTable& t, int Z) {
  std::vector<XrayIon> ions;
  for (int J = 1; J <= Z; ++J) {
    XrayIon ion;
    ion.N = Z;
    ion.J = J;
    ion.IP = ionisation_ev(t, Z, J);
    const int N = Z - J + 1;
    const double z = J - 1;
    // Inner-shell threshold: the K shell below eleven electrons, the L
    // shell from there on.
    if (N >= 3 && N <= 10) {
      ion.EIN = RYD_EV * Z * Z * std::pow(static_cast<double>(N), 0.24 - 0.43 / std::log10(static_cast<double>(Z)));
    } else if (N >= 11) {
      ion.EIN = 1.915 * (Z - 6.78) * (Z - 6.78) * (1.0 + 0.8 * z / Z);
    }
    const int n0 = N >= 19 && J <= 2 ? 4 : xray_shell(N);
    const int zeta = xray_valence(N);
    // Kramers' cross section of the valence shell with the threshold
    // Gaunt factor, in Mb: 7.91 n0/Z_eff^2, Z_eff^2 = n0^2 IP/Ryd.
    ion.PA[1] = 7.91 * RYD_EV / (n0 * ion.IP) * zeta * gaunt_bf_threshold(n0);
    const double nstar0 = (z + 1.0) * std::sqrt(RYD_EV / ion.IP);
    auto shell_energy = [&](int n) {
      const double nstar = N == 1 ? n : n - (n0 - nstar0);
      return N == 1 ? ion.IP * (1.0 - 1.0 / (n * n)) : ion.IP - RYD_EV * (z + 1) * (z + 1) / (nstar * nstar);
    };
    auto add = [&](double elow, double eup, double f) {
      ion.lines.push_back({HC_EV_A / (eup - elow), eup, f});
    };
    if (N == 1) {
      // Lyman alpha to delta, then Balmer alpha.
      add(0.0, shell_energy(2), 0.4162);
      add(0.0, shell_energy(3), 0.0791);
      add(0.0, shell_energy(4), 0.0290);
      add(0.0, shell_energy(5), 0.0139);
      add(shell_energy(2), shell_energy(3), 0.6407);
    } else if (N == 2) {
      // Resonance, forbidden and intercombination lines of n = 2, the 1s3p
      // and 1s4p resonance lines, 2 3S - 2 3P, 2 3S - 3 3P, 2 3P - 3 3D.
      const double zs = Z - 1.0;
      const double Ew = ion.IP - RYD_EV * zs * zs / 4.0;
      const double dz = Ew * 0.07 / std::pow(static_cast<double>(Z), 0.55);
      const double Ez = Ew - dz, Ey = Ew - 0.4 * dz;
      const double E3 = ion.IP - RYD_EV * zs * zs / 9.0;
      const double E4 = ion.IP - RYD_EV * zs * zs / 16.0;
      add(0.0, Ew, 0.70);
      add(0.0, Ez, 0.035);
      add(0.0, Ey, 0.075);
      add(0.0, E3, 0.15);
      add(0.0, E4, 0.05);
      add(Ez, Ey, 0.54);
      add(Ez, E3, 0.064);
      add(Ey, E3, 0.60);
    } else {
      // A transition within the valence shell where it is open, then
      // n0 -> n0+1 and n0 -> n0+2 (and n0+3 for closed shells).
      const bool closed = N == 10 || N == 18 || N == 28;
      if (!closed) add(0.0, 2.0 + 2.2 * z, 0.3);
      for (int dn = 1; dn <= (closed ? 3 : 2); ++dn) {
        const double nl = N == 1 ? n0 : n0 - (n0 - nstar0);
        const double nu = n0 + dn - (n0 - nstar0);
        add(0.0, shell_energy(n0 + dn), zeta * hydrogenic_f(nl, nu, n0, n0 + dn));
      }
    }
    for (const XrayLine& l : ion.lines) {
      if (!(l.wavl > 0.0) || !(l.elin > 0.0) || l.elin >= ion.IP)
        throw std::runtime_error("bad X-ray line");
    }
    ions.push_back(std::move(ion));
  }
  return ions;
}

std::vector<std::pair<double, double>> w7_density_rows() {
  const double t = 2724624.0;        // 31.535 d in s
  const double M = 1.38 * 1.989e33;  // g
  const double ve = 2.7e8;           // cm/s
  const double rho0 = M / (8.0 * M_PI * std::pow(ve * t, 3));
  std::vector<std::pair<double, double>> rows;
  for (int i = 0; i < 19; ++i) {
    const double v = (1000.0 + 1500.0 * i) * 1e5;
    const double R = v * t / 6.96e10;
    rows.emplace_back(std::log10(R), std::log10(rho0 * std::exp(-v / ve)));
  }
  return rows;
}

}  // namespace shipped
