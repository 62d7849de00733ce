// \brief Screened-hydrogenic model atoms of the synthetic data set.
#include "atomic_model.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gsl/gsl_sf_expint.h>

#include "fortio/format.hpp"

namespace shipped {

IonisationTable read_ionisation_table(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  IonisationTable t;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    int Z = 0, stage = 0;
    std::string sym;
    double ev = 0.0, kayser = 0.0;
    if (!(is >> Z >> sym >> stage >> ev >> kayser) || Z < 1 || Z > NELEM || stage < 1 || stage > 9)
      throw std::runtime_error("bad line in " + path + ": " + line);
    t.ev[Z][stage] = ev;
    t.kayser[Z][stage] = kayser;
  }
  return t;
}

int catalogue_stages(int Z) {
  // All stages of the light elements, three for the rare Li, Be, B, and for
  // the heavier elements the stages that hot-star winds populate.
  static constexpr std::array<int, NELEM + 1> n = {
      0,
      1, 2, 3, 3, 3, 6, 7, 8,  // H He Li Be B C N O
      4, 7, 5, 6, 5, 6, 5, 7,  // F Ne Na Mg Al Si P S
      5, 6, 5, 5, 4, 4, 4, 5,  // Cl Ar K Ca Sc Ti V Cr
      5, 8, 5, 7, 4, 4};       // Mn Fe Co Ni Cu Zn
  return n[Z];
}

int ground_weight(int Z, int nelec) {
  if (nelec <= 0) return 1;
  // Ground terms along the isoelectronic sequences up to argon:
  // 2S 1S 2S 1S 2P 3P 4S 3P 2P 1S, twice over for the third row.
  static constexpr std::array<int, 19> light = {0, 2, 1, 2, 1, 6, 9, 4, 9, 6, 1,
                                                2, 1, 6, 9, 4, 9, 6, 1};
  if (nelec <= 18) return light[nelec];
  const int stage = Z - nelec + 1;
  if (stage == 1) {
    // Neutral atoms K to Zn.
    static constexpr std::array<int, 13> neutral = {0, 2, 1, 10, 21, 28, 7, 6, 25, 28, 21, 2, 1};
    return neutral[nelec - 18];
  }
  if (stage == 2) {
    // Singly ionised Ca to Zn (nelec 19..29).
    static constexpr std::array<int, 12> single = {0, 2, 15, 28, 25, 6, 7, 30, 21, 10, 1, 2};
    return single[nelec - 18];
  }
  // 3d^m ions: 2D 3F 4F 5D 6S 5D 4F 3F 2D 1S, then 4s.
  static constexpr std::array<int, 13> dm = {1, 10, 21, 28, 25, 6, 25, 28, 21, 10, 1, 2, 1};
  return dm[nelec - 18];
}

int valence_shell(int Z, int nelec) {
  if (nelec <= 2) return 1;
  if (nelec <= 10) return 2;
  if (nelec <= 18) return 3;
  const int stage = Z - nelec + 1;
  if (stage <= 2) return 4;
  return nelec <= 28 ? 3 : 4;
}

int valence_electrons(int Z, int nelec) {
  if (nelec <= 2) return nelec;
  if (nelec <= 10) return nelec - 2;
  if (nelec <= 18) return nelec - 10;
  const int stage = Z - nelec + 1;
  if (stage <= 2) return std::min(nelec - 18, 2);
  return nelec <= 28 ? nelec - 18 : nelec - 28;
}

double gaunt_bb(int n, int nprime) {
  const double x = 1.0 - static_cast<double>(n * n) / static_cast<double>(nprime * nprime);
  double g0, g1, g2;
  if (n == 1) {
    g0 = 1.1330; g1 = -0.4059; g2 = 0.07014;
  } else if (n == 2) {
    g0 = 1.0785; g1 = -0.2319; g2 = 0.02947;
  } else {
    const double r = 1.0 / n;
    g0 = 0.9935 + 0.2328 * r - 0.1296 * r * r;
    g1 = -(0.6282 - 0.5598 * r + 0.5299 * r * r) * r;
    g2 = (0.3887 - 1.1810 * r + 1.4700 * r * r) * r * r;
  }
  return g0 + g1 / x + g2 / (x * x);
}

double hydrogenic_f(double nl, double nu, int n, int nprime) {
  // Kramers: f = 32 / (3 pi sqrt 3) / (n^5 n'^3 (1/n^2 - 1/n'^2)^3).
  const double kramers = 32.0 / (3.0 * M_PI * std::sqrt(3.0));
  const double d = 1.0 / (nl * nl) - 1.0 / (nu * nu);
  return kramers / (std::pow(nl, 5) * std::pow(nu, 3) * d * d * d) * gaunt_bb(n, nprime);
}

double gaunt_bf_threshold(int n) {
  const double a = std::pow(static_cast<double>(n), -2.0 / 3.0);
  return 1.0 - 0.1728 * a - 0.0496 * a * a;
}

double effective_n(const Ion& ion, int n) {
  const int nelec = ion.Z - ion.stage + 1;
  if (nelec == 1) return n;
  const int n0 = valence_shell(ion.Z, nelec);
  const double nstar0 = ion.stage * std::sqrt(RYD_INF / ion.IP);
  return n - (n0 - nstar0);
}

namespace {

double level_energy(const Ion& ion, double nstar) {
  const int nelec = ion.Z - ion.stage + 1;
  // One-electron ions: E = IP (1 - 1/n^2) exactly, the ionisation energy
  // carrying the reduced mass and the small relativistic shift.
  const double R = nelec == 1 ? ion.IP / (ion.stage * ion.stage) : RYD_INF;
  return ion.IP - R * ion.stage * ion.stage / (nstar * nstar);
}

double round1(double x) { return std::round(x * 10.0) / 10.0; }

// Hydrogenic ions keep their seven lowest shells, each one level of weight
// 2n^2.
int model_levels(int Z, int stage) {
  if (stage == Z) return 7;
  if (Z <= 2) return 10;
  if (Z >= 6 && Z <= 8) return 8;
  return 6;
}

// The Thomas-Reiche-Kuhn sum rule (Thomas 1925, Naturwiss. 13, 627; Kuhn
// 1925, Z. Phys. 33, 408): the oscillator strengths out of a level, summed
// over all its transitions, equal the number of its active electrons. For
// the ground level every bound-bound transition is upward and the continuum
// takes a positive share, so the upward bound-bound sum cannot exceed it;
// the excited single electron of a shell level is held to the same bound.
// Kramers' law with a quantum defect, summed over the model and the 60
// shells above it, gives up to twice that from the upper shells: such a
// level's lines (in the model and beyond it) are scaled down by one common
// factor, which keeps their ratios. One-electron ions are left alone: their
// hydrogenic f are exact, and the upward sum of an excited hydrogen level
// exceeds 1 by what its downward (negative) terms take away.
void bound_upward_oscillator_strengths(Ion& ion) {
  for (int l = 1; l <= static_cast<int>(ion.levels.size()); ++l) {
    const double sum = upward_oscillator_strength(ion, l);
    const double bound = ion.levels[l - 1].zeta;
    if (sum <= bound) continue;
    const double scale = bound / sum;
    for (Line& line : ion.lines)
      if (line.low == l) line.gf *= scale;
    for (Line& line : ion.rydberg_lines)
      if (line.low == l) line.gf *= scale;
  }
}

}  // namespace

// Van Regemorter's effective collision strength of an allowed transition.
double van_regemorter(double gf, double dE, int stage, double T) {
  const double y = 1.4387769 * dE / T;
  double P = 0.276 * gsl_sf_expint_E1_scaled(y);  // e^y E1(y)
  if (stage > 1) P = std::max(P, 0.2);
  return 8.0 * M_PI / std::sqrt(3.0) * (RYD_INF / dE) * gf * P;
}

// Designation of the ground level: shell and subshell (characters 1-3),
// valence electrons (4-5), "g" and the weight (6-8), level 1 of the next
// ion (10-11).
std::string designation(int n0, int nelec, int zeta, int g) {
  std::string sub = "s";
  if (nelec > 2 && nelec <= 18 && (nelec - 2) % 8 != 1 && (nelec - 2) % 8 != 2) sub = "p";
  if (nelec > 18 && n0 == 3) sub = "d";
  return fortio::format("(I1,A1,1X,I2.2,'g',I2.2,1X,I2.2,' ')", n0, sub, zeta % 100, g % 100, 1);
}

double upward_oscillator_strength(const Ion& ion, int level) {
  double gf = 0.0;
  for (const Line& l : ion.lines)
    if (l.low == level) gf += l.gf;
  for (const Line& l : ion.rydberg_lines)
    if (l.low == level) gf += l.gf;
  return gf / ion.levels[level - 1].g;
}

std::vector<Ion> build_catalogue(const IonisationTable& table) {
  std::vector<Ion> ions;
  for (int Z = 1; Z <= NELEM; ++Z) {
    for (int stage = 1; stage <= catalogue_stages(Z); ++stage) {
      if (!table.has(Z, stage)) throw std::runtime_error("no ionisation energy for an ion");
      Ion ion;
      ion.Z = Z;
      ion.stage = stage;
      ion.IP = table.kayser[Z][stage];
      const int nelec = Z - stage + 1;
      const int n0 = valence_shell(Z, nelec);
      ion.zeta = valence_electrons(Z, nelec);
      const int gcore = ground_weight(Z, nelec - 1);
      const int nlev = model_levels(Z, stage);
      for (int l = 1; l <= nlev; ++l) {
        Level lev;
        lev.n = n0 + l - 1;
        lev.nstar = effective_n(ion, lev.n);
        if (l == 1) {
          lev.E = 0.0;
          lev.g = ground_weight(Z, nelec);
          lev.zeta = ion.zeta;
        } else {
          // One level per excited shell: the whole shell n on the core in its
          // ground term, 2 n^2 g_core states.
          lev.E = round1(level_energy(ion, lev.nstar));
          lev.g = 2 * lev.n * lev.n * gcore;
          lev.zeta = 1;
        }
        if (nelec == 1) lev.g = 2 * lev.n * lev.n;
        if (lev.g > 9999) throw std::runtime_error("statistical weight beyond the four-digit field");
        ion.levels.push_back(lev);
      }
      ion.designation = designation(n0, nelec, ion.zeta, ion.levels[0].g);

      // Lines between all model levels.
      for (int l = 1; l <= nlev; ++l) {
        for (int u = l + 1; u <= nlev; ++u) {
          const Level& lo = ion.levels[l - 1];
          const Level& hi = ion.levels[u - 1];
          Line line;
          line.low = l;
          line.up = u;
          line.lambda = 1e8 / (hi.E - lo.E);
          line.gf = lo.g * lo.zeta * hydrogenic_f(lo.nstar, hi.nstar, lo.n, hi.n);
          ion.lines.push_back(line);
        }
      }
      // Photoionisation from every level to the ground level of the next
      // ion: Kramers' cross section with the threshold Gaunt factor,
      // 7.91e-18 n / Z^2, Z the effective charge at the threshold.
      for (int l = 1; l <= nlev; ++l) {
        const Level& lev = ion.levels[l - 1];
        const double Ethr = ion.IP - lev.E;
        const double Zeff2 = nelec == 1 ? static_cast<double>(stage * stage)
                                        : lev.n * lev.n * Ethr / RYD_INF;
        PhotoEntry p;
        p.level = l;
        p.sigma_mb = 7.91 * lev.n / Zeff2 * gaunt_bf_threshold(lev.n) * lev.zeta;
        ion.photo.push_back(p);
      }
      // Rydberg lines to 60 shells above the model atom, whose upper levels
      // are not in the model.
      const int ntop = ion.levels.back().n;
      for (int l = 1; l <= nlev; ++l) {
        const Level& lo = ion.levels[l - 1];
        for (int n = ntop + 1; n <= ntop + 60; ++n) {
          const double nstar = effective_n(ion, n);
          const double E = level_energy(ion, nstar);
          Line line;
          line.low = l;
          line.up = 0;
          line.lambda = 1e8 / (E - lo.E);
          line.gf = lo.g * lo.zeta * hydrogenic_f(lo.nstar, nstar, lo.n, n);
          ion.rydberg_lines.push_back(line);
        }
      }
      if (nelec > 1) bound_upward_oscillator_strengths(ion);
      // Van Regemorter's collision strengths of every level pair, from the
      // pair's (bounded) gf.
      for (const Line& line : ion.lines) {
        Collision c;
        c.low = line.low;
        c.up = line.up;
        const double dE = ion.levels[line.up - 1].E - ion.levels[line.low - 1].E;
        const double o20 = van_regemorter(line.gf, dE, stage, 20000.0);
        const double o30 = van_regemorter(line.gf, dE, stage, 30000.0);
        c.b = o20;
        c.a = o30 - o20;
        ion.collisions.push_back(c);
      }
      ions.push_back(std::move(ion));
    }
  }
  if (ions.size() != 149) throw std::runtime_error("the catalogue must hold 149 ions");

  for (Ion& ion : ions) {
    ion.list_lines = ion.lines;
    ion.list_lines.insert(ion.list_lines.end(), ion.rydberg_lines.begin(), ion.rydberg_lines.end());
  }
  return ions;
}

DrEntry core_excitation_dielectronic(const Ion& ion, const Ion& parent, int level) {
  // The autoionising states (core*, n) just above the limit, built on the
  // first excitation of the recombining ion's core, stabilise by the core
  // transition into the level. Frequency of the stabilising photon
  // nu = IP - E_l + dE_core - R z^2/n^2; strength f_core g_auto/g_l: every
  // capture into these states stabilises, the radiative core decay being
  // the only way out the rate equations follow.
  DrEntry e;
  e.level = level;
  const double dEc = parent.levels[1].E;
  const double fcore = parent.lines[0].gf / parent.levels[0].g;
  const double z2 = static_cast<double>(ion.stage * ion.stage);
  const int nmin = static_cast<int>(std::floor(std::sqrt(z2 * RYD_INF / dEc))) + 1;
  const Level& lev = ion.levels[level - 1];
  for (int n = nmin; n < nmin + 3; ++n) {
    const double nu = ion.IP - lev.E + dEc - RYD_INF * z2 / (n * n);
    const double gauto = parent.levels[1].g * 2.0 * n * n;
    e.transitions.emplace_back(nu, fcore * gauto / lev.g);
  }
  return e;
}

}  // namespace shipped
